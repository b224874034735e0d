// Helpers shared by the module tests: building UTF-32LE input, running one
// conversion call into a guarded buffer, and reading back 32-bit LE values.
#pragma once

#include <icv/tov_iconv.h>

#include "../../support/units.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace modtest {

using Bytes = std::vector<unsigned char>;
using Values = std::vector<uint32_t>;

// Sentinel filled into output buffers; bytes past the room must keep it.
inline constexpr unsigned char kGuard = 0xEE;
inline constexpr size_t kGuardLen = 64;

using icvtest::le32;
using icvtest::put_le32;

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes &p : parts)
        b.insert(b.end(), p.begin(), p.end());
    return b;
}

// UTF-32LE units of an ASCII string.
inline Bytes ascii_units(const std::string &s) {
    Bytes b;
    for (unsigned char c : s)
        put_le32(b, c);
    return b;
}

// Values of an ASCII string as eucwchar code set 0 (each byte as itself).
inline Values ascii_values(const std::string &s) {
    Values v;
    for (unsigned char c : s)
        v.push_back(c);
    return v;
}

// The six characters of a hex replacement text, e.g. ("IL", 0x4A) -> IL--4A.
inline Values hex_text(const char *prefix, unsigned byte) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%s--%02X", prefix, byte & 0xFFu);
    return ascii_values(buf);
}

inline Values concat(std::initializer_list<Values> parts) {
    Values v;
    for (const Values &p : parts)
        v.insert(v.end(), p.begin(), p.end());
    return v;
}

// The four hex texts of a 4-byte unit's bytes, least significant first.
inline Values unit_texts(const char *prefix, uint32_t unit) {
    Values v;
    for (int i = 0; i < 4; ++i) {
        const Values t = hex_text(prefix, (unit >> (8 * i)) & 0xFFu);
        v.insert(v.end(), t.begin(), t.end());
    }
    return v;
}

// Composes an eucwchar from an EUC16 code, written out from the bit layout
// of the process code rather than through the module.
inline uint32_t wchar_of_euc16(uint16_t code) {
    const uint32_t hi = code >> 8, lo = code & 0xFFu;
    switch (code & 0x8080u) {
    case 0x0000:
        return lo;
    case 0x0080:
        return 0x10000000u | (lo & 0x7Fu);
    case 0x8000:
        return 0x20000000u | ((hi & 0x7Fu) << 7) | (lo & 0x7Fu);
    default:
        return 0x30000000u | ((hi & 0x7Fu) << 7) | (lo & 0x7Fu);
    }
}

inline Values values_of(const unsigned char *p, size_t n) {
    Values v;
    for (size_t i = 0; i + 4 <= n; i += 4)
        v.push_back(uint32_t{p[i]} | uint32_t{p[i + 1]} << 8 | uint32_t{p[i + 2]} << 16 |
                    uint32_t{p[i + 3]} << 24);
    return v;
}

// An output buffer with `room` usable bytes followed by a guard zone.
struct OutBuf {
    explicit OutBuf(size_t room_) : room(room_), mem(room_ + kGuardLen, kGuard) {}
    char *data() { return reinterpret_cast<char *>(mem.data()); }
    bool guard_intact() const {
        for (size_t i = room; i < mem.size(); ++i)
            if (mem[i] != kGuard) return false;
        return true;
    }
    Bytes head(size_t n) const { return Bytes(mem.begin(), mem.begin() + static_cast<long>(n)); }
    size_t room;
    Bytes mem;
};

// Result of one _icv_iconv call over a whole input buffer.
struct Outcome {
    size_t ret = 0;
    int err = 0;
    size_t consumed = 0; // input bytes the caller's cursor moved over
    size_t inleft = 0;
    size_t written = 0; // output bytes the caller's cursor moved over
    size_t outleft = 0;
    Bytes out; // the committed output bytes
    bool guard_intact = true;
    bool cursors_agree = true; // position and count moved by the same amount
    Values values() const { return values_of(out.data(), out.size()); }
};

inline constexpr size_t kFail = static_cast<size_t>(-1);

inline Outcome convert(icv_state_t *cd, const Bytes &in, size_t room) {
    Bytes input = in;
    input.reserve(in.size() + 4); // a real pointer even when empty: null means reset
    OutBuf ob(room);
    char *ip = reinterpret_cast<char *>(input.data());
    char *const ip0 = ip;
    size_t il = input.size();
    char *op = ob.data();
    size_t ol = room;
    errno = 0;
    Outcome o;
    o.ret = _icv_iconv(cd, &ip, &il, &op, &ol);
    o.err = errno;
    o.consumed = static_cast<size_t>(ip - ip0);
    o.inleft = il;
    o.written = static_cast<size_t>(op - ob.data());
    o.outleft = ol;
    o.out = ob.head(o.written);
    o.guard_intact = ob.guard_intact();
    o.cursors_agree = o.consumed + o.inleft == input.size() && o.written + o.outleft == room;
    return o;
}

// Every field of a descriptor, for comparisons with readable failures.
inline std::string state_str(const icv_state_t &s) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "shift=%d aux=%d bom_done=%d le=%d count=%u flags=%#x repl=%#x "
                  "trivial=%d str_mode=%d esc_hist=%p",
                  s.shift_state, s.aux_state, s.bom_done, s.little_endian, s.nonident_count,
                  static_cast<unsigned>(s.flags), s.replacement, s.trivial, s.str_mode,
                  static_cast<const void *>(s.esc_hist));
    return buf;
}

// Owns a descriptor from _icv_open_attr.
class Descriptor {
  public:
    explicit Descriptor(int flags = 0) : cd_(_icv_open_attr(flags, nullptr)) {}
    ~Descriptor() {
        if (cd_ != ICV_OPEN_FAILED) _icv_close(cd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    icv_state_t *get() const { return cd_; }
    icv_state_t *operator->() const { return cd_; }

  private:
    icv_state_t *cd_;
};

// Prints a case by its name instead of its bytes. Test files bring it into
// their own namespace with `using modtest::operator<<;`.
template <class T>
auto operator<<(std::ostream &os, const T &c) -> decltype(c.name, os) {
    return os << c.name;
}

// Names parameterised cases after the `name` member of their parameter.
struct ParamName {
    template <class P>
    std::string operator()(const ::testing::TestParamInfo<P> &p) const {
        return p.param.name;
    }
};

} // namespace modtest
