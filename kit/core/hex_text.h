// The hex replacement text, named once: "IL--" (an illegal byte) or "NI--"
// (a byte of a character without an identical mapping) and the byte as two
// uppercase hexadecimal digits.
#ifndef ICV_KIT_HEX_TEXT_H
#define ICV_KIT_HEX_TEXT_H

#include <icv/icv_module.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace tov {

inline constexpr std::size_t kHexTextChars = 6;
// Bytes of one text in a 4-byte form (wide characters, UTF-32).
inline constexpr std::size_t kHexTextWideBytes = 4 * kHexTextChars;

constexpr unsigned hex_digit(unsigned nibble) {
    return nibble < 10 ? 0x30u + nibble : 0x37u + nibble;
}

// Value of an uppercase hexadecimal digit, or -1.
constexpr int hex_value(std::uint32_t c) {
    if (c >= 0x30 && c <= 0x39) return static_cast<int>(c - 0x30);
    if (c >= 0x41 && c <= 0x46) return static_cast<int>(c - 0x37);
    return -1;
}

// NI whenever the kind has a bit besides HEX_CONT.
constexpr std::array<unsigned char, kHexTextChars> hex_text(int byte, int kind) {
    const bool nonid = (kind & ~HEX_CONT) != 0;
    const unsigned b = static_cast<unsigned>(byte) & 0xFFu;
    return {static_cast<unsigned char>(nonid ? 'N' : 'I'),
            static_cast<unsigned char>(nonid ? 'I' : 'L'),
            '-',
            '-',
            static_cast<unsigned char>(hex_digit(b >> 4)),
            static_cast<unsigned char>(hex_digit(b & 0xFu))};
}

enum class HexPrefix { none, il, ni };

// Which prefix the first four characters of a text spell.
constexpr HexPrefix hex_prefix(std::uint32_t c0, std::uint32_t c1, std::uint32_t c2,
                               std::uint32_t c3) {
    if (c2 != '-' || c3 != '-') return HexPrefix::none;
    if (c0 == 'I' && c1 == 'L') return HexPrefix::il;
    if (c0 == 'N' && c1 == 'I') return HexPrefix::ni;
    return HexPrefix::none;
}

// The byte two digit characters name, or -1 when either is not a digit.
constexpr int hex_byte(std::uint32_t hi, std::uint32_t lo) {
    const int h = hex_value(hi), l = hex_value(lo);
    return h < 0 || l < 0 ? -1 : h * 16 + l;
}

// Whether a unit may begin a text.
constexpr bool is_hex_lead(std::uint32_t c) { return c == 'I' || c == 'N'; }

} // namespace tov

#endif // ICV_KIT_HEX_TEXT_H
