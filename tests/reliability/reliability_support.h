// Helpers of the reliability tests: UTF-32LE input, running icvconv with
// chosen standard streams and environment, and the module's own result for
// an input, obtained through the host library.
#pragma once

#include "../support/test_files.h"

#include <icv/icvhost.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

extern char **environ;

namespace reltest {

namespace fs = std::filesystem;
using icvtest::Bytes;

using icvtest::ascii_units;
using icvtest::put_unit;
using icvtest::read_file;
using icvtest::TempDir;
using icvtest::units;
using icvtest::write_file;
using icvtest::operator+;

struct Finished {
    int status = -1; // exit status, or -1 when ended by a signal
    int signal = 0;
    long maxrss_kib = 0;
    Bytes out;
    std::string err;
};

// How icvconv is started: its arguments, where its standard streams come
// from and go to, and environment variables to set (an empty value
// removes the variable).
struct Spawn {
    std::vector<std::string> args;
    std::string stdin_path = "/dev/null";
    int stdin_fd = -1;         // used instead of stdin_path when >= 0
    std::string stdout_path;   // empty: captured
    int stdout_fd = -1;        // used instead of either when >= 0
    std::map<std::string, std::string> env;
};

inline Finished run_icvconv(const Spawn &s) {
    static TempDir scratch;
    static int serial = 0;
    const std::string out_path = scratch.file("out" + std::to_string(serial));
    const std::string err_path = scratch.file("err" + std::to_string(serial++));

    std::vector<std::string> argv_s = {ICVCONV};
    argv_s.insert(argv_s.end(), s.args.begin(), s.args.end());
    std::vector<char *> argv;
    for (auto &a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_s;
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string kv = *e;
        if (s.env.count(kv.substr(0, kv.find('='))) == 0) env_s.push_back(kv);
    }
    for (const auto &[k, v] : s.env)
        if (!v.empty()) env_s.push_back(k + "=" + v);
    std::vector<char *> envp;
    for (auto &e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (s.stdin_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, s.stdin_fd, 0);
    else
        posix_spawn_file_actions_addopen(&fa, 0, s.stdin_path.c_str(), O_RDONLY, 0);
    if (s.stdout_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, s.stdout_fd, 1);
    else
        posix_spawn_file_actions_addopen(&fa, 1,
                                         s.stdout_path.empty() ? out_path.c_str() : s.stdout_path.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    pid_t pid;
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("posix_spawn: " + std::string(std::strerror(rc)));

    int ws = 0;
    rusage ru{};
    while (wait4(pid, &ws, 0, &ru) < 0 && errno == EINTR) {
    }
    Finished r;
    if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
    if (WIFSIGNALED(ws)) r.signal = WTERMSIG(ws);
    r.maxrss_kib = ru.ru_maxrss;
    if (s.stdout_fd < 0 && s.stdout_path.empty()) r.out = read_file(out_path);
    const Bytes err = read_file(err_path);
    r.err.assign(err.begin(), err.end());
    return r;
}

// What the module makes of an input given in one call with ample room,
// stopping at the first failure as the command does.
struct Reference {
    Bytes out;
    bool ok = true;
    size_t consumed = 0;
};

inline Reference module_result(const Bytes &in, int flags) {
    icv_host_t *h = icv_host_open_flags("wchar_t-eucJP", "UTF-32LE", BUILD_MODULE_DIR, flags);
    if (h == nullptr) throw std::runtime_error(icv_host_error());
    Reference r;
    Bytes copy = in;
    r.out.resize(in.size() / 4 * 96 + 16);
    char *ip = reinterpret_cast<char *>(copy.data());
    size_t il = copy.size();
    char *op = reinterpret_cast<char *>(r.out.data());
    size_t ol = r.out.size();
    if (il > 0) r.ok = icv_host_convert(h, &ip, &il, &op, &ol) != static_cast<size_t>(-1);
    r.consumed = copy.size() - il;
    r.out.resize(r.out.size() - ol);
    icv_host_close(h);
    return r;
}

inline std::string hex(const Bytes &b, size_t max = 64) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < b.size() && i < max; ++i) {
        if (i) s += ' ';
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return b.size() > max ? s + " ..." : s;
}

} // namespace reltest
