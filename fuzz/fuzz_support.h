// Shared by the fuzz harnesses: checks that abort with a message (libFuzzer
// then keeps the input), exact-size heap buffers so that AddressSanitizer
// sees any byte touched past the room given, and the little-endian helpers.
#pragma once

#include <icv/tov_iconv.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);          \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

namespace fuzz {

using Bytes = std::vector<unsigned char>;

// A heap block of exactly `size` bytes (a zero-size block too), so that any
// access past its end is a heap-buffer-overflow for AddressSanitizer.
class ExactBuffer {
  public:
    explicit ExactBuffer(size_t size) : size_(size), data_(new char[size]) {}
    ExactBuffer(const unsigned char *src, size_t size) : ExactBuffer(size) {
        if (size != 0) std::memcpy(data_.get(), src, size);
    }
    char *data() const { return data_.get(); }
    const unsigned char *bytes() const {
        return reinterpret_cast<const unsigned char *>(data_.get());
    }
    size_t size() const { return size_; }

  private:
    size_t size_;
    std::unique_ptr<char[]> data_;
};

inline bool errno_in(int err, std::initializer_list<int> allowed) {
    for (int e : allowed)
        if (e == err) return true;
    return false;
}

// memcmp that accepts empty ranges given as null pointers.
inline bool same_bytes(const void *a, const void *b, size_t n) {
    return n == 0 || std::memcmp(a, b, n) == 0;
}

inline uint32_t le32(const unsigned char *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void put_le32(Bytes &b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

constexpr bool legal_unit(uint32_t u) {
    return u <= 0x10FFFF && (u < 0xD800 || u > 0xDFFF) && u != 0xFFFE && u != 0xFFFF;
}

constexpr size_t kFailed = static_cast<size_t>(-1);

// The most output one 4-byte input unit can need: four hex texts of 24 bytes.
constexpr size_t kMaxPerUnit = 96;

// Output room that no conversion of `inlen` input bytes can exhaust.
constexpr size_t ample_room(size_t inlen) { return inlen / 4 * kMaxPerUnit + 16; }

// Every 4-byte value the module writes is a valid eucwchar value: mapped
// characters, the question mark, hex text (ASCII) and restored bytes alike.
inline bool all_values_valid(const std::string &out) {
    if (out.size() % 4 != 0) return false;
    icv_state_t *cd = _icv_open_attr(0, nullptr);
    FUZZ_CHECK(cd != ICV_OPEN_FAILED);
    bool ok = true;
    for (size_t i = 0; ok && i < out.size(); i += 4) {
        ExactBuffer unit(reinterpret_cast<const unsigned char *>(out.data()) + i, 4);
        char *in = unit.data();
        size_t inleft = 4;
        char *o = nullptr;
        size_t oleft = 0;
        uint16_t code = 0;
        ok = __read_eucwchar(&code, &in, &inleft, &o, &oleft, cd) == 4;
    }
    _icv_close(cd);
    return ok;
}

} // namespace fuzz
