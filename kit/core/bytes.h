// Byte access shared by the family: 32-bit units in either byte order and
// the room-tested stores every writer is made of.
#ifndef ICV_KIT_BYTES_H
#define ICV_KIT_BYTES_H

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tov {

inline const unsigned char *ubytes(const char *p) {
    return reinterpret_cast<const unsigned char *>(p);
}

// A 32-bit unit stored least significant byte first.
inline std::uint32_t load_le32(const char *p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

inline std::uint32_t load_be32(const char *p) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    return v;
}

// Stores a 32-bit value least significant byte first, room already known.
inline void store_le32(char *o, std::uint32_t v) {
    o[0] = static_cast<char>(v & 0xFFu);
    o[1] = static_cast<char>((v >> 8) & 0xFFu);
    o[2] = static_cast<char>((v >> 16) & 0xFFu);
    o[3] = static_cast<char>(v >> 24);
}

// Stores one byte if there is room.  Writers store byte by byte on their
// slow road, so a value that does not fit may leave its leading bytes
// beyond the caller's output position (they are not output).
inline bool put_byte(char *&out, std::size_t &left, unsigned byte) {
    if (left == 0) return false;
    *out++ = static_cast<char>(byte & 0xFFu);
    --left;
    return true;
}

inline bool put_bytes(char *&out, std::size_t &left, const unsigned char *bytes, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (!put_byte(out, left, bytes[i])) return false;
    return true;
}

// Stores a 32-bit value least significant byte first; room is tested once
// when the whole value fits.
inline bool put_le32(char *&out, std::size_t &left, std::uint32_t v) {
    if (left >= 4) {
        out[0] = static_cast<char>(v & 0xFFu);
        out[1] = static_cast<char>((v >> 8) & 0xFFu);
        out[2] = static_cast<char>((v >> 16) & 0xFFu);
        out[3] = static_cast<char>(v >> 24);
        out += 4;
        left -= 4;
        return true;
    }
    for (int shift = 0; shift < 32; shift += 8)
        if (!put_byte(out, left, v >> shift)) return false;
    return true;
}

// The UTF-8 form of a scalar value, the kit's one encoder: its bytes, first
// in b[0], and their number, 0 for a surrogate or a value above U+10FFFF.
struct Utf8Bytes {
    unsigned char b[4];
    std::size_t n;
};

constexpr Utf8Bytes utf8_bytes(std::uint32_t cp) {
    const auto cont = [](std::uint32_t bits) {
        return static_cast<unsigned char>(0x80 | (bits & 0x3F));
    };
    if (cp <= 0x7F) return {{static_cast<unsigned char>(cp), 0, 0, 0}, 1};
    if (cp <= 0x7FF) return {{static_cast<unsigned char>(0xC0 | cp >> 6), cont(cp), 0, 0}, 2};
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return {{0, 0, 0, 0}, 0};
    if (cp <= 0xFFFF)
        return {{static_cast<unsigned char>(0xE0 | cp >> 12), cont(cp >> 6), cont(cp), 0}, 3};
    return {{static_cast<unsigned char>(0xF0 | cp >> 18), cont(cp >> 12), cont(cp >> 6), cont(cp)},
            4};
}

} // namespace tov

#endif // ICV_KIT_BYTES_H
