// The mappings between Unicode and the Japanese codes, over the constant
// tables in tables/.  Each gives kUnmapped when there is no identical
// mapping.
#ifndef ICV_KIT_MAPPINGS_H
#define ICV_KIT_MAPPINGS_H

#include "core/conversion_loop.h"
#include "forms/iso2022jp_reader.h"

#include "jis_tables.h"
#include "ucs2_to_euc16.h"

namespace tov {

static_assert(kUnmapped == kNoChar);

// Code point to EUC16 code (eucJP and its wide characters).
struct UnicodeToEuc16 {
    static constexpr std::uint32_t map(std::uint32_t cp) {
        if (cp > 0xFFFF) return kUnmapped;
        const unsigned code = _tov_ucs2_to_euc16(cp);
        return code == kNoEuc16 ? kUnmapped : code;
    }
};

// Code point to Shift_JIS code (PCK and its wide characters).
struct UnicodeToSjis {
    static constexpr std::uint32_t map(std::uint32_t cp) {
        const unsigned code = ucs_to_sjis(cp);
        return code == 0xFFFFu ? kUnmapped : code;
    }
};

// JIS X 0208 proper: rows 1-8 and 16-84, not NEC row 13 nor the rows of
// the user-defined area.
constexpr bool is_jis_x0208_row(unsigned euc16) {
    const unsigned lead = euc16 >> 8;
    return (lead >= 0xA1 && lead <= 0xA8) || (lead >= 0xB0 && lead <= 0xF4);
}

inline constexpr std::uint32_t kEscapeChar = 0x1B;

// Code point to what ISO-2022-JP can carry: ASCII and JIS X 0208.  ESC is
// not text there: written as it is, it would designate a set (or read as
// one) when the output is converted back.
struct UnicodeToIso2022jp {
    static constexpr std::uint32_t map(std::uint32_t cp) {
        const std::uint32_t code = UnicodeToEuc16::map(cp);
        if (code == kUnmapped || cp == kEscapeChar) return kUnmapped;
        if (code < 0x80) return code;
        return (code & 0x8080u) == 0x8080u && is_jis_x0208_row(code) ? code : kUnmapped;
    }
};

struct Euc16ToUnicode {
    static constexpr std::uint32_t map(std::uint32_t code) { return euc16_to_ucs(code); }
};

struct SjisToUnicode {
    static constexpr std::uint32_t map(std::uint32_t code) { return sjis_to_ucs(code); }
};

// What the ISO-2022-JP reader yields: EUC16 codes, JIS X 0201 Roman's
// own two letters, and JIS X 0213 characters, which have no table here.
struct Iso2022jpToUnicode {
    static constexpr std::uint32_t map(std::uint32_t code) {
        if (code == kRomanYen) return 0x00A5;
        if (code == kRomanOverline) return 0x203E;
        if ((code & kJisX0213) != 0) return kUnmapped;
        return euc16_to_ucs(code);
    }
};

// One Japanese code to another, through the character the code stands for:
// a code without a character, like a character the output lacks, has no
// mapping, so the failure policies see the caller's own bytes.
template <class ToUnicode, class FromUnicode>
struct ThroughUnicode {
    static constexpr std::uint32_t map(std::uint32_t code) {
        const std::uint32_t cp = ToUnicode::map(code);
        return cp == kUnmapped ? kUnmapped : FromUnicode::map(cp);
    }
};

} // namespace tov

#endif // ICV_KIT_MAPPINGS_H
