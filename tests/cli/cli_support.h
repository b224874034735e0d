// Helpers for the icvconv tests: running the command (through the shared
// spawner) with files for its standard streams, and converting the same
// input with the module directly.
#pragma once

#include "../support/spawn.h"
#include "../support/test_files.h"

#include <icv/tov_iconv.h>

#include <dlfcn.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace clitest {

namespace fs = std::filesystem;
using icvtest::Bytes;

using icvtest::ascii_units;
using icvtest::put_unit;
using icvtest::read_file;
using icvtest::units;
using icvtest::write_file;
using icvtest::operator+;

inline std::string text(const Bytes &b) { return std::string(b.begin(), b.end()); }

using icvtest::TempDir;

using Result = icvtest::Finished;

// Where the command's standard output goes.
struct Sink {
    enum Kind { kCapture, kPath, kClosedPipe } kind = kCapture;
    std::string path;
};

// Runs icvconv with args, standard input from stdin_path (or /dev/null),
// in an environment without ICV_MODULE_DIR.
inline Result run(const std::vector<std::string> &args, const std::string &stdin_path = "",
                  Sink sink = {}) {
    icvtest::Spawn s;
    s.args = args;
    if (!stdin_path.empty()) s.stdin_path = stdin_path;
    if (sink.kind == Sink::kPath) s.stdout_path = sink.path;
    s.stdout_closed_pipe = sink.kind == Sink::kClosedPipe;
    return icvtest::run_icvconv(s);
}

// The module's own result for a whole input given in one call.
struct Reference {
    Bytes out;
    bool ok = false;
    int err = 0;
    size_t consumed = 0;
    size_t count = 0; // non-identical conversions
};

class Module {
  public:
    Module() {
        handle_ = dlopen(MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) throw std::runtime_error(dlerror());
        open_ = reinterpret_cast<icv_state_t *(*)(int, void *)>(dlsym(handle_, "_icv_open_attr"));
        iconv_ = reinterpret_cast<size_t (*)(icv_state_t *, char **, size_t *, char **, size_t *)>(
            dlsym(handle_, "_icv_iconv"));
        close_ = reinterpret_cast<void (*)(icv_state_t *)>(dlsym(handle_, "_icv_close"));
        if (!open_ || !iconv_ || !close_) throw std::runtime_error("module entry points");
    }
    ~Module() { dlclose(handle_); }
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;

    Reference convert(const Bytes &in, int flags) const {
        Reference r;
        icv_state_t *cd = open_(flags, nullptr);
        Bytes copy = in;
        r.out.resize(in.size() * 24 + 96);
        char *ip = reinterpret_cast<char *>(copy.data());
        char *op = reinterpret_cast<char *>(r.out.data());
        size_t il = copy.size(), ol = r.out.size();
        const size_t res = il > 0 ? iconv_(cd, &ip, &il, &op, &ol) : 0;
        r.err = errno;
        r.ok = res != static_cast<size_t>(-1);
        r.consumed = copy.size() - il;
        r.out.resize(r.out.size() - ol);
        char dummy = 0, *dp = &dummy, *dq = &dummy;
        size_t zero = 0, zero2 = 0;
        r.count = iconv_(cd, &dp, &zero, &dq, &zero2);
        close_(cd);
        return r;
    }

  private:
    void *handle_ = nullptr;
    icv_state_t *(*open_)(int, void *) = nullptr;
    size_t (*iconv_)(icv_state_t *, char **, size_t *, char **, size_t *) = nullptr;
    void (*close_)(icv_state_t *) = nullptr;
};

inline const Module &module() {
    static Module m;
    return m;
}

// Pieces of input: characters of each code set, characters without a
// mapping, illegal units, and hex text whole, broken and in lower case.
struct Mix {
    Bytes bytes;
    int illegal = 0;
    int unmapped = 0;
};

inline Mix random_mix(unsigned seed, int pieces) {
    static const uint32_t mapped[] = {'A', 'z', ' ', 0x3042, 0x6F22, 0xFF71, 0x4E02, 'I', 'N', '-'};
    static const uint32_t unmapped[] = {0x0080, 0xFEFF, 0x1F600, 0x10FFFF};
    static const uint32_t illegal[] = {0xD800, 0xDFFF, 0xFFFE, 0x110000, 0xFFFFFFFF};
    static const char *const hex[] = {"IL--4A", "NI--F6", "IL--00",  "IL--4a",
                                      "IL--4",  "NI-",    "NNI--0F", "IIL--FF"};
    std::mt19937 rng(seed);
    Mix m;
    for (int i = 0; i < pieces; ++i) {
        switch (rng() % 8) {
        case 0:
            put_unit(m.bytes, unmapped[rng() % std::size(unmapped)]);
            ++m.unmapped;
            break;
        case 1:
            put_unit(m.bytes, illegal[rng() % std::size(illegal)]);
            ++m.illegal;
            break;
        case 2:
        case 3:
            m.bytes = m.bytes + ascii_units(hex[rng() % std::size(hex)]);
            break;
        default:
            put_unit(m.bytes, mapped[rng() % std::size(mapped)]);
        }
    }
    return m;
}

} // namespace clitest
