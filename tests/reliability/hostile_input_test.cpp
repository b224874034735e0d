// Hostile and broken input, end to end: through icvconv and through the host
// library.  Each case must end with a clear message and its documented exit
// status (0 converted, 1 not wholly converted, 2 usage, file and module
// errors), must not crash, and must keep everything converted before the
// trouble: the command's output equals the module's own result.
#include "reliability_support.h"

#include <gtest/gtest.h>

#include <link.h>
#include <sys/stat.h>

#include <thread>

namespace reltest {
namespace {

// The conversion shared by the tests here, except the code name test, which spells out its own
// arguments. Its input comes in 4-byte units, so the expected byte offsets are multiples of four.
const std::vector<std::string> kConv = {"-f", "UTF-32LE", "-t", "wchar_t-eucJP"};

// Appends to a copy, so kConv stays unchanged between cases. Options passed here come before a
// file operand that the caller pushes on afterwards.
std::vector<std::string> conv(std::vector<std::string> more) {
    std::vector<std::string> a = kConv;
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

// Mapped characters of three code sets, converted before any trouble.
const Bytes kGood = units({'A', 0x3042, 0x4E02});

Bytes bytes(std::initializer_list<unsigned char> b) { return Bytes(b); }

// Asks for the effective user, since that is the identity file permission checks go by.
bool is_root() { return geteuid() == 0; }

// ---- Input the module refuses or handles by policy ----------------------------

struct InputCase {
    // Serves as the trace label and also as the stem of the input file's name, so it must not
    // contain a slash.
    const char *name;
    Bytes input;
    std::vector<std::string> options;
    int flags; // the behaviour flags those options select
    // Has to agree with the module's own verdict: the test asserts that 0 goes with a successful
    // module_result and anything else with a failed one.
    int status;
    std::string message; // after "icvconv: FILE: "; empty: nothing on stderr
};

// Builds the table at run time because inputs and messages are put together from pieces. A case
// without options uses flags 0. Where options are given, the flags must mean the same thing, since
// one goes to the command and the other to the module, and the two outputs are compared.
std::vector<InputCase> input_cases() {
    // The offset is the length of kGood: three units of 4 bytes make 12. Changing kGood means
    // changing this text and the one below.
    const std::string illegal_at_12 = "illegal input at byte offset 12: unit ";
    const std::string incomplete_at_12 = "incomplete character at end of input, byte offset 12 ";
    // The single option --restore-hex stands for both flags, one for each kind of escape, IL--xx
    // and NI--xx.
    const int restore = BHV_ILSEQ_UNHEX | BHV_NONID_UNHEX;
    // Units are quoted as little-endian values followed by their bytes in file order, so the bytes
    // 00 00 FE FF read as 0xFFFE0000. In "hex-then-illegal" the six characters of NI--41 take 24
    // bytes, which puts the bad unit at offset 24. Malformed escapes such as IL--4G are still
    // legal characters, so those cases end with status 0 and no message.
    std::vector<InputCase> cases = {
        {"surrogate-high-first",
         kGood + units({0xD800, 'Z'}),
         {},
         0,
         1,
         illegal_at_12 + "0x0000D800 (bytes 00 D8 00 00)"},
        {"surrogate-high-last",
         kGood + units({0xDBFF, 'Z'}),
         {},
         0,
         1,
         illegal_at_12 + "0x0000DBFF (bytes FF DB 00 00)"},
        {"surrogate-low-first",
         kGood + units({0xDC00, 'Z'}),
         {},
         0,
         1,
         illegal_at_12 + "0x0000DC00 (bytes 00 DC 00 00)"},
        {"surrogate-low-last",
         kGood + units({0xDFFF, 'Z'}),
         {},
         0,
         1,
         illegal_at_12 + "0x0000DFFF (bytes FF DF 00 00)"},
        {"U+FFFE",
         kGood + units({0xFFFE, 'Z'}),
         {},
         0,
         1,
         illegal_at_12 + "0x0000FFFE (bytes FE FF 00 00)"},
        {"U+FFFF",
         kGood + units({0xFFFF, 'Z'}),
         {},
         0,
         1,
         illegal_at_12 + "0x0000FFFF (bytes FF FF 00 00)"},
        {"above-U+10FFFF",
         kGood + units({0x110000, 'Z'}),
         {},
         0,
         1,
         illegal_at_12 + "0x00110000 (bytes 00 00 11 00)"},
        {"all-bits-set",
         kGood + units({0xFFFFFFFF}),
         {},
         0,
         1,
         illegal_at_12 + "0xFFFFFFFF (bytes FF FF FF FF)"},
        {"big-endian-bom",
         kGood + bytes({0x00, 0x00, 0xFE, 0xFF}) + units({'Z'}),
         {},
         0,
         1,
         illegal_at_12 + "0xFFFE0000 (bytes 00 00 FE FF)"},
        {"big-endian-bom-first",
         bytes({0x00, 0x00, 0xFE, 0xFF}) + kGood,
         {},
         0,
         1,
         "illegal input at byte offset 0: unit 0xFFFE0000 (bytes 00 00 FE FF)"},
        {"illegal-as-hex",
         kGood + units({0xD800, 0xFFFE, 0x110000}) + kGood,
         {"--illegal=hex"},
         BHV_ILSEQ_HEX,
         0,
         ""},
        {"illegal-discarded",
         kGood + units({0xDFFF, 0xFFFF}) + kGood,
         {"--illegal=discard"},
         BHV_ILSEQ_DISCARD,
         0,
         ""},
        {"illegal-replaced",
         kGood + units({0xDC00}) + kGood,
         {"--illegal=replace"},
         BHV_REPLACE_INVALID,
         0,
         ""},
        {"truncated-1", kGood + bytes({0x42}), {}, 0, 1, incomplete_at_12 + "(1 byte: 42)"},
        {"truncated-2",
         kGood + bytes({0x42, 0x30}),
         {},
         0,
         1,
         incomplete_at_12 + "(2 bytes: 42 30)"},
        {"truncated-3",
         kGood + bytes({0x42, 0x30, 0x00}),
         {},
         0,
         1,
         incomplete_at_12 + "(3 bytes: 42 30 00)"},
        {"truncated-only",
         bytes({0xFF, 0xFE}),
         {},
         0,
         1,
         "incomplete character at end of input, byte offset 0 (2 bytes: FF FE)"},
        {"truncated-replaced",
         kGood + bytes({0x42, 0x30, 0x00}),
         {"--illegal=replace"},
         BHV_REPLACE_INVALID,
         0,
         ""},
        {"hex-good",
         kGood + ascii_units("IL--4ANI--F6") + kGood,
         {"--restore-hex"},
         restore,
         0,
         ""},
        {"hex-bad-digit", ascii_units("IL--4GIL--G4NI--4"), {"--restore-hex"}, restore, 0, ""},
        {"hex-lower-case", ascii_units("IL--4aNI--ff"), {"--restore-hex"}, restore, 0, ""},
        {"hex-broken-prefix", ascii_units("IL-4ANI---4AIL--"), {"--restore-hex"}, restore, 0, ""},
        {"hex-at-end-cut", kGood + ascii_units("IL--4"), {"--restore-hex"}, restore, 0, ""},
        {"hex-then-illegal",
         ascii_units("NI--41") + units({0xD800}),
         {"--restore-hex"},
         restore,
         1,
         "illegal input at byte offset 24: unit 0x0000D800 (bytes 00 D8 00 00)"},
        {"hex-not-restored", ascii_units("IL--4A"), {}, 0, 0, ""},
        {"empty", Bytes{}, {}, 0, 0, ""},
    };
    return cases;
}

// Runs each case twice, as a file argument and on standard input, and holds both to one reference
// taken from the module directly. Output is thus never spelled out in the table; only status and
// message are.
TEST(HostileInput, EachIllegalOrIncompleteInputEndsAsDocumented) {
    TempDir dir;
    for (const InputCase &c : input_cases()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.put(std::string(c.name) + ".u32", c.input);
        // Computed once per case, before the command runs, so both ways of feeding the input are
        // measured against the same bytes.
        const Reference want = module_result(c.input, c.flags);
        // The expected status follows from what the module does with it.
        ASSERT_EQ(want.ok, c.status == 0);

        for (bool via_stdin : {false, true}) {
            SCOPED_TRACE(via_stdin ? "standard input" : "file argument");
            // A fresh Spawn for each run keeps the stdin_path of one from reaching the other.
            Spawn s;
            s.args = conv(c.options);
            if (via_stdin)
                s.stdin_path = path;
            else
                s.args.push_back(path);
            const Finished r = run_icvconv(s);
            EXPECT_EQ(r.signal, 0);
            EXPECT_EQ(r.status, c.status) << r.err;
            EXPECT_EQ(r.out, want.out) << "got  " << hex(r.out) << "\nwant " << hex(want.out);
            // Messages name the source, and standard input has no path, so a fixed label takes its
            // place.
            const std::string name = via_stdin ? "(standard input)" : path;
            if (c.message.empty()) {
                EXPECT_EQ(r.err, "");
            } else {
                // Compares the whole of stderr, final newline included, so a second message or a
                // stray warning fails the case too.
                EXPECT_EQ(r.err, "icvconv: " + name + ": " + c.message + "\n");
            }
        }
        // What stood before the trouble is in the output.
        if (c.input.size() >= kGood.size() &&
            std::equal(kGood.begin(), kGood.end(), c.input.begin())) {
            // Three characters at 4 output bytes each give 12. The condition above leaves out
            // inputs that do not start with kGood, such as the empty one or the one that opens
            // with a byte order mark.
            EXPECT_GE(want.out.size(), 12u);
        }
    }
}

// ---- Files that cannot be read, output that cannot be written ------------------

TEST(HostileInput, UnreadableInputsAreFileErrorsAndTheRestIsConverted) {
    TempDir dir;
    const std::string good = dir.put("good.u32", kGood);
    const std::string second = dir.put("second.u32", units({0x6F22, 0x5B57}));
    const std::string subdir = dir.file("a-directory");
    fs::create_directory(subdir);
    const std::string locked = dir.put("locked.u32", kGood);
    // Clears every permission bit, so opening the file fails with EACCES for an ordinary user.
    fs::permissions(locked, fs::perms::none);

    // Two kinds of failure with different wording: a path that cannot be opened is quoted in
    // "cannot open input file", while one that opens and then fails on read is reported as "PATH:
    // read error". The message text follows "icvconv: " and is compared exactly.
    const struct {
        const char *name;
        std::string path;
        std::string message;
        bool needs_non_root;
    } cases[] = {
        {"directory", subdir, subdir + ": read error: Is a directory", false},
        // Opens, then fails on read: an I/O error that root meets too.
        {"read-error", "/proc/self/mem", "/proc/self/mem: read error: Input/output error", false},
        {"missing", dir.file("missing.u32"),
         "cannot open input file '" + dir.file("missing.u32") + "': No such file or directory",
         false},
        {"not-a-directory", good + "/x", "cannot open input file '" + good + "/x': Not a directory",
         false},
        // Root reads a file whatever its mode; that one case is skipped for root.
        {"no-permission", locked, "cannot open input file '" + locked + "': Permission denied",
         true},
    };
    // The expected output is the two good files converted separately and joined, with nothing in
    // the place of the bad one. Three characters and two characters at 4 bytes each give the 20
    // bytes asserted next.
    const Bytes want = module_result(kGood, 0).out + module_result(units({0x6F22, 0x5B57}), 0).out;
    ASSERT_EQ(want.size(), 20u);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Prints a note and moves on instead of using GTEST_SKIP, which would return from the test
        // and drop any cases still to come.
        if (c.needs_non_root && is_root()) {
            std::printf("[ SKIPPED  ] %s: running as root, which may read any file\n", c.name);
            continue;
        }
        // The files around the bad one are still converted, in order.
        Spawn s;
        // The bad path stands in the middle: the first file shows that earlier output is kept, the
        // last that the run goes on after the error.
        s.args = conv({good, c.path, second});
        const Finished r = run_icvconv(s);
        EXPECT_EQ(r.signal, 0);
        // One bad file decides the exit status, even though the other two were converted.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, want) << hex(r.out);
        EXPECT_EQ(r.err, "icvconv: " + c.message + "\n");
    }
}

// Writing to /dev/full fails with ENOSPC. Two sizes are used because a program that buffers its
// output can meet the error at different moments: a few bytes may wait until the final flush or
// close, while 100000 characters overflow an ordinary buffer during the conversion.
TEST(HostileInput, AFullDiskIsAnErrorWhereverTheOutputGoes) {
    TempDir dir;
    Bytes big;
    for (int i = 0; i < 100000; ++i)
        put_unit(big, 0x3042);
    const std::string small = dir.put("small.u32", kGood);
    const std::string large = dir.put("large.u32", big);
    // An empty stdout_path goes with the -o rows, where the output file is named in the arguments.
    // The message names whichever destination failed.
    const struct {
        const char *name;
        std::vector<std::string> args;
        std::string stdout_path;
        std::string message;
    } cases[] = {
        {"-o small", conv({"-o", "/dev/full", small}), "",
         "/dev/full: cannot write output: No space left on device"},
        {"-o large", conv({"-o", "/dev/full", large}), "",
         "/dev/full: cannot write output: No space left on device"},
        {"stdout small", conv({small}), "/dev/full",
         "(standard output): cannot write output: No space left on device"},
        {"stdout large", conv({large}), "/dev/full",
         "(standard output): cannot write output: No space left on device"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Spawn s;
        s.args = c.args;
        s.stdout_path = c.stdout_path;
        const Finished r = run_icvconv(s);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "icvconv: " + c.message + "\n");
    }
}

// ---- Huge input, generated and streamed ----------------------------------------

uint64_t fnv1a(uint64_t h, const unsigned char *p, size_t n) {
    // Takes the running hash and returns the new one, so hashing data in pieces gives the same
    // value as hashing it whole, wherever the pieces are cut. The product wraps modulo 2^64, which
    // is well defined for unsigned integers.
    for (size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// Feeds and drains the command through two pipes while it runs, and compares hashes and byte
// counts, so the test itself never holds the whole input or output.
TEST(HostileInput, HugeStreamedInputIsConvertedInBoundedMemory) {
    // A block of mapped, unmapped and supplementary characters, repeated
    // through a pipe, then one illegal unit whose offset the message gives.
    static constexpr uint32_t kChars[] = {'a',    0x3042,  0x4E02, 0xFF71,
                                          0x00A0, 0x1F600, 0x2460, 0xE000};
    // 4096 units of 4 bytes make 16384 bytes. As 4096 is a multiple of 8, a block holds 512 full
    // rounds of kChars and ends on a unit boundary, so blocks can be repeated without splitting a
    // character.
    Bytes block;
    for (uint32_t i = 0; i < 4096; ++i)
        put_unit(block, kChars[i % 8]);
    // Flags 0 must give the same bytes as the --unmapped=question passed to the command below,
    // since this result is what its output is checked against.
    const Reference per_block = module_result(block, 0);
    ASSERT_TRUE(per_block.ok);
    constexpr size_t kBlocks = 16384; // 256 MiB
    // Chains the hash over the same converted block kBlocks times. This stands for the whole
    // output only because a block converts alike wherever it comes in the stream.
    uint64_t want_hash = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < kBlocks; ++i)
        want_hash = fnv1a(want_hash, per_block.out.data(), per_block.out.size());

    // Close-on-exec keeps the child from inheriting the spare pipe ends. A copy of in_pipe[1] left
    // open in the child would stop its standard input from ever reaching end of file.
    int in_pipe[2], out_pipe[2];
    ASSERT_EQ(pipe2(in_pipe, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
    // Writing and reading need threads of their own because a pipe holds only a limited amount. If
    // the input were written before the command started, or the output read after it ended, the
    // full pipe would block for good.
    std::thread writer([&] {
        for (size_t i = 0; i < kBlocks; ++i)
            for (size_t off = 0; off < block.size();) {
                // A write to a pipe may accept only part of the data, so the offset moves on by
                // what was taken and the rest is offered again.
                const ssize_t w = ::write(in_pipe[1], block.data() + off, block.size() - off);
                if (w <= 0) break;
                off += static_cast<size_t>(w);
            }
        // Sent after the last block, so its offset equals the total length of the blocks.
        const Bytes illegal = units({0xD800});
        [[maybe_unused]] const ssize_t w = ::write(in_pipe[1], illegal.data(), illegal.size());
        ::close(in_pipe[1]);
    });
    // Must start from the same value as want_hash. The reader thread alone updates it and the byte
    // count, and the test looks at them only after join, so neither needs to be atomic.
    uint64_t got_hash = 0xCBF29CE484222325ull;
    uint64_t got_bytes = 0;
    std::thread reader([&] {
        unsigned char buf[1 << 16];
        // A read returns whatever is available, not whole blocks. That does no harm because the
        // hash does not depend on where the data is cut.
        for (ssize_t n; (n = ::read(out_pipe[0], buf, sizeof buf)) > 0;) {
            got_hash = fnv1a(got_hash, buf, static_cast<size_t>(n));
            got_bytes += static_cast<uint64_t>(n);
        }
        ::close(out_pipe[0]);
    });
    Spawn s;
    s.args = conv({"--unmapped=question"}); // the block's unmapped characters become '?' by choice
    s.stdin_fd = in_pipe[0];
    s.stdout_fd = out_pipe[1];
    const Finished r = run_icvconv(s);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    // The parent's copy of out_pipe[1] has to be closed before these joins: the reader's loop ends
    // only when no write end is left open, and joining first would wait forever.
    writer.join();
    reader.join();

    // 16384 blocks of 16384 bytes are 268435456 bytes, which is also the offset expected in the
    // message. The memory limit below comes to 268435456 / 1024 / 4 = 65536 KiB, or 64 MiB.
    const uint64_t input_bytes = uint64_t{kBlocks} * block.size();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(got_bytes, uint64_t{kBlocks} * per_block.out.size());
    EXPECT_EQ(got_hash, want_hash);
    EXPECT_EQ(r.err, "icvconv: (standard input): illegal input at byte offset " +
                         std::to_string(input_bytes) + ": unit 0x0000D800 (bytes 00 D8 00 00)\n");
    // Memory does not grow with the input: far less than the input's size.
    EXPECT_LT(r.maxrss_kib, static_cast<long>(input_bytes / 1024 / 4));
}

// ---- Missing and broken modules --------------------------------------------------

struct BrokenModules {
    TempDir dir;
    // The file name expected for this pair of codes, FROM_TO_TO.so. Each bad module has to carry
    // exactly this name, or the case would turn into a missing module.
    std::string module_file = "UTF-32LE_TO_wchar_t-eucJP.so";

    // Gives each case a directory of its own, since the broken modules share one file name.
    // Returns the path of the file; the directory to search is dir.file(name).
    std::string with(const std::string &name, const Bytes &content) const {
        fs::create_directory(dir.file(name));
        return dir.put(name + "/" + module_file, content);
    }
};

struct ModuleCase {
    const char *name;
    std::string moduledir;
    // The errno expected from both icv_host_open and icv_host_iconvstr.
    int host_errno;
    // Only the start of the expected text: the test looks for it within the host library's error
    // and at the front of the command's, because the dynamic loader's own wording may follow.
    std::string message; // after "icvconv: "
};

// Where the last loadable segment of a shared object ends in its file; what
// follows (symbols, debug data) is never mapped.
size_t loaded_end(const Bytes &elf) {
    // Headers are copied out with memcpy because the byte buffer need not be aligned for them. The
    // argument has to be a complete shared object of the native word size.
    ElfW(Ehdr) eh;
    std::memcpy(&eh, elf.data(), sizeof eh);
    size_t end = 0;
    for (size_t i = 0; i < eh.e_phnum; ++i) {
        ElfW(Phdr) ph;
        std::memcpy(&ph, elf.data() + eh.e_phoff + i * sizeof ph, sizeof ph);
        // Uses the size in the file, not in memory, as zero-filled data takes no file space.
        // Segments at 0 + 0x1000 and 0x2000 + 0x300 give an end of 0x2300.
        if (ph.p_type == PT_LOAD) end = std::max<size_t>(end, ph.p_offset + ph.p_filesz);
    }
    return end;
}

// Creates the directories and files as it builds the table, so the paths in the result are good
// only while b exists. Call it once for each b: creating the symbolic link a second time would
// throw.
std::vector<ModuleCase> module_cases(const BrokenModules &b) {
    const Bytes module = read_file(MODULE_PATH);
    const Bytes host = read_file(HOST_LIBRARY_PATH);
    std::vector<ModuleCase> cases;
    // Each call below passes an empty reason, so the match stops after "PATH: " and leaves the
    // loader's explanation open.
    auto broken = [&](const char *name, const Bytes &content, const std::string &why) {
        const std::string path = b.with(name, content);
        cases.push_back(
            {name, b.dir.file(name), ENOEXEC, "cannot load module " + path + ": " + why});
    };
    broken("garbage", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, "");
    broken("empty", Bytes{}, "");
    // Keeps the ELF header but cuts the file at 4096 bytes, so it is recognisable as a shared
    // object and yet incomplete. The module has to be at least that long.
    broken("truncated", Bytes(module.begin(), module.begin() + 4096), "");
    // Removes the symbols and debug data and just one byte of what gets mapped: with an end of
    // 0x2300, 0x22FF bytes remain. Cutting less would leave the loadable segments whole.
    broken(
        "truncated-last-segment",
        Bytes(module.begin(), module.begin() + static_cast<std::ptrdiff_t>(loaded_end(module) - 1)),
        "");

    // The host library is a sound shared object, so loading succeeds and the failure comes from
    // the search for _icv_open.
    const std::string nosym = b.with("no-entry-points", host);
    cases.push_back({"no-entry-points", b.dir.file("no-entry-points"), ENOEXEC,
                     "module " + nosym + " lacks the entry point _icv_open"});

    // Makes a directory where the module file should be, so the name exists but cannot be loaded.
    fs::create_directories(b.dir.file("dir/" + b.module_file));
    cases.push_back({"directory", b.dir.file("dir"), ENOEXEC,
                     "cannot load module " + b.dir.file("dir/" + b.module_file) + ": "});

    fs::create_directory(b.dir.file("loop"));
    // The relative target is looked up in the link's own directory, so the link points to itself
    // and following it ends in ELOOP.
    fs::create_symlink(b.module_file, b.dir.file("loop/" + b.module_file));
    cases.push_back({"symlink-loop", b.dir.file("loop"), ELOOP,
                     "cannot use module " + b.dir.file("loop/" + b.module_file) +
                         ": Too many levels of symbolic links"});

    // An empty directory and one that was never created must give the same answer: the conversion
    // is not available, with EINVAL.
    fs::create_directory(b.dir.file("none"));
    for (const std::string &d : {b.dir.file("none"), b.dir.file("no-such-dir")})
        cases.push_back({"missing", d, EINVAL,
                         "conversion from UTF-32LE to wchar_t-eucJP is not available: no module " +
                             b.module_file + " in " + d});
    return cases;
}

TEST(HostileInput, MissingOrBrokenModulesAreRefusedClearly) {
    BrokenModules b;
    const std::string input = b.dir.put("in.u32", kGood);
    for (const ModuleCase &c : module_cases(b)) {
        SCOPED_TRACE(c.name);
        // Through the host library.
        errno = 0;
        // The host library takes the target code first and the source second, the reverse of the
        // order in kConv.
        icv_host_t *h = icv_host_open("wchar_t-eucJP", "UTF-32LE", c.moduledir.c_str());
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(errno, c.host_errno);
        EXPECT_NE(std::string(icv_host_error()).find(c.message), std::string::npos)
            << icv_host_error();
        if (h != nullptr) icv_host_close(h);

        Bytes in = kGood;
        Bytes out(64);
        // Both counts are updated through pointers by the call. When no module can be opened they
        // must come back unchanged, which the checks below compare with the full buffer sizes.
        size_t inlen = in.size(), outlen = out.size();
        errno = 0;
        EXPECT_EQ(icv_host_iconvstr("wchar_t-eucJP", "UTF-32LE", c.moduledir.c_str(),
                                    reinterpret_cast<char *>(in.data()), &inlen,
                                    reinterpret_cast<char *>(out.data()), &outlen, 0),
                  static_cast<size_t>(-1));
        EXPECT_EQ(errno, c.host_errno);
        EXPECT_EQ(inlen, in.size());
        EXPECT_EQ(outlen, out.size());

        // Through the command, pointed at the directory by the environment.
        Spawn s;
        s.args = conv({input});
        s.env["ICV_MODULE_DIR"] = c.moduledir;
        const Finished r = run_icvconv(s);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out.empty());
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix.
        EXPECT_EQ(r.err.rfind("icvconv: " + c.message, 0), 0u) << r.err;
    }
}

// ---- Hostile code names ------------------------------------------------------------

TEST(HostileInput, HostileCodeNamesAreRefusedBeforeAnyFileIsUsed) {
    TempDir dir;
    // A real module that a path built from "../evil" would reach: the name
    // must be refused, not followed.
    const std::string mods = dir.file("mods");
    // "UTF-32LE_TO_.." is an ordinary directory name, not a step upwards. Joining mods,
    // "UTF-32LE_TO_", "../evil" and ".so" therefore gives the path of the copy made next, and the
    // refusal cannot be put down to a missing file.
    fs::create_directories(mods + "/UTF-32LE_TO_..");
    fs::copy_file(MODULE_PATH, mods + "/UTF-32LE_TO_../evil.so");
    fs::copy_file(MODULE_PATH, dir.file("UTF-32LE_TO_wchar_t-eucJP.so"));
    const std::string input = dir.put("in.u32", kGood);
    const std::string too_long(200, 'A');

    // Control characters are expected as escapes, so a newline shows as \x0a, while the byte 0xFF
    // is passed through as it is. The name with percent signs must come back unchanged, which it
    // would not if it were used as a printf format. Of the 200-character name only the first 79
    // are quoted.
    const struct {
        std::string from, to;
        std::string shown; // the refused name as the message quotes it
    } cases[] = {
        {"UTF-32LE", "../evil", "'../evil'"},
        {"UTF-32LE", "../../../../tmp/x", "'../../../../tmp/x'"},
        {"UTF-32LE", "a/b", "'a/b'"},
        {"UTF-32LE", "/etc/passwd", "'/etc/passwd'"},
        {"UTF-32LE", ".hidden", "'.hidden'"},
        {"UTF-32LE", "..", "'..'"},
        {"UTF-32LE", "x\ny", "'x\\x0ay'"},
        {"UTF-32LE", "\x1b[2J", "'\\x1b[2J'"},
        {"UTF-32LE", "%s%n%x", "'%s%n%x'"},
        {"UTF-32LE", "wchar_t eucJP", "'wchar_t eucJP'"},
        {"UTF-32LE", "wchar_t-eucJP\xff", "'wchar_t-eucJP\xff'"},
        {"UTF-32LE", too_long, "'" + too_long.substr(0, 79) + "': longer than 128 bytes"},
        {"../mods/UTF-32LE", "wchar_t-eucJP", "'../mods/UTF-32LE'"},
        {"UTF-32LE/..", "wchar_t-eucJP", "'UTF-32LE/..'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to);
        errno = 0;
        EXPECT_EQ(icv_host_open(c.to.c_str(), c.from.c_str(), mods.c_str()), nullptr);
        EXPECT_EQ(errno, EINVAL);
        // Compares only the beginning, up to the quoted name, so any explanation after it may
        // vary.
        EXPECT_EQ(std::string(icv_host_error()).rfind("invalid code name " + c.shown, 0), 0u)
            << icv_host_error();

        Spawn s;
        // Spells out both codes instead of calling conv, which would add the fixed pair. The input
        // file is a good one, so the failure can come only from the names.
        s.args = {"-f", c.from, "-t", c.to, input};
        s.env["ICV_MODULE_DIR"] = mods;
        const Finished r = run_icvconv(s);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(r.err.rfind("icvconv: invalid code name " + c.shown, 0), 0u) << r.err;
    }
}

} // namespace
} // namespace reltest
