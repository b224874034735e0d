// icvconv as its users meet it: options, exit statuses and messages, output
// that equals the module's own, independent of read sizes, and errors on
// output.
#include "cli_support.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <csignal>
#include <sstream>

namespace clitest {
namespace {

using clitest::operator+;

// These tests run icvconv as a child process and check its exit status, standard output and
// standard error. For UTF-32LE to wchar_t-eucJP, the pair in kConv, the expected bytes mostly come
// from module().convert(), which calls the module in this process; for other pairs they are
// written out as literals. Most tests loop over a table whose rows hold arguments and expected
// results, with input files made in the fixture's directory. The --explain tests parse the printed
// table back into values, so that it can be compared with the plain output.
const std::vector<std::string> kConv = {"-f", "UTF-32LE", "-t", "wchar_t-eucJP"};

// Copies kConv and appends to the copy, so the extra options and files follow -f and -t and the
// shared vector stays as it is for the next case.
std::vector<std::string> conv(std::initializer_list<std::string> more) {
    std::vector<std::string> a = kConv;
    a.insert(a.end(), more);
    return a;
}

// Takes the left side by value, so a chain such as kConv + policy + more extends a copy. An
// operator+ declared in this namespace hides those of the enclosing one from ordinary lookup, so
// the using-declaration above is needed for adding Bytes.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Serves failure messages only: arguments are joined by single spaces without quoting, so an
// argument that holds a space can't be told from two.
std::string joined(const std::vector<std::string> &args) {
    std::string s;
    for (const auto &a : args)
        s += (s.empty() ? "" : " ") + a;
    return s;
}

// rfind with position 0 tests only the start of the line. Empty text has no lines and passes, so
// callers also check that the expected message is there.
bool every_line_prefixed(const std::string &err) {
    std::istringstream in(err);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("icvconv: ", 0) != 0) return false;
    return true;
}

// GoogleTest builds a new fixture object for each test, so each gets its own directory and file
// names such as in.u32 can recur between tests.
class Cli : public ::testing::Test {
  protected:
    TempDir dir;
};

// The help, version and list options end with status 0 and write to standard output only; the
// wrong calls in the table end with status 2, leave standard output empty and explain themselves
// on standard error.
TEST_F(Cli, UsageFileAndModuleErrors) {
    // Neither path can be opened: missing.u32 is not created, and the directory no-dir that should
    // hold the output file does not exist either.
    const std::string missing = dir.file("missing.u32");
    const std::string outdir = dir.file("no-dir/out");
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out, err;
    } cases[] = {
        {{"--help"}, 0, "Usage: icvconv -f FROM -t TO", ""},
        {{"--version"}, 0, "icvconv (icv) " ICV_VERSION "\n", ""},
        {{"-l"}, 0, "UTF-32LE -> wchar_t-eucJP\n", ""},
        {{"--list"}, 0, "UTF-32LE -> wchar_t-eucJP\n", ""},
        {{}, 2, "", "both -f FROM and -t TO are needed"},
        {{"-f", "UTF-32LE"}, 2, "", "both -f FROM and -t TO are needed"},
        {{"--bogus"}, 2, "", "unrecognized option '--bogus'"},
        {{"-x"}, 2, "", "invalid option -- 'x'"},
        {{"-f"}, 2, "", "option '-f' needs an argument"},
        {conv({"--illegal=maybe"}), 2, "", "invalid --illegal policy 'maybe'"},
        {conv({"--unmapped=ignore"}), 2, "", "invalid --unmapped policy 'ignore'"},
        {conv({"--buffer-size=0"}), 2, "", "invalid buffer size '0'"},
        {conv({"--buffer-size=-5"}), 2, "", "invalid buffer size"},
        {conv({"--buffer-size=12k"}), 2, "", "invalid buffer size"},
        {conv({"--flags=zz"}), 2, "", "invalid flag word 'zz'"},
        {conv({"--flags=0x100000000"}), 2, "", "invalid flag word"},
        {{"-f", "UTF-32LE", "-t", "EBCDIC"},
         2,
         "",
         "conversion from UTF-32LE to EBCDIC is not available: no module "
         "UTF-32LE_TO_EBCDIC.so in " BUILD_MODULE_DIR},
        {{"-f", "eucJP-ms", "-t", "UTF-8"}, 2, "", "no code here is eucJP-ms: "},
        {{"-f", "UTF-8", "-t", "eucjp-win"}, 2, "", "no code here is eucjp-win: "},
        {{"-f", "../UTF-32LE", "-t", "wchar_t-eucJP"}, 2, "", "invalid code name '../UTF-32LE'"},
        {{"-f", "UTF-32LE", "-t", "wchar_t-eucJP//BOGUS"}, 2, "", "unknown suffix '//BOGUS'"},
        {conv({missing}), 2, "", "cannot open input file '" + missing + "': No such file"},
        {conv({"-o", outdir}), 2, "", "cannot open output file '" + outdir + "'"},
    };
    for (const auto &c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << joined(c.args) << "\n" << r.err;
        // An empty expectation is strict, the stream must hold nothing; a filled one is only
        // searched for, so the help text may go on after its first line.
        if (c.out.empty()) {
            EXPECT_TRUE(r.out.empty()) << joined(c.args);
        } else {
            EXPECT_NE(text(r.out).find(c.out), std::string::npos) << joined(c.args) << "\n"
                                                                  << text(r.out);
        }
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "") << joined(c.args);
        } else {
            // A substring is enough because some rows give just the start of the message, for
            // example "No such file" without the rest of the system's text. The prefix in front
            // still ties the match to the beginning of a message.
            EXPECT_NE(r.err.find("icvconv: " + c.err), std::string::npos) << joined(c.args) << "\n"
                                                                          << r.err;
            EXPECT_TRUE(every_line_prefixed(r.err)) << r.err;
        }
    }
}

// Input with something of every kind: mapped and unmapped characters, an
// illegal unit, hex text, and an incomplete unit at the end.
Bytes troubled_input() {
    // The pieces take 16, 24, 8, 24 and 2 bytes: the illegal unit stands at byte 40 and the
    // incomplete one at byte 72. Both characters without a mapping come before byte 40, so they
    // are counted even when the illegal unit ends the conversion there.
    return units({'A', 0x3042, 0x1F600, 0x0080}) + ascii_units("IL--4A") + units({0xD800, 0xFF71}) +
           ascii_units("NI--F6") + Bytes{0x42, 0x00};
}

TEST_F(Cli, PolicyOptionsSelectTheModuleFlags) {
    const std::string in = dir.put("in.u32", troubled_input());
    // The input holds two characters without a mapping, one illegal unit
    // and an incomplete end; --stats names each that a policy handled.
    // Characters replaced by '?' without a chosen policy make the status 1.
    const std::string unmapped_q = "2 characters without a mapping replaced";
    // A policy given by name wins over -c for its own kind of failure, whichever comes first:
    // "--illegal=fail -c" drops only unmapped characters, and "-c --unmapped=question" drops only
    // the illegal unit. The --flags word is read as hexadecimal, decimal or octal, 4098 being
    // 0x1002 and 01000 being 0x200, and the options beside it add their bits.
    const struct {
        std::vector<std::string> args;
        // The flag word that must make the module, called directly, give the same bytes as the
        // options do.
        int flags;
        // Status 0 needs a policy for all three kinds of trouble. Replacing illegal input also
        // covers the incomplete end, while discarding it or writing it as hex alone does not, so
        // those rows stay at 1 even if the unmapped characters had a policy.
        int status;
        // The leading number is the sum of the parts after it: with --illegal=replace, 2 unmapped
        // characters, 1 illegal unit and 1 incomplete end make 4. With --illegal=discard the
        // incomplete end is an error instead of a count, which leaves 3.
        std::string stats; // after "icvconv: "
    } cases[] = {
        {kConv, 0, 1, "2 non-identical conversions: " + unmapped_q},
        {conv({"-c"}), BHV_ILSEQ_DISCARD | BHV_NONID_DISCARD, 1,
         "3 non-identical conversions: 2 characters without a mapping dropped, 1 illegal unit "
         "dropped"},
        {conv({"--illegal=discard"}), BHV_ILSEQ_DISCARD, 1,
         "3 non-identical conversions: " + unmapped_q + ", 1 illegal unit dropped"},
        {conv({"--illegal=replace"}), BHV_REPLACE_INVALID, 1,
         "4 non-identical conversions: " + unmapped_q +
             ", 1 illegal unit replaced, 1 incomplete character at the end replaced"},
        {conv({"--illegal=hex"}), BHV_ILSEQ_HEX, 1,
         "3 non-identical conversions: " + unmapped_q + ", 1 illegal unit written as hex"},
        {conv({"--illegal=fail", "-c"}), BHV_NONID_DISCARD, 1,
         "2 non-identical conversions: 2 characters without a mapping dropped"},
        {conv({"-c", "--unmapped=question"}), BHV_ILSEQ_DISCARD, 1,
         "3 non-identical conversions: " + unmapped_q + ", 1 illegal unit dropped"},
        {conv({"--unmapped=discard"}), BHV_NONID_DISCARD, 1,
         "2 non-identical conversions: 2 characters without a mapping dropped"},
        {conv({"--unmapped=hex", "--illegal=replace"}), BHV_NONID_HEX | BHV_REPLACE_INVALID, 0,
         "4 non-identical conversions: 2 characters without a mapping written as hex, "
         "1 illegal unit replaced, 1 incomplete character at the end replaced"},
        {conv({"--unmapped=translit"}), BHV_NONID_TRANSLIT, 1,
         "2 non-identical conversions: 2 characters without a mapping transliterated or "
         "replaced"},
        {conv({"--unmapped=escape-xml", "-c"}), BHV_NONID_ESCAPE_XML | BHV_ILSEQ_DISCARD, 1,
         "3 non-identical conversions: 2 characters without a mapping escaped, 1 illegal unit "
         "dropped"},
        {conv({"--restore-hex", "--illegal=hex"}), BHV_RESTORE_FLAGS | BHV_ILSEQ_HEX, 1,
         "3 non-identical conversions: " + unmapped_q + ", 1 illegal unit written as hex"},
        {conv({"--flags=0x1202"}), 0x1202, 0,
         "4 non-identical conversions: 2 characters without a mapping written as hex, "
         "1 illegal unit written as hex, 1 incomplete character at the end replaced"},
        {conv({"--flags=4098", "--restore-hex"}), 0x1002 | BHV_RESTORE_FLAGS, 0,
         "4 non-identical conversions: 2 characters without a mapping written as hex, "
         "1 illegal unit replaced, 1 incomplete character at the end replaced"},
        {conv({"--flags=01000", "--illegal=replace"}), 0x0202, 1,
         "4 non-identical conversions: " + unmapped_q +
             ", 1 illegal unit written as hex, 1 incomplete character at the end replaced"},
        {{"-f", "UTF-32LE", "-t", "wchar_t-eucJP//IGNORE"},
         BHV_ILSEQ_DISCARD | BHV_NONID_DISCARD,
         1,
         "3 non-identical conversions: 2 characters without a mapping dropped, 1 illegal unit "
         "dropped"},
        {{"-f", "UTF-32LE", "-t", "wchar_t-eucJP//TRANSLIT//IGNORE"},
         BHV_NONID_TRANSLIT | BHV_NONID_DISCARD | BHV_ILSEQ_DISCARD,
         1,
         "3 non-identical conversions: 2 characters without a mapping transliterated or "
         "dropped, 1 illegal unit dropped"},
    };
    for (const auto &c : cases) {
        const Reference want = module().convert(read_file(in), c.flags);
        // The input path goes last, after --stats, so each row of the table needs to hold its
        // options only.
        const Result r = run(c.args + std::vector<std::string>{"--stats", in});
        EXPECT_EQ(r.out, want.out) << joined(c.args);
        EXPECT_EQ(r.status, c.status) << joined(c.args) << "\n" << r.err;
        // A status 1 comes from the module's own failure or from the warning.
        EXPECT_EQ(r.status == 1, !want.ok || r.err.find("were replaced") != std::string::npos)
            << joined(c.args) << "\n"
            << r.err;
        // The newline closes the match, so an additional clause at the end of the line, such as
        // one more kind of failure, makes the check fail.
        EXPECT_NE(r.err.find("icvconv: " + c.stats + "\n"), std::string::npos)
            << joined(c.args) << "\n"
            << r.err;
    }
}

TEST_F(Cli, ConvertsTheSampleAsTheModuleDoes) {
    const Bytes sample = read_file(SAMPLE_PATH);
    // Guards against an empty or cut-off sample, with which the comparisons below would hold
    // without showing much.
    ASSERT_GT(sample.size(), 100u);
    const Reference want = module().convert(sample, 0);
    ASSERT_TRUE(want.ok);
    const std::string in = dir.put("sample.u32", sample);
    const std::string out = dir.file("out.wc");
    // The same file is passed by name and as standard input in each run, so a name, no name and
    // "-" must all give the same bytes. As an output name, "-" stands for standard output.
    const struct {
        std::vector<std::string> args;
        std::string written; // output file, or "" for standard output
    } cases[] = {
        {conv({in}), ""},
        {kConv, ""}, // standard input
        {conv({"-"}), ""},
        {conv({"-o", out, in}), out},
        {conv({"--output=" + out, "-"}), out},
        {conv({"-o", "-", in}), ""},
    };
    for (const auto &c : cases) {
        // Removes what an earlier case wrote; otherwise a run that writes nothing could be judged
        // by the old file. Removing a file that isn't there is no error for fs::remove.
        fs::remove(out);
        // The sample's one character without a mapping becomes '?' by choice.
        const Result r = run(c.args + std::vector<std::string>{"--unmapped=question"}, in);
        EXPECT_EQ(r.status, 0) << joined(c.args) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(c.written.empty() ? r.out : read_file(c.written), want.out) << joined(c.args);
        // With an output file named, nothing may leak to standard output as well.
        if (!c.written.empty()) {
            EXPECT_TRUE(r.out.empty());
        }
    }
}

// A failure ends with status 1, but the characters ahead of it must still be written. Offsets
// count bytes from the start of the input: 'A' and 'B' take 8 bytes, so 0xD800 is reported at
// offset 8, with its bytes in file order, 00 D8 00 00.
TEST_F(Cli, ReportsFailuresWithOffsetsAndKeepsWhatWasConverted) {
    const Bytes illegal = units({'A', 'B', 0xD800, 'C'});
    const Bytes incomplete = units({'A', 0x3042}) + Bytes{0x42, 0x00};
    const struct {
        Bytes input;
        // Chooses how the bytes reach the command, and with that the name in the message: the
        // path, or "(standard input)".
        bool from_stdin;
        std::string message;
    } cases[] = {
        {illegal, false,
         "FILE: illegal input at byte offset 8: unit 0x0000D800 (bytes 00 D8 00 00)\n"},
        {units({0x110000}), true,
         "(standard input): illegal input at byte offset 0: unit 0x00110000 (bytes 00 00 11 00)\n"},
        {incomplete, false,
         "FILE: incomplete character at end of input, byte offset 8 (2 bytes: 42 00)\n"},
        {Bytes{0x41}, true,
         "(standard input): incomplete character at end of input, byte offset 0 (1 byte: 41)\n"},
    };
    for (const auto &c : cases) {
        const std::string path = dir.put("bad.u32", c.input);
        const Reference want = module().convert(c.input, 0);
        // If the module accepted the input, the case would test no failure at all, so the test
        // stops here. want.out holds the output up to the point of failure.
        ASSERT_FALSE(want.ok);
        const Result r = c.from_stdin ? run(kConv, path) : run(conv({path}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, want.out);
        std::string msg = c.message;
        // The first four characters are the placeholder FILE, replaced by the path that is known
        // only at run time.
        if (!c.from_stdin) msg.replace(0, 4, path);
        // Compares the whole of standard error, so a second message after the first would fail
        // too.
        EXPECT_EQ(r.err, "icvconv: " + msg);
    }
}

TEST_F(Cli, ConvertsFilesInOrderEachAsItsOwnStream) {
    const std::string a = dir.put("a.u32", units({'a', 0x3042}));
    const std::string b = dir.put("b.u32", units({'b', 0x6F22}));
    const std::string bad = dir.put("bad.u32", units({'x', 0xDFFF, 'y'}));
    // Two stray bytes at the end of one file do not join the next file's.
    const std::string half1 = dir.put("h1.u32", units({'h'}) + Bytes{0x42, 0x30});
    // Joined with the end of h1.u32, the bytes 42 30 00 00 would make U+3042, a valid character,
    // and the mistake would show only in the output. Read on its own, this file begins with 00 00
    // 6B 00, the unit 0x006B0000, which is illegal, and ends with two spare bytes.
    const std::string half2 = dir.put("h2.u32", Bytes{0x00, 0x00} + units({'k'}));
    const std::string missing = dir.file("missing.u32");
    // Gives the expected output of one file converted alone. For a file that fails this is the
    // part before the failure, so the sums in the table also describe runs that stop early.
    const auto ref = [](const std::string &p, int flags = 0) {
        return module().convert(read_file(p), flags).out;
    };

    // Two kinds of failure behave differently. A file that can't be opened gives status 2 and the
    // run goes on with the next one, while a conversion error ends the run, so "bad, a" yields
    // only the output of bad. When both happen, status 2 stays. The case with dir.file("") expects
    // an input that opens but fails when it is read.
    const struct {
        std::vector<std::string> args;
        int status;
        Bytes out;
        std::string err;
    } cases[] = {
        {conv({a, b}), 0, ref(a) + ref(b), ""},
        {conv({a, "-", b}), 0, ref(a) + ref(b) + ref(b), ""},
        {conv({a, missing, b}), 2, ref(a) + ref(b), "cannot open input file"},
        {conv({a, dir.file("")}), 2, ref(a), "read error"},
        {conv({bad, a}), 1, ref(bad), "illegal input at byte offset 4"},
        {conv({missing, bad, a}), 2, ref(bad), "illegal input"},
        {conv({half1, half2}), 1, ref(half1),
         "h1.u32: incomplete character at end of input, byte offset 4"},
        {conv({"--illegal=replace", half1, half2}), 0,
         ref(half1, BHV_REPLACE_INVALID) + ref(half2, BHV_REPLACE_INVALID), ""},
    };
    for (const auto &c : cases) {
        // b.u32 is standard input in all cases, so "-" between a and b adds the output of b once
        // more.
        const Result r = run(c.args, b);
        EXPECT_EQ(r.status, c.status) << joined(c.args) << "\n" << r.err;
        EXPECT_EQ(r.out, c.out) << joined(c.args);
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            // Searched without the "icvconv: " prefix, because the expected text may begin in the
            // middle of a line: the message for h1.u32 has the directory in front of the name.
            EXPECT_NE(r.err.find(c.err), std::string::npos) << joined(c.args) << "\n" << r.err;
        }
    }
}

// `-o F` naming one of the inputs must refuse before truncating F, or the
// input is lost; an existing output that is no input is replaced.
TEST_F(Cli, AnOutputThatIsAlsoAnInputIsRefusedUntouched) {
    const Bytes text = units({'a', 0x3042, 0x6F22});
    const std::string in = dir.put("in.u32", text);
    const std::string other = dir.put("other.u32", units({'z'}));
    const std::string link = dir.file("link.u32");
    // A hard link has another path but is the same file, so comparing names would not notice it;
    // the refusal has to rest on the identity of the file.
    fs::create_hard_link(in, link);

    // In the second case the output is the later of two inputs, so all inputs must be checked
    // before the output is opened, not each one as its turn comes.
    for (const auto &args :
         {conv({"-o", in, in}), conv({"-o", in, other, in}), conv({"-o", link, in})}) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 2) << joined(args);
        EXPECT_NE(r.err.find("is also the output file"), std::string::npos) << r.err;
        EXPECT_EQ(read_file(in), text) << joined(args);
    }

    // The old content is longer than the new: three characters give 12 bytes against 100 of 0xEE.
    // A file that was overwritten but not truncated would keep a tail and fail the comparison.
    const std::string out = dir.put("out.u32", Bytes(100, 0xEE));
    const Result r = run(conv({"-o", out, in}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(out), module().convert(text, 0).out);
}

// Same input, read a few bytes or many at a time: the same output, the
// same messages, the same status.
TEST_F(Cli, OutputDoesNotDependOnReadSizes) {
    Bytes crafted = ascii_units("IL--4ANI--0fNNI--FFIIL--0") + units({0x1F600}) +
                    ascii_units("IL--4") + units({0xD800}) + ascii_units("NI--7E");
    // Fixed seeds make the pieces the same in each run, so a failure can be repeated.
    const Mix mixes[] = {random_mix(1, 60), random_mix(2, 60), random_mix(3, 40)};
    // The ends matter as well: one input stops after three bytes of a unit, another after "IL--",
    // which might have become a hex text had more input followed.
    const Bytes inputs[] = {crafted, mixes[0].bytes, mixes[1].bytes + Bytes{0x49, 0x00, 0x00},
                            mixes[2].bytes + ascii_units("IL--")};
    const std::vector<std::vector<std::string>> policies = {
        {"--restore-hex", "--illegal=replace"},
        {"--restore-hex", "--illegal=hex", "--unmapped=hex"},
        {"--restore-hex", "-c"},
        {"--restore-hex"},
        {"--illegal=hex", "--unmapped=discard"},
        {},
        {"--explain", "--restore-hex", "--illegal=hex", "--unmapped=hex"},
    };
    // Every size up to past one hex text (24 bytes) and some larger ones;
    // the smaller set keeps every alignment to a unit, the sizes around one
    // hex text and two, and one read for all.
    std::vector<size_t> sizes;
    if (icvtest::fewer_spawns()) {
        sizes = {1, 2, 3, 4, 5, 6, 7, 11, 23, 24, 25, 47, 4096};
    } else {
        for (size_t s = 1; s <= 30; ++s)
            sizes.push_back(s);
        for (size_t s : {47, 64, 101, 4096})
            sizes.push_back(s);
    }

    int n = 0;
    for (const Bytes &input : inputs) {
        const std::string path = dir.put("in" + std::to_string(n++) + ".u32", input);
        for (const auto &policy : policies) {
            // --stats brings the counts into standard error, so the comparison of messages also
            // finds a failure counted twice or missed at the edge of a read.
            const auto base = kConv + policy + std::vector<std::string>{"--stats", path};
            // The run without --buffer-size is the yardstick for the other sizes. With four
            // inputs, seven policies and the 34 sizes of the long list, the test starts 4 * 7 * 35
            // = 980 processes.
            const Result whole = run(base);
            // Status 1 is fine here, as the inputs hold illegal units. Status 2 would mean that
            // the command refused its arguments or could not read, and then equal results for all
            // sizes would prove nothing.
            ASSERT_NE(whole.status, 2) << whole.err;
            for (size_t size : sizes) {
                const auto args =
                    base + std::vector<std::string>{"--buffer-size=" + std::to_string(size)};
                const Result r = run(args);
                // ASSERT leaves the test at the first difference instead of running the remaining
                // sizes and policies, each of which costs a process.
                ASSERT_EQ(r.out, whole.out) << joined(args);
                ASSERT_EQ(r.err, whole.err) << joined(args);
                ASSERT_EQ(r.status, whole.status) << joined(args);
            }
        }
    }
}

// With a restore flag, hex text spread over reads is restored just as the
// module restores it in one buffer.
TEST_F(Cli, RestoresHexTextSplitAcrossReads) {
    // The hex texts begin at bytes 4, 28 and 52, each 24 bytes long. The third has a lower-case
    // digit and must stay text.
    const Bytes input = units({0x3042}) + ascii_units("IL--4ANI--F6IL--4a") + units({0x6F22});
    const Reference want = module().convert(input, BHV_RESTORE_FLAGS);
    ASSERT_TRUE(want.ok);
    // 0x4A and 0xF6 come back as bytes: the output is shorter than for 18 characters.
    const Reference plain = module().convert(input, 0);
    // Makes sure that the flag had an effect on this input; if the module restored nothing, the
    // loop below would compare ordinary conversions and pass.
    ASSERT_LT(want.out.size(), plain.out.size());
    const std::string path = dir.put("hex.u32", input);
    // The sizes cut the input at different places: inside a unit, between the units of a hex text,
    // and just before, at and after the length of one text.
    for (size_t size : {1, 3, 4, 5, 8, 21, 23, 24, 25}) {
        const Result r =
            run(conv({"--restore-hex", "--buffer-size=" + std::to_string(size), path}));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, want.out) << "read size " << size;
    }
}

// Writes to /dev/full fail with ENOSPC on Linux. The sample's output may stay in a buffer until
// the end, so an error at the last flush or close has to be reported too.
TEST_F(Cli, AFullDiskIsAnError) {
    const std::string in = dir.put("in.u32", read_file(SAMPLE_PATH));
    for (const auto &args : {conv({in, "-o", "/dev/full"}), conv({in})}) {
        // The case without -o ends with the input path; that one gets /dev/full as its standard
        // output, the other opens it by name.
        const bool via_stdout = args.back() == in;
        const Result r = via_stdout ? run(args, "", Sink{Sink::kPath, "/dev/full"}) : run(args);
        EXPECT_EQ(r.status, 2) << joined(args);
        EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
        EXPECT_TRUE(every_line_prefixed(r.err)) << r.err;
    }
    // Also when the output is larger than one buffer.
    Bytes big;
    // 40000 units are 160000 bytes of input and, at four bytes a value, as many of output.
    for (int i = 0; i < 40000; ++i)
        put_unit(big, 0x3042);
    const Result r = run(conv({dir.put("big.u32", big)}), "", Sink{Sink::kPath, "/dev/full"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
}

// Also when standard output is named with -o.
TEST_F(Cli, AClosedPipeEndsTheProgramQuietly) {
    const std::string in = dir.put("in.u32", read_file(SAMPLE_PATH));
    for (const auto &args : {conv({in}), conv({in, "-o", "/dev/stdout"})}) {
        const Result r = run(args, "", Sink{Sink::kClosedPipe, ""});
        // The process must die from the signal, as filters do when their reader has gone, so the
        // test looks at the signal and not at an exit status. No write error may be printed on the
        // way.
        EXPECT_EQ(r.signal, SIGPIPE) << joined(args);
        EXPECT_EQ(r.err, "") << joined(args);
    }
}

// --explain: one table row per value, parsed back.
struct Row {
    // Counted in bytes from the start of the input, like the offsets in error messages.
    uint64_t offset;
    // Empty when the table leaves the cell blank.
    std::string input;
    uint32_t value;
    int set;
    // Bytes as two hex digits each, with single spaces between them, the form libc_eucjp()
    // returns.
    std::string euc;
    std::string note;
};

// Rows with a value and rows without one are kept apart, each list in the order of the table. How
// the two kinds alternate is lost.
struct Table {
    std::vector<Row> values;
    std::vector<std::string> failures; // notes of rows without a value
};

// Cells are separated by two spaces or more; a cell holds single spaces
// at most ("C5 EC", "U+3042 あ").
std::vector<std::string> cells(const std::string &line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        size_t j = i;
        // A cell ends at a space that is followed by another space or by the end of the line. "C5
        // EC" therefore stays one cell, and a single space at the end of the line does not become
        // part of the last one.
        while (j < line.size() && !(line[j] == ' ' && (j + 1 == line.size() || line[j + 1] == ' ')))
            ++j;
        // False only when the line ends in spaces. Blank cells leave no entry, so the index of a
        // column depends on which cells before it are filled; parse_explain() allows for that.
        if (j > i) out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

// Accepts "0x" and exactly eight upper-case digits, such as 0x0000004A. The strict form lets
// parse_explain() recognize the value column by its content.
bool is_value(const std::string &s) {
    return s.size() == 10 && s.rfind("0x", 0) == 0 &&
           s.find_first_not_of("0123456789ABCDEF", 2) == std::string::npos;
}

Table parse_explain(const std::string &out) {
    Table t;
    std::istringstream in(out);
    std::string line;
    std::getline(in, line);
    // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
    // function that returns a Table.
    EXPECT_EQ(cells(line),
              (std::vector<std::string>{"offset", "input", "value", "set", "EUC-JP", "note"}));
    while (std::getline(in, line)) {
        // The input cell may be blank and then missing from c, so the value is looked for at index
        // 1 and at index 2. The loop's bound guarantees that the value, set and EUC-JP cells exist
        // before they are read.
        const auto c = cells(line);
        bool parsed = false;
        // offset, [input], value, set, EUC-JP, [note]
        for (size_t i = 1; !parsed && i <= 2 && i + 2 < c.size(); ++i) {
            const std::string note = i + 3 < c.size() ? c[i + 3] : "";
            // Three dashes mark a row that yields no output value; its note tells what was done.
            if (c[i] == "-" && c[i + 1] == "-" && c[i + 2] == "-") {
                t.failures.push_back(note);
                parsed = true;
            } else if (is_value(c[i]) && c[i + 1].size() == 1 && c[i + 1][0] >= '0' &&
                       c[i + 1][0] <= '3') {
                // Index 2 means that an input cell was present, at index 1. stoul with base 16
                // accepts the leading 0x.
                t.values.push_back({std::stoull(c[0]), i == 2 ? c[1] : "",
                                    static_cast<uint32_t>(std::stoul(c[i], nullptr, 16)),
                                    c[i + 1][0] - '0', c[i + 2], note});
                parsed = true;
            }
        }
        // A row of neither form, a blank line included, fails the test but does not end the
        // parsing, so that all odd rows are shown.
        if (!parsed) {
            ADD_FAILURE() << "unexpected row: " << line;
        }
    }
    return t;
}

// Puts the values back together in table order. If the result equals the converted output, the
// table has left out, repeated or reordered no value.
Bytes values_as_output(const std::vector<Row> &rows) {
    Bytes b;
    for (const auto &r : rows)
        put_unit(b, r.value);
    return b;
}

// EUC-JP bytes of one character by the C library's own converter.
std::string libc_eucjp(uint32_t cp) {
    // iconv_open takes the target first. The function returns "" both when the converter is
    // missing and when the character has no mapping, and the caller then skips the comparison.
    iconv_t cd = iconv_open("EUC-JP", "UTF-32LE");
    if (cd == reinterpret_cast<iconv_t>(-1)) return "";
    Bytes in;
    put_unit(in, cp);
    char out[8];
    char *ip = reinterpret_cast<char *>(in.data()), *op = out;
    size_t il = in.size(), ol = sizeof out;
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    // Closed before the result is looked at, so the descriptor is released on the failing path
    // too.
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return "";
    std::string s;
    // Room for a space, two digits and the terminating null. The cast to unsigned char below is
    // needed for that: a negative char would print as FFFFFFC5 and be cut off.
    char hex[4];
    for (char *p = out; p < op; ++p) {
        std::snprintf(hex, sizeof hex, "%s%02X", s.empty() ? "" : " ",
                      static_cast<unsigned char>(*p));
        s += hex;
    }
    return s;
}

TEST_F(Cli, ExplainShowsEachCharacterOfTheSample) {
    const Bytes sample = read_file(SAMPLE_PATH);
    const Result r = run(conv({"--explain", "--unmapped=question", SAMPLE_PATH}));
    ASSERT_EQ(r.status, 0) << r.err;
    const Table t = parse_explain(text(r.out));
    const Reference want = module().convert(sample, 0);
    EXPECT_EQ(values_as_output(t.values), want.out);
    // The sample must give one value for each four-byte unit. The loop uses the row number to find
    // the unit in the sample, so a mismatch has to end the test here.
    ASSERT_EQ(t.values.size() * 4, sample.size());
    int compared = 0;
    for (size_t i = 0; i < t.values.size(); ++i) {
        const Row &row = t.values[i];
        // Three bytes are enough for a code point, the highest being 0x10FFFF.
        const uint32_t cp =
            static_cast<uint32_t>(sample[4 * i]) | sample[4 * i + 1] << 8 | sample[4 * i + 2] << 16;
        EXPECT_EQ(row.offset, 4 * i);
        char u[16];
        // %04X pads to at least four digits and prints more when needed: U+0041, but U+1F600.
        std::snprintf(u, sizeof u, "U+%04X", cp);
        EXPECT_EQ(row.input.rfind(u, 0), 0u) << row.input;
        const std::string libc = libc_eucjp(cp);
        // Rows with '?' are left out, since there the value is usually a substitute and not the
        // character's own code. Characters unknown to the C library's converter can't be compared.
        if (row.value != '?' && !libc.empty()) {
            EXPECT_EQ(row.euc, libc) << u;
            ++compared;
        }
        // A question mark in the sample itself is a normal mapping and has no such note.
        if (row.value == '?' && cp != '?') {
            EXPECT_EQ(row.note, "no mapping, written as '?'") << u;
        }
    }
    // Without the C library's converter each lookup would return "" and the loop would compare
    // nothing; this keeps such a run from passing.
    EXPECT_GT(compared, 50);
}

// random_mix() counts the illegal and unmapped pieces it puts in, which gives the number of
// failure rows to expect. Broken and whole hex texts add none, because no restore flag is set.
TEST_F(Cli, ExplainAccountsForEveryFailureAndValue) {
    for (unsigned seed : {11u, 12u, 13u}) {
        const Mix mix = random_mix(seed, 80);
        const std::string path = dir.put("mix.u32", mix.bytes);
        const struct {
            std::vector<std::string> policy;
            int flags;
            // With --unmapped=question an unmapped character has a value, '?', and so a row among
            // the values; only the illegal units are counted in that case.
            int failures; // rows of failures handled by a policy
        } cases[] = {
            {{"-c"}, BHV_ILSEQ_DISCARD | BHV_NONID_DISCARD, mix.illegal + mix.unmapped},
            {{"--illegal=hex", "--unmapped=hex"},
             BHV_ILSEQ_HEX | BHV_NONID_HEX,
             mix.illegal + mix.unmapped},
            {{"--illegal=replace", "--unmapped=question"}, BHV_REPLACE_INVALID, mix.illegal},
        };
        for (const auto &c : cases) {
            // The same run without --explain: the table must describe what the ordinary path
            // writes, and both must agree with the module.
            const Result fast = run(kConv + c.policy + std::vector<std::string>{path});
            const Result r = run(kConv + c.policy + std::vector<std::string>{"--explain", path});
            ASSERT_EQ(r.status, 0) << joined(c.policy) << r.err;
            const Table t = parse_explain(text(r.out));
            EXPECT_EQ(values_as_output(t.values), fast.out) << joined(c.policy);
            EXPECT_EQ(values_as_output(t.values), module().convert(mix.bytes, c.flags).out);
            EXPECT_EQ(static_cast<int>(t.failures.size()), c.failures) << joined(c.policy);
        }
    }
}

TEST_F(Cli, ExplainNamesWhatBecameOfTroubledInput) {
    // The illegal unit takes bytes 0 to 3, the hex text 4 to 27, the unmapped character 28 to 31,
    // and the single stray byte stands at 32.
    const Bytes input = units({0xD800}) + ascii_units("IL--4A") + units({0x1F600}) + Bytes{0x41};
    const std::string path = dir.put("t.u32", input);
    const Result r =
        run(conv({"--explain", "--restore-hex", "--illegal=hex", "--unmapped=discard", path}));
    // The trailing byte has no policy: reported after the rows before it.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("incomplete character at end of input, byte offset 32"), std::string::npos)
        << r.err;
    const Table t = parse_explain(text(r.out));
    ASSERT_EQ(t.failures.size(), 3u) << text(r.out);
    // The unit 0xD800 is stored as 00 D8 00 00, and each of its four bytes becomes a hex text of
    // its own.
    EXPECT_EQ(t.failures[0], "illegal unit, written as \"IL--00IL--D8IL--00IL--00\"");
    // A restored text is no failure, but its row has no value either, so the parser puts it in
    // this list. The value itself follows in a row of its own.
    EXPECT_EQ(t.failures[1], "hex text restored to the byte 0x4A");
    EXPECT_EQ(t.failures[2], "no mapping, dropped");
    EXPECT_EQ(values_as_output(t.values),
              module().convert(input, BHV_RESTORE_FLAGS | BHV_ILSEQ_HEX | BHV_NONID_DISCARD).out);
    ASSERT_FALSE(t.values.empty());
    EXPECT_EQ(t.values.back().offset, 4u); // the restored byte comes from the text at offset 4
}

// Characters replaced by '?' without a chosen policy are news: one line at
// the end names how many and where the first stood, and the status is 1.
TEST_F(Cli, CharactersReplacedWithoutAPolicyAreReported) {
    const std::string clean = dir.put("clean.u32", units({'a', 0x3042}));
    // The unmapped characters stand at bytes 4 and 12; the warning must name the first.
    const std::string two = dir.put("two.u32", units({'x', 0x1F600, 'y', 0x00A0}));
    // 100000 characters of four bytes put U+FEFF at byte 400000, far beyond the smaller read sizes
    // used below.
    Bytes deep_bytes = ascii_units(std::string(100000, 'q'));
    put_unit(deep_bytes, 0xFEFF);
    const std::string deep = dir.put("deep.u32", deep_bytes + units({0x1F600}));
    // Builds the complete line, with n as the count and its noun and the verb chosen from its
    // first digit. The results are compared with the whole of standard error, so wording and order
    // are fixed here.
    const auto warning = [](const std::string &n, const std::string &cp, uint64_t offset,
                            const std::string &file) {
        return "icvconv: " + n + " without a mapping " + (n[0] == '1' ? "was" : "were") +
               " replaced, the first " + cp + " at byte offset " + std::to_string(offset) + " of " +
               file + " (--unmapped=question accepts this)\n";
    };
    // -s and --silent remove the message but not status 1. Only a policy for unmapped characters
    // gives status 0, and --unmapped=question counts as one though the output is the same;
    // --illegal=hex concerns other input and changes nothing. Over several files the count is a
    // sum, 2 + 2 = 4 for two and deep.
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {conv({two}), 1, warning("2 characters", "U+1F600", 4, two)},
        {conv({"--explain", two}), 1, warning("2 characters", "U+1F600", 4, two)},
        {conv({"--illegal=hex", two}), 1, warning("2 characters", "U+1F600", 4, two)},
        {conv({"-s", two}), 1, ""},
        {conv({"--silent", two}), 1, ""},
        {conv({"--unmapped=question", two}), 0, ""},
        {conv({"--unmapped=discard", two}), 0, ""},
        {conv({"-c", two}), 0, ""},
        {conv({"--flags=0x1000", two}), 0, ""},
        {{"-f", "UTF-32LE", "-t", "wchar_t-eucJP//TRANSLIT", two}, 0, ""},
        {conv({clean}), 0, ""},
        // The first of the whole run, with its own file's offset.
        {conv({clean, two, deep}), 1, warning("4 characters", "U+1F600", 4, two)},
        // Deep in a long input, wherever the reads fall.
        {conv({deep}), 1, warning("2 characters", "U+FEFF", 400000, deep)},
        {conv({"--buffer-size=7", deep}), 1, warning("2 characters", "U+FEFF", 400000, deep)},
        {conv({"--buffer-size=1048576", deep}), 1, warning("2 characters", "U+FEFF", 400000, deep)},
        {conv({"--stats", clean, two}), 1,
         "icvconv: 2 non-identical conversions: 2 characters without a mapping replaced\n" +
             warning("2 characters", "U+1F600", 4, two)},
    };
    for (const auto &c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << joined(c.args) << "\n" << r.err;
        EXPECT_EQ(r.err, c.err) << joined(c.args);
    }
    // From standard input.
    const Result piped = run(conv({"--buffer-size=4096"}), deep);
    EXPECT_EQ(piped.err, warning("2 characters", "U+FEFF", 400000, "(standard input)"));
}

// Copies the string byte by byte. A literal that contains null bytes must come as a std::string
// with its length given, since the conversion from a plain literal stops at the first null.
Bytes raw(const std::string &s) { return Bytes(s.begin(), s.end()); }

// No transliteration table exists: what //TRANSLIT cannot take becomes the
// output's usual substitute, counted once, a chosen policy (no warning, no
// status 1); -c or //IGNORE drop it instead, as in iconv.
// Transliteration takes the first alternative that maps (U+2014 becomes
// JIS 1-29, which glibc's SJIS and EUC-JP read as U+2015); U+1F600 has
// none and gets '?', counted like the rest.
TEST_F(Cli, TranslitTransliteratesSubstitutesTheRestAndCountsIt) {
    // The literal is split before B because a hex escape takes all hex digits that follow: \x94B
    // would be read as one number.
    const std::string mixed = dir.put("mixed.utf8", raw("A\xE2\x80\x94"
                                                        "B \xF0\x9F\x98\x80 C"));
    const std::string kanji_smile = dir.put("ks.utf8", raw("\xE6\x9D\xB1\xF0\x9F\x98\x80"));
    const std::string no_char = dir.put("row9.euc", raw("\xA9\xA1"
                                                        "A")); // JIS X 0208 row 9 is empty
    // U+FF76 U+FF9E: half-width KA and its voiced mark, as nkf -j writes them.
    const std::string kana = dir.put("kana.utf8", raw("\xEF\xBD\xB6\xEF\xBE\x9E"));
    const std::string two = "2 non-identical conversions: 2 characters without a mapping ";
    const std::string one = "1 non-identical conversion: 1 character without a mapping ";
    // Transliterated characters are counted along with those replaced or dropped: U+2014 and
    // U+1F600 make 2. The two kana code points are combined into one character, 0x252C, and count
    // as 1. When U+1F600 is dropped, the spaces on both sides of it remain.
    const struct {
        std::vector<std::string> args;
        Bytes out;
        std::string stats; // after "icvconv: "
    } cases[] = {
        {{"-f", "UTF-8", "-t", "SJIS//TRANSLIT", mixed},
         raw("A\x81\x5C"
             "B ? C"),
         two + "transliterated or replaced"},
        {{"-f", "UTF-8", "-t", "eucJP", "--unmapped=translit", mixed},
         raw("A\xA1\xBD"
             "B ? C"),
         two + "transliterated or replaced"},
        {{"-f", "UTF-8", "-t", "ISO-2022-JP//TRANSLIT", kanji_smile},
         raw("\x1B$BEl\x1B(B?"),
         one + "transliterated or replaced"},
        {{"-f", "UTF-8", "-t", "ISO-2022-JP//TRANSLIT", kana},
         raw("\x1B$B%,\x1B(B"),
         one + "transliterated or replaced"},
        {{"-f", "eucJP", "-t", "UTF-8//TRANSLIT", no_char},
         raw("\xEF\xBF\xBD"
             "A"),
         one + "transliterated or replaced"},
        {{"-f", "UTF-8", "-t", "SJIS//TRANSLIT//IGNORE", mixed},
         raw("A\x81\x5C"
             "B  C"),
         two + "transliterated or dropped"},
        {{"-f", "UTF-8", "-t", "SJIS", "-c", "--unmapped=translit", mixed},
         raw("A\x81\x5C"
             "B  C"),
         two + "transliterated or dropped"},
    };
    for (const auto &c : cases) {
        const Result r = run(c.args + std::vector<std::string>{"--stats"});
        EXPECT_EQ(r.status, 0) << joined(c.args) << "\n" << r.err;
        EXPECT_EQ(text(r.out), text(c.out)) << joined(c.args);
        // Equality with the single line from --stats also shows that no warning about replaced
        // characters was printed.
        EXPECT_EQ(r.err, "icvconv: " + c.stats + "\n") << joined(c.args);
    }
}

// Escapes name the code point in ASCII, in Python's backslashreplace and
// xmlcharrefreplace forms and uconv's escape-unicode; chosen, so status 0.
// In ISO-2022-JP the text is written under ESC ( B (a backslash under JIS
// X 0201 Roman would read as a yen sign).
TEST_F(Cli, EscapesNameTheCodePointAndAreCounted) {
    const std::string mixed = dir.put("mixed.utf8", raw("A\xE2\x80\x94"
                                                        "B \xF0\x9F\x98\x80 C"));
    const std::string kanji_smile = dir.put("ks.utf8", raw("\xE6\x9D\xB1\xF0\x9F\x98\x80"));
    // JIS X 0212 0x2237 (U+FF5E, FULLWIDTH TILDE), which ISO-2022-JP lacks.
    const std::string tilde = dir.put("tilde.euc", raw("\x8F\xA2\xB7"));
    const std::string two = "2 non-identical conversions: 2 characters without a mapping escaped";
    const std::string one = "1 non-identical conversion: 1 character without a mapping escaped";
    const struct {
        std::vector<std::string> args;
        Bytes out;
        std::string stats;
    } cases[] = {
        {{"-t", "SJIS", "--unmapped=escape-u", mixed}, raw("A\\u2014B \\U0001F600 C"), two},
        {{"-t", "eucJP", "--unmapped=escape-xml", mixed}, raw("A&#x2014;B &#x1F600; C"), two},
        {{"-t", "eucJP", "--unmapped=escape-xml-dec", mixed}, raw("A&#8212;B &#128512; C"), two},
        {{"-t", "PCK", "--unmapped=escape-cpoint", mixed}, raw("A{U+2014}B {U+1F600} C"), two},
        {{"-t", "ISO-2022-JP", "--unmapped=escape-u", kanji_smile},
         raw("\x1B$BEl\x1B(B\\U0001F600"),
         one},
        {{"-t", "wchar_t-eucJP", "--unmapped=escape-cpoint", kanji_smile},
         raw(std::string("\xEC\x22\x00\x30", 4) + std::string("{\0\0\0U\0\0\0+\0\0\0"
                                                              "1\0\0\0F\0\0\0"
                                                              "6\0\0\0"
                                                              "0\0\0\0"
                                                              "0\0\0\0}\0\0\0",
                                                              36)),
         one},
    };
    for (const auto &c : cases) {
        // The cases share UTF-8 as their source, so -f is added here and the table gives only the
        // target.
        std::vector<std::string> args = {"-f", "UTF-8", "--stats"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Result r = run(args);
        EXPECT_EQ(r.status, 0) << joined(args) << "\n" << r.err;
        EXPECT_EQ(text(r.out), text(c.out)) << joined(args);
        EXPECT_EQ(r.err, "icvconv: " + c.stats + "\n") << joined(args);
    }
    // Run apart from the table because its source is eucJP. The escape must name the Unicode code
    // point, U+FF5E, and not the bytes 8F A2 B7 of the input.
    const Result r = run({"-f", "eucJP", "-t", "ISO-2022-JP", "--unmapped=escape-cpoint", tilde});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(text(r.out), text(raw("{U+FF5E}")));
}

// Every input's ISO-2022-JP output ends in ASCII, wherever the output goes,
// after a conversion error too, and --explain shows the bytes that end it.
TEST_F(Cli, Iso2022jpOutputOfEachInputEndsInAscii) {
    // ESC $ B selects JIS X 0208, "El" is the pair 45 6C, and ESC ( B goes back to ASCII.
    const Bytes east = raw("\x1B$BEl\x1B(B"); // U+6771, JIS X 0208 0x456C
    const std::string k1 = dir.put("k1", raw("\xE6\x9D\xB1"));
    const std::string k3 = dir.put("k3", raw("abcd\n"));
    // A good character followed by FF, a byte that does not occur in UTF-8. The expected output is
    // still the complete sequence with its return to ASCII, and k3 after it is not converted.
    const std::string bad = dir.put("bad", raw("\xE6\x9D\xB1\xFF"));
    const std::string euc = dir.put("k1.euc", raw("\xC5\xEC"));
    const std::string out = dir.file("out.jis");
    const std::vector<std::string> to_iso = {"-f", "UTF-8", "-t", "ISO-2022-JP"};
    // Since each input ends in ASCII, the outputs can simply be joined: three times the same
    // character gives the whole sequence three times, with both escapes repeated.
    const struct {
        std::vector<std::string> args;
        int status;
        Bytes out;
        std::string written; // the output file, or "" for standard output
    } cases[] = {
        {to_iso, 0, east, ""}, // standard input
        {to_iso + std::vector<std::string>{k1, k3}, 0, east + raw("abcd\n"), ""},
        {to_iso + std::vector<std::string>{k1, "-", k1}, 0, east + east + east, ""},
        {to_iso + std::vector<std::string>{"--buffer-size=1", k3, k1}, 0, raw("abcd\n") + east, ""},
        {to_iso + std::vector<std::string>{"-o", out, k1, k3}, 0, east + raw("abcd\n"), out},
        {to_iso + std::vector<std::string>{bad, k3}, 1, east, ""},
        {{"-f", "eucJP", "-t", "ISO-2022-JP", euc}, 0, east, ""}, // chained
    };
    for (const auto &c : cases) {
        fs::remove(out);
        // k1 is standard input for all cases, read where no file is named and where "-" stands.
        const Result r = run(c.args, k1);
        EXPECT_EQ(r.status, c.status) << joined(c.args) << "\n" << r.err;
        EXPECT_EQ(text(c.written.empty() ? r.out : read_file(c.written)), text(c.out))
            << joined(c.args);
    }

    const Result r = run(to_iso + std::vector<std::string>{"--explain", k1, k3});
    EXPECT_EQ(r.status, 0) << r.err;
    // Reads the lines directly, as parse_explain() would report the row that ends the input as
    // unexpected: it has no value cell.
    std::istringstream table(text(r.out));
    std::vector<std::vector<std::string>> endings;
    for (std::string line; std::getline(table, line);)
        if (line.find("end of input") != std::string::npos) endings.push_back(cells(line));
    // Exactly one such row: k1 is three bytes long and ends in JIS X 0208, so the return to ASCII
    // is shown at offset 3, while k3 is plain ASCII and needs no closing bytes.
    EXPECT_EQ(endings, (std::vector<std::vector<std::string>>{
                           {"3", "1B 28 42", "end of input, back to ASCII"}}));
}

} // namespace
} // namespace clitest
