// The plain rule of the transcoding kernels (transcode.h), a character at a
// time: what the AVX2 and AVX-512 versions give the same result as, and
// take for what their vector steps leave.  Each input form is decoded as
// its reader decodes it (core/code_rules.h for UTF-8 and UTF-32 units,
// forms/utf16.h for 2-byte units).  Only the kernels' own sources include
// this.
#ifndef ICV_KIT_KERNELS_TRANSCODE_SCALAR_H
#define ICV_KIT_KERNELS_TRANSCODE_SCALAR_H

#include "core/bytes.h"
#include "core/code_rules.h"
#include "kernels/ascii_kernels.h"
#include "kernels/transcode.h"

#include <cstddef>
#include <cstdint>

namespace tov::scalar {

constexpr bool is_transcode_stop(std::uint32_t cp, unsigned stops) {
    return ((stops & kStopNul) != 0 && cp == 0) ||
           ((stops & kStopHex) != 0 && (cp == 'I' || cp == 'N')) ||
           ((stops & kStopEsc) != 0 && cp == 0x1B);
}

constexpr bool is_big(UnicodeShape s) {
    return s == UnicodeShape::utf16be || s == UnicodeShape::utf32be;
}
constexpr std::size_t unit_width(UnicodeShape s) {
    return s == UnicodeShape::utf8                                    ? 1
           : s == UnicodeShape::utf16le || s == UnicodeShape::utf16be ? 2
                                                                      : 4;
}

template <UnicodeShape S>
inline std::uint32_t load_u16(const unsigned char *p) {
    return is_big(S) ? std::uint32_t{p[0]} << 8 | p[1] : std::uint32_t{p[1]} << 8 | p[0];
}

template <UnicodeShape S>
inline std::uint32_t load_u32(const unsigned char *p) {
    const auto *q = reinterpret_cast<const char *>(p);
    return is_big(S) ? load_be32(q) : load_le32(q);
}

// The character at p: its length in bytes, 0 when it is illegal or cut.
template <UnicodeShape S>
inline std::size_t decode_unicode(const unsigned char *p, std::size_t left, std::uint32_t &cp) {
    if constexpr (S == UnicodeShape::utf8) {
        if (left == 0) return 0;
        const Scanned s = scan_utf8(p, left);
        if (s.shape != Shape::character) return 0;
        cp = s.code;
        return s.length;
    } else if constexpr (unit_width(S) == 2) {
        if (left < 2) return 0;
        const std::uint32_t u = load_u16<S>(p);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (left < 4) return 0;
            const std::uint32_t low = load_u16<S>(p + 2);
            if (low < 0xDC00 || low > 0xDFFF) return 0;
            cp = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            return 4;
        }
        if ((u >= 0xDC00 && u <= 0xDFFF) || u == 0xFFFE || u == 0xFFFF) return 0;
        cp = u;
        return 2;
    } else {
        if (left < 4) return 0;
        cp = load_u32<S>(p);
        return is_legal_unit(cp) ? 4 : 0;
    }
}

// Writes a scalar value; its bytes, 0 when it does not fit.
template <UnicodeShape S>
inline std::size_t encode_unicode(char *o, std::size_t room, std::uint32_t cp) {
    if constexpr (S == UnicodeShape::utf8) {
        const Utf8Bytes u = utf8_bytes(cp);
        if (room < u.n) return 0;
        for (std::size_t k = 0; k < u.n; ++k)
            o[k] = static_cast<char>(u.b[k]);
        return u.n;
    } else if constexpr (unit_width(S) == 2) {
        const auto put = [o](std::size_t at, std::uint32_t unit) {
            o[at + (is_big(S) ? 1 : 0)] = static_cast<char>(unit & 0xFF);
            o[at + (is_big(S) ? 0 : 1)] = static_cast<char>(unit >> 8);
        };
        if (cp <= 0xFFFF) {
            if (room < 2) return 0;
            put(0, cp);
            return 2;
        }
        if (room < 4) return 0;
        put(0, 0xD800 | ((cp - 0x10000) >> 10));
        put(2, 0xDC00 | ((cp - 0x10000) & 0x3FF));
        return 4;
    } else {
        if (room < 4) return 0;
        store_le32(o, is_big(S) ? __builtin_bswap32(cp) : cp);
        return 4;
    }
}

// One character from input offset i to output offset o: true when it was
// converted, false where the run ends.
template <UnicodeShape I, UnicodeShape O>
inline bool transcode_step(const TranscodeArgs &a, std::size_t &i, std::size_t &o) {
    std::uint32_t cp;
    const std::size_t n = decode_unicode<I>(a.in + i, a.inleft - i, cp);
    if (n == 0 || is_transcode_stop(cp, a.stops)) return false;
    const std::size_t w = encode_unicode<O>(a.out + o, a.outleft - o, cp);
    if (w == 0) return false;
    i += n;
    o += w;
    return true;
}

template <UnicodeShape I, UnicodeShape O>
TranscodeDone transcode_plain(const TranscodeArgs &a, std::size_t i = 0, std::size_t o = 0) {
    while (transcode_step<I, O>(a, i, o)) {
    }
    return {i, o};
}

template <UnicodeShape I, UnicodeShape O>
struct PlainTranscode {
    static TranscodeDone run(const TranscodeArgs &a) { return transcode_plain<I, O>(a); }
};

// A run of the shape by V's kernel for it, V<I, O>::run.
template <template <UnicodeShape, UnicodeShape> class V>
TranscodeDone dispatch_transcode(unsigned shape, const TranscodeArgs &a) {
    using enum UnicodeShape;
#define TOV_TRANSCODE_ROW(I)                                                                       \
    case transcode_shape(I, utf8):                                                                 \
        return V<I, utf8>::run(a);                                                                 \
    case transcode_shape(I, utf16le):                                                              \
        return V<I, utf16le>::run(a);                                                              \
    case transcode_shape(I, utf16be):                                                              \
        return V<I, utf16be>::run(a);                                                              \
    case transcode_shape(I, utf32le):                                                              \
        return V<I, utf32le>::run(a);                                                              \
    case transcode_shape(I, utf32be):                                                              \
        return V<I, utf32be>::run(a);
    switch (shape) {
        TOV_TRANSCODE_ROW(utf8)
        TOV_TRANSCODE_ROW(utf16le)
        TOV_TRANSCODE_ROW(utf16be)
        TOV_TRANSCODE_ROW(utf32le)
        TOV_TRANSCODE_ROW(utf32be)
    default:
        return {0, 0};
    }
#undef TOV_TRANSCODE_ROW
}

} // namespace tov::scalar

#endif // ICV_KIT_KERNELS_TRANSCODE_SCALAR_H
