// The Unicode-to-EUC16 table's one lookup and the eucwchar value of an
// EUC16 code, used by the plain conversion path, the bulk kernels and the
// tests alike.
//
// EUC16 code: one EUC-JP character without its single shift; bits 0x8080
// tell the code set (0x0000 ASCII, 0x0080 half-width katakana, 0x8000 JIS
// X 0212, 0x8080 JIS X 0208); 0xFFFF means no identical mapping.
#ifndef ICV_TABLES_UCS2_TO_EUC16_H
#define ICV_TABLES_UCS2_TO_EUC16_H

#include "ucs2_to_euc16.inc"

#include <cstdint>

namespace tov {

inline constexpr unsigned kNoEuc16 = 0xFFFFu;

// EUC16 code of a code point up to U+FFFF (only the low 16 bits count), or
// 0xFFFF when it has none.
constexpr unsigned _tov_ucs2_to_euc16(std::uint32_t cp) {
    const std::uint16_t *block = _tov_tbl_ucs2_to_euc16_index[(cp >> 8) & 0xFF];
    return block != nullptr ? block[cp & 0xFF] : kNoEuc16;
}

// The eucwchar value of a code set and the character's bytes: code set in
// bits 28-29 (0 ASCII, 0x30000000 JIS X 0208, 0x10000000 katakana,
// 0x20000000 JIS X 0212), first byte & 0x7F in bits 7-13, last in 0-6.
constexpr std::int32_t compose_eucwchar(int codeset, unsigned b1, unsigned b2) {
    b1 &= 0xFFu;
    b2 &= 0xFFu;
    switch (codeset) {
    case 0:
        return static_cast<std::int32_t>(b1);
    case 1:
        return static_cast<std::int32_t>(0x30000000u | (b1 & 0x7Fu) << 7 | (b2 & 0x7Fu));
    case 2:
        return static_cast<std::int32_t>(0x10000000u | (b1 & 0x7Fu));
    default:
        return static_cast<std::int32_t>(0x20000000u | (b1 & 0x7Fu) << 7 | (b2 & 0x7Fu));
    }
}

// The eucwchar value of an EUC16 code (never 0xFFFF) without branches:
// bits 0x8080 become bits 28 and 29, the two 7-bit bytes go to bits 7-13
// and 0-6; in code sets 0 and 2 the high byte is zero, so one formula fits.
constexpr std::uint32_t euc16_to_eucwchar(std::uint32_t code) {
    return (code & 0x7Fu) | (code & 0x7F00u) >> 1 | (code & 0x80u) << 21 | (code & 0x8000u) << 14;
}

static_assert(euc16_to_eucwchar(0x0041) ==
              static_cast<std::uint32_t>(compose_eucwchar(0, 0x41, 0)));
static_assert(euc16_to_eucwchar(0x00B1) ==
              static_cast<std::uint32_t>(compose_eucwchar(2, 0xB1, 0)));
static_assert(euc16_to_eucwchar(0xB021) ==
              static_cast<std::uint32_t>(compose_eucwchar(3, 0xB0, 0x21)));
static_assert(euc16_to_eucwchar(0xA4A2) ==
              static_cast<std::uint32_t>(compose_eucwchar(1, 0xA4, 0xA2)));
static_assert(euc16_to_eucwchar(0xFE7E) ==
              static_cast<std::uint32_t>(compose_eucwchar(3, 0xFE, 0x7E)));

} // namespace tov

#endif // ICV_TABLES_UCS2_TO_EUC16_H
