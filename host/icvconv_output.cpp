// icvconv's buffered output.
#include "icvconv_output.h"

#include "icvconv_escape.h"
#include "icvconv_messages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace icvconv {

namespace {

// The temporary file, for the signal handlers: a signal that ends the
// program removes it.  Set before the handlers are installed, cleared
// before it is renamed.
char g_temp_path[4096];
volatile sig_atomic_t g_temp_set = 0;

extern "C" void remove_temp_and_die(int sig) {
    if (g_temp_set != 0)
        ::unlink(g_temp_path);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void watch_temp(const std::string &path) {
    if (path.size() >= sizeof g_temp_path)
        return;
    std::memcpy(g_temp_path, path.c_str(), path.size() + 1);
    g_temp_set = 1;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction sa {};
        sigaction(sig, nullptr, &sa);
        if (sa.sa_handler == SIG_IGN)
            continue; // a signal the caller chose to ignore stays ignored
        sa.sa_handler = remove_temp_and_die;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        sigaction(sig, &sa, nullptr);
    }
}

void unwatch_temp() { g_temp_set = 0; }

std::string dir_of(const std::string &path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string &path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

Output::~Output() {
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        unwatch_temp();
    }
}

bool Output::open_file(const std::string &path) {
    name_ = name_for_prefix(path);
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    // Only a regular file can be replaced: anything else (a FIFO, a
    // terminal, a device) is written as it is.  Magic links such as
    // /dev/stdout stand for a descriptor, not a file to replace.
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
    fd_ = ::mkostemp(temp.data(), O_CLOEXEC);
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
    if (in_place_)
        return true;
    temp_ = temp;
    watch_temp(temp_);
    if (exists && ::getuid() == 0) {
        // As root, keep the owner too; best effort.
        [[maybe_unused]] const int r = ::fchown(fd_, st.st_uid, st.st_gid);
    }
    return true;
}

void Output::fail(int err) const {
    if (!temp_.empty())
        ::unlink(temp_.c_str());
    if (err == EPIPE)
        std::_Exit(kExitTrouble);
    message(name_ + ": cannot write output: " + std::strerror(err));
    std::_Exit(kExitTrouble);
}

void Output::write_all(const char *p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd_, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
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
    if (n >= kDirectAt || buf_.size() + n > kFlushAt) {
        flush();
        if (n >= kDirectAt) {
            write_all(p, n);
            return;
        }
    }
    buf_.insert(buf_.end(), p, p + n);
}

void Output::flush() {
    if (!buf_.empty()) {
        write_all(buf_.data(), buf_.size());
        buf_.clear();
    }
}

void Output::finish(bool keep) {
    if (!keep && !temp_.empty()) {
        ::close(fd_);
        ::unlink(temp_.c_str());
        unwatch_temp();
        temp_.clear();
        return;
    }
    flush();
    if (in_place_ && keep && ::ftruncate(fd_, static_cast<off_t>(written_)) != 0)
        fail(errno);
    struct stat st {};
    // A full disk may only show when the data reaches it.
    if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && fsync(fd_) != 0 && errno != EINVAL)
        fail(errno);
    if (!temp_.empty() && ::fchmod(fd_, static_cast<mode_t>(mode_)) != 0)
        fail(errno);
    if (::close(fd_) != 0 && errno != EINTR)
        fail(errno);
    if (!temp_.empty()) {
        if (::rename(temp_.c_str(), target_.c_str()) != 0)
            fail(errno);
        unwatch_temp();
        temp_.clear();
    }
}

} // namespace icvconv
