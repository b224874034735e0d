// Running icvconv from a test: its arguments, where its standard streams
// come from and go to (or that they are closed), its environment and its
// memory limit; and collecting its exit status, standard output and
// standard error.  One way for every suite that runs the command.
#pragma once

#include "test_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

extern char **environ;

namespace icvtest {

// How icvconv is started.  By default standard input is /dev/null and
// standard output and error are captured.
struct Spawn {
    std::vector<std::string> args;
    // When set, `sh -c` runs this script with icvconv as $0 and args as
    // "$@", for redirections only a shell spells well.
    std::string shell_script;

    std::string stdin_path = "/dev/null";
    int stdin_fd = -1; // used instead of stdin_path when >= 0
    bool stdin_closed = false;

    std::string stdout_path;         // empty: captured
    bool stdout_append = false;      // stdout_path opened as `>>` opens it
    int stdout_fd = -1;              // used instead of either when >= 0
    bool stdout_closed_pipe = false; // a pipe whose reader is gone
    bool stdout_closed = false;

    bool stderr_closed = false;

    // Variables to set; an empty value removes one.  ICV_MODULE_DIR is
    // removed unless set here, so that the command finds its own modules.
    std::map<std::string, std::string> env;

    long address_space_kib = 0; // as `ulimit -v`; 0: no limit
    long file_size_kib = 0;     // as `ulimit -f`; 0: no limit
    bool core_dumps = true;     // false: as `ulimit -c 0`
};

struct Finished {
    int status = -1; // exit status, or -1 when ended by a signal
    int signal = 0;
    long maxrss_kib = 0;
    Bytes out; // standard output, when captured
    std::string err;
};

// A started icvconv, to signal or wait for.
class Child {
  public:
    explicit Child(const Spawn &s)
        : capture_(s.stdout_fd < 0 && s.stdout_path.empty() && !s.stdout_closed_pipe &&
                   !s.stdout_closed),
          err_closed_(s.stderr_closed) {
        static TempDir scratch;
        static int serial = 0;
        out_path_ = scratch.file("out" + std::to_string(serial));
        err_path_ = scratch.file("err" + std::to_string(serial++));

        // Everything the child needs is made before fork: after it, only
        // calls that are safe in a child of a threaded process.
        std::vector<std::string> argv_s = {ICVCONV};
        if (!s.shell_script.empty()) argv_s = {"/bin/sh", "-c", s.shell_script, ICVCONV};
        argv_s.insert(argv_s.end(), s.args.begin(), s.args.end());
        std::vector<char *> argv;
        for (auto &a : argv_s)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::map<std::string, std::string> env = s.env;
        env.try_emplace("ICV_MODULE_DIR", "");
        std::vector<std::string> env_s;
        for (char **e = environ; *e != nullptr; ++e) {
            const std::string kv = *e;
            if (env.count(kv.substr(0, kv.find('='))) == 0) env_s.push_back(kv);
        }
        for (const auto &[k, v] : env)
            if (!v.empty()) env_s.push_back(k + "=" + v);
        std::vector<char *> envp;
        for (auto &e : env_s)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        int in_fd = -1;
        if (s.stdin_fd >= 0)
            in_fd = s.stdin_fd;
        else if (!s.stdin_closed)
            in_fd = open_or_throw(s.stdin_path.c_str(), O_RDONLY);
        int out_fd = -1;
        if (s.stdout_fd >= 0) {
            out_fd = s.stdout_fd;
        } else if (s.stdout_closed_pipe) {
            int pipe_fds[2];
            if (pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
            ::close(pipe_fds[0]);
            out_fd = pipe_fds[1];
        } else if (!s.stdout_closed) {
            out_fd = open_or_throw(capture_ ? out_path_.c_str() : s.stdout_path.c_str(),
                                   O_WRONLY | O_CREAT |
                                       (s.stdout_append && !capture_ ? O_APPEND : O_TRUNC));
        }
        const int err_fd =
            s.stderr_closed ? -1 : open_or_throw(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
        // The descriptors to hand over, moved above 2 first so that dup2
        // never overwrites one still to be used.
        const int fds[3] = {in_fd, out_fd, err_fd};
        const bool owned[3] = {s.stdin_fd < 0 && in_fd >= 0, s.stdout_fd < 0 && out_fd >= 0,
                               err_fd >= 0};
        const long limit = s.address_space_kib;
        const long file_limit = s.file_size_kib;
        const bool core_dumps = s.core_dumps;

        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork");
        if (pid_ == 0) {
            int high[3];
            for (int i = 0; i < 3; ++i)
                high[i] = fds[i] >= 0 ? fcntl(fds[i], F_DUPFD, 10) : -1;
            for (int i = 0; i < 3; ++i) {
                if (high[i] >= 0)
                    dup2(high[i], i);
                else
                    ::close(i);
            }
            for (int i = 0; i < 3; ++i)
                if (high[i] >= 0) ::close(high[i]);
            // The test runner may ignore or block signals (SIGPIPE, nohup's
            // SIGHUP, a background job's SIGINT); the command starts as from
            // a terminal, with none.
            struct sigaction dfl {};
            dfl.sa_handler = SIG_DFL;
            for (int sig = 1; sig < NSIG; ++sig)
                sigaction(sig, &dfl, nullptr);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            const auto set_limit = [](int resource, rlim_t bytes) {
                const rlimit rl{bytes, bytes};
                setrlimit(resource, &rl);
            };
            if (limit > 0) set_limit(RLIMIT_AS, static_cast<rlim_t>(limit) * 1024);
            if (file_limit > 0) set_limit(RLIMIT_FSIZE, static_cast<rlim_t>(file_limit) * 1024);
            if (!core_dumps) set_limit(RLIMIT_CORE, 0);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        for (int i = 0; i < 3; ++i)
            if (owned[i]) ::close(fds[i]);
    }

    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            wait();
        }
    }

    pid_t pid() const { return pid_; }
    void signal_with(int sig) const { kill(pid_, sig); }

    Finished wait() {
        Finished r;
        int ws = 0;
        rusage ru{};
        while (wait4(pid_, &ws, 0, &ru) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        if (WIFEXITED(ws)) r.status = WEXITSTATUS(ws);
        if (WIFSIGNALED(ws)) r.signal = WTERMSIG(ws);
        r.maxrss_kib = ru.ru_maxrss;
        if (capture_) r.out = read_file(out_path_);
        if (!err_closed_) {
            const Bytes err = read_file(err_path_);
            r.err.assign(err.begin(), err.end());
        }
        return r;
    }

  private:
    static int open_or_throw(const char *path, int flags) {
        const int fd = ::open(path, flags | O_CLOEXEC, 0644);
        if (fd < 0)
            throw std::runtime_error(std::string("cannot open ") + path + ": " +
                                     std::strerror(errno));
        return fd;
    }

    bool capture_;
    bool err_closed_;
    std::string out_path_, err_path_;
    pid_t pid_ = -1;
};

// Runs icvconv to its end.
inline Finished run_icvconv(const Spawn &s) { return Child(s).wait(); }

// Whether the suites that run the command once per read size may take a
// smaller set of sizes (ICV_TEST_FEWER_SPAWNS=1).  The sanitizer stage sets
// it: there a process start costs several times as much, the unsanitized
// stages run every size, and the smaller set still reaches every code path
// of the command's reading (every alignment to a unit, hex text held back
// across reads, a read larger than the input).
inline bool fewer_spawns() {
    const char *v = std::getenv("ICV_TEST_FEWER_SPAWNS");
    return v != nullptr && std::string(v) == "1";
}

} // namespace icvtest
