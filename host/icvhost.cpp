// Host layer: finds conversion modules by code name, loads each module file
// once per process, and forwards descriptors and cursors to its entry points.
#include <icv/icvhost.h>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#ifndef ICV_HOST_MODULE_SUBDIR
#define ICV_HOST_MODULE_SUBDIR "icv"
#endif
#ifndef ICV_HOST_INSTALL_MODULEDIR
#define ICV_HOST_INSTALL_MODULEDIR "/usr/local/lib/icv"
#endif

namespace {

using open_fn = icv_state_t *(*)();
using open_attr_fn = icv_state_t *(*)(int, void *);
using close_fn = void (*)(icv_state_t *);
using ctl_fn = int (*)(icv_state_t *, int, void *);
using iconv_fn = size_t (*)(icv_state_t *, char **, size_t *, char **, size_t *);
using iconvstr_fn = size_t (*)(char *, size_t *, char *, size_t *, int);

struct Module {
    std::string path; // canonical path of the file: the identity of a module
    void *handle = nullptr;
    int refs = 0;
    open_fn open = nullptr;
    open_attr_fn open_attr = nullptr;
    close_fn close = nullptr;
    ctl_fn ctl = nullptr;
    iconv_fn iconv = nullptr;
    iconvstr_fn iconvstr = nullptr;
};

std::mutex g_modules_mutex;
std::vector<std::unique_ptr<Module>> g_modules; // guarded by g_modules_mutex

thread_local std::string t_error;
thread_local std::string t_moduledir;

// Sets the thread's message and errno together; errno is set last so that
// nothing in between can disturb it.
void fail(int err, std::string msg) {
    t_error = std::move(msg);
    errno = err;
}

bool name_ok(const char *name) {
    if (name == nullptr || name[0] == '\0' || name[0] == '.')
        return false;
    size_t n = 0;
    for (const char *p = name; *p != '\0'; ++p, ++n) {
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!ok || n >= ICV_HOST_NAME_MAX)
            return false;
    }
    return true;
}

std::string quoted(const char *s) {
    if (s == nullptr)
        return "(null)";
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

// The directory "icv" beside this library's own file, so that a moved
// install tree and the build tree both find their modules.
const std::string &default_moduledir() {
    static std::once_flag once;
    static std::string dir;
    std::call_once(once, [] {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void *>(&icv_host_open), &info) != 0 &&
            info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
            char *real = realpath(info.dli_fname, nullptr);
            if (real != nullptr) {
                std::string self = real;
                std::free(real);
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
    if (getuid() != geteuid() || getgid() != getegid())
        return nullptr;
    const char *v = secure_getenv(ICV_HOST_MODULE_DIR_ENV);
    return (v != nullptr && v[0] != '\0') ? v : nullptr;
}

std::string resolve_moduledir(const char *moduledir) {
    if (moduledir != nullptr && moduledir[0] != '\0')
        return moduledir;
    if (const char *env = env_moduledir())
        return env;
    return default_moduledir();
}

template <typename Fn>
bool lookup(void *handle, const char *sym, Fn &out) {
    dlerror();
    void *p = dlsym(handle, sym);
    if (p == nullptr)
        return false;
    out = reinterpret_cast<Fn>(p);
    return true;
}

// dlopen maps a truncated shared object without complaint, and the process
// then dies of SIGBUS on the first page that the file does not have.  Refuse
// an ELF file of this host's class whose loadable segments do not lie within
// it; anything else is left to dlopen to judge.
bool segments_within_file(const std::string &path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return true;
    struct stat st {};
    ElfW(Ehdr) eh{};
    bool ok = true;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        pread(fd, &eh, sizeof eh, 0) == static_cast<ssize_t>(sizeof eh) &&
        std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 &&
        eh.e_ident[EI_CLASS] == (sizeof(void *) == 8 ? ELFCLASS64 : ELFCLASS32) &&
        eh.e_phentsize == sizeof(ElfW(Phdr))) {
        const auto size = static_cast<uint64_t>(st.st_size);
        std::vector<ElfW(Phdr)> ph(eh.e_phnum);
        const auto bytes = static_cast<ssize_t>(ph.size() * sizeof(ElfW(Phdr)));
        ok = eh.e_phoff <= size && pread(fd, ph.data(), static_cast<size_t>(bytes),
                                         static_cast<off_t>(eh.e_phoff)) == bytes;
        for (size_t i = 0; ok && i < ph.size(); ++i)
            if (ph[i].p_type == PT_LOAD)
                ok = ph[i].p_offset <= size && ph[i].p_filesz <= size - ph[i].p_offset;
    }
    close(fd);
    return ok;
}

Module *acquire(const char *tocode, const char *fromcode, const char *moduledir) {
    if (!name_ok(fromcode) || !name_ok(tocode)) {
        const char *bad = name_ok(fromcode) ? tocode : fromcode;
        const bool too_long = bad != nullptr && strnlen(bad, ICV_HOST_NAME_MAX + 1) > ICV_HOST_NAME_MAX;
        fail(EINVAL, "invalid code name " + quoted(bad) +
                         (too_long ? ": longer than " + std::to_string(ICV_HOST_NAME_MAX) + " bytes"
                                   : std::string(": only letters, digits, '.', '_' and '-' are "
                                                 "allowed, not first '.'")));
        return nullptr;
    }
    const std::string dir = resolve_moduledir(moduledir);
    const std::string file = std::string(fromcode) + "_TO_" + tocode + ".so";
    const std::string path = dir + "/" + file;

    char *real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR)
            fail(EINVAL, std::string("conversion from ") + fromcode + " to " + tocode +
                             " is not available: no module " + file + " in " + dir);
        else
            fail(err, "cannot use module " + path + ": " + std::strerror(err));
        return nullptr;
    }
    const std::string canon = real;
    std::free(real);

    std::lock_guard<std::mutex> lock(g_modules_mutex);
    for (auto &m : g_modules) {
        if (m->path == canon) {
            ++m->refs;
            return m.get();
        }
    }

    auto m = std::unique_ptr<Module>(new (std::nothrow) Module);
    if (!m) {
        fail(ENOMEM, "out of memory");
        return nullptr;
    }
    m->path = canon;
    if (!segments_within_file(canon)) {
        fail(ENOEXEC, "cannot load module " + canon + ": truncated file");
        return nullptr;
    }
    dlerror();
    m->handle = dlopen(canon.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m->handle == nullptr) {
        const char *why = dlerror();
        fail(ENOEXEC, "cannot load module " + canon + ": " + (why ? why : "unknown error"));
        return nullptr;
    }

    const int32_t *version = nullptr;
    const char *missing = nullptr;
    if (!lookup(m->handle, "_icv_open", m->open))
        missing = "_icv_open";
    else if (!lookup(m->handle, "_icv_open_attr", m->open_attr))
        missing = "_icv_open_attr";
    else if (!lookup(m->handle, "_icv_iconv", m->iconv))
        missing = "_icv_iconv";
    else if (!lookup(m->handle, "_icv_iconvctl", m->ctl))
        missing = "_icv_iconvctl";
    else if (!lookup(m->handle, "_icv_iconvstr", m->iconvstr))
        missing = "_icv_iconvstr";
    else if (!lookup(m->handle, "_icv_close", m->close))
        missing = "_icv_close";
    else if (!lookup(m->handle, "_lib_version", version))
        missing = "_lib_version";
    if (missing != nullptr) {
        dlclose(m->handle);
        fail(ENOEXEC, "module " + canon + " lacks the entry point " + missing);
        return nullptr;
    }
    if (*version != 1) {
        const int32_t v = *version;
        dlclose(m->handle);
        fail(ENOEXEC, "module " + canon + " has interface version " + std::to_string(v) +
                          ", this host supports version 1");
        return nullptr;
    }
    m->refs = 1;
    g_modules.push_back(std::move(m));
    return g_modules.back().get();
}

void release(Module *mod) {
    std::lock_guard<std::mutex> lock(g_modules_mutex);
    if (--mod->refs > 0)
        return;
    dlclose(mod->handle);
    g_modules.erase(std::find_if(g_modules.begin(), g_modules.end(),
                                 [mod](const auto &m) { return m.get() == mod; }));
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

} // namespace

struct icv_host {
    Module *mod;
    icv_state_t *cd;
};

namespace {

icv_host_t *open_common(const char *tocode, const char *fromcode, const char *moduledir,
                        bool with_flags, int flags) {
    t_error.clear();
    Module *mod = acquire(tocode, fromcode, moduledir);
    if (mod == nullptr)
        return nullptr;
    auto *h = new (std::nothrow) icv_host{mod, nullptr};
    if (h == nullptr) {
        release(mod);
        fail(ENOMEM, "out of memory");
        return nullptr;
    }
    icv_state_t *cd = with_flags ? mod->open_attr(flags, nullptr) : mod->open();
    if (cd == ICV_OPEN_FAILED || cd == nullptr) {
        const int err = (cd == nullptr || errno == 0) ? ENOMEM : errno;
        delete h;
        release(mod);
        fail(err, std::string("module ") + fromcode + "_TO_" + tocode +
                      " cannot open a descriptor: " + std::strerror(err));
        return nullptr;
    }
    h->cd = cd;
    return h;
}

} // namespace

extern "C" {

int icv_host_name_ok(const char *name) { return name_ok(name) ? 1 : 0; }

const char *icv_host_error(void) { return t_error.c_str(); }

const char *icv_host_moduledir(const char *moduledir) {
    t_moduledir = resolve_moduledir(moduledir);
    return t_moduledir.c_str();
}

icv_host_t *icv_host_open(const char *tocode, const char *fromcode, const char *moduledir) {
    return open_common(tocode, fromcode, moduledir, false, 0);
}

icv_host_t *icv_host_open_flags(const char *tocode, const char *fromcode,
                                const char *moduledir, int flags) {
    return open_common(tocode, fromcode, moduledir, true, flags);
}

size_t icv_host_convert(icv_host_t *h, char **inbuf, size_t *inbytesleft, char **outbuf,
                        size_t *outbytesleft) {
    if (h == nullptr) {
        errno = EBADF;
        return static_cast<size_t>(-1);
    }
    return h->mod->iconv(h->cd, inbuf, inbytesleft, outbuf, outbytesleft);
}

int icv_host_ctl(icv_host_t *h, int request, void *arg) {
    if (h == nullptr) {
        errno = EBADF;
        return -1;
    }
    return h->mod->ctl(h->cd, request, arg);
}

int icv_host_close(icv_host_t *h) {
    if (h == nullptr) {
        errno = EBADF;
        return -1;
    }
    h->mod->close(h->cd);
    {
        ErrnoGuard keep;
        release(h->mod);
    }
    delete h;
    return 0;
}

size_t icv_host_iconvstr(const char *tocode, const char *fromcode, const char *moduledir,
                         char *inarray, size_t *inlen, char *outarray, size_t *outlen,
                         int flags) {
    t_error.clear();
    Module *mod = acquire(tocode, fromcode, moduledir);
    if (mod == nullptr)
        return static_cast<size_t>(-1);
    const size_t r = mod->iconvstr(inarray, inlen, outarray, outlen, flags);
    ErrnoGuard keep;
    release(mod);
    return r;
}

int icv_host_list(const char *moduledir, icv_host_list_fn fn, void *ctx) {
    t_error.clear();
    const std::string dir = resolve_moduledir(moduledir);
    DIR *d = opendir(dir.c_str());
    if (d == nullptr) {
        const int err = errno;
        fail(err, "cannot read module directory " + dir + ": " + std::strerror(err));
        return -1;
    }
    std::vector<std::string> names;
    constexpr std::string_view sep = "_TO_";
    constexpr std::string_view ext = ".so";
    while (const dirent *e = readdir(d)) {
        const std::string_view name = e->d_name;
        if (name.size() <= ext.size() || name.substr(name.size() - ext.size()) != ext)
            continue;
        const std::string_view stem = name.substr(0, name.size() - ext.size());
        const auto at = stem.find(sep);
        if (at == std::string_view::npos)
            continue;
        const std::string from(stem.substr(0, at));
        const std::string to(stem.substr(at + sep.size()));
        if (name_ok(from.c_str()) && name_ok(to.c_str()))
            names.emplace_back(name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());

    int calls = 0;
    for (const auto &name : names) {
        const auto at = name.find(sep);
        const std::string from = name.substr(0, at);
        const std::string to = name.substr(at + sep.size(), name.size() - at - sep.size() - ext.size());
        ++calls;
        if (fn != nullptr && fn(from.c_str(), to.c_str(), ctx) != 0)
            break;
    }
    return calls;
}

} // extern "C"
