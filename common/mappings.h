// The mappings between Unicode and the Japanese codes, over the constant
// tables in tables/.  Each gives kUnmapped when there is no identical
// mapping.
#ifndef ICV_COMMON_MAPPINGS_H
#define ICV_COMMON_MAPPINGS_H

#include "conversion_loop.h"

#include "ucs2_to_euc16.h"

namespace tov {

// Code point to EUC16 code.
struct UnicodeToEuc16 {
    static std::uint32_t map(std::uint32_t cp) {
        if (cp > 0xFFFF) return kUnmapped;
        const unsigned code = _tov_ucs2_to_euc16(cp);
        return code == kNoEuc16 ? kUnmapped : code;
    }
};

} // namespace tov

#endif // ICV_COMMON_MAPPINGS_H
