// --newline: every line end of the output made the one chosen, in every
// output form, whatever the reads cut.  The expected output is the command's
// own conversion, without --newline, of the same text with its line ends
// changed by hand: the rewrite must not be told from text that had those
// line ends to begin with.
#include "cli_support.h"

#include <gtest/gtest.h>

namespace clitest {
namespace {

// The text with each line end ("\r\n", "\r", "\n", in that order of
// matching) replaced by eol.
std::string with_line_ends(const std::string &s, const std::string &eol) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
            out += eol;
            ++i;
        } else if (s[i] == '\r' || s[i] == '\n') {
            out += eol;
        } else {
            out += s[i];
        }
    }
    return out;
}

Bytes bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

Bytes converted(const TempDir &dir, const std::vector<std::string> &args, const Bytes &in) {
    const std::string f = dir.put("in", in);
    std::vector<std::string> a = args;
    a.push_back(f);
    const Result r = run(a);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// Kanji on both sides of every kind of line end, CRLF at the start, a lone
// CR at the end, CR CR LF and LF CR: a JIS X 0208 run before each.
const std::string kText = "\r\n\xe6\x9d\xb1\r\xe4\xba\xac\r\nA\n\xe6\x9d\xb1\r\r\n\n\r"
                          "\xe3\x81\x82\r";

struct Mode {
    const char *option;
    const char *eol;
};
const Mode kModes[] = {{"--newline=lf", "\n"}, {"--newline=crlf", "\r\n"}, {"--newline=cr", "\r"}};

// The text in the input code: UTF-8 as written, or through the command
// (UTF-32LE by way of eucJP).
Bytes in_code(const TempDir &dir, const std::string &from, const std::string &utf8) {
    if (from == "UTF-8") return bytes(utf8);
    const std::string via = from == "UTF-32LE" ? "eucJP" : from;
    const Bytes b = converted(dir, {"-f", "UTF-8", "-t", via}, bytes(utf8));
    return via == from ? b : converted(dir, {"-f", via, "-t", from}, b);
}

TEST(Newline, EveryOutputFormEveryModeEveryCut) {
    // Each output form of the family, from a byte input and from a 4-byte one.
    const std::pair<const char *, const char *> pairs[] = {
        {"UTF-8", "eucJP"},
        {"UTF-8", "PCK"},
        {"UTF-8", "ISO-2022-JP"},
        {"UTF-8", "wchar_t-eucJP"},
        {"UTF-8", "wchar_t-PCK"},
        {"eucJP", "UTF-8"},
        {"PCK", "UTF-32LE"},
        {"UTF-32LE", "ISO-2022-JP"},
        {"UTF-32LE", "wchar_t-eucJP"},
    };
    TempDir dir;
    for (const auto &[from, to] : pairs) {
        const Bytes in = in_code(dir, from, kText);
        for (const Mode &m : kModes) {
            SCOPED_TRACE(std::string(from) + " -> " + to + " " + m.option);
            const Bytes want = converted(dir, {"-f", from, "-t", to},
                                         in_code(dir, from, with_line_ends(kText, m.eol)));
            // Every read size up to the whole input puts a cut between
            // every pair of units, CR and LF too.
            for (size_t size = 1; size <= in.size() + 1; ++size) {
                if (icvtest::fewer_spawns() && size > 9 && size != in.size() + 1) continue;
                const Bytes got = converted(
                    dir, {"-f", from, "-t", to, m.option, "--buffer-size=" + std::to_string(size)},
                    in);
                ASSERT_EQ(got, want) << "read size " << size;
            }
        }
    }
}

// Every policy keeps its output, and only the line ends change.
TEST(Newline, PoliciesKeepTheirOutput) {
    TempDir dir;
    const std::string text = "a\r\n\xff\r\xf0\x9f\x98\x80\n\xe6\x9d\r";
    for (const char *policy : {"--illegal=discard", "--illegal=replace", "--illegal=hex"})
        for (const Mode &m : kModes) {
            SCOPED_TRACE(std::string(policy) + " " + m.option);
            const std::vector<std::string> base = {"-f",    "UTF-8", "-t",
                                                   "eucJP", policy,  "--unmapped=hex"};
            std::vector<std::string> with = base;
            with.push_back(m.option);
            EXPECT_EQ(converted(dir, with, bytes(text)),
                      converted(dir, base, bytes(with_line_ends(text, m.eol))));
        }
}

// Restored hex text is the caller's own bytes: a CR or LF it names is not
// a line end to rewrite, and does not join a CR or LF of the text.
TEST(Newline, RestoredBytesPassAsTheyAre) {
    TempDir dir;
    const Bytes in = bytes("\rIL--0A\nNI--0D\r\nIL--0D\n");
    struct Case {
        const char *to;
        Bytes want; // hand-derived, for --newline=crlf
    };
    const Bytes crlf = bytes("\r\n");
    Bytes wide;
    for (uint32_t u : std::initializer_list<uint32_t>{'\r', '\n', 0x0A, '\r', '\n', 0x0D, '\r',
                                                      '\n', 0x0D, '\r', '\n'})
        put_unit(wide, u);
    const Case cases[] = {
        {"eucJP", bytes("\r\n\n\r\n\r\r\n\r\r\n")},
        {"wchar_t-eucJP", wide},
    };
    for (const Case &c : cases)
        for (const size_t size : {1, 2, 3, 7, 64}) {
            SCOPED_TRACE(std::string(c.to) + " read size " + std::to_string(size));
            EXPECT_EQ(converted(dir,
                                {"-f", "UTF-8", "-t", c.to, "--restore-hex", "--newline=crlf",
                                 "--buffer-size=" + std::to_string(size)},
                                in),
                      c.want);
        }
}

// nkf's spellings are the names' own.
TEST(Newline, NkfSpellings) {
    TempDir dir;
    const Bytes in = bytes("a\r\nb\rc\nd");
    for (const auto &[nkf, name] : {std::pair<const char *, const char *>{"-Lu", "--newline=lf"},
                                    {"-Lw", "--newline=crlf"},
                                    {"-Lm", "--newline=cr"}}) {
        SCOPED_TRACE(nkf);
        EXPECT_EQ(converted(dir, {"-f", "UTF-8", "-t", "PCK", nkf}, in),
                  converted(dir, {"-f", "UTF-8", "-t", "PCK", name}, in));
    }
}

TEST(Newline, BadModesAreUsageErrors) {
    for (const char *bad : {"--newline=crlf2", "--newline=", "-Lx", "-L"}) {
        SCOPED_TRACE(bad);
        const Result r = run({"-f", "UTF-8", "-t", "eucJP", bad});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("Try 'icvconv --help'"), std::string::npos) << r.err;
    }
}

} // namespace
} // namespace clitest
