// The Unicode side of a converter: the stream state a reset restores and
// the writers of the Unicode output forms.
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

} // namespace tov

#endif // ICV_COMMON_UNICODE_SIDE_H
