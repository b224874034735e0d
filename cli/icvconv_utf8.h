// One UTF-8 character read as strictly as the modules read it: shortest
// form, no surrogates, nothing above U+10FFFF.
#ifndef ICV_CLI_ICVCONV_UTF8_H
#define ICV_CLI_ICVCONV_UTF8_H

#include <cstddef>
#include <cstdint>

namespace icvconv {

// The length of the well-formed character at p (within n bytes) and its
// code point, or 0.
inline size_t decode_utf8(const unsigned char *p, size_t n, uint32_t &cp) {
    if (n == 0) return 0;
    const unsigned b0 = p[0];
    size_t len;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    if (len > n) return 0;
    for (size_t k = 1; k < len; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (p[k] & 0x3F);
    }
    static constexpr uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kShortest[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

} // namespace icvconv

#endif // ICV_CLI_ICVCONV_UTF8_H
