// icvconv -j: a file converted in pieces on several threads must not be
// told from the same file converted on one.  Random inputs in every input
// code (characters, characters without a mapping, illegal units, hex text,
// CR LF, lines long and short, errors early and late) are cut into many
// small pieces (ICV_TEST_PIECE_BYTES) and converted with -j 4 and with -j 1
// under each set of options: standard output, standard error and the exit
// status must be the same, and so must an -o file and an --in-place edit.
#include "cli_support.h"

#include <gtest/gtest.h>

#include <random>

namespace clitest {
namespace {

Bytes unit(uint32_t v, bool big_endian) {
    Bytes b;
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * (big_endian ? 3 - i : i))));
    return b;
}

// What inputs of a code are made of, as the code's bytes.
struct Tokens {
    std::vector<Bytes> text, unmapped, illegal;
    Bytes cr, lf;
};

Bytes str(const std::string &s) { return Bytes(s.begin(), s.end()); }

Tokens wide_tokens(std::vector<uint32_t> text, std::vector<uint32_t> unmapped,
                   std::vector<uint32_t> illegal, bool big_endian) {
    Tokens t;
    for (uint32_t v : text)
        t.text.push_back(unit(v, big_endian));
    for (uint32_t v : unmapped)
        t.unmapped.push_back(unit(v, big_endian));
    for (uint32_t v : illegal)
        t.illegal.push_back(unit(v, big_endian));
    for (const char *h : {"IL--4A", "NI--41", "IL--0A", "IL--4"}) {
        Bytes b;
        for (const char *c = h; *c != '\0'; ++c)
            b = b + unit(static_cast<unsigned char>(*c), big_endian);
        t.text.push_back(b);
    }
    t.cr = unit('\r', big_endian);
    t.lf = unit('\n', big_endian);
    return t;
}

Tokens byte_tokens(std::vector<std::string> text, std::vector<std::string> unmapped,
                   std::vector<std::string> illegal) {
    Tokens t;
    for (const auto &s : text)
        t.text.push_back(str(s));
    for (const char *h : {"IL--4A", "NI--41", "IL--0A", "IL--4"})
        t.text.push_back(str(h));
    for (const auto &s : unmapped)
        t.unmapped.push_back(str(s));
    for (const auto &s : illegal)
        t.illegal.push_back(str(s));
    t.cr = str("\r");
    t.lf = str("\n");
    return t;
}

struct Case {
    const char *from;
    std::vector<const char *> to;
    Tokens tokens;
    Bytes mark = {}; // a byte-order mark to begin with
};

// Unicode characters: ASCII, kana, kanji, halfwidth katakana, JIS X 0212;
// without a mapping: U+00A6 (none in eucJP), U+1F600; illegal: surrogates
// and values past U+10FFFF.  The Japanese codes' bytes spell the same kinds.
std::vector<Case> cases() {
    const std::vector<uint32_t> u_text = {'A', ' ', 0x3042, 0x6F22, 0xFF71, 0x4E02, '-'};
    const std::vector<uint32_t> u_unmapped = {0x1F600, 0x00A6};
    const std::vector<uint32_t> u_illegal = {0xD800, 0x110000, 0xFFFFFFFF};
    const std::vector<const char *> from_unicode = {"eucJP", "ISO-2022-JP", "wchar_t-PCK"};
    const std::vector<const char *> from_japanese = {"UTF-8", "UTF-32LE", "ISO-2022-JP"};
    std::vector<Case> c;
    c.push_back(
        {"UTF-8", from_unicode,
         byte_tokens({"A", " ", "\xE3\x81\x82", "\xE6\xBC\xA2", "\xEF\xBD\xB1", "\xE4\xB8\x82"},
                     {"\xF0\x9F\x98\x80", "\xC2\xA6"}, {"\xFF", "\xE3\x81", "\xC0\xAF"})});
    c.push_back({"UTF-32LE", from_unicode, wide_tokens(u_text, u_unmapped, u_illegal, false)});
    c.push_back({"UTF-32BE", from_unicode, wide_tokens(u_text, u_unmapped, u_illegal, true)});
    c.push_back({"UTF-32", from_unicode, wide_tokens(u_text, u_unmapped, u_illegal, true)});
    c.push_back({"UTF-32", from_unicode, wide_tokens(u_text, u_unmapped, u_illegal, true),
                 unit(0xFEFF, true)});
    c.push_back({"UTF-32", from_unicode, wide_tokens(u_text, u_unmapped, u_illegal, false),
                 unit(0xFEFF, false)});
    // eucwchar: code set 1 is 0x30000000 with the bytes' low 7 bits.
    c.push_back({"wchar_t-eucJP", from_japanese,
                 wide_tokens({'A', ' ', 0x30001222, 0x30001A41, 0x10000031}, {},
                             {0xFFFFFFFF, 0x40000000}, false)});
    // pckwchar: 0x82A0 - 0x8040, 0x8ABF - 0x8040.
    c.push_back({"wchar_t-PCK", from_japanese,
                 wide_tokens({'A', ' ', 0x0260, 0x0A7F, 0xB1}, {}, {0xFFFFFFFF, 0x10000}, false)});
    // JIS X 0212 has no PCK code: unmapped towards ISO-2022-JP.
    c.push_back({"eucJP", from_japanese,
                 byte_tokens({"A", " ", "\xA4\xA2", "\xB4\xC1", "\x8E\xB1"}, {"\x8F\xB0\xA1"},
                             {"\xFF", "\xA4", "\x8E"})});
    c.push_back({"PCK", from_japanese,
                 byte_tokens({"A", " ", "\x82\xA0", "\x8A\xBF", "\xB1", "\x87\x40"}, {},
                             {"\xFF", "\x82", "\xA0"})});
    c.push_back({"CP932", from_japanese,
                 byte_tokens({"A", " ", "\x82\xA0", "\x8A\xBF", "\xB1", "\x81\x60"}, {},
                             {"\xFF", "\x82", "\xA0"})});
    // Designations that stay in force across line feeds, and sequences
    // that designate nothing.
    c.push_back({"ISO-2022-JP",
                 {"UTF-8", "UTF-32LE", "PCK"},
                 byte_tokens({"A", " ", "\x1B$B$\"\x1B(B", "\x1B$B4A", "\x1B(B", "\x1B(J\\",
                              "\x1B(I1", "\x1B$(D0!", "\x1B&@\x1B$B$\""},
                             {"\x1B$(O!!"}, {"\x80", "\x1B(Z", "\x1B"})});
    return c;
}

enum class Errors { none, late, anywhere };

// A random input: tokens, with line ends (LF, CR LF, a lone CR) one in
// `line` tokens on average (0: one long line), illegal units as asked.
Bytes random_input(const Case &c, std::mt19937 &rng, int count, int line, Errors errors) {
    const Tokens &t = c.tokens;
    Bytes b = c.mark;
    const int late = count * 4 / 5;
    for (int i = 0; i < count; ++i) {
        const unsigned r = rng() % 100;
        if (line > 0 && rng() % static_cast<unsigned>(line) == 0) {
            const unsigned k = rng() % 4;
            b = b + (k == 0 ? t.cr + t.lf : k == 1 ? t.cr : t.lf);
        } else if (r < 6 && !t.unmapped.empty()) {
            b = b + t.unmapped[rng() % t.unmapped.size()];
        } else if (r < 10 && errors == Errors::anywhere) {
            b = b + t.illegal[rng() % t.illegal.size()];
        } else {
            b = b + t.text[rng() % t.text.size()];
        }
        if (errors == Errors::late && i == late) b = b + t.illegal[rng() % t.illegal.size()];
    }
    return b;
}

Result run_with(const std::vector<std::string> &args, const std::string &pieces) {
    icvtest::Spawn s;
    s.args = args;
    s.env["ICV_TEST_PIECE_BYTES"] = pieces;
    return icvtest::run_icvconv(s);
}

const std::vector<std::vector<std::string>> kOptions = {
    {},
    {"-c"},
    {"--illegal=replace", "--stats"},
    {"--illegal=hex", "--unmapped=hex"},
    {"--illegal=discard", "--unmapped=discard", "--stats"},
    {"--restore-hex", "--illegal=hex", "--stats"},
    {"-s", "--stats"},
    {"-Lw", "--illegal=replace", "--buffer-size=5"},
    {"--newline=cr", "--restore-hex", "-c"},
};

TEST(Parallel, PiecesOnThreadsWriteWhatOneThreadWrites) {
    TempDir dir;
    std::mt19937 rng(20240611);
    for (const Case &c : cases()) {
        for (const char *to : c.to) {
            for (size_t opt = 0; opt < kOptions.size(); ++opt) {
                const int line = std::vector<int>{3, 12, 60, 0}[rng() % 4];
                const Errors errors = static_cast<Errors>(rng() % 3);
                const Bytes in =
                    random_input(c, rng, 150 + static_cast<int>(rng() % 150), line, errors);
                const std::string file = dir.put("in", in);
                const std::string pieces = std::to_string(1 + rng() % 48);
                std::vector<std::string> args = {"-f", c.from, "-t", to};
                args.insert(args.end(), kOptions[opt].begin(), kOptions[opt].end());
                args.push_back(file);
                std::vector<std::string> one = args, four = args;
                one.insert(one.begin(), "-j1");
                four.insert(four.begin(), "-j4");
                const Result a = run_with(one, pieces), b = run_with(four, pieces);
                SCOPED_TRACE(std::string(c.from) + " -> " + to + ", option set " +
                             std::to_string(opt) + ", pieces of " + pieces + " bytes, " +
                             std::to_string(in.size()) + " bytes");
                ASSERT_EQ(a.status, b.status) << a.err << "\n" << b.err;
                ASSERT_EQ(a.err, b.err);
                ASSERT_EQ(text(a.out), text(b.out));
            }
        }
    }
}

// The same writes into an -o file, several files in one run (the counts
// and the first unmapped character across them), and --in-place.
TEST(Parallel, OutputFilesAndInPlaceEditsAreTheSame) {
    TempDir dir;
    std::mt19937 rng(7);
    const std::vector<Case> all = cases();
    const Case &utf8 = all.front();
    for (int round = 0; round < 12; ++round) {
        const Errors errors = round % 3 == 0 ? Errors::late : Errors::none;
        const Bytes x = random_input(utf8, rng, 200, 8, errors);
        const Bytes y = random_input(utf8, rng, 200, 5, Errors::none);
        const std::string pieces = std::to_string(1 + rng() % 30);
        std::string outs[2], edited[2];
        Result r[2];
        // The same names for both, so that the messages can be compared.
        const std::string a = dir.file("a"), b = dir.file("b"), o = dir.file("o");
        for (int j = 0; j < 2; ++j) {
            const std::string jobs = j == 0 ? "-j1" : "-j4";
            write_file(a, x);
            write_file(b, y);
            r[j] = run_with({jobs, "-f", "UTF-8", "-t", "eucJP", "--stats", "-o", o, a, b}, pieces);
            outs[j] = text(read_file(o));
            const Result e =
                run_with({jobs, "-f", "UTF-8", "-t", "ISO-2022-JP", "--in-place", a, b}, pieces);
            edited[j] = text(read_file(a)) + "|" + text(read_file(b)) + "|" + e.err + "|" +
                        std::to_string(e.status);
        }
        SCOPED_TRACE("round " + std::to_string(round));
        EXPECT_EQ(r[0].status, r[1].status);
        EXPECT_EQ(r[0].err, r[1].err);
        EXPECT_EQ(outs[0], outs[1]);
        EXPECT_EQ(edited[0], edited[1]);
    }
}

} // namespace
} // namespace clitest
