// libicvhost: which names it accepts, how it finds, checks, loads and
// refuses modules, and that descriptors, cursors and results pass through
// unchanged.
#include <icv/icvhost.h>

#include "../support/test_files.h"
#include "family_list.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" int header_c_name_ok(const char *name);

namespace {

namespace fs = std::filesystem;

constexpr int kFixturePlainOpen = 0x7E570000;

std::string real(const std::string &p) { return fs::canonical(p).string(); }

// A module directory laid out so that each refused name would reach a
// working module if it were used to build a path.
class ModuleTree : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/icvhost-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        mods_ = root_ + "/mods";
        fs::create_directories(mods_ + "/sub");
        fs::create_directories(mods_ + "/ECHO_TO_..");
        const auto copy = [](const char *from, const std::string &to) {
            fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        };
        copy(FIXTURE_ECHO, mods_ + "/ECHO_TO_TEST.so");
        copy(FIXTURE_NOCTL, mods_ + "/NOCTL_TO_TEST.so");
        copy(FIXTURE_V2, mods_ + "/V2_TO_TEST.so");
        std::ofstream(mods_ + "/NOTELF_TO_TEST.so") << "not a shared object\n";
        // Targets of traversal through either code name.
        copy(FIXTURE_ECHO, root_ + "/escape_TO_TEST.so");
        copy(FIXTURE_ECHO, mods_ + "/sub/ECHO_TO_TEST.so");
        copy(FIXTURE_ECHO, mods_ + "/.hidden_TO_TEST.so");
        copy(FIXTURE_ECHO, mods_ + "/_TO_TEST.so");
        copy(FIXTURE_ECHO, mods_ + "/x.so");
        // Files a listing must skip.
        std::ofstream(mods_ + "/README") << "x";
        std::ofstream(mods_ + "/a b_TO_c.so") << "x";
        std::ofstream(mods_ + "/A_TO_B.txt") << "x";
        fs::create_directory_symlink(mods_, root_ + "/link");
    }
    static void TearDownTestSuite() { fs::remove_all(root_); }

    void SetUp() override { unsetenv(ICV_HOST_MODULE_DIR_ENV); }

    // The fixture's own handle, when it is loaded; the caller dlcloses it.
    static void *loaded_echo() {
        return dlopen((mods_ + "/ECHO_TO_TEST.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    }
    template <typename T>
    static T &echo_global(void *handle, const char *name) {
        void *p = dlsym(handle, name);
        EXPECT_NE(p, nullptr) << name;
        return *static_cast<T *>(p);
    }

    static std::string root_, mods_;
};
std::string ModuleTree::root_, ModuleTree::mods_;

TEST(HostNames, AcceptsOnlyPortableNamesNotBeginningWithDot) {
    const std::string longest(ICV_HOST_NAME_MAX, 'A');
    struct Case {
        std::string name;
        int ok;
    } cases[] = {
        {"UTF-32LE", 1},
        {"wchar_t-eucJP", 1},
        {"a.b", 1},
        {"A_b-9.x", 1},
        {longest, 1},
        {"", 0},
        {".hidden", 0},
        {"..", 0},
        {"a/b", 0},
        {"../../tmp/x", 0},
        {"/abs", 0},
        {"a b", 0},
        {"x\n", 0},
        {"caf\xc3\xa9", 0},
        {"A*", 0},
        {"a\\b", 0},
        {longest + "A", 0},
        // The separator of module file names; only its exact spelling.
        {"X_TO_Y", 0},
        {"_TO_", 0},
        {"A_TO_", 0},
        {"X_to_Y", 1},
        {"X-TO-Y", 1},
        {"TO", 1},
        // Harmful only on one side of a pair, so acceptable by themselves.
        {"A_TO", 1},
        {"TO_B", 1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(icv_host_name_ok(c.name.c_str()), c.ok) << c.name;
        EXPECT_EQ(header_c_name_ok(c.name.c_str()), c.ok) << c.name;
    }
    EXPECT_EQ(icv_host_name_ok(nullptr), 0);
}

TEST_F(ModuleTree, RefusesBadNamesBeforeTouchingAFile) {
    // {fromcode, tocode}: each would reach a copy of the working module.
    const char *cases[][2] = {
        {"../escape", "TEST"}, {"sub/ECHO", "TEST"}, {".hidden", "TEST"},
        {"", "TEST"},          {"ECHO", "../../x"},
    };
    ASSERT_NE(access((root_ + "/escape_TO_TEST.so").c_str(), R_OK), -1);
    for (const auto &c : cases) {
        errno = 0;
        EXPECT_EQ(icv_host_open(c[1], c[0], mods_.c_str()), nullptr) << c[0] << " " << c[1];
        EXPECT_EQ(errno, EINVAL);
        EXPECT_NE(std::strstr(icv_host_error(), "invalid code name"), nullptr) << icv_host_error();

        char in[4] = {}, out[4];
        size_t il = sizeof in, ol = sizeof out;
        errno = 0;
        EXPECT_EQ(icv_host_iconvstr(c[1], c[0], mods_.c_str(), in, &il, out, &ol, 0),
                  static_cast<size_t>(-1));
        EXPECT_EQ(errno, EINVAL);
    }
    errno = 0;
    EXPECT_EQ(icv_host_open(nullptr, "ECHO", mods_.c_str()), nullptr);
    EXPECT_EQ(errno, EINVAL);
    // The tree itself works: the refusals come from the names.
    icv_host_t *h = icv_host_open("TEST", "ECHO", mods_.c_str());
    ASSERT_NE(h, nullptr) << icv_host_error();
    icv_host_close(h);
}

TEST_F(ModuleTree, RefusesMissingAndUnusableModulesWithAReason) {
    const std::string missing_dir = root_ + "/no-such-dir";
    struct Case {
        const char *from;
        std::string dir;
        int err;
        std::vector<std::string> words;
    } cases[] = {
        {"NOPE", mods_, EINVAL, {"not available", "NOPE_TO_TEST.so", mods_}},
        {"ECHO", missing_dir, EINVAL, {"not available", missing_dir}},
        {"NOCTL", mods_, ENOEXEC, {"lacks the entry point _icv_iconvctl"}},
        {"V2", mods_, ENOEXEC, {"interface version 2"}},
        {"NOTELF", mods_, ENOEXEC, {"cannot load module"}},
    };
    for (const auto &c : cases) {
        errno = 0;
        EXPECT_EQ(icv_host_open_flags("TEST", c.from, c.dir.c_str(), 0), nullptr) << c.from;
        EXPECT_EQ(errno, c.err) << c.from;
        const std::string why = icv_host_error();
        for (const auto &w : c.words)
            EXPECT_NE(why.find(w), std::string::npos) << c.from << ": " << why;
    }
    // A refused module is not left loaded.
    EXPECT_EQ(dlopen((mods_ + "/NOCTL_TO_TEST.so").c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST_F(ModuleTree, PassesFlagsRequestsCursorsAndErrnoUnchanged) {
    icv_host_t *plain = icv_host_open("TEST", "ECHO", mods_.c_str());
    icv_host_t *h = icv_host_open_flags("TEST", "ECHO", mods_.c_str(), 0x12345 | INT_MIN);
    ASSERT_NE(plain, nullptr) << icv_host_error();
    ASSERT_NE(h, nullptr) << icv_host_error();
    void *mod = loaded_echo();
    ASSERT_NE(mod, nullptr);

    int got = 0;
    EXPECT_EQ(icv_host_ctl(plain, CTL_GET_BEHAVIOR, &got), kFixturePlainOpen);
    EXPECT_EQ(got, kFixturePlainOpen);
    EXPECT_EQ(icv_host_ctl(h, CTL_GET_BEHAVIOR, &got), 0x12345 | INT_MIN);
    EXPECT_EQ(got, 0x12345 | INT_MIN);
    icv_state_t *cd = echo_global<icv_state_t *>(mod, "fixture_last_cd");

    const struct {
        int request;
        int result;
        int err;
    } requests[] = {{CTL_SET_TRANSLIT, -6, 1006}, {0, 0, 1000}, {-3, 3, 997}, {99, -99, 1099}};
    for (const auto &r : requests) {
        int arg = 0;
        errno = 0;
        EXPECT_EQ(icv_host_ctl(h, r.request, &arg), r.result);
        EXPECT_EQ(errno, r.err);
        EXPECT_EQ(echo_global<int>(mod, "fixture_last_request"), r.request);
        EXPECT_EQ(echo_global<void *>(mod, "fixture_last_arg"), &arg);
        EXPECT_EQ(echo_global<icv_state_t *>(mod, "fixture_last_cd"), cd);
    }

    // The fixture copies what fits and fails with E2BIG otherwise.
    char in[10] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}, out[16] = {};
    char *ip = in, *op = out;
    size_t il = sizeof in, ol = 4;
    errno = 0;
    EXPECT_EQ(icv_host_convert(h, &ip, &il, &op, &ol), static_cast<size_t>(-1));
    EXPECT_EQ(errno, E2BIG);
    EXPECT_EQ(ip, in + 4);
    EXPECT_EQ(il, 6u);
    EXPECT_EQ(op, out + 4);
    EXPECT_EQ(ol, 0u);
    ol = 12;
    EXPECT_EQ(icv_host_convert(h, &ip, &il, &op, &ol), 10u);
    EXPECT_EQ(std::string(out, 10), "0123456789");
    EXPECT_EQ(echo_global<icv_state_t *>(mod, "fixture_last_cd"), cd);

    const int resets = echo_global<int>(mod, "fixture_reset_calls");
    EXPECT_EQ(icv_host_convert(h, nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(echo_global<int>(mod, "fixture_reset_calls"), resets + 1);

    // The one-shot conversion returns the flags the fixture was given.
    char sin[3] = {'a', 'b', 'c'}, sout[2];
    size_t sil = sizeof sin, sol = sizeof sout;
    errno = 0;
    EXPECT_EQ(icv_host_iconvstr("TEST", "ECHO", mods_.c_str(), sin, &sil, sout, &sol, 0x7001),
              0x7001u);
    EXPECT_EQ(errno, 2000);
    EXPECT_EQ(sil, 1u);
    EXPECT_EQ(sol, 0u);

    const int closes = echo_global<int>(mod, "fixture_close_calls");
    EXPECT_EQ(icv_host_close(h), 0);
    EXPECT_EQ(icv_host_close(plain), 0);
    EXPECT_EQ(echo_global<int>(mod, "fixture_close_calls"), closes + 2);
    dlclose(mod);
}

TEST_F(ModuleTree, NullHandlesGiveEbadf) {
    char c = 0, *p = &c;
    size_t n = 1;
    errno = 0;
    EXPECT_EQ(icv_host_convert(nullptr, &p, &n, &p, &n), static_cast<size_t>(-1));
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(icv_host_ctl(nullptr, CTL_GET_TRIVIAL, &n), -1);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(icv_host_close(nullptr), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST_F(ModuleTree, FailedModuleOpenKeepsErrnoAndUnloads) {
    errno = 0;
    EXPECT_EQ(icv_host_open_flags("TEST", "ECHO", mods_.c_str(), -2), nullptr);
    EXPECT_EQ(errno, ENOMEM);
    EXPECT_EQ(loaded_echo(), nullptr);
}

TEST_F(ModuleTree, LoadsAModuleOnceAndUnloadsItWithTheLastHandle) {
    ASSERT_EQ(loaded_echo(), nullptr);
    const std::string hard = mods_ + "/HARD_TO_TEST.so";
    fs::create_hard_link(mods_ + "/ECHO_TO_TEST.so", hard);
    icv_host_t *a = icv_host_open("TEST", "ECHO", mods_.c_str());
    // The same file reached through another directory name, and by another
    // file name.
    icv_host_t *b = icv_host_open("TEST", "ECHO", (root_ + "/link").c_str());
    icv_host_t *c = icv_host_open("TEST", "HARD", mods_.c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    void *mod = loaded_echo();
    ASSERT_NE(mod, nullptr);
    EXPECT_EQ(echo_global<int>(mod, "fixture_open_calls"), 3);
    dlclose(mod);
    EXPECT_EQ(icv_host_close(c), 0);
    fs::remove(hard);

    EXPECT_EQ(icv_host_close(a), 0);
    // Still loaded and working for the other handle.
    char in[2] = {'x', 'y'}, out[2];
    char *ip = in, *op = out;
    size_t il = 2, ol = 2;
    EXPECT_NE(icv_host_convert(b, &ip, &il, &op, &ol), static_cast<size_t>(-1));
    EXPECT_EQ(icv_host_close(b), 0);
    EXPECT_EQ(loaded_echo(), nullptr);
}

TEST_F(ModuleTree, OpenAndCloseFromManyThreads) {
    // The real module from the build tree, found with no setting, next to
    // the fixture: both are shared between the threads.
    static const unsigned char text[] = {0x42, 0x30, 0, 0, 0x41, 0, 0, 0}; // U+3042 'A'
    static const unsigned char want[] = {0x22, 0x12, 0x00, 0x30, 0x41, 0, 0, 0};
    std::mutex failed_mutex;
    std::vector<std::string> failed;
    const auto note = [&](int t, int i, bool real_module, const std::string &what) {
        std::lock_guard<std::mutex> lock(failed_mutex);
        failed.push_back("thread " + std::to_string(t) + " step " + std::to_string(i) + " (" +
                         (real_module ? "real module" : "fixture") + "): " + what);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                const bool real_module = (i + t) % 2 == 0;
                errno = 0;
                icv_host_t *h = real_module ? icv_host_open("wchar_t-eucJP", "UTF-32LE", nullptr)
                                            : icv_host_open("TEST", "ECHO", mods_.c_str());
                if (h == nullptr) {
                    const int err = errno;
                    note(t, i, real_module,
                         "open: " + std::string(std::strerror(err)) + ": " + icv_host_error());
                    continue;
                }
                unsigned char in[sizeof text], out[sizeof want] = {};
                std::memcpy(in, text, sizeof text);
                char *ip = reinterpret_cast<char *>(in), *op = reinterpret_cast<char *>(out);
                size_t il = sizeof in, ol = sizeof out;
                errno = 0;
                const size_t r = icv_host_convert(h, &ip, &il, &op, &ol);
                const int err = errno;
                const unsigned char *expect = real_module ? want : text;
                if (r == static_cast<size_t>(-1))
                    note(t, i, real_module, "convert: " + std::string(std::strerror(err)));
                else if (std::memcmp(out, expect, sizeof out) != 0)
                    note(t, i, real_module,
                         std::memcmp(out, real_module ? text : want, sizeof out) == 0
                             ? "convert: the other module answered"
                             : "convert: wrong output");
                if (icv_host_close(h) != 0) note(t, i, real_module, "close failed");
            }
        });
    }
    for (auto &th : threads)
        th.join();
    std::string report;
    for (size_t i = 0; i < failed.size() && i < 5; ++i)
        report += "\n  " + failed[i];
    EXPECT_TRUE(failed.empty()) << failed.size() << " of 1600 operations failed:" << report;
    EXPECT_EQ(loaded_echo(), nullptr);
    EXPECT_EQ(dlopen((std::string(BUILD_MODULE_DIR) + "/UTF-32LE_TO_wchar_t-eucJP.so").c_str(),
                     RTLD_NOW | RTLD_NOLOAD),
              nullptr);
}

TEST_F(ModuleTree, ChoosesTheModuleDirectory) {
    const std::string build_dir = real(BUILD_MODULE_DIR);
    const struct {
        const char *arg;
        const char *env; // nullptr: unset
        std::string want;
    } cases[] = {
        {nullptr, nullptr, build_dir},       {nullptr, "", build_dir},
        {nullptr, "/from/env", "/from/env"}, {"/from/arg", "/from/env", "/from/arg"},
        {"/from/arg", nullptr, "/from/arg"},
    };
    for (const auto &c : cases) {
        if (c.env)
            setenv(ICV_HOST_MODULE_DIR_ENV, c.env, 1);
        else
            unsetenv(ICV_HOST_MODULE_DIR_ENV);
        EXPECT_EQ(icv_host_moduledir(c.arg), c.want)
            << (c.arg ? c.arg : "-") << " " << (c.env ? c.env : "-");
    }
    // The environment redirects open too.
    setenv(ICV_HOST_MODULE_DIR_ENV, mods_.c_str(), 1);
    icv_host_t *h = icv_host_open("TEST", "ECHO", nullptr);
    EXPECT_NE(h, nullptr) << icv_host_error();
    icv_host_close(h);
    unsetenv(ICV_HOST_MODULE_DIR_ENV);
}

// Runs a command line with ICV_MODULE_DIR set; returns its output lines.
std::vector<std::string> run_probe(const std::string &probe, const std::string &env) {
    const std::string cmd = "env " ICV_HOST_MODULE_DIR_ENV "=" + env + " " + probe;
    std::vector<std::string> lines;
    FILE *p = popen(cmd.c_str(), "r");
    if (p == nullptr) return lines;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) {
        std::string s = buf;
        if (!s.empty() && s.back() == '\n') s.pop_back();
        lines.push_back(s);
    }
    pclose(p);
    return lines;
}

TEST_F(ModuleTree, IgnoresTheEnvironmentInSetuidAndSetgidProcesses) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make a set-user-ID program";
    // A copy in a directory that an unprivileged user can enter.
    const std::string dir = root_ + "/suid";
    fs::create_directory(dir);
    chmod(root_.c_str(), 0755);
    chmod(dir.c_str(), 0755);
    const std::string probe = dir + "/probe";
    fs::copy_file(MODULEDIR_PROBE, probe);

    const auto plain = run_probe(probe, "/evil");
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[1], "/evil"); // the probe does see the variable normally

    for (mode_t mode : {04755, 02755}) {
        ASSERT_EQ(chown(probe.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(probe.c_str(), mode), 0);
        const auto lines = run_probe(probe, "/evil");
        ASSERT_EQ(lines.size(), 2u) << "mode " << std::oct << mode;
        int uid, euid, gid, egid;
        ASSERT_EQ(std::sscanf(lines[0].c_str(), "%d %d %d %d", &uid, &euid, &gid, &egid), 4);
        if (uid == euid && gid == egid)
            GTEST_SKIP() << "set-ID bits have no effect here (nosuid mount)";
        EXPECT_NE(lines[1], "/evil") << "mode " << std::oct << mode;
        EXPECT_EQ(lines[1], real(BUILD_MODULE_DIR));
    }
}

TEST_F(ModuleTree, ListsConversionsInNameOrder) {
    std::vector<std::string> seen;
    const auto collect = [](const char *from, const char *to, void *ctx) {
        static_cast<std::vector<std::string> *>(ctx)->push_back(std::string(from) + ">" + to);
        return 0;
    };
    EXPECT_EQ(icv_host_list(mods_.c_str(), collect, &seen), 4);
    const std::vector<std::string> want = {"ECHO>TEST", "NOCTL>TEST", "NOTELF>TEST", "V2>TEST"};
    EXPECT_EQ(seen, want);

    seen.clear();
    const auto first_only = [](const char *from, const char *, void *ctx) {
        static_cast<std::vector<std::string> *>(ctx)->push_back(from);
        return 1;
    };
    EXPECT_EQ(icv_host_list(mods_.c_str(), first_only, &seen), 1);
    EXPECT_EQ(seen, std::vector<std::string>{"ECHO"});

    // The family beside the library, every pair of its list, in name order.
    std::vector<std::string> real_list;
    std::vector<std::string> family;
    for (const icv::family::Pair &p : icv::family::kPairs)
        family.push_back(std::string(icv::family::code(p.from).name) + ">" +
                         icv::family::code(p.to).name);
    std::sort(family.begin(), family.end(), [](const std::string &x, const std::string &y) {
        // Files sort by name: FROM_TO_TO.so.
        const auto file = [](const std::string &pair) {
            return pair.substr(0, pair.find('>')) + "_TO_" + pair.substr(pair.find('>') + 1);
        };
        return file(x) < file(y);
    });
    EXPECT_EQ(icv_host_list(nullptr, collect, &real_list), static_cast<int>(family.size()));
    EXPECT_EQ(real_list, family);

    errno = 0;
    EXPECT_EQ(icv_host_list((root_ + "/none").c_str(), collect, &seen), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_NE(std::string(icv_host_error()).find(root_ + "/none"), std::string::npos);
}

// ---- What a module directory may hold ------------------------------------------

// Lists dir as "FROM>TO" strings; returns what icv_host_list returned.
int list_into(const std::string &dir, std::vector<std::string> &seen) {
    return icv_host_list(
        dir.c_str(),
        [](const char *from, const char *to, void *ctx) {
            static_cast<std::vector<std::string> *>(ctx)->push_back(std::string(from) + ">" + to);
            return 0;
        },
        &seen);
}

// Expects open and the one-shot conversion of from -> to to fail with err
// and a message containing words.
void expect_refused(const std::string &from, const std::string &to, const std::string &dir, int err,
                    const std::string &words) {
    errno = 0;
    icv_host_t *h = icv_host_open(to.c_str(), from.c_str(), dir.c_str());
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(errno, err);
    EXPECT_NE(std::string(icv_host_error()).find(words), std::string::npos) << icv_host_error();
    if (h != nullptr) icv_host_close(h);
    char in[4] = {'a', 'b', 'c', 'd'}, out[4];
    size_t il = sizeof in, ol = sizeof out;
    errno = 0;
    EXPECT_EQ(icv_host_iconvstr(to.c_str(), from.c_str(), dir.c_str(), in, &il, out, &ol, 0),
              static_cast<size_t>(-1));
    EXPECT_EQ(errno, err);
    EXPECT_EQ(il, sizeof in);
    EXPECT_EQ(ol, sizeof out);
}

void expect_opens(const std::string &from, const std::string &to, const std::string &dir) {
    icv_host_t *h = icv_host_open(to.c_str(), from.c_str(), dir.c_str());
    EXPECT_NE(h, nullptr) << from << " -> " << to << ": " << icv_host_error();
    if (h != nullptr) {
        EXPECT_EQ(icv_host_close(h), 0);
    }
}

TEST(HostNames, RefusesNamesThatWouldNameAModuleFileTwoWays) {
    icvtest::TempDir tmp;
    const std::string dir = tmp.path();
    // Each refused pair would reach a working module if it were used.
    for (const char *file : {"X_TO_Y_TO_Z.so", "A_TO_TO_B.so", "X_to_Y_TO_Z.so"})
        fs::copy_file(FIXTURE_ECHO, dir + "/" + file);
    const struct {
        const char *from, *to;
        std::string words;
    } cases[] = {
        {"X_TO_Y", "Z", "invalid code name 'X_TO_Y': contains '_TO_'"},
        {"X", "Y_TO_Z", "invalid code name 'Y_TO_Z': contains '_TO_'"},
        {"A_TO", "B", "invalid code name 'A_TO': a source code name must not end in '_TO'"},
        {"A", "TO_B", "invalid code name 'TO_B': a target code name must not begin with 'TO_'"},
        {"X", "Y_TO_", "invalid code name 'Y_TO_': contains '_TO_'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        expect_refused(c.from, c.to, dir, EINVAL, c.words);
    }
    // The separator is matched exactly, and names on the harmless side pass.
    expect_opens("X_to_Y", "Z", dir);
    fs::copy_file(FIXTURE_ECHO, dir + "/TO_B_TO_A_TO.so");
    expect_opens("TO_B", "A_TO", dir);

    std::vector<std::string> seen;
    EXPECT_EQ(list_into(dir, seen), 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"TO_B>A_TO", "X_to_Y>Z"}));
}

TEST(HostNames, RefusesNamesTooLongTogetherWithEinval) {
    icvtest::TempDir tmp;
    const std::string dir = tmp.path();
    const struct {
        size_t from, to;
        bool fits;
    } cases[] = {
        {124, 124, true}, // 124 + 4 + 124 + 3 = 255 bytes
        {125, 124, false},
        {124, 125, false},
        {ICV_HOST_NAME_MAX, ICV_HOST_NAME_MAX, false},
    };
    for (const auto &c : cases) {
        const std::string from(c.from, 'F'), to(c.to, 'T');
        SCOPED_TRACE(std::to_string(c.from) + " + " + std::to_string(c.to));
        ASSERT_TRUE(icv_host_name_ok(from.c_str()) && icv_host_name_ok(to.c_str()));
        const size_t len = c.from + c.to + 7;
        if (c.fits) {
            fs::copy_file(FIXTURE_ECHO, dir + "/" + from + "_TO_" + to + ".so");
            expect_opens(from, to, dir);
        } else {
            expect_refused(from, to, dir, EINVAL,
                           "module file name of " + std::to_string(len) +
                               " bytes, longer than 255");
        }
    }
}

// Stands ready, on a thread of its own, to open the write end of a FIFO.
// That open succeeds only while someone has the FIFO open for reading, which
// here can only be the host, and it would let a reader blocked in open() go
// on.  So a host that opens the FIFO is seen, and one that would block on it
// fails the test instead of hanging it.
class FifoWatch {
  public:
    explicit FifoWatch(std::string path) : path_(std::move(path)), thread_([this] { watch(); }) {}
    ~FifoWatch() {
        stop_ = true;
        thread_.join();
    }
    FifoWatch(const FifoWatch &) = delete;
    FifoWatch &operator=(const FifoWatch &) = delete;
    bool opened() const { return opened_; }

  private:
    void watch() {
        while (!stop_) {
            const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                opened_ = true;
                ::close(fd);
            }
            std::this_thread::yield();
        }
    }

    std::string path_;
    std::atomic<bool> stop_{false}, opened_{false};
    std::thread thread_;
};

TEST(HostFiles, OpensAndListsOnlyRegularFilesAndLeavesOthersUnopened) {
    icvtest::TempDir tmp;
    const std::string dir = tmp.file("mods");
    fs::create_directories(tmp.file("elsewhere"));
    fs::create_directory(dir);
    fs::copy_file(FIXTURE_ECHO, dir + "/A_TO_good.so");
    fs::copy_file(FIXTURE_ECHO, tmp.file("elsewhere/real.so"));
    fs::create_symlink(tmp.file("elsewhere/real.so"), dir + "/A_TO_link.so");
    ASSERT_EQ(mkfifo((dir + "/A_TO_fifo.so").c_str(), 0644), 0);
    fs::create_directory(dir + "/A_TO_dir.so");
    fs::create_symlink(tmp.file("nowhere.so"), dir + "/A_TO_dangling.so");
    fs::create_symlink("/dev/zero", dir + "/A_TO_zero.so");
    const int fds = icvtest::open_fd_count();
    FifoWatch watch(dir + "/A_TO_fifo.so");

    const struct {
        const char *to;
        int err; // 0: opens
        std::string words;
    } cases[] = {
        {"good", 0, ""},
        {"link", 0, ""},
        {"fifo", ENOEXEC, "cannot load module " + dir + "/A_TO_fifo.so: not a regular file"},
        {"dir", ENOEXEC, "cannot load module " + dir + "/A_TO_dir.so: not a regular file"},
        {"zero", ENOEXEC, "cannot load module /dev/zero: not a regular file"},
        {"dangling", EINVAL, "not available: no module A_TO_dangling.so in " + dir},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.to);
        if (c.err == 0)
            expect_opens("A", c.to, dir);
        else
            expect_refused("A", c.to, dir, c.err, c.words);
    }

    std::vector<std::string> seen;
    EXPECT_EQ(list_into(dir, seen), 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"A>good", "A>link"}));
    std::vector<std::string> listed = run_probe(std::string(ICVCONV) + " -l", dir);
    std::erase_if(listed, [](const std::string &l) { return l.find(" -> ") == std::string::npos; });
    EXPECT_EQ(listed, (std::vector<std::string>{"A -> good", "A -> link"}));

    EXPECT_FALSE(watch.opened()) << "the host opened the FIFO";
    EXPECT_EQ(icvtest::open_fd_count(), fds) << "descriptors left open";
}

TEST(HostFiles, RefusesModulesThatAnyoneMayReplace) {
    icvtest::TempDir tmp;
    const bool root = geteuid() == 0;
    // Each layout is built in a directory of its own and returns the module
    // directory to use; the module is A -> B.
    using Layout = std::function<std::string(const std::string &base)>;
    const auto module_in = [](const std::string &dir, mode_t dir_mode, mode_t file_mode) {
        fs::create_directories(dir);
        fs::copy_file(FIXTURE_ECHO, dir + "/A_TO_B.so");
        EXPECT_EQ(chmod((dir + "/A_TO_B.so").c_str(), file_mode), 0);
        EXPECT_EQ(chmod(dir.c_str(), dir_mode), 0);
        return dir;
    };
    const auto linked_from = [](const std::string &dir, mode_t dir_mode,
                                const std::string &target) {
        fs::create_directories(dir);
        fs::create_symlink(target, dir + "/A_TO_B.so");
        EXPECT_EQ(chmod(dir.c_str(), dir_mode), 0);
        return dir;
    };
    const struct {
        const char *name;
        bool root_only;
        Layout layout;
        int err;           // 0: opens
        std::string words; // after the base directory's path
        int listed;        // icv_host_list's result
    } cases[] = {
        {"group-writable, as umask 002 makes them", false,
         [&](const std::string &b) { return module_in(b + "/m", 02775, 0775); }, 0, "", 1},
        {"read-only install", false,
         [&](const std::string &b) { return module_in(b + "/m", 0555, 0444); }, 0, "", 1},
        {"world-writable file", false,
         [&](const std::string &b) { return module_in(b + "/m", 0755, 0666); }, EACCES,
         "/m/A_TO_B.so: the file is writable by anyone (mode 0666)", 0},
        {"world-writable file with the sticky bit", false,
         [&](const std::string &b) { return module_in(b + "/m", 0755, 01757); }, EACCES,
         "/m/A_TO_B.so: the file is writable by anyone (mode 1757)", 0},
        {"world-writable directory", false,
         [&](const std::string &b) { return module_in(b + "/m", 0777, 0755); }, EACCES,
         "/m/A_TO_B.so: its directory "
         "BASE/m is writable by anyone (mode 0777)",
         -1},
        {"sticky world-writable directory, own file", false,
         [&](const std::string &b) { return module_in(b + "/m", 01777, 0755); }, 0, "", 1},
        {"sticky world-writable directory, another user's file", true,
         [&](const std::string &b) {
             const std::string d = module_in(b + "/m", 01777, 0755);
             EXPECT_EQ(chown((d + "/A_TO_B.so").c_str(), 65534, 65534), 0);
             return d;
         },
         EACCES,
         "/m/A_TO_B.so: the file lies in a directory that anyone may write to and "
         "belongs to another user (uid 65534)",
         0},
        {"another user's file in a directory of one's own", true,
         [&](const std::string &b) {
             const std::string d = module_in(b + "/m", 0755, 0755);
             EXPECT_EQ(chown((d + "/A_TO_B.so").c_str(), 65534, 65534), 0);
             return d;
         },
         0, "", 1},
        {"link to a file in a world-writable directory", false,
         [&](const std::string &b) {
             module_in(b + "/open", 0777, 0755);
             return linked_from(b + "/m", 0755, b + "/open/A_TO_B.so");
         },
         EACCES, "/open/A_TO_B.so: its directory BASE/open is writable by anyone (mode 0777)", 0},
        {"world-writable module directory linking to a safe file", false,
         [&](const std::string &b) {
             module_in(b + "/safe", 0755, 0755);
             return linked_from(b + "/m", 0777, b + "/safe/A_TO_B.so");
         },
         EACCES, "/safe/A_TO_B.so: the module directory BASE/m is writable by anyone (mode 0777)",
         -1},
        {"module directory a link to a world-writable directory", false,
         [&](const std::string &b) {
             module_in(b + "/open", 0777, 0755);
             fs::create_directory_symlink(b + "/open", b + "/m");
             return b + "/m";
         },
         EACCES, "/open/A_TO_B.so: its directory BASE/open is writable by anyone (mode 0777)", -1},
    };
    const int fds = icvtest::open_fd_count();
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.root_only && !root) continue; // only root can give a file to another user
        const std::string base = tmp.file(std::to_string(n++));
        fs::create_directory(base);
        const std::string dir = c.layout(base);
        std::string words = c.words;
        for (size_t at; (at = words.find("BASE")) != std::string::npos;)
            words.replace(at, 4, base);
        if (c.err == 0)
            expect_opens("A", "B", dir);
        else
            expect_refused("A", "B", dir, c.err, "cannot load module " + base + words);

        std::vector<std::string> seen;
        errno = 0;
        EXPECT_EQ(list_into(dir, seen), c.listed);
        if (c.listed == 1) {
            EXPECT_EQ(seen, std::vector<std::string>{"A>B"});
        }
        if (c.listed < 0) {
            EXPECT_EQ(errno, EACCES);
            EXPECT_NE(std::string(icv_host_error()).find("writable by anyone"), std::string::npos)
                << icv_host_error();
        }
    }
    EXPECT_EQ(icvtest::open_fd_count(), fds) << "descriptors left open";
    // So that the scratch tree can be removed without root.
    for (const auto &e : fs::recursive_directory_iterator(tmp.path()))
        if (e.is_directory() && !e.is_symlink())
            fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
}

// Two pipes and the environment through which the gate fixture's
// constructor, running inside dlopen, tells that it has started and waits
// to be let go.
class Gate {
  public:
    Gate() {
        EXPECT_EQ(pipe2(entered_, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(release_, O_CLOEXEC), 0);
        setenv("FIXTURE_GATE_ENTERED_FD", std::to_string(entered_[1]).c_str(), 1);
        setenv("FIXTURE_GATE_RELEASE_FD", std::to_string(release_[0]).c_str(), 1);
    }
    ~Gate() {
        unsetenv("FIXTURE_GATE_ENTERED_FD");
        unsetenv("FIXTURE_GATE_RELEASE_FD");
        for (int fd : {entered_[0], entered_[1], release_[0], release_[1]})
            ::close(fd);
    }
    Gate(const Gate &) = delete;
    Gate &operator=(const Gate &) = delete;
    // 'C' when the constructor runs, or what the loading thread writes when
    // its open returns without having run it.
    char wait_entered() {
        char c = 0;
        return ::read(entered_[0], &c, 1) == 1 ? c : 0;
    }
    void tell_entered(char c) { EXPECT_EQ(::write(entered_[1], &c, 1), 1); }
    void open_gate() { EXPECT_EQ(::write(release_[1], "G", 1), 1); }

  private:
    int entered_[2] = {-1, -1}, release_[2] = {-1, -1};
};

TEST_F(ModuleTree, LoadingAModuleHoldsUpNoOpenOrCloseOfModulesLoaded) {
    icvtest::TempDir tmp;
    fs::copy_file(FIXTURE_GATE, tmp.file("GATE_TO_TEST.so"));
    icv_host_t *first = icv_host_open("TEST", "ECHO", mods_.c_str());
    ASSERT_NE(first, nullptr) << icv_host_error();

    Gate gate;
    icv_host_t *gated = nullptr;
    std::thread loader([&] {
        gated = icv_host_open("TEST", "GATE", tmp.path().c_str());
        gate.tell_entered('R');
    });
    ASSERT_EQ(gate.wait_entered(), 'C') << "the gated module was not loaded";

    // While that load is stopped inside dlopen: opens, one-shot conversions,
    // refusals and closes of a module already loaded.
    for (int i = 0; i < 3; ++i) {
        icv_host_t *h = icv_host_open("TEST", "ECHO", mods_.c_str());
        EXPECT_NE(h, nullptr) << icv_host_error();
        char in[2] = {'o', 'k'}, out[2];
        size_t il = sizeof in, ol = sizeof out;
        EXPECT_EQ(icv_host_iconvstr("TEST", "ECHO", mods_.c_str(), in, &il, out, &ol, 5), 5u);
        EXPECT_EQ(std::string(out, 2), "ok");
        EXPECT_EQ(icv_host_open("TEST", "NOPE", mods_.c_str()), nullptr);
        if (h != nullptr) {
            EXPECT_EQ(icv_host_close(h), 0);
        }
    }
    gate.open_gate();
    loader.join();
    ASSERT_NE(gated, nullptr) << icv_host_error();
    void *mod = dlopen(tmp.file("GATE_TO_TEST.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(mod, nullptr);
    EXPECT_EQ(echo_global<int>(mod, "fixture_gate_result"), 1)
        << "the opens and closes above waited for the load";
    dlclose(mod);
    EXPECT_EQ(icv_host_close(gated), 0);
    EXPECT_EQ(icv_host_close(first), 0);
}

TEST_F(ModuleTree, AModuleTheProgramKeepsLoadedStandsInForNoOther) {
    const int fds = icvtest::open_fd_count();
    // The program loads the fixture itself; the host then loads and drops it
    // again and again, and opens other modules in between, which may get the
    // descriptor numbers it used.
    void *own = dlopen((mods_ + "/ECHO_TO_TEST.so").c_str(), RTLD_NOW);
    ASSERT_NE(own, nullptr);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        expect_opens("ECHO", "TEST", mods_);
        expect_refused("V2", "TEST", mods_, ENOEXEC, "interface version 2");
        expect_refused("NOCTL", "TEST", mods_, ENOEXEC, "lacks the entry point _icv_iconvctl");
        expect_refused("NOTELF", "TEST", mods_, ENOEXEC, "cannot load module");
    }
    EXPECT_LE(icvtest::open_fd_count(), fds + 1) << "descriptors pile up";
    EXPECT_EQ(echo_global<int>(own, "fixture_open_calls"), 5);
    dlclose(own);

    // Once the program lets go, a last open and close leaves nothing behind.
    expect_opens("ECHO", "TEST", mods_);
    EXPECT_EQ(loaded_echo(), nullptr);
    EXPECT_EQ(icvtest::open_fd_count(), fds);
}

} // namespace
