// Escapes for characters without a mapping: ASCII text naming the code
// point, in the forms of Python's backslashreplace and xmlcharrefreplace and
// of uconv's escape-unicode.  Unlike hex text they name the character, not
// the input's bytes, and nothing turns them back.
#ifndef ICV_KIT_ESCAPE_TEXT_H
#define ICV_KIT_ESCAPE_TEXT_H

#include "core/hex_text.h"

#include <icv/icv_module.h>

#include <cstddef>
#include <cstdint>

namespace tov {

// What a code without a character gives for its code point.
inline constexpr std::uint32_t kNoCodePoint = 0xFFFFFFFFu;

// The longest: "\U0010FFFF", "&#x10FFFF;", "&#1114111;", "{U+10FFFF}".
inline constexpr std::size_t kEscapeTextMax = 10;

struct EscapeText {
    unsigned char ch[kEscapeTextMax] = {};
    std::size_t n = 0;
    // Never past the end, whatever the value: a code point is at most
    // 0x10FFFF, which fits.
    constexpr void add(unsigned c) {
        if (n < kEscapeTextMax) ch[n++] = static_cast<unsigned char>(c);
    }
    constexpr void add(const char *s) {
        while (*s != '\0')
            add(static_cast<unsigned char>(*s++));
    }
    // Uppercase hexadecimal: `digits` of them, or as many as the value
    // needs but at least `digits` when not `exact`.
    constexpr void hex(std::uint32_t v, int digits, bool exact) {
        int width = digits;
        if (!exact)
            while (width < 8 && (v >> (4 * width)) != 0)
                ++width;
        for (int i = width - 1; i >= 0; --i)
            add(hex_digit((v >> (4 * i)) & 0xFu));
    }
    constexpr void dec(std::uint32_t v) {
        unsigned char d[10] = {};
        int k = 0;
        do {
            d[k++] = static_cast<unsigned char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (k > 0)
            add(d[--k]);
    }
};

// The escape the flags choose for a code point (the lowest escape bit set).
constexpr EscapeText escape_text(std::uint32_t cp, int flags) {
    EscapeText t;
    if ((flags & BHV_NONID_ESCAPE_U) != 0) {
        const bool bmp = cp <= 0xFFFF;
        t.add(bmp ? "\\u" : "\\U");
        t.hex(cp, bmp ? 4 : 8, true);
    } else if ((flags & BHV_NONID_ESCAPE_XML) != 0) {
        t.add("&#x");
        t.hex(cp, 4, false);
        t.add(';');
    } else if ((flags & BHV_NONID_ESCAPE_XML_DEC) != 0) {
        t.add("&#");
        t.dec(cp);
        t.add(';');
    } else {
        t.add("{U+");
        t.hex(cp, 4, false);
        t.add('}');
    }
    return t;
}

} // namespace tov

#endif // ICV_KIT_ESCAPE_TEXT_H
