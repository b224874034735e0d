// The pairs between two Japanese codes, through the host, and the names
// users type.  Each pair is one module: on text that needs no policy it
// gives what its two halves through UTF-32LE give by hand; the policies act
// on the caller's own bytes, as in any other module; and whatever the call
// sizes and output room, cursors stop at unit boundaries and each character
// is counted once.
#include <icv/icvhost.h>

#include <gtest/gtest.h>

#include "../support/stream_caller.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytes(const char *s) { return Bytes(s, s + std::strlen(s)); }

struct Result {
    size_t ret;
    int err;
    size_t left; // input bytes not consumed
    Bytes out;
};

// One call with ample room, then a reset that may write the stream's end.
Result whole(const char *to, const char *from, const Bytes &input, int flags) {
    icv_host_t *h = icv_host_open_flags(to, from, BUILD_MODULE_DIR, flags);
    EXPECT_NE(h, nullptr) << icv_host_error();
    if (h == nullptr) return {};
    Bytes in = input, out(input.size() * 32 + 64);
    char *ip = reinterpret_cast<char *>(in.data());
    size_t il = in.size();
    char *op = reinterpret_cast<char *>(out.data());
    size_t ol = out.size();
    errno = 0;
    const size_t ret = icv_host_convert(h, &ip, &il, &op, &ol);
    const int err = errno;
    if (ret != static_cast<size_t>(-1)) icv_host_convert(h, nullptr, nullptr, &op, &ol);
    out.resize(out.size() - ol);
    icv_host_close(h);
    return {ret, err, il, out};
}

// The two halves by hand: FROM -> UTF-32LE with all the flags, then
// UTF-32LE -> TO with those for unmapped characters.  The same as the pair
// wherever no hex text has to name the caller's bytes or be restored.
Bytes by_hand(const char *to, const char *from, const Bytes &input, int flags) {
    const Result pivot = whole("UTF-32LE", from, input, flags);
    return whole(to, "UTF-32LE", pivot.out, flags & BHV_NONID_POLICIES).out;
}

struct PairCase {
    const char *name;
    const char *from, *to;
    const char *text; // in FROM
    int flags;
    const char *want = nullptr; // null: what the two halves give by hand
    size_t text_bytes = 0;      // 0: up to the first NUL
    size_t want_bytes = 0;
};

Bytes text_of(const PairCase &c) {
    return c.text_bytes != 0 ? Bytes(c.text, c.text + c.text_bytes) : bytes(c.text);
}

Bytes want_of(const PairCase &c) {
    return c.want_bytes != 0 ? Bytes(c.want, c.want + c.want_bytes) : bytes(c.want);
}

void PrintTo(const PairCase &c, std::ostream *os) { *os << c.name; }

constexpr int kRestore = BHV_ILSEQ_UNHEX | BHV_NONID_UNHEX;

const PairCase kPairs[] = {
    {"EucToPck", "eucJP", "PCK", "\xC6\xFC\xCB\xDC\xB8\xEC \x8E\xB6\x8E\xC0 \xAD\xA1 abc\n", 0},
    {"PckToEuc", "PCK", "eucJP", "\x93\xFA\x96\x7B\x8C\xEA \xB6\xC0 \x87\x40 abc\n", 0},
    {"JisToEuc", "ISO-2022-JP", "eucJP", "a\x1B$BF|K\\8l\x1B(B b\n\x1B$B%F%9%H\x1B(B", 0},
    {"EucToJis", "eucJP", "ISO-2022-JP", "\xC6\xFC\xCB\xDC\nx\xB8\xEC", 0},
    // An illegal byte, written as hex text.
    {"IllegalHex", "eucJP", "PCK",
     "a\xFF"
     "b\xC6\xFC",
     BHV_ILSEQ_HEX},
    {"WideEucToJis", "wchar_t-eucJP", "ISO-2022-JP", "A\0\0\0\x22\x12\0\x30", 0, nullptr, 8},
    // Hex text names the caller's bytes, not the UTF-32LE they stand for:
    // JIS X 0212 has no PCK code, half-width katakana no ISO-2022-JP one.
    {"UnmappedHexNamesTheInput", "eucJP", "PCK", "\x8F\xA2\xB4 a\n", BHV_NONID_HEX,
     "NI--8FNI--A2NI--B4 a\n"},
    {"UnmappedHexOfASingleByte", "PCK", "ISO-2022-JP", "\xA1\n", BHV_NONID_HEX, "NI--A1\n"},
    {"UnmappedHexReplaysTheDesignation", "ISO-2022-JP", "PCK", "a\x1B$(D0!\x1B(Bb", BHV_NONID_HEX,
     "aNI--1BNI--24NI--28NI--44NI--30NI--21b"},
    // A restored text is the byte it names, in the output's form.
    {"RestoredByteIsTheByte", "PCK", "eucJP", "aIL--AFb\n", kRestore,
     "a\xAF"
     "b\n"},
    {"RestoredHexOfAnUnmappedCharacter", "PCK", "eucJP", "NI--8FNI--A2NI--B4\n", kRestore,
     "\x8F\xA2\xB4\n"},
    {"RestoredByteIsOneWideValue", "eucJP", "wchar_t-eucJP", "aNI--A1b", kRestore,
     "a\0\0\0\xA1\0\0\0b\0\0\0", 0, 12},
    // Only the caller's hex text is restored, never the text written for
    // an illegal byte of the same call.
    {"TextWrittenForIllegalInputStaysText", "eucJP", "PCK",
     "\x80"
     "A\n",
     BHV_ILSEQ_HEX | kRestore, "IL--80A\n"},
};

class Pairs : public ::testing::TestWithParam<PairCase> {};

TEST_P(Pairs, ConvertsTheCallersUnits) {
    const PairCase &c = GetParam();
    const Bytes input = text_of(c);
    const Result got = whole(c.to, c.from, input, c.flags);
    ASSERT_NE(got.ret, static_cast<size_t>(-1)) << std::strerror(got.err);
    EXPECT_EQ(got.left, 0u);
    EXPECT_EQ(got.out, c.want != nullptr ? want_of(c) : by_hand(c.to, c.from, input, c.flags));
}

// Calls of every input size and output room: the same bytes and count, and
// after each E2BIG the input stops at a unit whose output did not fit.
TEST_P(Pairs, SplitCallsAndSmallRoomChangeNothing) {
    const PairCase &c = GetParam();
    const Bytes input = text_of(c);
    const Result want = whole(c.to, c.from, input, c.flags);
    namespace st = icvtest::streaming;
    std::mt19937 rng(7);
    for (int trial = 0; trial < 200; ++trial) {
        icv_host_t *h = icv_host_open_flags(c.to, c.from, BUILD_MODULE_DIR, c.flags);
        ASSERT_NE(h, nullptr);
        // A few more input bytes and a little more room before every call,
        // the room a call leaves given again, as a caller writing on into
        // one buffer does.
        st::Options opt;
        opt.feed_every_call = true;
        opt.piece = [&](size_t, size_t) { return 1 + rng() % 6; };
        opt.carry_room = true;
        opt.room = [&](const st::RoomAsk &a) -> size_t { return a.reset ? 64 : rng() % 8; };
        opt.on_illegal = st::OnIllegal::Stop;
        opt.on_call = [&](const st::CallView &call) {
            const bool all_fed = call.offset + call.given == input.size();
            EXPECT_TRUE(!call.failed() || call.err == E2BIG || (call.err == EINVAL && !all_fed))
                << c.name << " trial " << trial << ": " << std::strerror(call.err);
            return !call.failed() || call.err == E2BIG || call.err == EINVAL;
        };
        const st::Stream s =
            st::stream([&](char **ip, size_t *il, char **op,
                           size_t *ol) { return icv_host_convert(h, ip, il, op, ol); },
                       input, opt);
        ASSERT_TRUE(s.clean() && !s.stopped && s.tail == 0) << c.name << " trial " << trial;
        // Hex text split between calls stays text, so restoring needs the
        // whole input in one call.
        if ((c.flags & kRestore) == 0) {
            EXPECT_EQ(s.out, want.out) << c.name << " trial " << trial;
            EXPECT_EQ(s.ret, want.ret) << c.name << " trial " << trial;
        }
        icv_host_close(h);
    }
}

INSTANTIATE_TEST_SUITE_P(Japanese, Pairs, ::testing::ValuesIn(kPairs),
                         [](const ::testing::TestParamInfo<PairCase> &p) { return p.param.name; });

TEST(JapanesePair, CountsACodeWithoutACharacterOnce) {
    // 0xA9A1 is a well-formed eucJP code with no character: '?' in PCK,
    // one non-identical conversion.
    const Result r = whole("PCK", "eucJP",
                           bytes("a\xA9\xA1"
                                 "b"),
                           0);
    EXPECT_EQ(r.ret, 1u);
    EXPECT_EQ(r.out, bytes("a?b"));
}

TEST(JapanesePair, CountStaysRightAcrossAnE2bigRetry) {
    // 0xA2AF has no character.  With room for one byte the call stops
    // after A; the retry converts the rest and counts the '?' once.
    icv_host_t *h = icv_host_open("PCK", "eucJP", BUILD_MODULE_DIR);
    ASSERT_NE(h, nullptr);
    Bytes in = bytes("AB\xA2\xAF"), out(16);
    char *ip = reinterpret_cast<char *>(in.data());
    size_t il = in.size();
    char *op = reinterpret_cast<char *>(out.data());
    size_t ol = 1;
    errno = 0;
    EXPECT_EQ(icv_host_convert(h, &ip, &il, &op, &ol), static_cast<size_t>(-1));
    EXPECT_EQ(errno, E2BIG);
    EXPECT_EQ(il, 3u);
    ol = 15;
    EXPECT_EQ(icv_host_convert(h, &ip, &il, &op, &ol), 1u);
    EXPECT_EQ(il, 0u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + (16 - ol)), bytes("AB?"));
    icv_host_close(h);
}

TEST(JapanesePair, StopsAtTheUnitThatFailsWithItsErrno) {
    // An illegal byte without a policy: the text before it is converted,
    // the input stops at the byte.
    icv_host_t *h = icv_host_open("PCK", "eucJP", BUILD_MODULE_DIR);
    ASSERT_NE(h, nullptr);
    Bytes in = bytes("\xC6\xFC\xFF\xC6\xFC"), out(64);
    char *ip = reinterpret_cast<char *>(in.data());
    size_t il = in.size();
    char *op = reinterpret_cast<char *>(out.data());
    size_t ol = out.size();
    errno = 0;
    EXPECT_EQ(icv_host_convert(h, &ip, &il, &op, &ol), static_cast<size_t>(-1));
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_EQ(il, 3u);
    EXPECT_EQ(out.size() - ol, 2u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 2), bytes("\x93\xFA"));
    icv_host_close(h);
}

TEST(JapanesePair, OneShotStringStopsAtNulAndEndsInAscii) {
    Bytes in = bytes("\xC6\xFC"
                     "a"),
          out(64);
    in.push_back(0);
    in.push_back('b');
    size_t il = in.size(), ol = out.size();
    EXPECT_EQ(icv_host_iconvstr("ISO-2022-JP", "eucJP", BUILD_MODULE_DIR,
                                reinterpret_cast<char *>(in.data()), &il,
                                reinterpret_cast<char *>(out.data()), &ol, 0),
              0u);
    EXPECT_EQ(il, 2u); // U+0000 and b
    out.resize(out.size() - ol);
    EXPECT_EQ(out, bytes("\x1B$BF|\x1B(Ba"));
}

TEST(JapanesePair, EveryPairIsAModuleAndNoneIsChained) {
    std::vector<std::string> listed, chains;
    const auto collect = [](const char *from, const char *to, void *ctx) {
        static_cast<std::vector<std::string> *>(ctx)->push_back(std::string(from) + ">" + to);
        return 0;
    };
    ASSERT_GT(icv_host_list(BUILD_MODULE_DIR, collect, &listed), 0);
    const char *const japanese[] = {"wchar_t-eucJP", "wchar_t-PCK", "eucJP",
                                    "PCK",           "CP932",       "ISO-2022-JP"};
    for (const char *from : japanese)
        for (const char *to : japanese)
            if (std::strcmp(from, to) != 0) {
                const std::string pair = std::string(from) + ">" + to;
                EXPECT_NE(std::find(listed.begin(), listed.end(), pair), listed.end()) << pair;
            }
    EXPECT_EQ(icv_host_list_chains(BUILD_MODULE_DIR, collect, &chains), 0);
    EXPECT_TRUE(chains.empty());
    errno = 0;
    EXPECT_EQ(icv_host_list_chains("/nonexistent/module/dir", collect, &chains), -1);
    EXPECT_EQ(errno, ENOENT);
}

struct NameCase {
    const char *typed;
    const char *code;
};

TEST(CodeNames, AliasesAndCaseResolveToOneModuleName) {
    const NameCase cases[] = {
        {"utf8", "UTF-8"},
        {"UTF8", "UTF-8"},
        {"utf-8", "UTF-8"},
        {"EUC-JP", "eucJP"},
        {"EUCJP", "eucJP"},
        {"eucjp", "eucJP"},
        {"SJIS", "PCK"},
        {"Shift_JIS", "PCK"},
        {"shift_jis", "PCK"},
        {"UCS-4LE", "UTF-32LE"},
        {"ucs-4be", "UTF-32BE"},
        {"ISO2022JP", "ISO-2022-JP"},
        {"iso-2022-jp", "ISO-2022-JP"},
        {"WCHAR_T-EUCJP", "wchar_t-eucJP"},
        {"CP932", "CP932"},
        {"cp932", "CP932"},
        {"Windows-31J", "CP932"},
        {"csWindows31J", "CP932"},
        {"MS932", "CP932"},
        {"MS_Kanji", "CP932"},
        {"SJIS-win", "CP932"},
        {"SJIS-open", "CP932"},
        {"JIS", "ISO-2022-JP"},
        {"eucJP-ms", "eucJP-ms"}, // refused at open, below
        {"ECHO", "ECHO"},         // not the family's: left as typed
    };
    for (const NameCase &c : cases)
        EXPECT_STREQ(icv_host_canonical(c.typed), c.code) << c.typed;

    // Through open: the typed names reach the module.
    const Result r = whole("sjis", "euc-jp", bytes("\xC6\xFC"), 0);
    EXPECT_EQ(r.out, bytes("\x93\xFA"));
    icv_host_t *h = icv_host_open("shift_jis", "Utf8", BUILD_MODULE_DIR);
    EXPECT_NE(h, nullptr) << icv_host_error();
    icv_host_close(h);
}

// Microsoft's mapping is CP932's: 81 60 is U+FF5E FULLWIDTH TILDE there and
// U+301C WAVE DASH in PCK (Shift_JIS), as glibc's CP932 and SHIFT_JIS read it.
TEST(CodeNames, Windows31jIsCp932AndShiftJisIsPck) {
    const Bytes tilde = bytes("\xEF\xBD\x9E"), wave = bytes("\xE3\x80\x9C");
    EXPECT_EQ(whole("windows-31j", "UTF-8", tilde, 0).out, bytes("\x81\x60"));
    EXPECT_EQ(whole("UTF-8", "MS_KANJI", bytes("\x81\x60"), 0).out, tilde);
    EXPECT_EQ(whole("UTF-8", "Shift_JIS", bytes("\x81\x60"), 0).out, wave);
    const Result pck = whole("SJIS", "UTF-8", tilde, 0);
    EXPECT_EQ(pck.ret, 1u); // no code: '?', counted
    EXPECT_EQ(pck.out, bytes("?"));
    // Between the two, the cell's character decides: WAVE DASH is 81 60 in both.
    EXPECT_EQ(whole("CP932", "PCK", bytes("\x81\x60"), 0).out, bytes("\x81\x60"));
    EXPECT_EQ(whole("PCK", "CP932", bytes("\x81\x60"), 0).ret, 1u);
}

// Names of charsets no code here is: refused before any module is looked
// for, the message naming the nearest code.
TEST(CodeNames, EucJpMsIsRefusedWithTheNearestCode) {
    for (const char *name : {"EUC-JP-MS", "eucjp-ms", "eucJP-win", "EUCJP-OPEN"}) {
        errno = 0;
        EXPECT_EQ(icv_host_open("UTF-8", name, BUILD_MODULE_DIR), nullptr) << name;
        EXPECT_EQ(errno, EINVAL) << name;
        const std::string why = icv_host_error();
        EXPECT_NE(why.find(name), std::string::npos) << why;
        EXPECT_NE(why.find("the nearest code is eucJP"), std::string::npos) << why;
        errno = 0;
        char in[] = "a", out[8];
        size_t il = 1, ol = sizeof out;
        EXPECT_EQ(icv_host_iconvstr(name, "UTF-8", BUILD_MODULE_DIR, in, &il, out, &ol, 0),
                  static_cast<size_t>(-1))
            << name;
        EXPECT_EQ(errno, EINVAL) << name;
    }
}

TEST(CodeNames, EveryAliasNamesACodeOfTheFamily) {
    std::vector<std::pair<std::string, std::string>> all;
    const int n = icv_host_aliases(
        [](const char *alias, const char *code, void *ctx) {
            static_cast<std::vector<std::pair<std::string, std::string>> *>(ctx)->emplace_back(
                alias, code);
            return 0;
        },
        &all);
    EXPECT_EQ(n, static_cast<int>(all.size()));
    EXPECT_GT(n, 10);
    for (const auto &[alias, code] : all)
        EXPECT_STREQ(icv_host_canonical(alias.c_str()), code.c_str());
}

} // namespace
