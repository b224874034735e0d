// The Unicode side of a converter: the stream states a reset restores and
// the writers of the Unicode output forms.  A code without a character
// becomes U+FFFD, counted once.
#ifndef ICV_COMMON_UNICODE_SIDE_H
#define ICV_COMMON_UNICODE_SIDE_H

#include "bytes.h"
#include "cursor.h"
#include "output_forms.h"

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
    static Status put(Cursor &c, icv_state_t *, std::uint32_t cp) { return write_utf8(c, cp); }
    // write_utf8 counts U+FFFD itself.
    static Status put_unmapped(Cursor &c, icv_state_t *) {
        return write_utf8(c, kReplacementChar);
    }
};

struct Utf32Writer {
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

#endif // ICV_COMMON_UNICODE_SIDE_H
