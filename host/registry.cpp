// Loads each module file once per process, through the descriptor its
// checks were made on.  Nothing that can block (opening, reading, loading)
// happens under the lock that every open and close takes.
#include "registry.h"

#include "names.h"
#include "trust.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A test build stops threads at these named points to force an order on
// them; in the library they are nothing.
#ifndef ICV_HOST_TEST_POINT
#define ICV_HOST_TEST_POINT(name) static_cast<void>(0)
#endif

namespace icvhost {
namespace {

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

} // namespace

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

} // namespace icvhost
