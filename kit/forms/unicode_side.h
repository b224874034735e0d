// The Unicode side of a converter: the stream states a reset restores and
// the writers of the Unicode output forms.  A code without a character
// becomes U+FFFD, counted once.
#ifndef ICV_KIT_UNICODE_SIDE_H
#define ICV_KIT_UNICODE_SIDE_H

#include "core/bytes.h"
#include "core/cursor.h"
#include "core/output_forms.h"
#include "kernels/map_runs.h"
#include "kernels/transcode.h"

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
    // Code points up to U+FFFF but U+FFFD, which the plain road counts; 0
    // for the rest.
    static constexpr std::uint32_t packed(std::uint32_t cp) {
        if (cp > 0xFFFF || cp == kReplacementChar) return 0;
        const Utf8Bytes u = utf8_bytes(cp);
        return static_cast<std::uint32_t>(u.n) << 24 | std::uint32_t{u.b[2]} << 16 |
               std::uint32_t{u.b[1]} << 8 | u.b[0];
    }
    static bool ascii_ready(std::int32_t) { return true; }
    static int transcode_output(std::int32_t) { return static_cast<int>(UnicodeShape::utf8); }
    static std::size_t poke(char *o, std::size_t left, std::int32_t &, std::uint32_t cp) {
        const std::uint32_t v = packed(cp);
        const std::size_t n = v >> 24;
        if (n == 0 || left < n) return 0;
        for (std::size_t i = 0; i < n; ++i)
            o[i] = static_cast<char>(v >> (8 * i));
        return n;
    }
    // A mapped U+FFFD is the input's own character (from Unicode input), not
    // a substitute: not counted.
    static Status put(Cursor &c, icv_state_t *, std::uint32_t cp) { return put_utf8(c, cp); }
    // write_utf8 counts U+FFFD itself.
    static Status put_unmapped(Cursor &c, icv_state_t *) { return write_utf8(c, kReplacementChar); }
};

struct Utf32Writer {
    static constexpr bool kEscapeIsNotText = false;
    static constexpr std::size_t kAsciiWidth = 4;
    static constexpr std::uint32_t value(std::uint32_t cp) { return cp; }
    static bool ascii_ready(std::int32_t) { return true; }
    static int transcode_output(std::int32_t) { return static_cast<int>(UnicodeShape::utf32le); }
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

// The other Unicode unit forms (UTF-16 in either order or marked, UTF-32BE,
// UTF-32), written through their output form's encoding.  On the fast road
// 2-byte units are packed entries and 4-byte units values, a big-endian
// value byte-swapped so that the kernels' little-endian store writes it in
// order; a marked form takes the fast road only once the plain road has
// written its mark (shift 1).
template <class Form>
struct UnitFormWriter {
    static constexpr bool kEscapeIsNotText = false;
    static constexpr std::size_t kAsciiWidth = Form::kWidth;
    static constexpr bool kAsciiBigEndian = Form::kBigEndian;
    static bool ascii_ready(std::int32_t shift) { return !Form::kMarked || shift != 0; }
    static bool run_ready(std::int32_t shift) { return !Form::kMarked || shift != 0; }
    static constexpr std::uint32_t value(std::uint32_t cp) requires(Form::kWidth == 4) {
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return kNoEntry;
        return Form::kBigEndian ? __builtin_bswap32(cp) : cp;
    }
    // A BMP character's unit, two bytes in order; 0 for the rest.
    static constexpr std::uint32_t packed(std::uint32_t cp) requires(Form::kWidth == 2) {
        if (cp > 0xFFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
        const std::uint32_t bytes = Form::kBigEndian ? (cp >> 8) | (cp & 0xFFu) << 8 : cp;
        return 2u << 24 | bytes;
    }
    // Any scalar value, a surrogate pair in 2-byte units; 0 when it does not
    // fit, or before the mark.
    static std::size_t poke(char *o, std::size_t left, std::int32_t &shift, std::uint32_t cp) {
        if (!run_ready(shift)) return 0;
        std::uint32_t u[2];
        const std::size_t n = Form::units_of(cp, u);
        if (n == 0 || left < n * Form::kWidth) return 0;
        for (std::size_t i = 0; i < n; ++i)
            Form::store_unit(o + i * Form::kWidth, u[i]);
        return n * Form::kWidth;
    }
    static Status put(Cursor &c, icv_state_t *, std::uint32_t cp) {
        return Form::put_scalar(c, cp);
    }
    // The transcoding kernels' output shape; -1 for a marked form until its
    // mark is out (shift 1), which the plain road writes with the first output.
    static int transcode_output(std::int32_t shift) {
        if (Form::kMarked && shift == 0) return -1;
        if (Form::kWidth == 2)
            return static_cast<int>(Form::kBigEndian ? UnicodeShape::utf16be
                                                     : UnicodeShape::utf16le);
        return static_cast<int>(Form::kBigEndian ? UnicodeShape::utf32be : UnicodeShape::utf32le);
    }
    static Status put_unmapped(Cursor &c, icv_state_t *) {
        const Status s = Form::put_scalar(c, kReplacementChar);
        if (!failed(s)) ++c.counted;
        return s;
    }
    // Nothing to write at the end; the stream after a reset marks again.
    static Status finish(Cursor &c, icv_state_t *) {
        c.shift = 0;
        return Status::done;
    }
};

} // namespace tov

#endif // ICV_KIT_UNICODE_SIDE_H
