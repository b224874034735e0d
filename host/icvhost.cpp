// Host layer: finds conversion modules by code name, loads each module file
// once per process, and forwards descriptors and cursors to its entry points.
//
// A module is code that will run in the caller's process, so its file is
// checked first: a regular file that is not world-writable, in a directory
// where others cannot replace it.  It is located without being opened,
// opened without blocking, checked on its descriptor and loaded through that
// descriptor; nothing that can block (opening, reading, loading) happens
// under the lock that every open and close takes.
#include <icv/icvhost.h>

#include "code_names.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#ifndef ICV_HOST_MODULE_SUBDIR
#define ICV_HOST_MODULE_SUBDIR "icv"
#endif
#ifndef ICV_HOST_INSTALL_MODULEDIR
#define ICV_HOST_INSTALL_MODULEDIR "/usr/local/lib/icv"
#endif
// A test build stops threads at these named points to force an order on
// them; in the library they are nothing.
#ifndef ICV_HOST_TEST_POINT
#define ICV_HOST_TEST_POINT(name) static_cast<void>(0)
#endif

namespace {

using open_fn = icv_state_t *(*)();
using open_attr_fn = icv_state_t *(*)(int, void *);
using close_fn = void (*)(icv_state_t *);
using ctl_fn = int (*)(icv_state_t *, int, void *);
using iconv_fn = size_t (*)(icv_state_t *, char **, size_t *, char **, size_t *);
using iconvstr_fn = size_t (*)(char *, size_t *, char *, size_t *, int);

constexpr std::string_view kSep = "_TO_";
constexpr std::string_view kExt = ".so";

// What "the same module file" means, whatever path, symbolic or hard link
// reaches it.  While the host holds a descriptor of the file, its inode
// cannot be reused, so the pair stays unique.
struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FileId &) const = default;
};

FileId id_of(const struct stat &st) { return {st.st_dev, st.st_ino}; }

struct Module {
    FileId id;
    std::string path; // canonical path, for messages
    // The descriptor the file was checked on and loaded through.  It stays
    // open while the module is loaded: see Registry::files.
    int fd = -1;
    void *handle = nullptr;
    int refs = 0;
    bool loading = false; // one thread is loading it, outside the lock
    open_fn open = nullptr;
    open_attr_fn open_attr = nullptr;
    close_fn close = nullptr;
    ctl_fn ctl = nullptr;
    iconv_fn iconv = nullptr;
    iconvstr_fn iconvstr = nullptr;
};

// Every open and close takes the lock, so it guards bookkeeping only:
// opening, reading and loading files happen outside it.
//
// Modules are loaded through "/proc/self/fd/N", and the dynamic loader keeps
// that name: a later dlopen of the same string returns the object loaded
// under it, whatever file descriptor N refers to by then.  Each load of a
// file, and each check whether it is still resident, may add the name of
// the descriptor used to the file's object.  So a descriptor is closed only
// once no object of its file is resident.
//
// Unloading and loading the same file overlap: a module's last close
// unloads outside the lock while another thread loads the file again.  A
// check that finds the file unloaded is therefore only believed if no load
// of it began while it ran; otherwise the descriptors are kept for the next
// one to decide.  A descriptor kept while the object stays resident (the
// program holds it too, or it cannot be unloaded) is used again the next
// time that file is loaded.
struct FileNames {
    FileId id;
    // Open, owned by no module: names the loader may know.  It has room for
    // one more from each user, reserved as the user's load begins, so that
    // forget() never allocates: it runs where nothing may fail.
    std::vector<int> fds;
    int users = 0;      // modules of the file, from their load to their forget()
    unsigned loads = 0; // loads begun; tells a check that it was overtaken
};

struct Registry {
    std::mutex mutex;
    std::condition_variable load_done;
    std::vector<std::unique_ptr<Module>> modules;
    std::vector<FileNames> files;
};

Registry g_registry;

// The thread's last failure message: a text built for it, or a fixed one
// for when there is no memory to build one.
class Message {
  public:
    void clear() noexcept {
        text_.clear();
        fixed_ = nullptr;
    }
    void set(std::string text) noexcept {
        text_ = std::move(text);
        fixed_ = nullptr;
    }
    void set_fixed(const char *text) noexcept { fixed_ = text; }
    const char *c_str() const noexcept { return fixed_ != nullptr ? fixed_ : text_.c_str(); }

  private:
    std::string text_;
    const char *fixed_ = nullptr;
};

thread_local Message t_error;
thread_local std::string t_moduledir;

// Sets the thread's message and errno together; errno is set last so that
// nothing in between can disturb it.
void fail(int err, std::string msg) {
    t_error.set(std::move(msg));
    errno = err;
}

// Whether a failure inside an exported function is reported by
// icv_host_error() as well as by errno.
enum class Report { message, errno_only };

// Runs the body of an exported function, which is C++ behind a C
// interface: whatever it throws ends here as the function's failure value
// and errno, ENOMEM for a failed allocation.  The body keeps the registry
// consistent as it unwinds: nothing it holds is a bare descriptor,
// reference or lock.
template <typename R, typename Body>
R guarded(R failed, Report report, Body &&body) noexcept {
    int err = EIO;
    const char *why = "internal error in the conversion host";
    try {
        return body();
    } catch (const std::bad_alloc &) {
        err = ENOMEM;
        why = "out of memory";
    } catch (const std::system_error &e) {
        // A lock or a once-only initialisation that the system refused.
        if (e.code().category() == std::generic_category() ||
            e.code().category() == std::system_category())
            err = e.code().value();
        why = "the system refused a lock or thread operation of the conversion host";
    } catch (...) {
    }
    if (report == Report::message) t_error.set_fixed(why);
    errno = err;
    return failed;
}

// A refusal to be reported with fail(); err 0 means none.
struct Refusal {
    int err = 0;
    std::string why;
    explicit operator bool() const { return err != 0; }
};

enum class NameFault { none, chars, length, separator };

NameFault name_fault(const char *name) {
    if (name == nullptr || name[0] == '\0' || name[0] == '.') return NameFault::chars;
    size_t n = 0;
    for (const char *p = name; *p != '\0'; ++p, ++n) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!ok) return NameFault::chars;
        if (n >= ICV_HOST_NAME_MAX) return NameFault::length;
    }
    // Otherwise X_TO_Y_TO_Z.so would serve both X_TO_Y -> Z and X -> Y_TO_Z.
    if (std::string_view(name).find(kSep) != std::string_view::npos) return NameFault::separator;
    return NameFault::none;
}

bool name_ok(const char *name) { return name_fault(name) == NameFault::none; }

// Where a module file name's stem divides into its two code names, when
// the separator occurs in it exactly once (overlaps counted).
bool split_once(std::string_view stem, size_t &at) {
    at = stem.find(kSep);
    return at != std::string_view::npos && stem.find(kSep, at + 1) == std::string_view::npos;
}

std::string quoted(const char *s) {
    if (s == nullptr) return "(null)";
    std::string q = "'";
    for (const char *p = s; *p != '\0' && q.size() < 80; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) {
            static const char hex[] = "0123456789abcdef";
            q += "\\x";
            q += hex[c >> 4];
            q += hex[c & 15];
        } else {
            q += static_cast<char>(c);
        }
    }
    return q + "'";
}

std::string octal_mode(mode_t mode) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(mode & 07777));
    return buf;
}

// Refuses a pair of code names that cannot name exactly one module file.
Refusal check_names(const char *tocode, const char *fromcode) {
    for (const char *name : {fromcode, tocode}) {
        std::string why;
        switch (name_fault(name)) {
        case NameFault::none:
            continue;
        case NameFault::chars:
            why = ": only letters, digits, '.', '_' and '-' are allowed, not first '.'";
            break;
        case NameFault::length:
            why = ": longer than " + std::to_string(ICV_HOST_NAME_MAX) + " bytes";
            break;
        case NameFault::separator:
            why = ": contains '_TO_', which separates the two names in a module file name";
            break;
        }
        return {EINVAL, "invalid code name " + quoted(name) + why};
    }
    const std::string stem = std::string(fromcode) + std::string(kSep) + tocode;
    size_t at = 0;
    if (!split_once(stem, at)) {
        const bool from_side = at != std::strlen(fromcode);
        return {EINVAL, "invalid code name " + quoted(from_side ? fromcode : tocode) +
                            (from_side ? ": a source code name must not end in '_TO'"
                                       : ": a target code name must not begin with 'TO_'") +
                            ", or the module file name " + stem + ".so would divide two ways"};
    }
    const size_t file_len = stem.size() + kExt.size();
    if (file_len > NAME_MAX)
        return {EINVAL, "invalid code names " + quoted(fromcode) + " and " + quoted(tocode) +
                            ": together they make a module file name of " +
                            std::to_string(file_len) + " bytes, longer than " +
                            std::to_string(NAME_MAX)};
    return {};
}

// realpath(3) as a string, "" when it fails; its buffer is freed even when
// the copy cannot be made.
std::string real_path(const char *path) {
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(path, nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

// The directory "icv" beside this library's own file, so that a moved
// install tree and the build tree both find their modules.
const std::string &default_moduledir() {
    static std::once_flag once;
    static std::string dir;
    std::call_once(once, [] {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void *>(&icv_host_open), &info) != 0 &&
            info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
            const std::string self = real_path(info.dli_fname);
            if (!self.empty()) {
                const auto slash = self.rfind('/');
                if (slash != std::string::npos) {
                    dir = self.substr(0, slash) + "/" ICV_HOST_MODULE_SUBDIR;
                    return;
                }
            }
        }
        dir = ICV_HOST_INSTALL_MODULEDIR;
    });
    return dir;
}

// The environment may only redirect the search in a process that runs with
// its user's own rights.
const char *env_moduledir() {
    if (getuid() != geteuid() || getgid() != getegid()) return nullptr;
    const char *v = secure_getenv(ICV_HOST_MODULE_DIR_ENV);
    return (v != nullptr && v[0] != '\0') ? v : nullptr;
}

std::string resolve_moduledir(const char *moduledir) {
    if (moduledir != nullptr && moduledir[0] != '\0') return moduledir;
    if (const char *env = env_moduledir()) return env;
    return default_moduledir();
}

// Anyone may add files to a world-writable directory; with the sticky bit
// they cannot remove or replace the files of others.
bool open_to_all(const struct stat &dir) { return (dir.st_mode & S_IWOTH) != 0; }
bool replaceable_by_all(const struct stat &dir) {
    return open_to_all(dir) && (dir.st_mode & S_ISVTX) == 0;
}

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

// The path of the file that fd refers to, with no symbolic links left.
std::string canonical_path(int fd, const std::string &path) {
    char buf[PATH_MAX + 1];
    const ssize_t n = readlink(FdName(fd).c_str(), buf, sizeof buf);
    if (n > 0 && n < static_cast<ssize_t>(sizeof buf) && buf[0] == '/')
        return std::string(buf, static_cast<size_t>(n));
    std::string real = real_path(path.c_str());
    return real.empty() ? path : real;
}

// A module file that passed the checks of its path.
struct Found {
    Fd where; // O_PATH: names the file without opening it
    std::string canon;
    struct stat st {};
    bool shared_dir = false;
};

// Finds dir/file and checks that it is a module file that may be loaded: a
// regular file that is not world-writable, held by and reached through
// directories in which others cannot replace it.  The file is only located
// (O_PATH), not opened, so a FIFO or a device is refused without being
// touched.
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

// Opens the file that inspect() passed, without blocking, and checks the
// open descriptor again: it is what will be loaded.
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

template <typename Fn>
bool lookup(void *handle, const char *sym, Fn &out) {
    dlerror();
    void *p = dlsym(handle, sym);
    if (p == nullptr) return false;
    out = reinterpret_cast<Fn>(p);
    return true;
}

// Loads the module's file through its descriptor, so that the file checked
// is the file loaded, and looks up the entry points.  Runs without the lock;
// on failure nothing of it stays loaded.
Refusal load(Module &m) {
    std::string name = FdName(m.fd).c_str();
    struct stat st {};
    if (stat(name.c_str(), &st) != 0 || id_of(st) != m.id) {
        // Without /proc the file can only be loaded by its path, which names
        // the checked file unless its directory changes in between.
        if (stat(m.path.c_str(), &st) != 0 || id_of(st) != m.id)
            return {ENOEXEC, "cannot load module " + m.path +
                                 ": the file was replaced while it was being checked"};
        name = m.path;
    }
    dlerror();
    void *handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *err = dlerror();
        std::string why = err != nullptr ? err : "";
        if (why.rfind(name + ": ", 0) == 0) why.erase(0, name.size() + 2);
        return {ENOEXEC,
                "cannot load module " + m.path + ": " + (why.empty() ? "unknown error" : why)};
    }

    const int32_t *version = nullptr;
    const char *missing = nullptr;
    if (!lookup(handle, "_icv_open", m.open))
        missing = "_icv_open";
    else if (!lookup(handle, "_icv_open_attr", m.open_attr))
        missing = "_icv_open_attr";
    else if (!lookup(handle, "_icv_iconv", m.iconv))
        missing = "_icv_iconv";
    else if (!lookup(handle, "_icv_iconvctl", m.ctl))
        missing = "_icv_iconvctl";
    else if (!lookup(handle, "_icv_iconvstr", m.iconvstr))
        missing = "_icv_iconvstr";
    else if (!lookup(handle, "_icv_close", m.close))
        missing = "_icv_close";
    else if (!lookup(handle, "_lib_version", version))
        missing = "_lib_version";
    if (missing != nullptr) {
        dlclose(handle);
        return {ENOEXEC, "module " + m.path + " lacks the entry point " + missing};
    }
    if (*version != 1) {
        const int32_t v = *version;
        dlclose(handle);
        return {ENOEXEC, "module " + m.path + " has interface version " + std::to_string(v) +
                             ", this host supports version 1"};
    }
    m.handle = handle;
    return {};
}

// The file's entry; the caller holds the lock and knows it is there.
FileNames &file_names(FileId id) {
    auto &files = g_registry.files;
    return *std::find_if(files.begin(), files.end(), [&](const auto &f) { return f.id == id; });
}

// After a module's last handle was dlclosed, or its load failed: hands the
// descriptor to the file's entry, and closes all the file's descriptors
// once no object of the file is resident.  The last user of the file
// decides, with a check that no load overtook; a resident object is found
// by name or, through the descriptor, by file.
void forget(FileId id, int fd) {
    std::unique_lock<std::mutex> lock(g_registry.mutex);
    for (;;) {
        FileNames &f = file_names(id);
        if (f.users > 1) {
            // Another module of the file has yet to forget: it decides.
            f.fds.push_back(fd);
            --f.users;
            return;
        }
        const unsigned loads = f.loads;
        lock.unlock();
        void *still = dlopen(FdName(fd).c_str(), RTLD_LAZY | RTLD_NOLOAD);
        dlerror();
        ICV_HOST_TEST_POINT("forget-checked");
        lock.lock();
        FileNames &now = file_names(id);
        if (now.loads == loads) {
            // No load of the file began since the check, so no other module
            // of it is left and the check's answer stands.
            std::vector<int> unused;
            int mine = -1;
            if (still != nullptr) {
                now.fds.push_back(fd);
                --now.users;
            } else {
                // Not loaded at all: no name of the file is left either.
                unused.swap(now.fds);
                mine = fd;
                std::erase_if(g_registry.files, [&](const auto &e) { return e.id == id; });
            }
            lock.unlock();
            if (still != nullptr) dlclose(still);
            for (const int u : unused)
                ::close(u);
            if (mine >= 0) ::close(mine);
            return;
        }
        // Overtaken by a load: whatever the check found may have changed.
        if (still != nullptr) {
            lock.unlock();
            dlclose(still);
            lock.lock();
        }
    }
}

Module *find_module(FileId id) {
    for (auto &m : g_registry.modules)
        if (m->id == id) return m.get();
    return nullptr;
}

void erase_module(const Module *mod) {
    auto &mods = g_registry.modules;
    mods.erase(
        std::find_if(mods.begin(), mods.end(), [mod](const auto &m) { return m.get() == mod; }));
}

// Takes a reference to the module of this file if it is loaded.
Module *take_loaded(FileId id) {
    std::lock_guard<std::mutex> lock(g_registry.mutex);
    Module *m = find_module(id);
    if (m == nullptr || m->loading) return nullptr;
    ++m->refs;
    return m;
}

// Takes a reference to the module in the checked descriptor fd, loading it
// if no handle has it loaded.  Takes fd over when it loads.  Whatever the
// registry gains is allocated before it changes, so that running out of
// memory leaves it as it was.
Module *attach(const Found &found, Fd &fd) {
    const FileId id = id_of(found.st);
    auto owned = std::make_unique<Module>();
    owned->id = id;
    owned->path = found.canon;
    std::unique_lock<std::mutex> lock(g_registry.mutex);
    for (;;) {
        Module *m = find_module(id);
        if (m == nullptr) break;
        if (!m->loading) {
            ++m->refs;
            return m;
        }
        g_registry.load_done.wait(lock);
    }
    auto &files = g_registry.files;
    g_registry.modules.reserve(g_registry.modules.size() + 1);
    auto entry =
        std::find_if(files.begin(), files.end(), [&](const auto &f) { return f.id == id; });
    if (entry == files.end()) {
        FileNames fresh{id, {}, 0, 0};
        fresh.fds.reserve(1);
        entry = files.insert(files.end(), std::move(fresh));
    } else {
        entry->fds.reserve(entry->fds.size() + static_cast<size_t>(entry->users) + 1);
    }
    ++entry->users;
    ++entry->loads;
    // A descriptor whose name a resident copy of this file may still carry
    // is the one to load through: the loader then finds that copy.
    Fd spare;
    int use = fd.release();
    if (!entry->fds.empty()) {
        spare.reset(use);
        use = entry->fds.back();
        entry->fds.pop_back();
    }
    Module *m = owned.get();
    m->fd = use;
    m->loading = true;
    g_registry.modules.push_back(std::move(owned));
    lock.unlock();
    spare.reset(-1);

    // A failed load, or one that threw, leaves no trace but the file's
    // descriptors, which forget() sorts out.
    const auto abandon = [&] {
        lock.lock();
        erase_module(m);
        lock.unlock();
        g_registry.load_done.notify_all();
        forget(id, use);
    };
    Refusal r;
    try {
        r = load(*m);
    } catch (...) {
        abandon();
        throw;
    }
    if (!r) {
        lock.lock();
        m->loading = false;
        m->refs = 1;
        lock.unlock();
        g_registry.load_done.notify_all();
        return m;
    }
    abandon();
    fail(r.err, std::move(r.why));
    return nullptr;
}

std::string module_file(const char *fromcode, const char *tocode) {
    return std::string(fromcode) + std::string(kSep) + tocode + std::string(kExt);
}

Module *acquire(const char *tocode, const char *fromcode, const char *moduledir) {
    if (Refusal r = check_names(tocode, fromcode)) {
        fail(r.err, std::move(r.why));
        return nullptr;
    }
    const std::string dir = resolve_moduledir(moduledir);
    const std::string file = module_file(fromcode, tocode);
    Found found;
    Fd fd;
    Refusal r = inspect(dir, file, fromcode, tocode, found);
    if (!r) {
        // A file loaded already needs no descriptor: it is not loaded again.
        if (Module *m = take_loaded(id_of(found.st))) return m;
        r = open_checked(found, fd);
    }
    if (r) {
        fail(r.err, std::move(r.why));
        return nullptr;
    }
    return attach(found, fd);
}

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

// Drops a reference taken by acquire(); allocates nothing, so it is safe
// while an exception unwinds.
void release(Module *mod) {
    ErrnoGuard keep;
    void *handle = nullptr;
    int fd = -1;
    FileId id;
    {
        std::lock_guard<std::mutex> lock(g_registry.mutex);
        if (--mod->refs > 0) return;
        handle = mod->handle;
        fd = mod->fd;
        id = mod->id;
        erase_module(mod);
    }
    dlclose(handle);
    forget(id, fd);
}

struct Release {
    void operator()(Module *mod) const { release(mod); }
};
using ModuleRef = std::unique_ptr<Module, Release>;

} // namespace

// A conversion by one module.  What it holds is given back when it is
// destroyed, by close or by an open that fails half-way: the descriptor
// first, then the module.
struct icv_host {
    ModuleRef mod;
    icv_state_t *cd = nullptr;

    icv_host() = default;
    icv_host(const icv_host &) = delete;
    icv_host &operator=(const icv_host &) = delete;
    ~icv_host() {
        ErrnoGuard keep;
        if (cd != nullptr) mod->close(cd);
    }
};

namespace {

using Handle = std::unique_ptr<icv_host>;

icv_state_t *open_descriptor(Module *mod, bool with_flags, int flags, const char *fromcode,
                             const char *tocode) {
    icv_state_t *cd = with_flags ? mod->open_attr(flags, nullptr) : mod->open();
    if (cd == ICV_OPEN_FAILED || cd == nullptr) {
        const int err = (cd == nullptr || errno == 0) ? ENOMEM : errno;
        fail(err, std::string("module ") + fromcode + "_TO_" + tocode +
                      " cannot open a descriptor: " + std::strerror(err));
        return nullptr;
    }
    return cd;
}

icv_host_t *open_common(const char *tocode_given, const char *fromcode_given, const char *moduledir,
                        bool with_flags, int flags) {
    t_error.clear();
    if (Refusal r = check_names(tocode_given, fromcode_given)) {
        fail(r.err, std::move(r.why));
        return nullptr;
    }
    const char *tocode = icvhost::canonical_code(tocode_given);
    const char *fromcode = icvhost::canonical_code(fromcode_given);
    auto h = std::make_unique<icv_host>();
    h->mod.reset(acquire(tocode, fromcode, moduledir));
    if (!h->mod) return nullptr;
    h->cd = open_descriptor(h->mod.get(), with_flags, flags, fromcode, tocode);
    if (h->cd == nullptr) return nullptr;
    return h.release();
}

size_t iconvstr(const char *tocode, const char *fromcode, const char *moduledir, char *inarray,
                size_t *inlen, char *outarray, size_t *outlen, int flags) {
    t_error.clear();
    if (Refusal r = check_names(tocode, fromcode)) {
        fail(r.err, std::move(r.why));
        return static_cast<size_t>(-1);
    }
    const char *to = icvhost::canonical_code(tocode);
    const char *from = icvhost::canonical_code(fromcode);
    const ModuleRef mod(acquire(to, from, moduledir));
    if (!mod) return static_cast<size_t>(-1);
    return mod->iconvstr(inarray, inlen, outarray, outlen, flags);
}

struct DirClose {
    void operator()(DIR *d) const { closedir(d); }
};

int list_modules(const char *moduledir, icv_host_list_fn fn, void *ctx) {
    t_error.clear();
    const std::string dir = resolve_moduledir(moduledir);
    const std::unique_ptr<DIR, DirClose> d(opendir(dir.c_str()));
    if (!d) {
        const int err = errno;
        fail(err, "cannot read module directory " + dir + ": " + std::strerror(err));
        return -1;
    }
    struct stat dst {};
    if (fstat(dirfd(d.get()), &dst) == 0 && replaceable_by_all(dst)) {
        fail(EACCES, "cannot use module directory " + dir + ": it is writable by anyone (mode " +
                         octal_mode(dst.st_mode) + ")");
        return -1;
    }
    struct Entry {
        std::string from, to, file;
    };
    std::vector<Entry> entries;
    while (const dirent *e = readdir(d.get())) {
        const std::string_view name = e->d_name;
        if (name.size() <= kExt.size() || name.substr(name.size() - kExt.size()) != kExt) continue;
        const std::string_view stem = name.substr(0, name.size() - kExt.size());
        size_t at = 0;
        if (!split_once(stem, at)) continue;
        Entry entry{std::string(stem.substr(0, at)), std::string(stem.substr(at + kSep.size())),
                    std::string(name)};
        if (name_ok(entry.from.c_str()) && name_ok(entry.to.c_str()))
            entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(),
              [](const Entry &a, const Entry &b) { return a.file < b.file; });

    // Only what open would accept, checked the same way, without opening.
    int calls = 0;
    for (const auto &entry : entries) {
        Found found;
        if (inspect(dir, entry.file, entry.from.c_str(), entry.to.c_str(), found)) continue;
        ++calls;
        if (fn != nullptr && fn(entry.from.c_str(), entry.to.c_str(), ctx) != 0) break;
    }
    return calls;
}

} // namespace

extern "C" {

// These allocate nothing and call nothing that throws.
int icv_host_name_ok(const char *name) { return name_ok(name) ? 1 : 0; }

const char *icv_host_error(void) { return t_error.c_str(); }

const char *icv_host_moduledir(const char *moduledir) {
    return guarded<const char *>(nullptr, Report::errno_only, [&] {
        t_moduledir = resolve_moduledir(moduledir);
        return t_moduledir.c_str();
    });
}

icv_host_t *icv_host_open(const char *tocode, const char *fromcode, const char *moduledir) {
    return guarded<icv_host_t *>(nullptr, Report::message, [&] {
        return open_common(tocode, fromcode, moduledir, false, 0);
    });
}

icv_host_t *icv_host_open_flags(const char *tocode, const char *fromcode, const char *moduledir,
                                int flags) {
    return guarded<icv_host_t *>(nullptr, Report::message, [&] {
        return open_common(tocode, fromcode, moduledir, true, flags);
    });
}

size_t icv_host_convert(icv_host_t *h, char **inbuf, size_t *inbytesleft, char **outbuf,
                        size_t *outbytesleft) {
    return guarded(static_cast<size_t>(-1), Report::errno_only, [&] {
        if (h == nullptr) {
            errno = EBADF;
            return static_cast<size_t>(-1);
        }
        return h->mod->iconv(h->cd, inbuf, inbytesleft, outbuf, outbytesleft);
    });
}

int icv_host_ctl(icv_host_t *h, int request, void *arg) {
    return guarded(-1, Report::errno_only, [&] {
        if (h == nullptr) {
            errno = EBADF;
            return -1;
        }
        return h->mod->ctl(h->cd, request, arg);
    });
}

int icv_host_close(icv_host_t *h) {
    return guarded(-1, Report::errno_only, [&] {
        if (h == nullptr) {
            errno = EBADF;
            return -1;
        }
        delete h;
        return 0;
    });
}

size_t icv_host_iconvstr(const char *tocode, const char *fromcode, const char *moduledir,
                         char *inarray, size_t *inlen, char *outarray, size_t *outlen, int flags) {
    return guarded(static_cast<size_t>(-1), Report::message, [&] {
        return iconvstr(tocode, fromcode, moduledir, inarray, inlen, outarray, outlen, flags);
    });
}

int icv_host_list(const char *moduledir, icv_host_list_fn fn, void *ctx) {
    return guarded(-1, Report::message, [&] { return list_modules(moduledir, fn, ctx); });
}

const char *icv_host_canonical(const char *name) {
    return name == nullptr ? nullptr : icvhost::canonical_code(name);
}

int icv_host_aliases(icv_host_alias_fn fn, void *ctx) {
    std::size_t n = 0;
    const icvhost::Alias *all = icvhost::aliases(n);
    int calls = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ++calls;
        if (fn != nullptr && fn(all[i].alias, all[i].code, ctx) != 0) break;
    }
    return calls;
}

// Every pair is one module's now, so there is no chain to list; the
// directory is still checked as icv_host_list checks it.
int icv_host_list_chains(const char *moduledir, icv_host_list_fn fn, void *ctx) {
    (void)fn;
    (void)ctx;
    return guarded(-1, Report::message,
                   [&] { return list_modules(moduledir, nullptr, nullptr) < 0 ? -1 : 0; });
}

} // extern "C"
