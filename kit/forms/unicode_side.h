// The Unicode side of a converter: the stream states a reset restores and
// the writers of the Unicode output forms.  A code without a character
// becomes U+FFFD, counted once.
#ifndef ICV_KIT_UNICODE_SIDE_H
#define ICV_KIT_UNICODE_SIDE_H

#include "core/bytes.h"
#include "core/cursor.h"
#include "core/output_forms.h"

namespace tov {

inline constexpr std::uint32_t kQuestionMarkReplacement = 0x3F;

// UTF-32 little-endian, order settled; replacement '?'.
inline void reset_unicode(icv_state_t *cd) {
    cd->little_endian = 1;
    cd->bom_done = 1;
    cd->replacement = kQuestionMarkReplacement;
}

inline void reset_unicode_be(icv_state_t *cd) {
    reset_unicode(cd);
    cd->little_endian = 0;
}

// A leading byte-order mark chooses the order; big-endian without one.
inline void reset_unicode_bom(icv_state_t *cd) {
    reset_unicode_be(cd);
    cd->bom_done = 0;
}

struct Utf8Writer {
    static constexpr bool kEscapeIsNotText = false;
    static constexpr std::size_t kAsciiWidth = 1;
    // Code points up to U+FFFF but U+FFFD, which the plain road counts.
    static constexpr std::uint32_t packed(std::uint32_t cp) {
        if (cp < 0x80) return 1u << 24 | cp;
        if (cp < 0x800) return 2u << 24 | (0x80u | (cp & 0x3F)) << 8 | (0xC0u | cp >> 6);
        if (cp > 0xFFFF || cp == kReplacementChar || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
        return 3u << 24 | (0x80u | (cp & 0x3F)) << 16 | (0x80u | ((cp >> 6) & 0x3F)) << 8 |
               (0xE0u | cp >> 12);
    }
    static bool ascii_ready(std::int32_t) { return true; }
    static std::size_t poke(char *o, std::size_t left, std::int32_t &, std::uint32_t cp) {
        if (cp < 0x80) {
            if (left < 1) return 0;
            o[0] = static_cast<char>(cp);
            return 1;
        }
        if (cp < 0x800) {
            if (left < 2) return 0;
            o[0] = static_cast<char>(0xC0 | cp >> 6);
            o[1] = static_cast<char>(0x80 | (cp & 0x3F));
            return 2;
        }
        // Only the plain road writes U+FFFD, which counts.
        if (cp > 0xFFFF || cp == kReplacementChar || (cp >= 0xD800 && cp <= 0xDFFF) || left < 3)
            return 0;
        o[0] = static_cast<char>(0xE0 | cp >> 12);
        o[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        o[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    static Status put(Cursor &c, icv_state_t *, std::uint32_t cp) { return write_utf8(c, cp); }
    // write_utf8 counts U+FFFD itself.
    static Status put_unmapped(Cursor &c, icv_state_t *) { return write_utf8(c, kReplacementChar); }
};

struct Utf32Writer {
    static constexpr bool kEscapeIsNotText = false;
    static constexpr std::size_t kAsciiWidth = 4;
    static constexpr std::uint32_t value(std::uint32_t cp) { return cp; }
    static bool ascii_ready(std::int32_t) { return true; }
    static std::size_t poke(char *o, std::size_t left, std::int32_t &, std::uint32_t cp) {
        if (left < 4) return 0;
        o[0] = static_cast<char>(cp & 0xFFu);
        o[1] = static_cast<char>((cp >> 8) & 0xFFu);
        o[2] = static_cast<char>((cp >> 16) & 0xFFu);
        o[3] = static_cast<char>(cp >> 24);
        return 4;
    }
    static Status put(Cursor &c, icv_state_t *, std::uint32_t cp) {
        return put_le32(c.out, c.outleft, cp) ? Status::done : Status::too_big;
    }
    static Status put_unmapped(Cursor &c, icv_state_t *cd) {
        const Status s = put(c, cd, kReplacementChar);
        if (!failed(s)) ++c.counted;
        return s;
    }
};

} // namespace tov

#endif // ICV_KIT_UNICODE_SIDE_H
