// icvconv never loses or corrupts a user's file: an input that is also the
// output is refused, an output file is replaced whole or not at all (even
// when the command is interrupted), closed standard streams are not
// mistaken for files, and too little memory is an error, not a crash.
#include "cli_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <thread>

namespace clitest {
namespace {

const std::vector<std::string> kConv = {"-f", "UTF-32LE", "-t", "wchar_t-eucJP"};

std::vector<std::string> conv(std::initializer_list<std::string> more) {
    std::vector<std::string> a = kConv;
    a.insert(a.end(), more);
    return a;
}

using icvtest::Child;
using icvtest::Finished;
using icvtest::run_icvconv;
using icvtest::Spawn;

// Mapped characters only: every run converts them with status 0.
Bytes text_units(size_t n) {
    static const uint32_t kChars[] = {'a', 0x3042, 0x6F22, ' ', 0xFF71, 0x4E02};
    Bytes b;
    for (size_t i = 0; i < n; ++i)
        put_unit(b, kChars[i % std::size(kChars)]);
    return b;
}

Bytes bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Files in dir other than the given ones: stray temporary files.
std::vector<std::string> others(const TempDir &dir, std::initializer_list<std::string> known) {
    std::vector<std::string> found;
    for (const auto &e : fs::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end()) found.push_back(name);
    }
    return found;
}

unsigned mode_of(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(Safety, AnInputThatIsTheOutputIsRefusedAndLeftAlone) {
    TempDir dir;
    const Bytes text = text_units(5);
    const std::string f = dir.put("f.u32", text);
    struct Case {
        const char *name;
        Spawn spawn;
        std::string message;
    };
    std::vector<Case> cases;
    {
        Spawn s; // icvconv ... f >> f
        s.args = conv({f});
        s.stdout_path = f;
        s.stdout_append = true;
        cases.push_back({"file argument, appended standard output", s,
                         "input file '" + f + "' is also the standard output"});
    }
    {
        Spawn s; // icvconv ... -o f < f
        s.args = conv({"-o", f});
        s.stdin_path = f;
        cases.push_back({"standard input, -o", s, "standard input is also the output file"});
    }
    {
        Spawn s; // icvconv ... - >> f < f
        s.args = conv({"-"});
        s.stdin_path = f;
        s.stdout_path = f;
        s.stdout_append = true;
        cases.push_back({"standard input, appended standard output", s,
                         "standard input is also the standard output"});
    }
    {
        Spawn s; // icvconv ... -o f other f
        s.args = conv({"-o", f, dir.put("other.u32", text), f});
        cases.push_back({"file argument, -o", s, "input file '" + f + "' is also the output file"});
    }
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Finished r = run_icvconv(c.spawn);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "icvconv: " + c.message + "\n");
        EXPECT_EQ(read_file(f), text);
    }
    EXPECT_EQ(others(dir, {"f.u32", "other.u32"}), std::vector<std::string>{});
}

TEST(Safety, AnOutputFileIsReplacedOnlyByARunThatProducedOutput) {
    TempDir dir;
    const Bytes old_content(100, 0xEE);
    const Bytes text = text_units(7);
    const Bytes converted = module().convert(text, 0).out;
    const std::string good = dir.put("good.u32", text);
    const std::string bad = dir.put("bad.u32", text + units({0xD800, 'z'}));
    const std::string empty = dir.put("empty.u32", {});
    const std::string missing = dir.file("nosuch.u32");
    const std::string out = dir.file("keep.out");
    const struct {
        const char *name;
        std::vector<std::string> inputs;
        int status;
        bool replaced;
        Bytes content; // when replaced
    } cases[] = {
        {"missing input", {missing}, 2, false, {}},
        {"only missing inputs", {missing, missing}, 2, false, {}},
        {"good input", {good}, 0, true, converted},
        {"missing then good", {missing, good}, 2, true, converted},
        // As with iconv, what a conversion error stopped still lands.
        {"conversion error", {bad}, 1, true, converted},
        // A whole run over an empty input: its output is empty.
        {"empty input", {empty}, 0, true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(out, old_content);
        fs::permissions(out,
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        std::vector<std::string> args = conv({"-o", out});
        args.insert(args.end(), c.inputs.begin(), c.inputs.end());
        const Result r = run(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(read_file(out), c.replaced ? c.content : old_content);
        EXPECT_EQ(mode_of(out), 0640u);
        EXPECT_EQ(others(dir, {"good.u32", "bad.u32", "empty.u32", "keep.out"}),
                  std::vector<std::string>{});
    }
}

TEST(Safety, ANewOutputFileGetsTheUsualPermissionsAndALinkStaysALink) {
    TempDir dir;
    const Bytes text = text_units(3);
    const Bytes converted = module().convert(text, 0).out;
    const std::string in = dir.put("in.u32", text);

    const std::string fresh = dir.file("fresh.out");
    const mode_t mask = ::umask(022);
    ::umask(mask);
    ASSERT_EQ(run(conv({"-o", fresh, in})).status, 0);
    EXPECT_EQ(read_file(fresh), converted);
    EXPECT_EQ(mode_of(fresh), 0666u & ~mask);

    // The file a symbolic link names is replaced; the link stays.
    const std::string target = dir.put("target.out", Bytes(10, 1));
    const std::string link = dir.file("link.out");
    fs::create_symlink(target, link);
    ASSERT_EQ(run(conv({"-o", link, in})).status, 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_file(target), converted);

    // A link to a file not made yet: the file is made where it points.
    const std::string dangling = dir.file("dangling.out");
    fs::create_symlink("made.out", dangling);
    ASSERT_EQ(run(conv({"-o", dangling, in})).status, 0);
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(read_file(dir.file("made.out")), converted);
}

// A target that is not a regular file is written directly.
TEST(Safety, AFifoOrStandardOutputByNameIsWrittenDirectly) {
    TempDir dir;
    const Bytes text = text_units(2000);
    const Bytes converted = module().convert(text, 0).out;
    const std::string in = dir.put("in.u32", text);

    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Bytes got;
    std::thread reader([&] { got = read_file(fifo); });
    const Result r = run(conv({"-o", fifo, in}));
    reader.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(got, converted);

    const Result via_name = run(conv({"-o", "/dev/stdout", in}));
    EXPECT_EQ(via_name.status, 0) << via_name.err;
    EXPECT_EQ(via_name.out, converted);
    EXPECT_EQ(others(dir, {"in.u32", "fifo"}), std::vector<std::string>{});
}

// A name for a descriptor the command was given is written through that
// descriptor, where it stands and in its mode, as the shell's own
// redirections would: what the file held before, and what others write
// after, stays.
TEST(Safety, AnOutputNameForAnOpenDescriptorIsWrittenThroughIt) {
    TempDir dir;
    const Bytes text = text_units(64 * 1024); // several buffers: the writing thread too
    const Bytes converted = module().convert(text, 0).out;
    const std::string in = dir.put("in.u32", text);
    const std::string out = dir.file("log");
    const std::string link = dir.file("link");
    fs::create_symlink("/dev/stdout", link);
    const auto appended = [](const std::string &name, const std::string &fd) {
        return "exec \"$0\" \"$@\" -o " + name + " " + fd + ">>\"$OUT\"";
    };
    const struct {
        std::string script; // runs icvconv as "$0" "$@"
        std::string head, tail;
    } cases[] = {
        {appended("/dev/stdout", "1"), "earlier\n", ""},
        {appended("/dev/fd/1", "1"), "earlier\n", ""},
        {appended("/proc/self/fd/1", "1"), "earlier\n", ""},
        {appended("/proc/$$/fd/1", "1"), "earlier\n", ""},
        {appended("/proc/thread-self/fd/1", "1"), "earlier\n", ""},
        {appended("//dev/./stdout", "1"), "earlier\n", ""},
        {appended("/proc/self/fd/../fd/./1", "1"), "earlier\n", ""},
        {appended("\"$LINK\"", "1"), "earlier\n", ""},
        {appended("/dev/stderr", "2"), "earlier\n", ""},
        {appended("/dev/stdin", "0"), "earlier\n", ""},
        {appended("/dev/fd/3", "3"), "earlier\n", ""},
        // Truncated by the shell, written at the offset the shell left.
        {"{ echo header; \"$0\" \"$@\" -o /dev/stdout; echo footer; } >\"$OUT\"", "header\n",
         "footer\n"},
        {"\"$0\" \"$@\" -o /dev/stdout | cat >>\"$OUT\"", "earlier\n", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        write_file(out, bytes("earlier\n"));
        Spawn s;
        s.shell_script = c.script;
        s.args = conv({in});
        s.env = {{"OUT", out}, {"LINK", link}};
        const Finished r = run_icvconv(s);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(out), bytes(c.head) + converted + bytes(c.tail));
        EXPECT_EQ(others(dir, {"in.u32", "log", "link"}), std::vector<std::string>{});
    }
}

// A name for a descriptor that is not open, or not for writing, is an
// error, whatever file stands behind that number: a closed standard
// stream holds /dev/null, and a number left closed may be one the module
// loader takes.  Where the descriptor leads to an input, the input is
// refused as for any output file.
TEST(Safety, AnOutputNameForADescriptorThatCannotTakeTheOutputIsRefused) {
    TempDir dir, mods;
    const std::string module_copy = mods.file("UTF-32LE_TO_wchar_t-eucJP.so");
    const Bytes module_bytes = read_file(MODULE_PATH);
    const Bytes text = text_units(5);
    const std::string in = dir.put("in.u32", text);
    const std::string f = dir.file("f.u32");
    const std::string exec = "exec \"$0\" \"$@\" ";
    const auto cannot = [](const std::string &name, const std::string &why) {
        return "cannot open output file '" + name + "': " + why;
    };
    std::vector<std::pair<std::string, std::string>> cases = {
        {exec + "\"$IN\" -o /dev/stdout >&-", cannot("/dev/stdout", "descriptor 1 is not open")},
        {exec + "\"$IN\" -o /dev/stdin <\"$F\"",
         cannot("/dev/stdin", "descriptor 0 is not open for writing")},
        {exec + "\"$F\" -o /dev/stdout >>\"$F\"", "input file '" + f + "' is also the output file"},
        {exec + "- -o /dev/fd/3 3>>\"$F\" <\"$F\"", "standard input is also the output file"},
    };
    for (int fd = 3; fd <= 6; ++fd) {
        const std::string n = std::to_string(fd);
        cases.emplace_back(exec + "\"$IN\" -o /dev/fd/" + n + " " + n + ">&-",
                           cannot("/dev/fd/" + n, "descriptor " + n + " is not open"));
    }
    for (const auto &[script, message] : cases) {
        SCOPED_TRACE(script);
        write_file(f, text);
        write_file(module_copy, module_bytes);
        Spawn s;
        s.shell_script = script;
        s.args = kConv;
        s.env = {{"IN", in}, {"F", f}, {"ICV_MODULE_DIR", mods.path()}};
        const Finished r = run_icvconv(s);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "icvconv: " + message + "\n");
        EXPECT_EQ(read_file(f), text);
        EXPECT_EQ(read_file(module_copy), module_bytes);
        EXPECT_EQ(others(dir, {"in.u32", "f.u32"}), std::vector<std::string>{});
    }
}

// A signal during a long conversion to -o FILE: FILE keeps its old content,
// and the command ends as the signal ends it.  Every signal that can be
// caught first removes the temporary file.  A run that ends replaces FILE
// whole.
TEST(Safety, AnInterruptedConversionLeavesTheOldFile) {
    const Bytes chunk = text_units(256 * 1024); // 1 MiB
    const Bytes chunk_out = module().convert(chunk, 0).out;
    std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT,   SIGTERM,  SIGUSR1, SIGUSR2, SIGALRM,
                                SIGPIPE, SIGXCPU,   SIGVTALRM, SIGPROF,  SIGPOLL, SIGPWR,  SIGSYS,
                                SIGTRAP, SIGSTKFLT, SIGRTMIN,  SIGRTMAX, SIGKILL, 0};
#ifndef ICV_TESTS_SANITIZED
    // Sanitizers report these themselves, and end the program their own way.
    for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        signals.push_back(sig);
#endif
    for (int sig : signals) {
        SCOPED_TRACE(sig == 0 ? "no signal" : strsignal(sig));
        TempDir dir;
        const std::string out = dir.put("f.out", Bytes(64, 0xEE));
        int in_pipe[2];
        ASSERT_EQ(pipe2(in_pipe, O_CLOEXEC), 0);
        Spawn s;
        s.args = conv({"-o", out});
        s.stdin_fd = in_pipe[0];
        s.core_dumps = false;
        Child child(s);
        ::close(in_pipe[0]);
        // Feed the input until the temporary file has grown, so that the
        // signal comes in the middle of the conversion.
        bool growing = false;
        int chunks = 0;
        for (; chunks < 64 && !growing; ++chunks) {
            ASSERT_EQ(::write(in_pipe[1], chunk.data(), chunk.size()),
                      static_cast<ssize_t>(chunk.size()));
            for (int wait = 0; wait < 200 && !growing; ++wait) {
                for (const auto &name : others(dir, {"f.out"})) {
                    std::error_code ec;
                    growing = growing || fs::file_size(dir.file(name), ec) > 0;
                }
                if (!growing) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        ASSERT_TRUE(growing);
        if (sig != 0) child.signal_with(sig);
        ::close(in_pipe[1]);
        const Finished r = child.wait();
        if (sig != 0) {
            EXPECT_EQ(r.signal, sig);
            EXPECT_EQ(read_file(out), Bytes(64, 0xEE));
            if (sig != SIGKILL) {
                EXPECT_EQ(others(dir, {"f.out"}), std::vector<std::string>{});
            }
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
            Bytes want;
            for (int i = 0; i < chunks; ++i)
                want = want + chunk_out;
            EXPECT_EQ(read_file(out), want);
            EXPECT_EQ(others(dir, {"f.out"}), std::vector<std::string>{});
        }
    }
}

// A file-size limit is a write error like a full disk: a message, status
// 2, FILE as it was and no temporary file left.
TEST(Safety, AFileSizeLimitIsAWriteError) {
    TempDir dir;
    const std::string in = dir.put("in.u32", text_units(256 * 1024)); // 1 MiB out
    const std::string out = dir.file("f.out");
    const std::string to_stdout = dir.file("stdout.out");
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "-o FILE" : "standard output");
        write_file(out, Bytes(64, 0xEE));
        Spawn s;
        s.args = named ? conv({"-o", out, in}) : conv({in});
        if (!named) s.stdout_path = to_stdout;
        s.file_size_kib = 64;
        const Finished r = run_icvconv(s);
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "icvconv: " + (named ? out : std::string("(standard output)")) +
                             ": cannot write output: File too large\n");
        EXPECT_EQ(read_file(out), Bytes(64, 0xEE));
        EXPECT_EQ(others(dir, {"in.u32", "f.out", "stdout.out"}), std::vector<std::string>{});
    }
}

TEST(Safety, ClosedStandardStreamsAreNotTakenForFiles) {
    TempDir dir;
    const Bytes text = text_units(4);
    const Bytes converted = module().convert(text, 0).out;
    const std::string ok = dir.put("ok.u32", text);
    const std::string bad = dir.put("bad.u32", text + units({0xD800}));
    const std::string out = dir.file("out");

    // Standard error closed: the messages do not land in the output file.
    for (const std::string &in : {ok, bad}) {
        Spawn s;
        s.args = conv({"-o", out, in});
        s.stderr_closed = true;
        const Finished r = run_icvconv(s);
        EXPECT_EQ(r.status, in == ok ? 0 : 1);
        EXPECT_EQ(read_file(out), converted);
    }
    {
        // Standard input closed: '-' is not the first file read again.
        Spawn s;
        s.args = conv({ok, "-"});
        s.stdin_closed = true;
        const Finished r = run_icvconv(s);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, converted);
        EXPECT_EQ(r.err, "icvconv: cannot read standard input: it is closed\n");
    }
    {
        // Standard output closed: the output has nowhere to go.
        Spawn s;
        s.args = conv({ok});
        s.stdout_closed = true;
        const Finished r = run_icvconv(s);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "icvconv: cannot write output: standard output is closed\n");
    }
}

// Under a memory limit the command makes do with smaller buffers and no
// reading thread.  Address-space limits do not mix with sanitizers, which
// reserve far more than any limit here.
TEST(Safety, AMemoryLimitIsMetWithSmallerBuffers) {
#ifdef ICV_TESTS_SANITIZED
    GTEST_SKIP() << "sanitizers reserve more address space than the limit";
#else
    TempDir dir;
    const Bytes text = text_units(512 * 1024); // 2 MiB
    const Bytes converted = module().convert(text, 0).out;
    const std::string in = dir.put("in.u32", text);
    const struct {
        std::vector<std::string> args;
        long limit_kib;
    } cases[] = {
        {conv({in}), 14000},
        {conv({"--buffer-size=1048576", in}), 14000},
        {conv({"--buffer-size=1048576", in}), 30000},
        {conv({"--explain", "--buffer-size=1048576", in}), 14000},
    };
    for (const auto &c : cases) {
        Spawn s;
        s.args = c.args;
        s.address_space_kib = c.limit_kib;
        const Finished r = run_icvconv(s);
        const std::string what =
            c.args[c.args.size() - 2] + " under " + std::to_string(c.limit_kib) + " KiB";
        EXPECT_EQ(r.signal, 0) << what;
        EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
        if (c.args[4] != "--explain") {
            EXPECT_EQ(r.out, converted) << what;
        } else {
            EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 512 * 1024 + 1) << what;
        }
    }
#endif
}

} // namespace
} // namespace clitest
