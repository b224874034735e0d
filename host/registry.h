// The modules loaded in this process, each once, shared by reference.
#ifndef ICV_HOST_REGISTRY_H
#define ICV_HOST_REGISTRY_H

#include "internal.h"

#include <icv/icvhost.h>

#include <memory>
#include <string>

namespace icvhost {

using open_fn = icv_state_t *(*)();
using open_attr_fn = icv_state_t *(*)(int, void *);
using close_fn = void (*)(icv_state_t *);
using ctl_fn = int (*)(icv_state_t *, int, void *);
using iconv_fn = size_t (*)(icv_state_t *, char **, size_t *, char **, size_t *);
using iconvstr_fn = size_t (*)(char *, size_t *, char *, size_t *, int);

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

// A reference to the module for this pair of module code names, loaded
// from moduledir if no handle has it loaded; nullptr after fail().
Module *acquire(const char *tocode, const char *fromcode, const char *moduledir);

// Drops a reference taken by acquire(); allocates nothing, so it is safe
// while an exception unwinds.
void release(Module *mod);

struct Release {
    void operator()(Module *mod) const { release(mod); }
};
using ModuleRef = std::unique_ptr<Module, Release>;

} // namespace icvhost

#endif // ICV_HOST_REGISTRY_H
