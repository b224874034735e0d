// A module loaded with dlopen() from a build directory, its own symbols
// kept apart, so that the same module built for the fast road (lib/icv/)
// and for the plain road alone (lib/icv-plain/) can run side by side.
#pragma once

#include <icv/icv_module.h>

#include <dlfcn.h>

#include <cstddef>
#include <string>

namespace fasttest {

struct Module {
    void *handle = nullptr;
    icv_state_t *(*open)(int, void *) = nullptr;
    std::size_t (*iconv)(icv_state_t *, char **, std::size_t *, char **, std::size_t *) = nullptr;
    void (*close)(icv_state_t *) = nullptr;

    explicit Module(const std::string &path) {
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return;
        open = reinterpret_cast<decltype(open)>(dlsym(handle, "_icv_open_attr"));
        iconv = reinterpret_cast<decltype(iconv)>(dlsym(handle, "_icv_iconv"));
        close = reinterpret_cast<decltype(close)>(dlsym(handle, "_icv_close"));
    }
    ~Module() {
        if (handle != nullptr) dlclose(handle);
    }
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;
};

} // namespace fasttest
