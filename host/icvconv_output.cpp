// icvconv's buffered output.
#include "icvconv_output.h"

#include "icvconv_messages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace icvconv {

void Output::fail(int err) const {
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

void Output::finish() {
    flush();
    struct stat st {};
    // A full disk may only show when the data reaches it.
    if (fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && fsync(fd_) != 0 && errno != EINVAL)
        fail(errno);
    if (::close(fd_) != 0 && errno != EINTR)
        fail(errno);
}

} // namespace icvconv
