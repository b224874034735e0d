// icvconv --guess, -f auto, the byte-order mark options and the hints for
// unknown code names.
#include "cli_support.h"

#include <icv/icvhost.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

using namespace clitest;

namespace {

// The string comes from a C literal, so it ends at the first zero byte. Inputs that need zeros,
// such as the UTF-16 one further down, append a Bytes brace list instead.
Bytes bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

// 日本語です and a line feed, in the codes the family writes (JIS X 0208:
// 日 row 38 cell 92, 本 43-60, 語 24-76, で 4-71, す 4-57).
const Bytes kEuc = bytes("\xC6\xFC\xCB\xDC\xB8\xEC\xA4\xC7\xA4\xB9\n");
// The same text in PCK, where two rows share a lead byte. For 日 at 38-92 the lead is 0x81 + (38 -
// 1) / 2 = 0x93, and an even row puts the trail at 92 + 0x9E = 0xFA.
const Bytes kPck = bytes("\x93\xFA\x96\x7B\x8C\xEA\x82\xC5\x82\xB7\n");
// The same text again, so a right guess and conversion of either array above must give exactly
// these bytes.
const Bytes kUtf8 = bytes("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xA7\xE3\x81\x99\n");

// Standard input on a pipe that holds the bytes, so that the command
// guesses from the head it reads.
Result run_piped(const std::vector<std::string> &args, const Bytes &in) {
    int fds[2];
    // Close-on-exec keeps the write end out of the spawned command. If the command held a copy of
    // it, its own standard input would never reach end of file.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // Written while the command reads: more than a pipe holds.
    std::thread writer([&in, fd = fds[1]] {
        // The lambda holds the input by reference, which is sound because the thread is joined
        // before this function returns. A write may take fewer bytes than asked, so the loop goes
        // on from the count reached.
        for (size_t at = 0; at < in.size();) {
            const ssize_t n = ::write(fd, in.data() + at, in.size() - at);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        ::close(fd);
    });
    icvtest::Spawn s;
    s.args = args;
    s.stdin_fd = fds[0];
    // The command has to run before the join: the writer can block on a full pipe until the
    // command reads from it.
    const Result r = icvtest::run_icvconv(s);
    writer.join();
    ::close(fds[0]);
    return r;
}

TEST(Guess, OneLinePerInputAsNkfGuessesThem) {
    TempDir dir;
    // The two bytes A4 A2 are one hiragana in eucJP and two half-width katakana in PCK, so the
    // guess is weak and names both. 0xFF occurs in neither of them nor in UTF-8.
    const std::string euc = dir.put("a.euc", kEuc), pck = dir.put("a.sjis", kPck),
                      bom = dir.put("a.bom", bytes("\xEF\xBB\xBF") + kUtf8),
                      crlf = dir.put("a.txt", bytes("one\r\ntwo\r\n")),
                      short_euc = dir.put("short", bytes("\xA4\xA2")),
                      binary = dir.put("bin", bytes("\xFF\xFF\xFF"));
    const Result r = run({"--guess", euc, pck, bom, crlf, short_euc, binary});
    EXPECT_EQ(r.status, 1) << r.err; // one input is none of the codes
    EXPECT_EQ(text(r.out), euc + ": eucJP (LF)\n" + pck + ": PCK (LF)\n" + bom +
                               ": UTF-8 (BOM) (LF)\n" + crlf + ": ASCII (CRLF)\n" + short_euc +
                               ": eucJP (no line end) (weak: PCK also valid)\n" + binary +
                               ": unknown (valid in none of the codes guessed)\n");
    // Without an operand the command reads standard input and labels the line with that instead of
    // a path.
    const Result piped = run_piped({"--guess"}, kPck);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(text(piped.out), "(standard input): PCK (LF)\n");
    // A file that cannot be opened gives status 2, unlike a readable input that fits no code,
    // which gives 1.
    const Result missing = run({"--guess", dir.file("missing")});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("cannot open input file"), std::string::npos) << missing.err;
}

TEST(Guess, AutoConvertsEachInputFromItsGuess) {
    TempDir dir;
    const std::string euc = dir.put("a.euc", kEuc), pck = dir.put("a.sjis", kPck),
                      bom = dir.put("a.bom", bytes("\xEF\xBB\xBF") + kUtf8);
    // Two inputs in different codes in one run give the same text twice, so the second is not read
    // in the code guessed for the first.
    Result r = run({"-f", "auto", "-t", "UTF-8", euc, pck});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(text(r.out), text(kUtf8 + kUtf8));
    r = run({"-f", "AUTO", "-t", "eucJP", "--stats", bom});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(text(r.out), text(kEuc));
    EXPECT_EQ(r.err, "icvconv: 0 non-identical conversions; 1 byte-order mark dropped\n");
    // From a pipe: guessed from the head, converted whole.
    Bytes big;
    // The padding comes to 11765 lines of 17 bytes, 200005 in all. The Japanese line lies far
    // behind an ASCII-only head, yet must still be converted as eucJP.
    while (big.size() < 200000)
        big = big + bytes("plain ascii line\n");
    r = run_piped({"-f", "auto", "-t", "UTF-8"}, big + kEuc);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(text(r.out), text(big + kUtf8));
    r = run({"-f", "auto", "-t", "UTF-8", "--verbose", euc});
    EXPECT_NE(r.err.find(euc + ": guessed eucJP (LF)"), std::string::npos) << r.err;
}

// A guess may name a code whose module is not installed: the input is
// skipped with a word, the others converted.
TEST(Guess, AutoSaysWhenTheGuessedCodeHasNoModule) {
    TempDir dir;
    const Bytes utf16 = bytes("\xFF\xFE") + Bytes{0x42, 0x30, '\n', 0};
    const std::string in = dir.put("a.u16", utf16), euc = dir.put("a.euc", kEuc);
    // Opening the conversion directly tells whether the module exists. If it does, the input
    // converts and the message tested here cannot appear, so the test is skipped.
    icv_host_t *h = icv_host_open("UTF-8", "UTF-16LE", BUILD_MODULE_DIR);
    if (h != nullptr) {
        icv_host_close(h);
        GTEST_SKIP() << "a UTF-16LE module is installed";
    }
    // The status is 2 for the skipped input although the second one is converted in full.
    const Result r = run({"-f", "auto", "-t", "UTF-8", in, euc});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("icvconv: " + in + ": guessed UTF-16LE (BOM) (LF), but ", 0), 0u)
        << r.err;
    EXPECT_EQ(text(r.out), text(kUtf8));
    const Result none = run({"-f", "auto", "-t", "UTF-8", dir.put("bin", bytes("\xFF\xFF\xFF"))});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("cannot guess its code"), std::string::npos) << none.err;
}

TEST(Guess, ByteOrderMarkOptions) {
    TempDir dir;
    const std::string euc = dir.put("a.euc", kEuc);
    Result r = run({"-f", "eucJP", "-t", "UTF-8", "--add-bom", euc, euc});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(text(r.out), text(bytes("\xEF\xBB\xBF") + kUtf8 + kUtf8)); // one mark, at the start
    r = run({"-f", "eucJP", "-t", "UTF-32LE", "--add-bom", euc});
    EXPECT_EQ(r.status, 0) << r.err;
    // The mark is FF FE 00 00, then 日, U+65E5, comes as E5 65 00 00 with its low byte first.
    EXPECT_EQ(Bytes(r.out.begin(), r.out.begin() + 8), (Bytes{0xFF, 0xFE, 0, 0, 0xE5, 0x65, 0, 0}));
    // The input holds eucJP bytes that are illegal as UTF-8, but the complaint about the mark is
    // the whole error text.
    r = run({"-f", "UTF-8", "-t", "eucJP", "--add-bom", euc});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "icvconv: --add-bom: 'eucJP' output has no byte-order mark (UTF-8, UTF-16 "
                     "and UTF-32 output have one)\n");
}

TEST(Guess, UnknownCodeNamesGetTheNearestKnownOnes) {
    const struct {
        std::string given, hint;
    } cases[] = {
        {"SJS", "unknown code 'SJS'; did you mean SJIS, PCK? (icvconv -l lists them)"},
        {"shiftjis", "unknown code 'shiftjis'; did you mean Shift_JIS, SHIFT-JIS, PCK?"},
        {"euc_jp", "unknown code 'euc_jp'; did you mean eucJP, EUC-JP, EUCJP?"},
        {"UTF-33", "unknown code 'UTF-33'; did you mean UTF-32, UTF32? (icvconv -l lists them)"},
        {"EBCDIC", "unknown code 'EBCDIC' (icvconv -l lists the codes)"},
    };
    for (const auto &c : cases) {
        // Each name is tried as source, as target and as target of a guessed source, since all
        // three must give the same hint.
        for (const auto &args : {std::vector<std::string>{"-f", c.given, "-t", "UTF-8"},
                                 std::vector<std::string>{"-f", "UTF-8", "-t", c.given},
                                 std::vector<std::string>{"-f", "auto", "-t", c.given}}) {
            const Result r = run(args);
            EXPECT_EQ(r.status, 2) << c.given;
            // This searches for a part of the message, so a hint above may stop before the closing
            // note about -l.
            EXPECT_NE(r.err.find("icvconv: " + c.hint), std::string::npos) << r.err;
        }
    }
    // A known code without the conversion asked for gets no hint.
    const Result r = run({"-f", "eucJP", "-t", "EUC-JP"});
    // EUC-JP is an alias of eucJP, so this asks for a conversion of a code to itself: still an
    // error, but not one of naming.
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.find("unknown code"), std::string::npos) << r.err;
}

} // namespace
