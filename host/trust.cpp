// A module is code that will run in the caller's process, so its file is
// checked first: a regular file that is not world-writable, in a directory
// where others cannot replace it.  It is located without being opened,
// opened without blocking and checked again on its descriptor.
#include "trust.h"

#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace icvhost {
namespace {

bool open_to_all(const struct stat &dir) { return (dir.st_mode & S_IWOTH) != 0; }

// Why a module file may not be trusted, or "" when it may.  `shared_dir`:
// it lies in a sticky world-writable directory, where anyone could have
// put it, so it must belong to root or to this process's user.
std::string file_distrust(const struct stat &st, bool shared_dir) {
    if ((st.st_mode & S_IWOTH) != 0)
        return "the file is writable by anyone (mode " + octal_mode(st.st_mode) + ")";
    if (shared_dir && st.st_uid != 0 && st.st_uid != geteuid())
        return "the file lies in a directory that anyone may write to and belongs to another "
               "user (uid " +
               std::to_string(st.st_uid) + ")";
    return {};
}

std::string dir_distrust(const char *what, const std::string &dir, const struct stat &st) {
    if (replaceable_by_all(st))
        return std::string(what) + " " + dir + " is writable by anyone (mode " +
               octal_mode(st.st_mode) + ")";
    return {};
}

// The path of the file that fd refers to, with no symbolic links left.
std::string canonical_path(int fd, const std::string &path) {
    char buf[PATH_MAX + 1];
    const ssize_t n = readlink(FdName(fd).c_str(), buf, sizeof buf);
    if (n > 0 && n < static_cast<ssize_t>(sizeof buf) && buf[0] == '/')
        return std::string(buf, static_cast<size_t>(n));
    std::string real = real_path(path.c_str());
    return real.empty() ? path : real;
}

// dlopen maps a truncated shared object without complaint, and the process
// then dies of SIGBUS on the first page that the file does not have.  Refuse
// an ELF file of this host's class whose loadable segments do not lie within
// it; anything else is left to dlopen to judge.
bool segments_within_file(int fd, const struct stat &st) {
    ElfW(Ehdr) eh{};
    if (pread(fd, &eh, sizeof eh, 0) != static_cast<ssize_t>(sizeof eh) ||
        std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != (sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32) ||
        eh.e_phentsize != sizeof(ElfW(Phdr)))
        return true;
    const auto size = static_cast<uint64_t>(st.st_size);
    std::vector<ElfW(Phdr)> ph(eh.e_phnum);
    const auto bytes = static_cast<ssize_t>(ph.size() * sizeof(ElfW(Phdr)));
    bool ok = eh.e_phoff <= size && pread(fd, ph.data(), static_cast<size_t>(bytes),
                                          static_cast<off_t>(eh.e_phoff)) == bytes;
    for (size_t i = 0; ok && i < ph.size(); ++i)
        if (ph[i].p_type == PT_LOAD)
            ok = ph[i].p_offset <= size && ph[i].p_filesz <= size - ph[i].p_offset;
    return ok;
}

} // namespace

std::string octal_mode(mode_t mode) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(mode & 07777));
    return buf;
}

bool replaceable_by_all(const struct stat &dir) {
    return open_to_all(dir) && (dir.st_mode & S_ISVTX) == 0;
}

Refusal inspect(const std::string &dir, const std::string &file, const char *fromcode,
                const char *tocode, Found &found) {
    const std::string path = dir + "/" + file;
    found.where.reset(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!found.where) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR)
            return {EINVAL, std::string("conversion from ") + fromcode + " to " + tocode +
                                " is not available: no module " + file + " in " + dir};
        if (err == ENAMETOOLONG)
            return {EINVAL, "cannot use module " + path + ": the path is too long"};
        return {err, "cannot use module " + path + ": " + std::strerror(err)};
    }
    found.canon = canonical_path(found.where.get(), path);
    const std::string unusable = "cannot load module " + found.canon + ": ";
    if (fstat(found.where.get(), &found.st) != 0) {
        const int err = errno;
        return {ENOEXEC, unusable + std::strerror(err)};
    }
    if (!S_ISREG(found.st.st_mode)) return {ENOEXEC, unusable + "not a regular file"};

    // The directory that holds the file, and the module directory when the
    // file is reached through a symbolic link from elsewhere.
    const auto slash = found.canon.rfind('/');
    const std::string holder = slash == 0 ? "/" : found.canon.substr(0, slash);
    const bool one_dir = dir == holder;
    struct stat hst {
    }, mst{};
    if (stat(holder.c_str(), &hst) != 0 || (!one_dir && stat(dir.c_str(), &mst) != 0)) {
        const int err = errno;
        return {ENOEXEC, unusable + "cannot check its directory: " + std::strerror(err)};
    }
    std::string why = dir_distrust("its directory", holder, hst);
    if (why.empty() && !one_dir && id_of(mst) != id_of(hst))
        why = dir_distrust("the module directory", dir, mst);
    found.shared_dir = open_to_all(hst);
    if (why.empty()) why = file_distrust(found.st, found.shared_dir);
    if (!why.empty()) return {EACCES, unusable + why};
    return {};
}

Refusal open_checked(const Found &found, Fd &out) {
    const std::string unusable = "cannot load module " + found.canon + ": ";
    constexpr int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    // Through /proc the very file located is opened; without it, its path.
    Fd fd;
    fd.reset(::open(FdName(found.where.get()).c_str(), flags));
    if (!fd && errno == ENOENT) fd.reset(::open(found.canon.c_str(), flags));
    if (!fd) {
        const int err = errno;
        return {err == ENOENT ? EINVAL : err,
                "cannot use module " + found.canon + ": " + std::strerror(err)};
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return {ENOEXEC, unusable + std::strerror(errno)};
    if (!S_ISREG(st.st_mode)) return {ENOEXEC, unusable + "not a regular file"};
    if (id_of(st) != id_of(found.st))
        return {ENOEXEC, unusable + "the file was replaced while it was being checked"};
    if (std::string why = file_distrust(st, found.shared_dir); !why.empty())
        return {EACCES, unusable + why};
    if (!segments_within_file(fd.get(), st)) return {ENOEXEC, unusable + "truncated file"};
    out.reset(fd.release());
    return {};
}

} // namespace icvhost
