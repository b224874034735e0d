// Code names, module file names and the module directory.
#include "names.h"

#include <icv/icvhost.h>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#ifndef ICV_HOST_MODULE_SUBDIR
// Decides which code names are allowed, joins two of them into a module file name and picks the
// directory to look in. One scan of a name gives the first fault found; name_ok() reduces it to
// yes or no, while check_names() words it as a refusal. check_names() then tests the joined pair
// too, since two names that pass alone can still join ambiguously.
#define ICV_HOST_MODULE_SUBDIR "icv"
#endif
#ifndef ICV_HOST_INSTALL_MODULEDIR
#define ICV_HOST_INSTALL_MODULEDIR "/usr/local/lib/icv"
#endif

namespace icvhost {
namespace {

enum class NameFault { none, chars, length, separator };

NameFault name_fault(const char *name) {
    if (name == nullptr || name[0] == '\0' || name[0] == '.') return NameFault::chars;
    size_t n = 0;
    for (const char *p = name; *p != '\0'; ++p, ++n) {
        // As unsigned values, bytes from 0x80 up match no range. '/' matches none either, so a
        // name cannot add a path component.
        const unsigned char c = static_cast<unsigned char>(*p);
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!ok) return NameFault::chars;
        // n counts the bytes before this one, so a name of exactly ICV_HOST_NAME_MAX bytes still
        // passes.
        if (n >= ICV_HOST_NAME_MAX) return NameFault::length;
    }
    // Otherwise X_TO_Y_TO_Z.so would serve both X_TO_Y -> Z and X -> Y_TO_Z.
    if (std::string_view(name).find(kSep) != std::string_view::npos) return NameFault::separator;
    return NameFault::none;
}

// Control bytes become \x and two hex digits, so a newline reads \x0a. The length is tested before
// each byte, so an escape begun at 79 ends at 83, and the closing quote makes 84.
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

// The directory "icv" beside this library's own file, so that a moved
// install tree and the build tree both find their modules.
const std::string &default_moduledir() {
    static std::once_flag once;
    static std::string dir;
    // dir changes only in here, so callers can share the reference without a lock. If this throws,
    // the next call tries again.
    std::call_once(once, [] {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void *>(&icv_host_open), &info) != 0 &&
            info.dli_fname != nullptr && info.dli_fname[0] != '\0') {
            const std::string self = real_path(info.dli_fname);
            if (!self.empty()) {
                const auto slash = self.rfind('/');
                if (slash != std::string::npos) {
                    // With the default subdirectory, a library at /opt/lib/x.so gives
                    // /opt/lib/icv.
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
    // An empty value counts as unset, as an empty argument does in resolve_moduledir().
    return (v != nullptr && v[0] != '\0') ? v : nullptr;
}

} // namespace

bool name_ok(const char *name) { return name_fault(name) == NameFault::none; }

bool split_once(std::string_view stem, size_t &at) {
    at = stem.find(kSep);
    // Searching on from at + 1 catches overlaps: in A_TO_TO_B the matches at 1 and 4 share an
    // underscore.
    return at != std::string_view::npos && stem.find(kSep, at + 1) == std::string_view::npos;
}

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
        // Neither name contains the separator by now, so an extra match straddles the join. A_TO
        // and B give A_TO_TO_B with at 1, not 4, so the source is blamed; A and TO_B give the same
        // stem, but at equals the source's length, so the target is.
        const bool from_side = at != std::strlen(fromcode);
        return {EINVAL, "invalid code name " + quoted(from_side ? fromcode : tocode) +
                            (from_side ? ": a source code name must not end in '_TO'"
                                       : ": a target code name must not begin with 'TO_'") +
                            ", or the module file name " + stem + ".so would divide two ways"};
    }
    const size_t file_len = stem.size() + kExt.size();
    // NAME_MAX leaves out the terminating null, so a name of exactly that length is accepted.
    if (file_len > NAME_MAX)
        return {EINVAL, "invalid code names " + quoted(fromcode) + " and " + quoted(tocode) +
                            ": together they make a module file name of " +
                            std::to_string(file_len) + " bytes, longer than " +
                            std::to_string(NAME_MAX)};
    return {};
}

// The source comes first here, though check_names() takes the target first.
std::string module_file(const char *fromcode, const char *tocode) {
    return std::string(fromcode) + std::string(kSep) + tocode + std::string(kExt);
}

std::string resolve_moduledir(const char *moduledir) {
    if (moduledir != nullptr && moduledir[0] != '\0') return moduledir;
    if (const char *env = env_moduledir()) return env;
    return default_moduledir();
}

} // namespace icvhost
