// The transliteration rules' one lookup (tools/gen_translit.py writes the
// data): a character's alternatives, each a short string of code points, in
// the order they are tried.
#ifndef ICV_TABLES_TRANSLIT_H
#define ICV_TABLES_TRANSLIT_H

#include "translit.inc"

#include <cstdint>

namespace tov {

static_assert(sizeof kTranslitKeys / sizeof kTranslitKeys[0] == kTranslitCount);
static_assert(sizeof kTranslitStart / sizeof kTranslitStart[0] == kTranslitCount + 1);
static_assert(kTranslitStart[kTranslitCount] == sizeof kTranslitData / sizeof kTranslitData[0]);

// A character's alternatives: data[begin, end), each its length and then
// its code points; empty (begin == end) when it has none.
struct TranslitRule {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
};

constexpr TranslitRule translit_rule(std::uint32_t cp) {
    std::uint32_t lo = 0, hi = kTranslitCount;
    while (lo < hi) {
        const std::uint32_t mid = (lo + hi) / 2;
        if (kTranslitKeys[mid] < cp)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == kTranslitCount || kTranslitKeys[lo] != cp) return {};
    return {kTranslitStart[lo], kTranslitStart[lo + 1]};
}

inline constexpr std::uint32_t kVoicedMark = 0xFF9E;     // HALFWIDTH KATAKANA VOICED SOUND MARK
inline constexpr std::uint32_t kSemiVoicedMark = 0xFF9F; // ... SEMI-VOICED SOUND MARK

// A full-width katakana with the half-width mark that follows it, or 0.
constexpr std::uint32_t compose_kana(std::uint32_t base, std::uint32_t mark) {
    constexpr std::uint32_t kSpan = sizeof kKanaVoiced / sizeof kKanaVoiced[0];
    if (base < kKanaFirst || base >= kKanaFirst + kSpan) return 0;
    if (mark == kVoicedMark) return kKanaVoiced[base - kKanaFirst];
    if (mark == kSemiVoicedMark) return kKanaSemiVoiced[base - kKanaFirst];
    return 0;
}

} // namespace tov

#endif // ICV_TABLES_TRANSLIT_H
