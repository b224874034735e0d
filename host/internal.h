// What the host's pieces share: file identity, refusals and how they are
// reported, and owners of descriptors that cannot fail where they are needed.
#ifndef ICV_HOST_INTERNAL_H
#define ICV_HOST_INTERNAL_H

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace icvhost {

// What "the same module file" means, whatever path, symbolic or hard link
// reaches it.  While the host holds a descriptor of the file, its inode
// cannot be reused, so the pair stays unique.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId &) const = default;
};

inline FileId id_of(const struct stat &st) { return {st.st_dev, st.st_ino}; }

// A refusal to be reported with fail(); err 0 means none.
struct Refusal {
    int err = 0;
    std::string why;
    explicit operator bool() const { return err != 0; }
};

// Sets the thread's message and errno together; errno is set last so that
// nothing in between can disturb it.
void fail(int err, std::string msg);

// Keeps errno across cleanup that may itself touch it.
class ErrnoGuard {
  public:
    ErrnoGuard() : saved_(errno) {}
    ~ErrnoGuard() { errno = saved_; }
    ErrnoGuard(const ErrnoGuard &) = delete;
    ErrnoGuard &operator=(const ErrnoGuard &) = delete;

  private:
    int saved_;
};

// realpath(3) as a string, "" when it fails; its buffer is freed even when
// the copy cannot be made.
inline std::string real_path(const char *path) {
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(path, nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

// "/proc/self/fd/N", built without allocating: it is needed where a
// failure to allocate would leave a descriptor without an owner.
class FdName {
  public:
    explicit FdName(int fd) noexcept { std::snprintf(text_, sizeof text_, "/proc/self/fd/%d", fd); }
    const char *c_str() const noexcept { return text_; }

  private:
    char text_[32];
};

class Fd {
  public:
    Fd() = default;
    ~Fd() { reset(-1); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int get() const { return fd_; }
    // Hands the descriptor over to its next owner.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

} // namespace icvhost

#endif // ICV_HOST_INTERNAL_H
