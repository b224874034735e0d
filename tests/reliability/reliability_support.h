// Helpers of the reliability tests: UTF-32LE input, icvconv run through the
// shared spawner, and the module's own result for an input, obtained
// through the host library.
#pragma once

#include "../support/spawn.h"
#include "../support/test_files.h"

#include <icv/icvhost.h>

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace reltest {

namespace fs = std::filesystem;
using icvtest::Bytes;

using icvtest::ascii_units;
using icvtest::put_unit;
using icvtest::read_file;
using icvtest::TempDir;
using icvtest::units;
using icvtest::write_file;
using icvtest::operator+;

using icvtest::Child;
using icvtest::Finished;
using icvtest::run_icvconv;
using icvtest::Spawn;

// What the module makes of an input given in one call with ample room,
// stopping at the first failure as the command does.
struct Reference {
    Bytes out;
    bool ok = true;
    size_t consumed = 0;
};

inline Reference module_result(const Bytes &in, int flags) {
    icv_host_t *h = icv_host_open_flags("wchar_t-eucJP", "UTF-32LE", BUILD_MODULE_DIR, flags);
    if (h == nullptr) throw std::runtime_error(icv_host_error());
    Reference r;
    Bytes copy = in;
    r.out.resize(in.size() / 4 * 96 + 16);
    char *ip = reinterpret_cast<char *>(copy.data());
    size_t il = copy.size();
    char *op = reinterpret_cast<char *>(r.out.data());
    size_t ol = r.out.size();
    if (il > 0) r.ok = icv_host_convert(h, &ip, &il, &op, &ol) != static_cast<size_t>(-1);
    r.consumed = copy.size() - il;
    r.out.resize(r.out.size() - ol);
    icv_host_close(h);
    return r;
}

inline std::string hex(const Bytes &b, size_t max = 64) {
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < b.size() && i < max; ++i) {
        if (i) s += ' ';
        s += digits[b[i] >> 4];
        s += digits[b[i] & 15];
    }
    return b.size() > max ? s + " ..." : s;
}

} // namespace reltest
