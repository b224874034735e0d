// Escape-sequence history: the record operations, the replay in front of
// hex text and how the hex writers and the policies use it.
#include <gtest/gtest.h>

#include "family_fixture.h"

namespace famtest {
namespace {

// The designation sequences, in search order.
const Bytes kSeq[12] = {
    {0x1B, 0x28, 0x42},
    {0x1B, 0x28, 0x49},
    {0x1B, 0x28, 0x4A},
    {0x1B, 0x24, 0x40},
    {0x1B, 0x24, 0x42},
    {0x1B, 0x24, 0x28, 0x42},
    {0x1B, 0x24, 0x28, 0x44},
    {0x1B, 0x26, 0x40, 0x1B, 0x24, 0x42},
    {0x1B, 0x26, 0x40, 0x1B, 0x24, 0x28, 0x42},
    {0x1B, 0x24, 0x28, 0x4F},
    {0x1B, 0x24, 0x28, 0x50},
    {0x1B, 0x24, 0x28, 0x51},
};

// The first argument is taken by value, so appending to it leaves shared constants such as kSeq
// unchanged.
Bytes cat(Bytes a, const Bytes &b) {
    append(a, b);
    return a;
}

// Replayed bytes go through the module's hex binding: wide texts.
Bytes replay_text(const Bytes &seq, bool nonid) {
    // Each replayed byte becomes six characters of four bytes, 24 bytes in all, so a three-byte
    // sequence takes 72 bytes of output. The room values in the tests below are built on these
    // sizes.
    Bytes b;
    for (unsigned char c : seq)
        append(b, wide(hex_text(nonid, c)));
    return b;
}

TEST(EscHist, ClearZeroesEverything) {
    esc_hist_t h;
    h.used = 5;
    // Fills the buffer with a nonzero pattern first, so the zeros checked afterwards can only come
    // from the clear.
    for (auto &b : h.buf)
        b = 0xAA;
    __clearbuf(&h);
    EXPECT_EQ(h.used, 0);
    for (unsigned char b : h.buf)
        EXPECT_EQ(b, 0);
}

TEST(EscHist, PutKeepsTheLastEightOldestFirst) {
    struct Row {
        int count;
        int used;
        unsigned char first; // value of buf[0]; bytes put are 1, 2, 3, ...
    };
    // The bytes put equal their order, so buf[0] shows how many were dropped: after 20 puts the
    // record holds 13 to 20. Eight and nine puts lie on either side of the first drop.
    for (const Row &r : {Row{3, 3, 1}, Row{8, 8, 1}, Row{9, 8, 2}, Row{20, 8, 13}}) {
        SCOPED_TRACE(r.count);
        esc_hist_t h;
        __clearbuf(&h);
        for (int i = 1; i <= r.count; ++i)
            __putbuf(&h, i);
        EXPECT_EQ(h.used, r.used);
        for (int i = 0; i < 8; ++i) {
            // Positions past the used count must still hold the zeros left by the clear.
            EXPECT_EQ(h.buf[i], i < r.used ? r.first + i : 0) << "position " << i;
        }
    }
    esc_hist_t h;
    __clearbuf(&h);
    // A value wider than a byte is cut to its low 8 bits.
    __putbuf(&h, 0x141);
    EXPECT_EQ(h.used, 1);
    EXPECT_EQ(h.buf[0], 0x41);
}

TEST(EscHist, CompareEndsJustBeforeTheMostRecentByte) {
    enum Expect { kEqual, kDiffers, kTooShort };
    struct Row {
        const char *name;
        Bytes put;
        Bytes seq;
        Expect expect;
    };
    // The compared stretch starts at used - 1 - length. With five bytes used and a length of 3
    // that is positions 1 to 3, which hold 1B 24 42 in the first row. A full record of eight can
    // thus match at most seven bytes, and a longer request gives a negative result.
    const Row rows[] = {
        {"used5_len3", {0x41, 0x1B, 0x24, 0x42, 0x58}, {0x1B, 0x24, 0x42}, kEqual},
        {"used5_shifted", {0x41, 0x1B, 0x24, 0x42, 0x58}, {0x41, 0x1B, 0x24}, kDiffers},
        {"most_recent_excluded", {0x1B, 0x24, 0x42}, {0x1B, 0x24, 0x42}, kTooShort},
        {"len_equals_used", {0x1B, 0x24, 0x42, 0x58}, {0x1B, 0x24, 0x42, 0x58}, kTooShort},
        {"full_len7", {0x1B, 0x26, 0x40, 0x1B, 0x24, 0x28, 0x42, 0x58}, kSeq[8], kEqual},
        {"full_len4", {0x1B, 0x26, 0x40, 0x1B, 0x24, 0x28, 0x42, 0x58}, kSeq[5], kEqual},
        {"full_len8", {1, 2, 3, 4, 5, 6, 7, 8, 9}, {2, 3, 4, 5, 6, 7, 8, 9}, kTooShort},
        {"pushed_out", {0x1B, 0x24, 0x42, 1, 2, 3, 4, 5, 6}, {0x24, 0x42, 1, 2, 3, 4, 5}, kEqual},
        {"empty", {}, {0x1B}, kTooShort},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const esc_hist_t h = history(r.put);
        const int got = __cmpbuf(&h, r.seq.data(), static_cast<int>(r.seq.size()));
        switch (r.expect) {
        case kEqual:
            EXPECT_EQ(got, 0);
            break;
        case kDiffers:
            EXPECT_NE(got, 0);
            break;
        case kTooShort:
            EXPECT_LT(got, 0);
            break;
        }
    }
    // Byte-wise ordering, in the manner of memcmp.
    const esc_hist_t h = history({0x41, 0x80, 0x58});
    const unsigned char lower[] = {0x7F};
    const unsigned char higher[] = {0x81};
    EXPECT_GT(__cmpbuf(&h, lower, 1), 0);
    EXPECT_LT(__cmpbuf(&h, higher, 1), 0);
}

// ---- replay called directly ----------------------------------------------

struct ReplayCase {
    const char *name;
    Bytes put;
    Bytes replayed;
};

// Pairs each history with the sequence expected to be replayed, which is empty where nothing
// should match. The trailing 0x58 stands for the byte that failed, since the search looks only at
// what comes just before the most recent byte.
std::vector<ReplayCase> replay_cases() {
    std::vector<ReplayCase> v;
    static const char *names[12] = {"e1", "e2", "e3", "e4",  "e5",  "e6",
                                    "e7", "e8", "e9", "e10", "e11", "e12"};
    for (int i = 0; i < 12; ++i) {
        // Entries 8 and 9 end in entries 5 and 6, which are searched first.
        const Bytes &won = i == 7 ? kSeq[4] : i == 8 ? kSeq[5] : kSeq[i];
        v.push_back({names[i], cat(kSeq[i], {0x58}), won});
    }
    // Nine bytes are put, so the oldest, 0x30, is pushed out. The match must be found behind the
    // remaining older bytes.
    v.push_back(
        {"older_bytes_before", {0x30, 0x31, 0x32, 0x33, 0x1B, 0x24, 0x28, 0x44, 0x58}, kSeq[6]});
    v.push_back({"empty", {}, {}});
    // Here the final byte of the sequence is itself the most recent one and is left out of the
    // search, so nothing matches.
    v.push_back({"sequence_is_most_recent", kSeq[4], {}});
    v.push_back({"byte_between", {0x1B, 0x24, 0x42, 0x41, 0x58}, {}});
    v.push_back({"unknown_final", {0x1B, 0x24, 0x41, 0x58}, {}});
    v.push_back({"truncated", {0x24, 0x42, 0x58}, {}});
    return v;
}

TEST(NextOfEscSeq, FirstMatchInTableOrder) {
    for (const ReplayCase &c : replay_cases()) {
        for (int kind : {0, HEX_NONID}) {
            SCOPED_TRACE(::testing::Message() << c.name << " kind " << kind);
            Descriptor cd;
            esc_hist_t h = history(c.put);
            // The descriptor only borrows this local history. Its destructor clears the pointer
            // before closing, which matters because h is destroyed before cd.
            cd->esc_hist = &h;
            In in(Bytes{0x58}, 1);
            Out out(256);
            // Finding no sequence is not an error: the result is 0 in that case too, with no
            // output.
            EXPECT_EQ(__next_of_esc_seq(&in.pos, &out.pos, &out.left, cd.get(), kind), 0);
            const Bytes expect = replay_text(c.replayed, kind != 0);
            EXPECT_EQ(hex(out.written()), hex(expect));
            EXPECT_EQ(out.left, 256 - expect.size());
            EXPECT_TRUE(in.untouched());
            EXPECT_EQ(cd->nonident_count, 0u);
        }
    }
}

// A replay that runs out of room commits none of the texts it did write, so
// a retry with more room writes the sequence exactly once.
TEST(NextOfEscSeq, PartialReplayCommitsNothing) {
    // The full replay needs 72 bytes. These rooms stop it before the first text (0 and 23),
    // exactly after it (24), inside the second (30) and one byte short of the end (71).
    for (size_t room : {0u, 23u, 24u, 30u, 71u}) {
        SCOPED_TRACE(room);
        Descriptor cd;
        esc_hist_t h = history({0x1B, 0x24, 0x42, 0x41});
        cd->esc_hist = &h;
        In in(Bytes{0x41}, 1);
        Out out(room);
        errno = 0;
        EXPECT_EQ(__next_of_esc_seq(&in.pos, &out.pos, &out.left, cd.get(), 0), -1);
        EXPECT_EQ(errno, E2BIG);
        EXPECT_TRUE(out.untouched());
        EXPECT_TRUE(in.untouched());

        // Only the reported room is raised; the buffer behind it is already 1024 bytes. The cursor
        // has not moved, so the retry overwrites whatever the failed attempt stored.
        out.left = 256;
        EXPECT_EQ(__next_of_esc_seq(&in.pos, &out.pos, &out.left, cd.get(), 0), 0);
        EXPECT_EQ(hex(out.written()), hex(replay_text(kSeq[4], false)));
    }
}

// ---- replay wired into the hex writers -----------------------------------

using HexWriter = int (*)(int, char **, char **, size_t *, icv_state_t *, int);

// The two flags are separate because the replay is written as wide text even by the ascii and
// utf32 writers, whose own text takes one byte per character. Their output in these tests
// therefore mixes both widths.
struct WriterForm {
    const char *name;
    HexWriter write;
    bool wide_own; // own text as wide characters, else one byte per character
    bool replays;
};

const WriterForm kWriters[] = {
    {"binding", __replace_hex, true, true},
    {"wchar", __replace_hex_wchar, true, true},
    {"ascii", __replace_hex_ascii, false, true},
    {"utf32", __replace_hex_utf32, false, true},
    {"iso2022jp", __replace_hex_iso2022jp, false, false},
};

Bytes own_text(const WriterForm &w, bool nonid, unsigned byte) {
    const std::string t = hex_text(nonid, byte);
    return w.wide_own ? wide(t) : ascii(t);
}

TEST(HexWriterReplay, KindDecidesReplayAndPrefix) {
    struct Kind {
        int kind;
        bool nonid;
        bool replay;
    };
    // The two bits act independently: HEX_NONID picks the prefix, for the replay as well as for
    // the byte's own text, and HEX_CONT suppresses the replay.
    const Kind kinds[] = {{0, false, true},
                          {HEX_NONID, true, true},
                          {HEX_CONT, false, false},
                          {HEX_NONID | HEX_CONT, true, false}};
    const Bytes put[] = {{0x1B, 0x24, 0x42, 0x41}, cat(kSeq[7], {0x41}), cat(kSeq[8], {0x41})};
    // The eight-byte sequence ends in ESC $ B, and the longer one in ESC $ ( B. The shorter
    // entries come earlier in the search order, so they are the ones replayed.
    const Bytes won[] = {kSeq[4], kSeq[4], kSeq[5]};
    for (const WriterForm &w : kWriters) {
        for (const Kind &k : kinds) {
            for (size_t hi = 0; hi < 3; ++hi) {
                SCOPED_TRACE(::testing::Message()
                             << w.name << " kind " << k.kind << " history " << hi);
                Descriptor cd;
                esc_hist_t h = history(put[hi]);
                cd->esc_hist = &h;
                In in(Bytes{0x41}, 1);
                Out out(512);
                EXPECT_EQ(w.write(0x41, &in.pos, &out.pos, &out.left, cd.get(), k.kind), 0);
                Bytes expect;
                if (w.replays && k.replay) expect = replay_text(won[hi], k.nonid);
                append(expect, own_text(w, k.nonid, 0x41));
                EXPECT_EQ(hex(out.written()), hex(expect));
                EXPECT_EQ(out.left, 512 - expect.size());
                EXPECT_TRUE(in.untouched());
                EXPECT_EQ(cd->nonident_count, 0u);
            }
        }
    }
}

// The replay fits, the failed byte's own text does not: nothing moves.
TEST(HexWriterReplay, OwnTextThatDoesNotFitCommitsNothing) {
    for (const WriterForm &w : kWriters) {
        if (!w.replays) continue;
        const size_t replay = 3 * 24;
        const size_t total = replay + own_text(w, false, 0x41).size();
        // Room 71 fails inside the replay, and 72 holds the replay alone. The last two are one
        // byte short and an exact fit: 95 and 96 for wide text, 77 and 78 for the one-byte forms.
        for (size_t room : {replay - 1, replay, total - 1, total}) {
            SCOPED_TRACE(::testing::Message() << w.name << " room " << room);
            Descriptor cd;
            esc_hist_t h = history({0x1B, 0x24, 0x42, 0x41});
            cd->esc_hist = &h;
            In in(Bytes{0x41}, 1);
            Out out(room);
            errno = 0;
            const int r = w.write(0x41, &in.pos, &out.pos, &out.left, cd.get(), 0);
            EXPECT_TRUE(in.untouched());
            if (room < total) {
                EXPECT_EQ(r, -1);
                EXPECT_EQ(errno, E2BIG);
                EXPECT_TRUE(out.untouched());
            } else {
                EXPECT_EQ(r, 0);
                EXPECT_EQ(out.used(), total);
                EXPECT_EQ(out.left, 0u);
            }
        }
    }
}

// ---- replay through the failure policies ----------------------------------

TEST(PolicyReplay, EveryIllegalByteConsultsTheHistory) {
    Descriptor cd(BHV_ILSEQ_HEX);
    // Only the last illegal byte is recorded after the escape sequence. With 0xA4 in the history
    // as well, the sequence would no longer end just before the most recent byte and nothing would
    // be replayed.
    esc_hist_t h = history({0x1B, 0x24, 0x42, 0xA5});
    cd->esc_hist = &h;
    // The cursor stands after both bytes, and the policy reaches back by the count it is given, 2,
    // to write them in input order.
    In in(Bytes{0xA4, 0xA5}, 2);
    size_t in_left = 7;
    Out out(512);
    EXPECT_EQ(__icv_illegal(&in.pos, &in_left, &out.pos, &out.left, cd.get(), 2), 0);
    // Looking up the history does not use it up, so the same sequence is replayed before each of
    // the two bytes.
    Bytes expect = replay_text(kSeq[4], false);
    append(expect, wide("IL--A4"));
    append(expect, replay_text(kSeq[4], false));
    append(expect, wide("IL--A5"));
    EXPECT_EQ(hex(out.written()), hex(expect));
    EXPECT_TRUE(in.untouched());
    // The arbitrary 7 shows that the policy leaves the input count alone.
    EXPECT_EQ(in_left, 7u);
    EXPECT_EQ(cd->nonident_count, 0u);
}

TEST(PolicyReplay, OnlyTheFirstNonIdenticalByteConsultsTheHistory) {
    Descriptor cd(BHV_NONID_HEX);
    esc_hist_t h = history({0x1B, 0x24, 0x42, 0xA5});
    cd->esc_hist = &h;
    In in(Bytes{0xA4, 0xA5}, 2);
    Out out(512);
    EXPECT_EQ(__icv_non_identical(&in.pos, &out.pos, &out.left, cd.get(), 2), 0);
    Bytes expect = replay_text(kSeq[4], true);
    append(expect, wide("NI--A4"));
    append(expect, wide("NI--A5"));
    EXPECT_EQ(hex(out.written()), hex(expect));
    EXPECT_TRUE(in.untouched());
    // The count rises once for the character, not once for each of its two bytes.
    EXPECT_EQ(cd->nonident_count, 1u);
}

// Only the first byte's text carries the replay, so it alone may run out of
// room; the later texts fitting must not hide that the character's text is
// incomplete.
TEST(PolicyReplay, FirstByteOutOfRoomFailsTheCharacter) {
    Descriptor cd(BHV_NONID_HEX);
    esc_hist_t h = history({0x1B, 0x24, 0x42, 0xA5});
    cd->esc_hist = &h;
    In in(Bytes{0xA4, 0xA5}, 2);
    // The two plain texts take 2 * 24 = 48 bytes, while the replay alone needs 72.
    Out out(48); // both plain texts would fit, the replay does not
    errno = 0;
    EXPECT_EQ(__icv_non_identical(&in.pos, &out.pos, &out.left, cd.get(), 2), -1);
    EXPECT_EQ(errno, E2BIG);
    EXPECT_TRUE(out.untouched());
    EXPECT_EQ(cd->nonident_count, 0u); // the failed character is not counted
}

// Replacement characters never replay.
TEST(PolicyReplay, ReplacementIgnoresTheHistory) {
    Descriptor cd(BHV_REPLACE_INVALID);
    esc_hist_t h = history({0x1B, 0x24, 0x42, 0xA5});
    cd->esc_hist = &h;
    In in(Bytes{0xA5}, 1);
    size_t in_left = 0;
    Out out(64);
    EXPECT_EQ(__icv_illegal(&in.pos, &in_left, &out.pos, &out.left, cd.get(), 1), 0);
    // The output is one four-byte question mark, although the history holds a sequence that hex
    // text would have replayed.
    EXPECT_EQ(hex(out.written()), hex(le32({0x3F})));
}

} // namespace
} // namespace famtest
