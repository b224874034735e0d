// Each code's decoding rule, written once: what a character of UTF-8,
// eucJP and PCK bytes, a UTF-32 unit, an eucwchar and a pckwchar value is.
// The readers (forms/) and the kernels' plain versions (kernels/scalar.h)
// both follow these, so the fast road cannot drift from the plain one.
#ifndef ICV_KIT_CORE_CODE_RULES_H
#define ICV_KIT_CORE_CODE_RULES_H

#include <cstddef>
#include <cstdint>

namespace tov {

constexpr bool in_range(unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; }

// What stands at the start of byte input: a character (its length and
// code), an ill-formed sequence (its maximal subpart's length) or a
// sequence cut by the end of the buffer.  One scan per form serves both
// the plain road and the fast one.
enum class Shape { character, illegal, cut };

struct Scanned {
    Shape shape;
    std::size_t length;
    std::uint32_t code;
};

constexpr Scanned character(std::size_t length, std::uint32_t code) {
    return {Shape::character, length, code};
}
constexpr Scanned ill_formed(std::size_t length) { return {Shape::illegal, length, 0}; }
constexpr Scanned cut_short() { return {Shape::cut, 0, 0}; }

// UTF-8: shortest form, no surrogates, nothing above U+10FFFF; the second
// byte's range carries all three limits.
inline Scanned scan_utf8(const unsigned char *p, std::size_t left) {
    const unsigned b0 = p[0];
    if (b0 < 0x80) return character(1, b0);
    std::size_t length;
    unsigned lo = 0x80, hi = 0xBF;
    if (in_range(b0, 0xC2, 0xDF)) {
        length = 2;
    } else if (in_range(b0, 0xE0, 0xEF)) {
        length = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (in_range(b0, 0xF0, 0xF4)) {
        length = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return ill_formed(1);
    }
    std::uint32_t value = b0 & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= left) return cut_short();
        const unsigned b = p[i];
        if (!in_range(b, i == 1 ? lo : 0x80, i == 1 ? hi : 0xBF)) return ill_formed(i);
        value = value << 6 | (b & 0x3F);
    }
    return character(length, value);
}

// eucJP: ASCII, SS2 + katakana, SS3 + JIS X 0212, JIS X 0208, as EUC16.
inline Scanned scan_euc(const unsigned char *p, std::size_t left) {
    const unsigned b0 = p[0];
    if (b0 < 0x80) return character(1, b0);
    std::size_t length;
    unsigned hi = 0xFE;
    if (b0 == 0x8E) {
        length = 2;
        hi = 0xDF;
    } else if (b0 == 0x8F) {
        length = 3;
    } else if (in_range(b0, 0xA1, 0xFE)) {
        length = 2;
    } else {
        return ill_formed(1);
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= left) return cut_short();
        if (!in_range(p[i], 0xA1, i == 1 ? hi : 0xFE)) return ill_formed(i);
    }
    if (b0 == 0x8E) return character(2, p[1]);
    if (b0 == 0x8F) return character(3, static_cast<std::uint32_t>(p[1]) << 8 | (p[2] & 0x7Fu));
    return character(2, b0 << 8 | p[1]);
}

// PCK: ASCII, single-byte katakana, lead and trail bytes, as Shift_JIS; a
// bad trail makes the lead alone illegal.
inline Scanned scan_pck(const unsigned char *p, std::size_t left) {
    const unsigned b0 = p[0];
    if (b0 < 0x80 || in_range(b0, 0xA1, 0xDF)) return character(1, b0);
    if (!in_range(b0, 0x81, 0x9F) && !in_range(b0, 0xE0, 0xFC)) return ill_formed(1);
    if (left < 2) return cut_short();
    const unsigned b1 = p[1];
    if (!in_range(b1, 0x40, 0x7E) && !in_range(b1, 0x80, 0xFC)) return ill_formed(1);
    return character(2, b0 << 8 | b1);
}

constexpr bool is_legal_unit(std::uint32_t u) {
    return u <= 0x10FFFF && (u < 0xD800 || u > 0xDFFF) && u != 0xFFFE && u != 0xFFFF;
}

constexpr bool in_94(std::uint32_t field) { return field >= 0x21 && field <= 0x7E; }

// Checks an eucwchar value and forms its EUC16 code.  Bits 21-27 and 30-31
// take part only in code set 0's whole-value test; an 8-bit single byte
// (0x80-0xFF) yields 0x1080-0x10FF, a code of no character.
constexpr bool decode_eucwchar(std::uint32_t v, std::uint16_t &code) {
    const std::uint32_t low = v & 0x7F;
    const std::uint32_t high = (v >> 7) & 0x7F;
    const std::uint32_t top = (v >> 14) & 0x7F;
    switch (v & 0x30000000u) {
    case 0x00000000u:
        if (high == 0 && top == 0) {
            code = static_cast<std::uint16_t>(low);
            return true;
        }
        if (v >= 0x80 && v <= 0xFF) {
            code = static_cast<std::uint16_t>(v | 0x1000);
            return true;
        }
        return false;
    case 0x30000000u:
        if (top != 0 || !in_94(high) || !in_94(low)) return false;
        code = static_cast<std::uint16_t>(0x8080 | high << 8 | low);
        return true;
    case 0x10000000u:
        if (high != 0 || top != 0 || !in_94(low)) return false;
        code = static_cast<std::uint16_t>(0x0080 | low);
        return true;
    default:
        if (top != 0 || !in_94(high) || !in_94(low)) return false;
        code = static_cast<std::uint16_t>(0x8000 | high << 8 | low);
        return true;
    }
}

// Checks a pckwchar value and forms its Shift_JIS code.  A value with bit
// 31 set is no character at all, so it is illegal input.
constexpr bool decode_pckwchar(std::uint32_t v, std::uint16_t &code) {
    std::uint32_t sjis;
    if (v < 0x80 || (v >= 0xA1 && v <= 0xDF)) {
        code = static_cast<std::uint16_t>(v);
        return true;
    }
    if (v >= 0x0100 && v <= 0x1FBC)
        sjis = v + 0x8040;
    else if (v >= 0x1FBD && v <= 0x3C79)
        sjis = v + 0xC083;
    else
        return false;
    const std::uint32_t trail = sjis & 0xFF;
    if (!((trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC))) return false;
    code = static_cast<std::uint16_t>(sjis);
    return true;
}

} // namespace tov

#endif // ICV_KIT_CORE_CODE_RULES_H
