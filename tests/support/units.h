// The one builder of 32-bit units in stored form (UTF-32LE units, eucwchar
// and pckwchar values), least significant byte first, for every suite.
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

} // namespace icvtest
