// The C interface of the host: each entry point runs its C++ body inside
// guarded(), and a failure leaves errno and the thread's message.
#include <icv/icvhost.h>

#include "code_names.h"
#include "family_list.h"
#include "internal.h"
#include "listing.h"
#include "names.h"
#include "registry.h"

#include <cerrno>
#include <cstddef>
#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <system_error>

// A conversion by one module.  What it holds is given back when it is
// destroyed, by close or by an open that fails half-way: the descriptor
// first, then the module.
struct icv_host {
    icvhost::ModuleRef mod;
    icv_state_t *cd = nullptr;
    // ICV_HOST_DROP_BOM: the input code's byte-order mark, dropped when it
    // leads a stream; at_start while no byte of the stream was converted.
    const char *mark = nullptr;
    std::size_t mark_len = 0;
    bool at_start = false;

    icv_host() = default;
    icv_host(const icv_host &) = delete;
    icv_host &operator=(const icv_host &) = delete;
    ~icv_host() {
        icvhost::ErrnoGuard keep;
        if (cd != nullptr) mod->close(cd);
    }
};

namespace icvhost {
namespace {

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
                        bool with_flags, int flags, unsigned options = 0) {
    t_error.clear();
    if (Refusal r = check_names(tocode_given, fromcode_given)) {
        fail(r.err, std::move(r.why));
        return nullptr;
    }
    if (Refusal r = check_refused(tocode_given, fromcode_given)) {
        fail(r.err, std::move(r.why));
        return nullptr;
    }
    const char *tocode = canonical_code(tocode_given);
    const char *fromcode = canonical_code(fromcode_given);
    auto h = std::make_unique<icv_host>();
    h->mod.reset(acquire(tocode, fromcode, moduledir));
    if (!h->mod) return nullptr;
    if ((options & ICV_HOST_DROP_BOM) != 0) {
        // Codes whose reader takes the order from the mark read it themselves.
        static constexpr struct {
            const char *code, *mark;
            std::size_t len;
        } kMarks[] = {{"UTF-8", "\xEF\xBB\xBF", 3},
                      {"UTF-16LE", "\xFF\xFE", 2},
                      {"UTF-16BE", "\xFE\xFF", 2},
                      {"UTF-32LE", "\xFF\xFE\x00\x00", 4},
                      {"UTF-32BE", "\x00\x00\xFE\xFF", 4}};
        for (const auto &m : kMarks)
            if (std::strcmp(fromcode, m.code) == 0) {
                h->mark = m.mark;
                h->mark_len = m.len;
                h->at_start = true;
            }
    }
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
    if (Refusal r = check_refused(tocode, fromcode)) {
        fail(r.err, std::move(r.why));
        return static_cast<size_t>(-1);
    }
    const char *to = canonical_code(tocode);
    const char *from = canonical_code(fromcode);
    const ModuleRef mod(acquire(to, from, moduledir));
    if (!mod) return static_cast<size_t>(-1);
    return mod->iconvstr(inarray, inlen, outarray, outlen, flags);
}

} // namespace

void fail(int err, std::string msg) {
    t_error.set(std::move(msg));
    errno = err;
}

} // namespace icvhost

using namespace icvhost;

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

icv_host_t *icv_host_open_options(const char *tocode, const char *fromcode, const char *moduledir,
                                  int flags, unsigned options) {
    return guarded<icv_host_t *>(nullptr, Report::message, [&] {
        if ((options & ~static_cast<unsigned>(ICV_HOST_DROP_BOM)) != 0) {
            fail(EINVAL, "unknown host option bits");
            return static_cast<icv_host_t *>(nullptr);
        }
        return open_common(tocode, fromcode, moduledir, true, flags, options);
    });
}

size_t icv_host_convert(icv_host_t *h, char **inbuf, size_t *inbytesleft, char **outbuf,
                        size_t *outbytesleft) {
    return guarded(static_cast<size_t>(-1), Report::errno_only, [&] {
        if (h == nullptr) {
            errno = EBADF;
            return static_cast<size_t>(-1);
        }
        if (inbuf == nullptr || *inbuf == nullptr) {
            h->at_start = h->mark != nullptr; // a reset begins a new stream
        } else if (h->at_start && *inbytesleft > 0) {
            const std::size_t have = std::min(*inbytesleft, h->mark_len);
            const bool begins = std::memcmp(*inbuf, h->mark, have) == 0;
            if (begins && have < h->mark_len) {
                errno = EINVAL; // too few bytes to tell: the caller gives more
                return static_cast<size_t>(-1);
            }
            h->at_start = false;
            if (begins) {
                *inbuf += h->mark_len;
                *inbytesleft -= h->mark_len;
            }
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
    return guarded(-1, Report::message, [&] {
        t_error.clear();
        return list_modules(moduledir, fn, ctx);
    });
}

const char *icv_host_canonical(const char *name) {
    return name == nullptr ? nullptr : canonical_code(name);
}

int icv_host_aliases(icv_host_alias_fn fn, void *ctx) {
    int calls = 0;
    for (const icv::family::Alias &a : icv::family::kAliases) {
        ++calls;
        if (fn != nullptr && fn(a.alias, a.name, ctx) != 0) break;
    }
    return calls;
}

// Every pair is one module's now, so there is no chain to list; the
// directory is still checked as icv_host_list checks it.
int icv_host_list_chains(const char *moduledir, icv_host_list_fn fn, void *ctx) {
    (void)fn;
    (void)ctx;
    return guarded(-1, Report::message, [&] {
        t_error.clear();
        return list_modules(moduledir, nullptr, nullptr) < 0 ? -1 : 0;
    });
}

} // extern "C"
