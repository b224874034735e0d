// The one builder of 32-bit units in stored form (UTF-32LE units, eucwchar
// and pckwchar values), least significant byte first, for every suite; and
// the one UTF-8 encoder of the suites.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace icvtest {

using Bytes = std::vector<unsigned char>;

inline void put_le32(Bytes &b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// The same, most significant byte first (UTF-32BE).
inline void put_be32(Bytes &b, std::uint32_t v) {
    for (int i = 3; i >= 0; --i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

inline Bytes le32(std::initializer_list<std::uint32_t> vs) {
    Bytes b;
    for (std::uint32_t v : vs)
        put_le32(b, v);
    return b;
}

inline Bytes le32(const std::vector<std::uint32_t> &vs) {
    Bytes b;
    for (std::uint32_t v : vs)
        put_le32(b, v);
    return b;
}

// One code point in UTF-8 (any value below 2^21, surrogates included, so
// that tests can make ill-formed text too).
inline void put_utf8(Bytes &b, std::uint32_t cp) {
    if (cp < 0x80) {
        b.push_back(static_cast<unsigned char>(cp));
    } else if (cp < 0x800) {
        b.push_back(static_cast<unsigned char>(0xC0 | cp >> 6));
        b.push_back(static_cast<unsigned char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        b.push_back(static_cast<unsigned char>(0xE0 | cp >> 12));
        b.push_back(static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F)));
        b.push_back(static_cast<unsigned char>(0x80 | (cp & 0x3F)));
    } else {
        b.push_back(static_cast<unsigned char>(0xF0 | cp >> 18));
        b.push_back(static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F)));
        b.push_back(static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F)));
        b.push_back(static_cast<unsigned char>(0x80 | (cp & 0x3F)));
    }
}

} // namespace icvtest
