// Pairs served through the UTF-32LE pivot, and the names users type: a
// chained conversion must be exactly the two steps run by hand, whatever
// the call sizes and output room, with cursors at unit boundaries and each
// character counted once.
#include <icv/icvhost.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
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

// The two steps by hand: FROM -> UTF-32LE with all the flags, then
// UTF-32LE -> TO with those for unmapped characters.
Bytes by_hand(const char *to, const char *from, const Bytes &input, int flags) {
    const Result pivot = whole("UTF-32LE", from, input, flags);
    return whole(to, "UTF-32LE", pivot.out, flags & BHV_NONID_POLICIES).out;
}

struct ChainCase {
    const char *name;
    const char *from, *to;
    const char *text; // in FROM
    int flags;
};

const ChainCase kChains[] = {
    {"EucToPck", "eucJP", "PCK", "\xC6\xFC\xCB\xDC\xB8\xEC \x8E\xB6\x8E\xC0 \xAD\xA1 abc\n", 0},
    {"PckToEuc", "PCK", "eucJP", "\x93\xFA\x96\x7B\x8C\xEA \xB6\xC0 \x87\x40 abc\n", 0},
    {"JisToEuc", "ISO-2022-JP", "eucJP", "a\x1B$BF|K\\8l\x1B(B b\n\x1B$B%F%9%H\x1B(B", 0},
    {"EucToJis", "eucJP", "ISO-2022-JP", "\xC6\xFC\xCB\xDC\nx\xB8\xEC", 0},
    // JIS X 0212 has no PCK code: unmapped in the second step.
    {"Euc0212ToPckHex", "eucJP", "PCK", "\x8F\xB0\xA1 a", BHV_NONID_HEX},
    // An illegal byte in the first step, written as hex text.
    {"IllegalHex", "eucJP", "PCK",
     "a\xFF"
     "b\xC6\xFC",
     BHV_ILSEQ_HEX},
    {"WideEucToJis", "wchar_t-eucJP", "ISO-2022-JP", "A\0\0\0\x22\x12\0\x30", 0},
};

class Chained : public ::testing::TestWithParam<ChainCase> {};

TEST_P(Chained, IsTheTwoStepsByHand) {
    const ChainCase &c = GetParam();
    Bytes input = bytes(c.text);
    if (std::string(c.from).rfind("wchar_t", 0) == 0) input.assign(c.text, c.text + 8);
    const Result got = whole(c.to, c.from, input, c.flags);
    ASSERT_NE(got.ret, static_cast<size_t>(-1)) << std::strerror(got.err);
    EXPECT_EQ(got.left, 0u);
    EXPECT_EQ(got.out, by_hand(c.to, c.from, input, c.flags));
}

// Calls of every input size and output room: the same bytes and count, and
// after each E2BIG the input stops at a unit whose output did not fit.
TEST_P(Chained, SplitCallsAndSmallRoomChangeNothing) {
    const ChainCase &c = GetParam();
    Bytes input = bytes(c.text);
    if (std::string(c.from).rfind("wchar_t", 0) == 0) input.assign(c.text, c.text + 8);
    const Result want = whole(c.to, c.from, input, c.flags);
    std::mt19937 rng(7);
    for (int trial = 0; trial < 200; ++trial) {
        icv_host_t *h = icv_host_open_flags(c.to, c.from, BUILD_MODULE_DIR, c.flags);
        ASSERT_NE(h, nullptr);
        Bytes out(input.size() * 32 + 64);
        char *op = reinterpret_cast<char *>(out.data());
        size_t room = 0;
        size_t pos = 0, fed = 0;
        size_t ret = 0;
        for (int guard = 0; guard < 10000 && pos < input.size(); ++guard) {
            fed = std::min(input.size(), std::max(fed, pos) + 1 + rng() % 6);
            room += rng() % 8;
            Bytes chunk(input.begin() + static_cast<long>(pos),
                        input.begin() + static_cast<long>(fed));
            char *ip = reinterpret_cast<char *>(chunk.data());
            size_t il = chunk.size();
            errno = 0;
            ret = icv_host_convert(h, &ip, &il, &op, &room);
            const int err = errno;
            pos += chunk.size() - il;
            if (ret == static_cast<size_t>(-1)) {
                ASSERT_TRUE(err == E2BIG || (err == EINVAL && fed < input.size()))
                    << c.name << " trial " << trial << ": " << std::strerror(err);
            }
        }
        room += 64;
        ASSERT_NE(icv_host_convert(h, nullptr, nullptr, &op, &room), static_cast<size_t>(-1));
        const size_t written = static_cast<size_t>(op - reinterpret_cast<char *>(out.data()));
        out.resize(written);
        EXPECT_EQ(out, want.out) << c.name << " trial " << trial;
        EXPECT_EQ(ret, want.ret) << c.name << " trial " << trial;
        icv_host_close(h);
    }
}

INSTANTIATE_TEST_SUITE_P(Pairs, Chained, ::testing::ValuesIn(kChains),
                         [](const ::testing::TestParamInfo<ChainCase> &p) { return p.param.name; });

TEST(Chain, CountsACodeWithoutACharacterOnce) {
    // 0xA9A1 is a well-formed eucJP code with no character: U+FFFD in the
    // pivot, '?' in PCK, one non-identical conversion.
    const Result r = whole("PCK", "eucJP",
                           bytes("a\xA9\xA1"
                                 "b"),
                           0);
    EXPECT_EQ(r.ret, 1u);
    EXPECT_EQ(r.out, bytes("a?b"));
}

TEST(Chain, StopsAtTheUnitThatFailsWithItsErrno) {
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

TEST(Chain, OneShotStringStopsAtNulAndEndsInAscii) {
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

TEST(Chain, ListedApartFromDirectModules) {
    std::vector<std::string> chains;
    const auto collect = [](const char *from, const char *to, void *ctx) {
        static_cast<std::vector<std::string> *>(ctx)->push_back(std::string(from) + ">" + to);
        return 0;
    };
    // Every Japanese form into every other one.
    const int n = icv_host_list_chains(BUILD_MODULE_DIR, collect, &chains);
    EXPECT_EQ(n, static_cast<int>(chains.size()));
    for (const char *want : {"eucJP>PCK", "PCK>eucJP", "ISO-2022-JP>eucJP", "eucJP>ISO-2022-JP",
                             "wchar_t-eucJP>PCK", "PCK>wchar_t-PCK"})
        EXPECT_NE(std::find(chains.begin(), chains.end(), want), chains.end()) << want;
    for (const char *direct : {"UTF-8>eucJP", "eucJP>UTF-8", "eucJP>eucJP", "UTF-32LE>PCK"})
        EXPECT_EQ(std::find(chains.begin(), chains.end(), direct), chains.end()) << direct;
    EXPECT_EQ(n, 5 * 5 - 5);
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
        {"ECHO", "ECHO"}, // not the family's: left as typed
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
