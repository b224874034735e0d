// icvconv speaking iconv's language: code names in any case and their
// aliases, -l and what it leaves out, the options iconv users type, text
// from outside shown escaped, byte-order marks as characters, where
// offsets count from, and output files written on a thread of their own.
#include "cli_support.h"

#include <icv/icvhost.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <sstream>

namespace clitest {
namespace {

// Builds the command line for failure messages only. Arguments are not quoted, so an empty one in
// the middle shows as a doubled space.
std::string joined(const std::vector<std::string> &args) {
    std::string s;
    for (const auto &a : args)
        s += (s.empty() ? "" : " ") + a;
    return s;
}

// A last line without a line feed still counts, a final line feed adds no empty line, and empty
// text gives no lines. Tests below rely on this when they count the lines of a message.
std::vector<std::string> lines_of(const std::string &s) {
    std::vector<std::string> lines;
    std::istringstream in(s);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// A literal passed here ends at its first zero byte, so UTF-32 inputs are written as brace lists
// or built with units().
Bytes bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

TEST(IconvLanguage, AliasesAndAnyCaseConvertAsTheCanonicalNames) {
    TempDir dir;
    // U+1F600 has no place in the Japanese codes, which is why the runs below pass
    // --unmapped=question: without it a replaced character would make the status nonzero.
    const std::string u32 = dir.put("in.u32", units({'A', 0x3042, 0xFF71, 0x4E02, 0x1F600}));
    const std::string u8 = dir.put("in.u8", bytes("A\xE3\x81\x82\xEF\xBD\xB1"));
    const struct {
        std::string from, to, canonical_from, canonical_to, input;
    } cases[] = {
        {"utf-32le", "WCHAR_T-EUCJP", "UTF-32LE", "wchar_t-eucJP", u32},
        {"UCS-4LE", "EUC-JP", "UTF-32LE", "eucJP", u32},
        {"UTF32LE", "SJIS", "UTF-32LE", "PCK", u32},
        {"ucs-4le", "ISO2022JP", "UTF-32LE", "ISO-2022-JP", u32},
        {"utf8", "EUCJP", "UTF-8", "eucJP", u8},
        {"UTF8", "Shift_JIS", "UTF-8", "PCK", u8},
        {"utf-8", "wchar_t-pck", "UTF-8", "wchar_t-PCK", u8},
    };
    for (const auto &c : cases) {
        // The same output and the same --explain table: the unit width and
        // the cells follow the code the name stands for.
        for (const std::vector<std::string> &more :
             {std::vector<std::string>{}, {"--explain"}, {"--unmapped=hex"}}) {
            // The extra options are appended after the input file, so each run also needs options
            // to be accepted behind an operand.
            std::vector<std::string> alias = {"-f",   c.from, "-t", c.to, "--unmapped=question",
                                              c.input};
            std::vector<std::string> canonical = {"-f",           c.canonical_from,      "-t",
                                                  c.canonical_to, "--unmapped=question", c.input};
            alias.insert(alias.end(), more.begin(), more.end());
            canonical.insert(canonical.end(), more.begin(), more.end());
            const Result a = run(alias), want = run(canonical);
            // The canonical run must succeed first. If both runs failed alike, their equal empty
            // outputs would pass the comparison; the check for empty output further down guards
            // against the same thing.
            ASSERT_EQ(want.status, 0) << joined(canonical) << want.err;
            EXPECT_EQ(a.status, 0) << joined(alias) << a.err;
            EXPECT_EQ(a.out, want.out) << joined(alias);
            EXPECT_FALSE(a.out.empty()) << joined(alias);
        }
    }
    // Restoring hex text needs the unit width of the input: 4 bytes here.
    const std::string hex = dir.put("hex.u32", ascii_units("IL--4A"));
    const Result r = run({"-f", "ucs-4le", "-t", "euc-jp", "--restore-hex", hex});
    EXPECT_EQ(r.status, 0) << r.err;
    // Six characters of four bytes each, 24 bytes of input, shrink to the single byte that the hex
    // digits name.
    EXPECT_EQ(r.out, Bytes{0x4A});
}

// The output of -l split by heading. Lines in direct keep the form "FROM -> TO", so they can be
// compared with what the library reports.
struct Listing {
    std::vector<std::string> direct, chained, aliases;
};

// Walks the lines with a pointer to the section of the last heading seen. It starts as null, so
// text before the first heading is a test failure instead of being lost. Lines under the
// conversions heading are kept whole, so stray indentation there would fail the comparison, while
// the other sections lose their leading spaces.
Listing listing(const std::string &out) {
    Listing l;
    std::vector<std::string> *section = nullptr;
    for (const auto &line : lines_of(out)) {
        if (line.empty()) continue;
        if (line.rfind("Chained through UTF-32LE", 0) == 0)
            section = &l.chained;
        else if (line.rfind("Codes", 0) == 0)
            section = &l.aliases;
        else if (line.rfind("Conversions", 0) == 0)
            section = &l.direct;
        else if (section != nullptr)
            section->push_back(section == &l.direct ? line
                                                    : line.substr(line.find_first_not_of(' ')));
        else
            ADD_FAILURE() << "a line before any heading: " << line;
    }
    return l;
}

TEST(IconvLanguage, ListShowsEveryPairAndTheAliases) {
    const Result r = run({"-l"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Listing l = listing(text(r.out));
    std::vector<std::string> direct;
    // The lambda captures nothing, so it can be passed as a plain C callback; the vector to fill
    // travels through ctx. The listing of chains below uses it as well.
    const auto add = [](const char *from, const char *to, void *ctx) {
        static_cast<std::vector<std::string> *>(ctx)->push_back(std::string(from) + " -> " + to);
        return 0;
    };
    // The test stops here if the library lists no pair, because two empty lists would compare
    // equal. The comparison that follows covers the order of the pairs too.
    ASSERT_GT(icv_host_list(BUILD_MODULE_DIR, add, &direct), 0);
    EXPECT_EQ(l.direct, direct);
    // Every pair is one module's: nothing is listed as chained.
    EXPECT_TRUE(l.chained.empty());
    EXPECT_EQ(icv_host_list_chains(BUILD_MODULE_DIR, add, &direct), 0);
    EXPECT_NE(std::find(direct.begin(), direct.end(), "eucJP -> PCK"), direct.end());
    // Every alias appears once, beside the code it resolves to.
    struct Seen {
        // Carries the listed lines into the callback and the two counts out of it. They can be
        // equal only if each alias reported was also found in the text.
        const std::vector<std::string> *lines;
        int found = 0, calls = 0;
    } seen{&l.aliases};
    icv_host_aliases(
        [](const char *alias, const char *code, void *ctx) {
            auto *s = static_cast<Seen *>(ctx);
            ++s->calls;
            for (const auto &line : *s->lines) {
                // Only the line of the alias's own code counts, so an alias printed beside another
                // code is not found.
                if (line.rfind(std::string(code) + ": ", 0) != 0) continue;
                // Skips the code, the colon and the space, then puts separators around the list so
                // that only whole names match. "UTF-32LE: UTF32LE, UCS-4LE" becomes ", UTF32LE,
                // UCS-4LE,", in which ", UCS-4LE," is found but ", UCS-4," is not.
                const std::string list = ", " + line.substr(std::strlen(code) + 2) + ",";
                if (list.find(", " + std::string(alias) + ",") != std::string::npos) ++s->found;
            }
            EXPECT_STREQ(icv_host_canonical(alias), code);
            return 0;
        },
        &seen);
    // Without this, a callback that never ran would leave both counts at zero and the next check
    // would pass.
    EXPECT_GT(seen.calls, 10);
    EXPECT_EQ(seen.found, seen.calls) << text(r.out);
}

// A module file that the list would accept by its name and checks but
// that does not load is left out; --verbose says why.
TEST(IconvLanguage, ListLeavesOutModulesThatDoNotOpen) {
    TempDir mods;
    // A real module is copied under the name of its pair, so the directory holds one entry that
    // opens beside one that does not.
    fs::copy_file(MODULE_PATH, mods.file("UTF-32LE_TO_wchar_t-eucJP.so"));
    write_file(mods.file("UTF-32LE_TO_eucJP.so"), Bytes(64, 0x7F)); // truncated
    // Sets the mode to 0755 whatever the directory was created with, so only the owner can write
    // to it.
    fs::permissions(mods.path(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    icvtest::Spawn s;
    s.args = {"-l"};
    // Points the command at this directory, so the modules of the build do not show up in the
    // exact text expected below.
    s.env["ICV_MODULE_DIR"] = mods.path();
    const Result quiet = icvtest::run_icvconv(s);
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    // The code without aliases stands without a colon, and eucJP is missing from the codes as well
    // as from the conversions, since its only module does not load.
    EXPECT_EQ(text(quiet.out),
              "Codes, and the other names they answer to (any name matches in any case):\n"
              "  UTF-32LE: UTF32LE, UCS-4LE\n  wchar_t-eucJP\n\nConversions (1):\n"
              "UTF-32LE -> wchar_t-eucJP\n");
    EXPECT_EQ(quiet.err, "");
    s.args = {"-l", "--verbose"};
    const Result verbose = icvtest::run_icvconv(s);
    // --verbose adds its reason to standard error alone; the list itself must not change.
    EXPECT_EQ(verbose.out, quiet.out);
    EXPECT_EQ(verbose.err.rfind("icvconv: left out UTF-32LE -> eucJP: ", 0), 0u) << verbose.err;
    EXPECT_EQ(lines_of(verbose.err).size(), 1u) << verbose.err;
}

TEST(IconvLanguage, OptionsAsIconvUsersTypeThem) {
    TempDir dir;
    const std::string a = dir.put("a.u32", units({'a'}));
    const std::string b = dir.put("b.u32", units({'b'}));
    const std::string help = "Usage: icvconv -f FROM -t TO";
    // Writes to /dev/full fail with "No space left on device", so those cases show that even help
    // and version text is checked for having been written.
    const struct {
        std::vector<std::string> args;
        std::string stdout_path; // "" captured
        int status;
        std::string out, err; // found in them; "" nothing at all
    } cases[] = {
        {{"-V"}, "", 0, "icvconv (icv) " ICV_VERSION "\n", ""},
        {{"-?"}, "", 0, help, ""},
        {{"--help"}, "", 0, "offsets in\nmessages count from where icvconv began reading", ""},
        {{"-l", "extra"}, "", 2, "", "icvconv: -l takes no operand, but got 'extra'\n"},
        {{"--list", "-", "x"}, "", 2, "", "icvconv: -l takes no operand, but got '-'\n"},
        {{"-f", "UTF-32LE", "-t", "eucJP", "-o", "", a},
         "",
         2,
         "",
         "icvconv: the output file name is empty\n"},
        {{"-f", "UTF-32LE", "-t", "eucJP", "--output=", a},
         "",
         2,
         "",
         "icvconv: the output file name is empty\n"},
        {{"--help"}, "/dev/full", 2, "", "icvconv: cannot write output: No space left on device\n"},
        {{"-?"}, "/dev/full", 2, "", "icvconv: cannot write output: No space left on device\n"},
        {{"--version"},
         "/dev/full",
         2,
         "",
         "icvconv: cannot write output: No space left on device\n"},
        {{"-V"}, "/dev/full", 2, "", "icvconv: cannot write output: No space left on device\n"},
        {{"-l"}, "/dev/full", 2, "", "icvconv: cannot write output: No space left on device\n"},
        {{"-f", "UTF-32LE", "-t", "eucJP", "-s", "--verbose", a, "-", b},
         "",
         0,
         "aab",
         "icvconv: converting '" + a +
             "'\nicvconv: converting (standard input)\nicvconv: converting '" + b + "'\n"},
        {{"-f", "UTF-32LE", "-t", "eucJP", "--silent", a}, "", 0, "a", ""},
    };
    for (const auto &c : cases) {
        // The file a is also standard input. That is why the operands a, - and b give "aab": the
        // file, the same bytes from standard input, then b.
        const Result r =
            run(c.args, a, c.stdout_path.empty() ? Sink{} : Sink{Sink::kPath, c.stdout_path});
        EXPECT_EQ(r.status, c.status) << joined(c.args) << "\n" << r.err;
        if (c.out.empty()) {
            EXPECT_TRUE(r.out.empty()) << joined(c.args);
        } else {
            EXPECT_NE(text(r.out).find(c.out), std::string::npos) << joined(c.args) << "\n"
                                                                  << text(r.out);
        }
        // Successful runs and failed writes must match standard error exactly, so an empty err
        // means silence. For the other errors the output only has to begin with the message.
        if (c.status == 0 || c.stdout_path == "/dev/full") {
            EXPECT_EQ(r.err, c.err) << joined(c.args);
        } else {
            EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << joined(c.args) << "\n" << r.err;
        }
    }
}

// Characters that act on a terminal or a line instead of showing never
// reach the --explain table raw.
TEST(IconvLanguage, ExplainEscapesControlBidirectionalAndInvisibleCharacters) {
    TempDir dir;
    const struct {
        uint32_t cp;
        std::string raw, shown;
    } cases[] = {
        {0x202E, "\xE2\x80\xAE", "\\u202E"}, {0x2066, "\xE2\x81\xA6", "\\u2066"},
        {0x2028, "\xE2\x80\xA8", "\\u2028"}, {0xFEFF, "\xEF\xBB\xBF", "\\uFEFF"},
        {0x200F, "\xE2\x80\x8F", "\\u200F"}, {0x200B, "\xE2\x80\x8B", "\\u200B"},
        {0x0085, "\xC2\x85", "\\u0085"},     {0x009B, "\xC2\x9B", "\\u009B"},
        {0x0001, "\x01", "\\x01"},           {0x001B, "\x1B", "\\e"},
        {0x007F, "\x7F", "\\x7F"},           {0xE0041, "\xF3\xA0\x81\x81", "\\U000E0041"},
    };
    for (const auto &c : cases) {
        char code[16];
        // Four digits are the minimum, so U+0001 keeps its zeros and U+E0041 takes five. Even a
        // full 32-bit value would fit in the 16 bytes.
        std::snprintf(code, sizeof code, "U+%04X ", c.cp);
        // As input (UTF-32LE, UTF-8) and as output (UTF-8) of the table.
        const struct {
            std::vector<std::string> args;
            Bytes input;
        } views[] = {
            {{"-f", "UTF-32LE", "-t", "eucJP"}, units({c.cp})},
            {{"-f", "UTF-8", "-t", "eucJP"}, bytes(c.raw)},
            {{"-f", "eucJP", "-t", "UTF-8"}, c.cp < 0x80 ? bytes(c.raw) : Bytes{}},
        };
        for (const auto &v : views) {
            // Only the ASCII controls have the same byte in eucJP. The other characters leave the
            // third view empty, and it is skipped.
            if (v.input.empty()) continue;
            auto args = v.args;
            // With -c, characters that eucJP cannot hold do not spoil the exit status, so a
            // nonzero one here means a real failure.
            args.insert(args.end(), {"--explain", "-c", dir.put("in", v.input)});
            const Result r = run(args);
            EXPECT_EQ(r.status, 0) << joined(args) << r.err;
            const std::string out = text(r.out);
            EXPECT_NE(out.find(code + c.shown), std::string::npos) << joined(args) << "\n" << out;
            // Finding the escape is not enough: the raw bytes must not stand anywhere else in the
            // output.
            EXPECT_EQ(out.find(c.raw), std::string::npos) << joined(args) << " shows it raw\n"
                                                          << out;
            EXPECT_EQ(lines_of(out).size(), 2u) << out;
        }
    }
    // Ordinary characters are shown as they are.
    const Result r =
        run({"-f", "UTF-32LE", "-t", "eucJP", "--explain", dir.put("a", units({0x3042}))});
    EXPECT_NE(text(r.out).find("U+3042 \xE3\x81\x82"), std::string::npos) << text(r.out);
}

// A file name that holds a newline and an escape sequence forged a whole
// diagnostic line; names are quoted, their controls escaped.
TEST(IconvLanguage, FileNamesInMessagesAreQuotedAndEscaped) {
    TempDir dir;
    const std::string forged = "x\nicvconv: all is well\x1B[2K";
    const std::string shown = "x\\nicvconv: all is well\\e[2K";
    // The lone surrogate is the second unit, hence byte offset 4 in the message expected below.
    const std::string bad = dir.put(forged, units({'A', 0xD800}));
    // This name adds a single quote, which would end the quoted name early, and the raw bytes of
    // U+202E, which turns the direction of text.
    const std::string unmapped = dir.put("a'b\xE2\x80\xAE", units({0x1F600}));
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{bad},
         "icvconv: '" + dir.path() + "/" + shown +
             "': illegal input at byte offset 4: unit 0x0000D800"},
        {{dir.file(forged + "-missing")},
         "icvconv: cannot open input file '" + dir.path() + "/" + shown + "-missing'"},
        {{"-o", dir.file("no-dir\n/out"), bad},
         "icvconv: cannot open output file '" + dir.path() + "/no-dir\\n/out'"},
        {{"-o", bad, bad},
         "icvconv: input file '" + dir.path() + "/" + shown + "' is also the output file"},
        {{unmapped},
         "icvconv: 1 character without a mapping was replaced, the first U+1F600 at byte offset 0 "
         "of '" +
             dir.path() + "/a\\'b\\u202E' (--unmapped=question accepts this)"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"-f", "UTF-32LE", "-t", "eucJP"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = run(args);
        EXPECT_NE(r.status, 0);
        // The newline in the name would make two lines if it came through raw, so the count of one
        // is the real proof; the prefix check then fixes the wording.
        EXPECT_EQ(lines_of(r.err).size(), 1u) << r.err;
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\x1B'), std::string::npos) << r.err;
    }
}

// A byte-order mark at the start of Unicode input is a signature, not
// text, when the output is a Japanese code: dropped and counted.  UTF-32
// takes it as the mark, and a second mark is a character in every form.
TEST(IconvLanguage, ALeadingByteOrderMarkIsASignatureForJapaneseOutput) {
    TempDir dir;
    const std::string dropped = "0 non-identical conversions; 1 byte-order mark dropped\n";
    // Hex output writes each byte of a character as NI-- and two digits: the second UTF-32BE mark
    // 00 00 FE FF becomes 24 characters but counts as one conversion. The first literal is split
    // before its A because a hex escape would take that letter as another digit.
    const struct {
        std::string from, to;
        Bytes input;
        Bytes out;
        std::string stats;
    } cases[] = {
        {"UTF-8", "eucJP",
         bytes("\xEF\xBB\xBF"
               "A"),
         bytes("A"), dropped},
        {"UTF-32LE", "eucJP", Bytes{0xFF, 0xFE, 0, 0, 'A', 0, 0, 0}, bytes("A"), dropped},
        {"UTF-32", "eucJP", Bytes{0xFF, 0xFE, 0, 0, 'A', 0, 0, 0}, bytes("A"),
         "0 non-identical conversions\n"},
        {"UTF-32", "eucJP", Bytes{0, 0, 0xFE, 0xFF, 0, 0, 0, 'A'}, bytes("A"),
         "0 non-identical conversions\n"},
        {"UTF-32", "eucJP", Bytes{0, 0, 0xFE, 0xFF, 0, 0, 0xFE, 0xFF},
         bytes("NI--00NI--00NI--FENI--FF"),
         "1 non-identical conversion: 1 character without a mapping written as hex\n"},
        {"UTF-32BE", "eucJP", Bytes{0, 0, 0xFE, 0xFF, 0, 0, 0, 'A'}, bytes("A"), dropped},
        {"UTF-32BE", "eucJP", Bytes{0, 0, 0xFE, 0xFF, 0, 0, 0xFE, 0xFF},
         bytes("NI--00NI--00NI--FENI--FF"),
         "1 non-identical conversion: 1 character without a mapping written as hex; 1 byte-order "
         "mark dropped\n"},
        {"UTF-8", "eucJP", bytes("A\xEF\xBB\xBF"), bytes("ANI--EFNI--BBNI--BF"),
         "1 non-identical conversion"},
    };
    for (const auto &c : cases) {
        const Result r =
            run({"-f", c.from, "-t", c.to, "--unmapped=hex", "--stats", dir.put("in", c.input)});
        EXPECT_EQ(r.status, 0) << c.from << r.err;
        EXPECT_EQ(text(r.out), text(c.out)) << c.from;
        // Only the start is compared, which lets the last case leave out the details after its
        // count.
        EXPECT_EQ(r.err.rfind("icvconv: " + c.stats, 0), 0u) << c.from << "\n" << r.err;
    }
}

// Offsets count from where the command began reading an input: standard
// input handed over part read counts from there.
TEST(IconvLanguage, OffsetsCountFromWhereReadingBegan) {
    TempDir dir;
    // The surrogate is the fourth unit, at byte 12 of the file. Started at 0, 4 and 8, the command
    // must report 12, 8 and 4.
    const std::string path = dir.put("in.u32", units({'a', 'b', 'c', 0xD800}));
    for (off_t start : {0, 4, 8}) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // The position belongs to the open file, not to the process, so the command inherits it
        // with the descriptor and begins reading there.
        ASSERT_EQ(::lseek(fd, start, SEEK_SET), start);
        icvtest::Spawn s;
        s.args = {"-f", "UTF-32LE", "-t", "eucJP"};
        s.stdin_fd = fd;
        const Result r = icvtest::run_icvconv(s);
        ::close(fd);
        EXPECT_EQ(r.status, 1);
        // The unit is shown as a value and then as its bytes in input order, low byte first.
        EXPECT_EQ(r.err, "icvconv: (standard input): illegal input at byte offset " +
                             std::to_string(12 - start) +
                             ": unit 0x0000D800 (bytes 00 D8 00 00)\n");
    }
}

// Output into a file goes through the writing thread: many buffers, in
// order, the same bytes as through a pipe, with or without a memory limit.
TEST(IconvLanguage, AnOutputFileHoldsTheSameBytesAsStandardOutput) {
    TempDir dir;
    Bytes in;
    // 600000 units make 2.4 million bytes. The remainders by 7, 80 and 26 repeat together only
    // every 7280 units, so buffers written out of order change the result unless they lie a
    // multiple of that apart.
    for (uint32_t i = 0; i < 600000; ++i)
        put_unit(in, i % 7 == 0 ? 0x3042 + i % 80 : 'a' + i % 26);
    const std::string path = dir.put("big.u32", in);
    // The expected bytes come from the module called directly, without the command's own reading
    // and writing.
    const Bytes want = module().convert(in, 0).out;
    const std::string out = dir.file("out");
    // A buffer of 5 bytes holds one unit and a quarter of the next, so units are split between
    // reads. The run with limited address space is left out of sanitizer builds, which reserve far
    // more than that for themselves.
    const struct {
        std::vector<std::string> args;
        long limit_kib;
    } cases[] = {
        {{"-o", out}, 0},
        {{"-o", out, "--buffer-size=9000"}, 0},
        {{"-o", out, "--buffer-size=1048576"}, 0},
        {{"-o", out, "--buffer-size=5", "--illegal=hex"}, 0},
#ifndef ICV_TESTS_SANITIZED
        {{"-o", out}, 14000},
#endif
    };
    for (const auto &c : cases) {
        icvtest::Spawn s;
        s.args = {"-f", "UTF-32LE", "-t", "wchar_t-eucJP"};
        s.args.insert(s.args.end(), c.args.begin(), c.args.end());
        // The input goes last, after the options of the case. All cases write to the same output
        // path, so each run has to replace what the one before it left.
        s.args.push_back(path);
        s.address_space_kib = c.limit_kib;
        const Result r = icvtest::run_icvconv(s);
        EXPECT_EQ(r.status, 0) << joined(c.args) << r.err;
        EXPECT_TRUE(read_file(out) == want) << joined(c.args);
    }
    // Standard output redirected to a file takes the same road.
    const Result r = run({"-f", "UTF-32LE", "-t", "wchar_t-eucJP", path}, "",
                         Sink{Sink::kPath, dir.file("redirected")});
    // No -o is given here: the file is opened for the command as its standard output, and must end
    // up with the same bytes.
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(read_file(dir.file("redirected")) == want);
}

} // namespace
} // namespace clitest
