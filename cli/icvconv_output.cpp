// icvconv's buffered output.
#include "icvconv_output.h"

#include "icvconv_escape.h"
#include "icvconv_messages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/uio.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace icvconv {

namespace {

// The temporary file, for the signal handlers: a signal that ends the
// program removes it first.  Set before the handlers are installed, cleared
// before it is renamed.
char g_temp_path[4096];
volatile sig_atomic_t g_temp_set = 0;

// What each handled signal did before, to be put back before it ends the
// program: a sanitizer's report or a core dump still happens.
struct sigaction g_before[NSIG];

// The signals whose default action ends the process and that can be
// caught; the real-time ones, which end it too, are counted where they are
// caught.  SIGXFSZ is not among them: it is ignored, so that a file-size
// limit is a write error like a full disk.
constexpr int kFatalSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1,
    SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

extern "C" void remove_temp_and_die(int sig, siginfo_t *info, void *) {
    if (g_temp_set != 0) ::unlink(g_temp_path);
    ::sigaction(sig, &g_before[sig], nullptr);
    // A fault comes again when the instruction runs again, to the old
    // disposition and with its own address; anything else is sent again.
    // Blocked in here, it arrives once the handler returns.
    const bool refaults = info != nullptr && info->si_code > 0 &&
                          (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL);
    if (!refaults) ::raise(sig);
}

void catch_fatal_signal(int sig) {
    struct sigaction sa {};
    if (sigaction(sig, nullptr, &sa) != 0) return;
    if (sa.sa_handler == SIG_IGN) return; // a signal the caller chose to ignore stays ignored
    g_before[sig] = sa;
    sa.sa_sigaction = remove_temp_and_die;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO;
    sigaction(sig, &sa, nullptr);
}

// Makes the temporary file from the template in `path` and has every signal
// that ends the program remove it.  Signals wait meanwhile, so that none
// comes between the file and its name being known; no other thread runs
// yet to take them instead.
int make_watched_temp(std::string &path) {
    // Once: a second time would take the handler for the disposition before.
    static bool caught = false;
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    const int fd = ::mkostemp(path.data(), O_CLOEXEC);
    const int err = errno;
    if (fd >= 0 && path.size() < sizeof g_temp_path) {
        std::memcpy(g_temp_path, path.c_str(), path.size() + 1);
        g_temp_set = 1;
        for (int sig : kFatalSignals)
            if (!caught) catch_fatal_signal(sig);
        for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
            if (!caught) catch_fatal_signal(sig);
        caught = true;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    errno = err;
    return fd;
}

void unwatch_temp() { g_temp_set = 0; }

std::string dir_of(const std::string &path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string &path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// dir without repeated slashes and "." parts, for a name that cannot be
// resolved (no /proc).
std::string tidied(const std::string &dir) {
    std::string out;
    for (size_t at = 0; at <= dir.size();) {
        const size_t end = std::min(dir.find('/', at), dir.size());
        const std::string part = dir.substr(at, end - at);
        if (!part.empty() && part != ".") out += (out.empty() && dir[0] != '/' ? "" : "/") + part;
        at = end + 1;
    }
    if (out.empty()) return dir[0] == '/' ? "/" : ".";
    return out;
}

// Whether dir, resolved or (without /proc) tidied, holds this process's
// descriptors: /proc/PID/fd or a thread's /proc/PID/task/TID/fd.
bool is_own_fd_dir(const std::string &dir) {
    const std::string own = "/proc/" + std::to_string(::getpid());
    if (dir == own + "/fd" || dir == "/proc/self/fd" || dir == "/proc/thread-self/fd" ||
        dir == "/dev/fd")
        return true;
    const std::string task = own + "/task/";
    if (dir.size() <= task.size() + 3 || dir.compare(0, task.size(), task) != 0 ||
        dir.compare(dir.size() - 3, 3, "/fd") != 0)
        return false;
    const std::string tid = dir.substr(task.size(), dir.size() - 3 - task.size());
    return tid.find_first_not_of("0123456789") == std::string::npos;
}

// A descriptor number as /proc spells it: decimal, no sign, no leading zero.
int descriptor_number(const std::string &s) {
    if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos ||
        (s[0] == '0' && s.size() > 1))
        return -1;
    return std::stoi(s);
}

} // namespace

int descriptor_named(const std::string &name) {
    std::string path = name;
    // Each link is followed by hand, so that the one that names a descriptor
    // is seen, not the file behind it.  The bound is the kernel's.
    for (int links = 0; links < 40; ++links) {
        const auto slash = path.rfind('/');
        const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        if (base.empty() || base == "." || base == "..") return -1;
        char buf[PATH_MAX];
        const std::string dir =
            ::realpath(dir_of(path).c_str(), buf) != nullptr ? buf : tidied(dir_of(path));
        if (is_own_fd_dir(dir)) return descriptor_number(base);
        const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
        if (n <= 0 || static_cast<size_t>(n) == sizeof buf) return -1;
        const std::string to(buf, static_cast<size_t>(n));
        path = to[0] == '/' ? to : dir + "/" + to;
    }
    return -1;
}

// The writing thread and the buffers it owns.  The caller hands over
// filled buffers in order and takes back written ones; the thread writes
// everything queued in one writev.  As with the reading thread, waking a
// sleeping thread costs more than writing one buffer, so each side sleeps
// until the other has moved half of the buffers.
class Output::Writer {
  public:
    Writer(int fd, size_t buffer_size)
        : fd_(fd), max_(std::clamp<size_t>(kQueueBytes / std::max<size_t>(buffer_size, 1), 2, 64)),
          batch_(std::max<size_t>(max_ / 2, 1)), thread_([this] { run(); }) {}

    ~Writer() {
        {
            const std::lock_guard<std::mutex> lock(m_);
            stop_ = true;
        }
        work_.notify_one();
        thread_.join();
    }

    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    // Queues n bytes of buf and leaves a free buffer of buf's size in it;
    // returns the error of an earlier write, or 0.
    int hand_over(std::vector<char> &buf, size_t n) {
        const size_t size = buf.size();
        std::vector<char> next;
        {
            std::unique_lock<std::mutex> lock(m_);
            if (err_ != 0) return err_;
            queue_.push_back({std::move(buf), n});
            if (queue_.size() >= batch_) work_.notify_one();
            if (spare_.empty() && made_ >= max_)
                freed_.wait(lock, [this] { return !spare_.empty() || err_ != 0; });
            if (!spare_.empty()) {
                next = std::move(spare_.back());
                spare_.pop_back();
            } else {
                ++made_;
            }
        }
        try {
            next.resize(size);
        } catch (const std::bad_alloc &) {
            // No room for another buffer: wait for one that is written.
            next = wait_for_spare();
            next.resize(size);
        }
        buf = std::move(next);
        return 0;
    }

    // Waits until everything queued is written; returns the first error.
    int drain() {
        std::unique_lock<std::mutex> lock(m_);
        draining_ = true;
        work_.notify_one();
        freed_.wait(lock, [this] { return (queue_.empty() && !busy_) || err_ != 0; });
        draining_ = false;
        return err_;
    }

  private:
    static constexpr size_t kQueueBytes = 2 * 1024 * 1024;

    std::vector<char> wait_for_spare() {
        std::unique_lock<std::mutex> lock(m_);
        --made_;
        draining_ = true; // fewer than a batch may be queued
        work_.notify_one();
        freed_.wait(lock, [this] { return !spare_.empty() || err_ != 0; });
        draining_ = false;
        if (spare_.empty()) return {};
        std::vector<char> b = std::move(spare_.back());
        spare_.pop_back();
        ++made_;
        return b;
    }

    void run() {
        std::deque<std::pair<std::vector<char>, size_t>> taken;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_);
                for (auto &b : taken)
                    spare_.push_back(std::move(b.first));
                taken.clear();
                busy_ = false;
                freed_.notify_one();
                work_.wait(lock, [this] {
                    return stop_ || queue_.size() >= batch_ || (draining_ && !queue_.empty());
                });
                if (queue_.empty() && stop_) return;
                taken.swap(queue_);
                busy_ = true;
            }
            const int err = write_out(taken);
            if (err != 0) {
                const std::lock_guard<std::mutex> lock(m_);
                err_ = err;
                busy_ = false;
                freed_.notify_one();
                return;
            }
        }
    }

    int write_out(const std::deque<std::pair<std::vector<char>, size_t>> &bufs) const {
        std::vector<iovec> iov;
        for (const auto &b : bufs)
            if (b.second > 0) iov.push_back({const_cast<char *>(b.first.data()), b.second});
        size_t at = 0;
        while (at < iov.size()) {
            const int count = static_cast<int>(std::min<size_t>(iov.size() - at, IOV_MAX));
            const ssize_t w = ::writev(fd_, iov.data() + at, count);
            if (w < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            // Step over what was written, part of a buffer too.
            size_t left = static_cast<size_t>(w);
            while (at < iov.size() && left >= iov[at].iov_len) {
                left -= iov[at].iov_len;
                ++at;
            }
            if (left > 0) {
                iov[at].iov_base = static_cast<char *>(iov[at].iov_base) + left;
                iov[at].iov_len -= left;
            }
        }
        return 0;
    }

    const int fd_;
    const size_t max_;   // buffers in use at most, the caller's included
    const size_t batch_; // buffers a sleeping side waits for

    std::mutex m_; // guards what follows, up to the thread
    std::condition_variable work_, freed_;
    std::deque<std::pair<std::vector<char>, size_t>> queue_;
    std::vector<std::vector<char>> spare_;
    size_t made_ = 1; // buffers in use, counting the caller's
    int err_ = 0;
    bool busy_ = false, draining_ = false, stop_ = false;

    std::thread thread_; // last: started once everything it uses exists
};

Output::Output(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

Output::~Output() {
    writer_.reset();
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        unwatch_temp();
    }
    if (replacing_ && fd_ >= 0) ::close(fd_);
}

void Output::use_descriptor(int fd, const std::string &path) {
    fd_ = fd;
    name_ = name_for_prefix(path);
}

bool Output::open_file(const std::string &path) {
    name_ = name_for_prefix(path);
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    // Only a regular file can be replaced: anything else (a FIFO, a
    // terminal, a device) is written as it is, and so is a file of /proc.
    char resolved[4096];
    const bool via_proc = ::realpath(path.c_str(), resolved) != nullptr &&
                          std::string(resolved).rfind("/proc/", 0) == 0;
    if ((exists && !S_ISREG(st.st_mode)) || via_proc) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | (exists ? 0 : O_CREAT), 0666);
        if (fd_ < 0) {
            const int err = errno;
            message("cannot open output file " + quoted(path) + ": " + std::strerror(err));
            return false;
        }
        return true;
    }
    // A symbolic link stays one: the file it points to is replaced, or
    // made when the link dangles.
    target_ = path;
    if (exists && ::realpath(path.c_str(), resolved) != nullptr) {
        target_ = resolved;
    } else if (!exists) {
        const ssize_t n = ::readlink(path.c_str(), resolved, sizeof resolved - 1);
        if (n > 0) {
            const std::string to(resolved, static_cast<size_t>(n));
            target_ = to[0] == '/' ? to : dir_of(path) + "/" + to;
        }
    }
    if (exists) {
        mode_ = static_cast<int>(st.st_mode & 07777);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode_ = static_cast<int>(0666 & ~mask);
    }
    std::string temp = dir_of(target_) + "/." + base_of(target_) + ".icvconv-XXXXXX";
    fd_ = make_watched_temp(temp);
    if (fd_ < 0 && exists && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        // A writable file in a directory that takes no new file: written in
        // place, cut to length at the end, and left alone by a run that
        // produced nothing for it.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        in_place_ = fd_ >= 0;
    }
    if (fd_ < 0) {
        const int err = errno;
        message("cannot open output file " + quoted(path) + ": " + std::strerror(err));
        return false;
    }
    if (in_place_) return true;
    temp_ = temp;
    if (exists && ::getuid() == 0) {
        // As root, keep the owner too; best effort.
        [[maybe_unused]] const int r = ::fchown(fd_, st.st_uid, st.st_gid);
    }
    return true;
}

void Output::fail(int err) const {
    if (replacing_) {
        message(name_ + ": cannot write output: " + std::strerror(err));
        throw OutputFailed{}; // the destructor removes the temporary file
    }
    if (!temp_.empty()) ::unlink(temp_.c_str());
    if (err == EPIPE) std::_Exit(kExitTrouble);
    message(name_ + ": cannot write output: " + std::strerror(err));
    std::_Exit(kExitTrouble);
}

namespace {

bool in_group(gid_t g) {
    if (g == ::getegid()) return true;
    std::vector<gid_t> groups(static_cast<size_t>(std::max(::getgroups(0, nullptr), 0)));
    const int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
    groups.resize(static_cast<size_t>(std::max(n, 0)));
    return std::find(groups.begin(), groups.end(), g) != groups.end();
}

// Whether the file at fd holds the n bytes of the descriptor `other`.
bool same_content(int fd, int other, off_t n) {
    std::vector<char> a(64 * 1024), b(a.size());
    for (off_t at = 0; at < n;) {
        const size_t want =
            static_cast<size_t>(std::min<off_t>(n - at, static_cast<off_t>(a.size())));
        const ssize_t x = ::pread(fd, a.data(), want, at);
        const ssize_t y = ::pread(other, b.data(), want, at);
        if (x <= 0 || x != y || std::memcmp(a.data(), b.data(), static_cast<size_t>(x)) != 0)
            return false;
        at += x;
    }
    return true;
}

} // namespace

bool Output::open_replacement(const std::string &path, const struct stat &st) {
    name_ = name_for_prefix(path);
    replacing_ = true;
    original_ = st;
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr) {
        const int err = errno;
        message(name_ + ": cannot edit: " + std::strerror(err));
        return false;
    }
    target_ = resolved;
    std::string temp = dir_of(target_) + "/." + base_of(target_) + ".icvconv-XXXXXX";
    fd_ = make_watched_temp(temp);
    if (fd_ < 0) {
        const int err = errno;
        message(name_ + ": cannot make a temporary file beside it: " + std::strerror(err));
        return false;
    }
    temp_ = temp;
    // The owner and group as far as this process may give them: root any,
    // others a group of their own.
    if (::fchown(fd_, st.st_uid, st.st_gid) != 0) {
        [[maybe_unused]] const int r = ::fchown(fd_, static_cast<uid_t>(-1), st.st_gid);
    }
    struct stat now {};
    if (::fstat(fd_, &now) != 0) fail(errno);
    mode_t mode = st.st_mode & 07777;
    const mode_t user = (mode >> 6) & 7, group = (mode >> 3) & 7, other = mode & 7;
    std::string why;
    if (now.st_uid != st.st_uid) {
        // The file becomes ours: the owner's bits are then our rights.
        mode &= ~S_ISUID;
        const mode_t had = in_group(st.st_gid) ? group : other;
        if ((user & ~had) != 0)
            why = "its owner cannot be kept, and the owner's rights would be ours";
    }
    if (why.empty() && now.st_gid != st.st_gid) {
        mode &= ~S_ISGID;
        if ((group & ~other) != 0)
            why = "its group cannot be kept, and the group's rights would go to another group";
    }
    if (!why.empty()) {
        message(name_ + ": left as it was: " + why);
        return false; // the destructor removes the temporary file
    }
    mode_ = static_cast<int>(mode);
    return true;
}

bool Output::finish_replacement(bool keep_time) {
    flush();
    writer_.reset();
    if (written_ == static_cast<unsigned long long>(original_.st_size)) {
        const int old = ::open(target_.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        const bool same = old >= 0 && ::fstat(old, &st) == 0 && st.st_dev == original_.st_dev &&
                          st.st_ino == original_.st_ino &&
                          same_content(fd_, old, original_.st_size);
        if (old >= 0) ::close(old);
        if (same) {
            finish(false);
            return false;
        }
    }
    if (keep_time) {
        const timespec times[2] = {original_.st_atim, original_.st_mtim};
        if (::futimens(fd_, times) != 0) fail(errno);
    }
    finish(true);
    return true;
}

void Output::write_all(const char *p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd_, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
}

void Output::write(const void *data, size_t n) {
    constexpr size_t kFlushAt = 64 * 1024;
    // Large pieces (a whole converted read) go straight to write(2): copying
    // them into the buffer first would cost as much as the conversion.
    constexpr size_t kDirectAt = 8 * 1024;
    const char *p = static_cast<const char *>(data);
    written_ += n;
    if (collect_ != nullptr) {
        collect_->insert(collect_->end(), p, p + n);
        return;
    }
    if (writer_ != nullptr) {
        // In order behind what the thread has yet to write.
        buf_.insert(buf_.end(), p, p + n);
        if (buf_.size() >= kFlushAt) {
            if (const int err = writer_->hand_over(buf_, buf_.size()); err != 0) fail(err);
            buf_.clear();
        }
        return;
    }
    if (n >= kDirectAt || buf_.size() + n > kFlushAt) {
        flush();
        if (n >= kDirectAt) {
            write_all(p, n);
            return;
        }
    }
    buf_.insert(buf_.end(), p, p + n);
}

// A thread pays for itself only on a regular file: a pipe or a terminal
// has its reader to wait for, and a file is where the copy costs.
bool Output::writing_thread() {
    if (!writer_tried_) {
        writer_tried_ = true;
        struct stat st {};
        if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
            try {
                writer_ = std::make_unique<Writer>(fd_, 64 * 1024);
            } catch (const std::system_error &) {
                // No thread to be had (a memory limit): write in turn.
            } catch (const std::bad_alloc &) {
            }
        }
    }
    return writer_ != nullptr;
}

void Output::write_buffer(std::vector<char> &buf, size_t n) {
    if (n == 0) return;
    if (n < 8 * 1024 || collect_ != nullptr || !writing_thread()) {
        write(buf.data(), n);
        return;
    }
    if (!buf_.empty()) {
        // What was printed before goes first.
        if (const int err = writer_->hand_over(buf_, buf_.size()); err != 0) fail(err);
        buf_.clear();
    }
    written_ += n;
    if (const int err = writer_->hand_over(buf, n); err != 0) fail(err);
}

void Output::flush() {
    if (collect_ != nullptr) return;
    if (writer_ != nullptr) {
        if (!buf_.empty()) {
            if (const int err = writer_->hand_over(buf_, buf_.size()); err != 0) fail(err);
            buf_.clear();
        }
        if (const int err = writer_->drain(); err != 0) fail(err);
        return;
    }
    if (!buf_.empty()) {
        write_all(buf_.data(), buf_.size());
        buf_.clear();
    }
}

void Output::finish(bool keep) {
    if (!keep && !temp_.empty()) {
        writer_.reset();
        ::close(fd_);
        fd_ = -1;
        ::unlink(temp_.c_str());
        unwatch_temp();
        temp_.clear();
        return;
    }
    flush();
    writer_.reset();
    if (in_place_ && keep && ::ftruncate(fd_, static_cast<off_t>(written_)) != 0) fail(errno);
    struct stat st {};
    // A full disk may only show when the data reaches it.
    if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && fsync(fd_) != 0 && errno != EINVAL)
        fail(errno);
    if (!temp_.empty() && ::fchmod(fd_, static_cast<mode_t>(mode_)) != 0) fail(errno);
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0 && errno != EINTR) fail(errno);
    if (!temp_.empty()) {
        if (::rename(temp_.c_str(), target_.c_str()) != 0) fail(errno);
        unwatch_temp();
        temp_.clear();
    }
}

} // namespace icvconv
