// Listing a module directory: what open would accept there, found the way
// open finds it.
#include "listing.h"

#include "internal.h"
#include "names.h"
#include "trust.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace icvhost {
namespace {

// Reads the directory once, filters the names by their shape, sorts what is left and only then
// runs the file checks that open uses, calling back for each pair that passes. No callback runs
// while the directory is still being read, so the order readdir gives does not reach fn.
struct DirClose {
    void operator()(DIR *d) const { closedir(d); }
};

} // namespace

int list_modules(const char *moduledir, icv_host_list_fn fn, void *ctx) {
    const std::string dir = resolve_moduledir(moduledir);
    const std::unique_ptr<DIR, DirClose> d(opendir(dir.c_str()));
    if (!d) {
        // Saved first, since building the message may change errno.
        const int err = errno;
        fail(err, "cannot read module directory " + dir + ": " + std::strerror(err));
        return -1;
    }
    struct stat dst {};
    // The mode is taken from the open stream, so it belongs to the directory readdir reads.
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
        // Dropping names no longer than the extension keeps the subtraction from wrapping.
        if (name.size() <= kExt.size() || name.substr(name.size() - kExt.size()) != kExt) continue;
        const std::string_view stem = name.substr(0, name.size() - kExt.size());
        size_t at = 0;
        // A_TO_B.so has the stem A_TO_B and at 1, giving from A and to B.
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
        // A refusal is dropped without fail(), so one bad module does not end the listing.
        if (inspect(dir, entry.file, entry.from.c_str(), entry.to.c_str(), found)) continue;
        ++calls;
        // The call that stops the loop is already counted.
        if (fn != nullptr && fn(entry.from.c_str(), entry.to.c_str(), ctx) != 0) break;
    }
    return calls;
}

} // namespace icvhost
