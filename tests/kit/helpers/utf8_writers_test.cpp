// The UTF-8 writer of the replacement character, and how a U+FFFD
// replacement is counted (its hex text: hex_writers_test).
#include <gtest/gtest.h>

#include "family_fixture.h"

namespace famtest {
namespace {

// Drives the function that writes a descriptor's replacement character as UTF-8, and checks its
// result, errno, both cursors and the count of non-identical conversions. Each test sets flags on
// a fresh descriptor, usually sets the replacement too, and calls the writer once with a chosen
// amount of room. Ordinary replacements are simply encoded, whereas U+FFFD may be diverted to a
// discard, hex or transliteration policy, so it gets its own table of flags, room and expected
// count.
struct Utf8Case {
    uint32_t cp;
    Bytes utf8; // empty: refused with EILSEQ
};

// The accepted rows sit mostly at the edges where the encoded length changes, such as 0x07FF with
// two bytes and 0x0800 with three. Surrogates and values above 0x10FFFF are refused, but the
// noncharacters 0xFFFE and 0xFFFF are encoded.
const Utf8Case kUtf8[] = {
    {0x0000, {0x00}},
    {0x0041, {0x41}},
    {0x007F, {0x7F}},
    {0x0080, {0xC2, 0x80}},
    {0x00E9, {0xC3, 0xA9}},
    {0x07FF, {0xDF, 0xBF}},
    {0x0800, {0xE0, 0xA0, 0x80}},
    {0x3042, {0xE3, 0x81, 0x82}},
    {0xD7FF, {0xED, 0x9F, 0xBF}},
    {0xE000, {0xEE, 0x80, 0x80}},
    {0xFFFE, {0xEF, 0xBF, 0xBE}},
    {0xFFFF, {0xEF, 0xBF, 0xBF}},
    {0x10000, {0xF0, 0x90, 0x80, 0x80}},
    {0x1F600, {0xF0, 0x9F, 0x98, 0x80}},
    {0x10FFFF, {0xF4, 0x8F, 0xBF, 0xBF}},
    {0xD800, {}},
    {0xDBFF, {}},
    {0xDFFF, {}},
    {0x110000, {}},
    {0xFFFFFFFF, {}},
};

// Without a non-identical policy the replacement is written as UTF-8 and,
// U+FFFD aside, nothing is counted.
TEST(ReplaceInvalidUtf32, EncodesReplacementWithinRoom) {
    for (const Utf8Case &c : kUtf8) {
        SCOPED_TRACE(::testing::Message() << std::hex << "U+" << c.cp);
        const size_t need = c.utf8.size();
        // Runs from no room to one byte more than needed. A refused value has need 0, so it is
        // tried with room 0 and 1 and must give EILSEQ both times, never E2BIG.
        for (size_t room = 0; room <= need + 1; ++room) {
            for (int flags : {0, BHV_REPLACE_INVALID | BHV_ILSEQ_HEX}) {
                Descriptor cd(flags);
                cd->replacement = c.cp;
                In in(Bytes{0x41, 0x42}, 1);
                Out out(room);
                errno = 0;
                const int r = __replace_invalid_utf32(&in.pos, &out.pos, &out.left, cd.get());
                EXPECT_TRUE(in.untouched());
                EXPECT_EQ(cd->nonident_count, 0u);
                if (need == 0) {
                    EXPECT_EQ(r, -1);
                    EXPECT_EQ(errno, EILSEQ);
                    EXPECT_TRUE(out.untouched());
                    EXPECT_EQ(out.buf[0], Out::kFill); // refused before anything is stored
                } else if (room < need) {
                    EXPECT_EQ(r, -1) << "room " << room;
                    EXPECT_EQ(errno, E2BIG);
                    // Only the cursor is checked here, because a sequence that does not fit may
                    // already have stored its first bytes in the buffer.
                    EXPECT_TRUE(out.untouched());
                } else {
                    EXPECT_EQ(r, 0) << "room " << room;
                    EXPECT_EQ(hex(out.written()), hex(c.utf8));
                    EXPECT_EQ(out.left, room - need);
                }
            }
        }
    }
}

// Replacements other than U+FFFD never go to the non-identical policy.
TEST(ReplaceInvalidUtf32, PlainReplacementIgnoresNonIdenticalPolicies) {
    // The descriptor keeps its default replacement, a question mark. Had a policy been consulted,
    // discard would have left the output empty and hex would have written text instead of 3F.
    for (int flags : {BHV_NONID_DISCARD, BHV_NONID_HEX, BHV_NONID_TRANSLIT}) {
        SCOPED_TRACE(flags);
        Descriptor cd(flags);
        In in(Bytes{0x41}, 1);
        Out out(8);
        EXPECT_EQ(__replace_invalid_utf32(&in.pos, &out.pos, &out.left, cd.get()), 0);
        EXPECT_EQ(hex(out.written()), "3F");
        EXPECT_EQ(cd->nonident_count, 0u);
    }
}

// U+FFFD is counted exactly once: by the writer when it is written, by the
// non-identical dispatch when a policy takes it; a call that fails counts none.
TEST(ReplaceInvalidUtf32, FffdCountedOnce) {
    struct Row {
        const char *name;
        int flags;
        size_t room;
        int result;
        int err;
        Bytes output;
        uint32_t counted;
    };
    // Six characters of four bytes each, so 24 bytes of room are just enough and 23 are too few.
    const Bytes ni = wide("NI--A4");
    // When several policies are set, discard comes before hex and hex before transliteration.
    // Discard succeeds even with no room, since it writes nothing, and is still counted.
    // Transliteration writes the same three bytes as the plain path, so it fails with room for 2.
    const Row rows[] = {
        {"written", 0, 3, 0, 0, {0xEF, 0xBF, 0xBD}, 1},
        {"written_other_flags",
         BHV_REPLACE_INVALID | BHV_ILSEQ_DISCARD,
         8,
         0,
         0,
         {0xEF, 0xBF, 0xBD},
         1},
        {"no_room", 0, 2, -1, E2BIG, {}, 0},
        {"discard", BHV_NONID_DISCARD, 8, 0, 0, {}, 1},
        {"discard_no_room", BHV_NONID_DISCARD, 0, 0, 0, {}, 1},
        {"translit", BHV_NONID_TRANSLIT, 8, 0, 0, {0xEF, 0xBF, 0xBD}, 1},
        {"translit_no_room", BHV_NONID_TRANSLIT, 2, -1, E2BIG, {}, 0},
        {"discard_wins_over_translit", BHV_NONID_DISCARD | BHV_NONID_TRANSLIT, 8, 0, 0, {}, 1},
        {"hex_wins_over_translit", BHV_NONID_HEX | BHV_NONID_TRANSLIT, 64, 0, 0, ni, 1},
        {"hex", BHV_NONID_HEX, 64, 0, 0, ni, 1},
        {"hex_exact", BHV_NONID_HEX, 24, 0, 0, ni, 1},
        {"hex_no_room", BHV_NONID_HEX, 23, -1, E2BIG, {}, 0},
        {"discard_wins_over_hex", BHV_NONID_DISCARD | BHV_NONID_HEX, 64, 0, 0, {}, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Descriptor cd(r.flags);
        cd->replacement = 0xFFFD;
        // The hex policy takes its digits from that byte, giving A4; the different neighbours 0x41
        // and 0x42 would expose a read at the wrong offset.
        In in(Bytes{0x41, 0xA4, 0x42}, 2); // the byte before the position is 0xA4
        Out out(r.room);
        errno = 0;
        const int res = __replace_invalid_utf32(&in.pos, &out.pos, &out.left, cd.get());
        EXPECT_EQ(res, r.result);
        if (r.err != 0) {
            EXPECT_EQ(errno, r.err);
        }
        EXPECT_EQ(cd->nonident_count, r.counted);
        EXPECT_TRUE(in.untouched());
        EXPECT_EQ(hex(out.written()), hex(r.output));
        EXPECT_EQ(out.left, r.room - r.output.size());
    }
}

TEST(ReplaceInvalidUtf32, FffdThatDoesNotFitLeavesLeadBytesBeyondCursor) {
    Descriptor cd;
    cd->replacement = 0xFFFD;
    In in(Bytes{0x41}, 1);
    Out out(2);
    EXPECT_EQ(__replace_invalid_utf32(&in.pos, &out.pos, &out.left, cd.get()), -1);
    EXPECT_TRUE(out.untouched());
    // Two of the three bytes EF BF BD fit and were stored before the failure. The third position
    // lies past the room and still reads EE, so callers must go by the cursor, not by the buffer's
    // contents.
    EXPECT_EQ(hex(out.raw(3)), "EF BF EE");
    EXPECT_EQ(cd->nonident_count, 0u);
}

} // namespace
} // namespace famtest
