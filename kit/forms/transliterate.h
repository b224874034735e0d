// Transliteration of a character without a mapping: the first of its
// alternatives (tables/translit.h) whose characters all map in the output,
// written through the output's writer and counted once.  A half-width
// katakana into an output without them (ISO-2022-JP) becomes the full-width
// one, composed with a half-width voiced or semi-voiced mark that follows,
// as nkf writes it.
//
// The mark may be cut off by the end of the call's input.  A writer that
// can hold a katakana (kHoldsKana) keeps it in the stream's shift bits 8-15,
// the input consumed, and the next call or the reset with an output buffer
// writes it, composed or alone; nothing else ever sees those bits, since the
// loop releases the katakana before anything else is converted.
#ifndef ICV_KIT_TRANSLITERATE_H
#define ICV_KIT_TRANSLITERATE_H

#include "core/conversion_loop.h"
#include "core/escape_history.h"

#include "translit.h"

namespace tov {

inline constexpr std::uint32_t kHalfwidthKanaFirst = 0xFF61;
inline constexpr std::uint32_t kHalfwidthKanaLast = 0xFF9F;
inline constexpr int kHeldShift = 8;
inline constexpr std::int32_t kDesignationMask = 0xFF;

constexpr bool is_halfwidth_kana(std::uint32_t cp) {
    return cp >= kHalfwidthKanaFirst && cp <= kHalfwidthKanaLast;
}

// The katakana a stream holds, or 0.
constexpr std::uint32_t held_kana(std::int32_t shift) {
    const auto low = static_cast<std::uint32_t>(shift >> kHeldShift) & 0xFFu;
    return low == 0 ? 0 : 0xFF00u + low;
}

// The full-width form of a half-width katakana: its first alternative.
constexpr std::uint32_t fullwidth_kana(std::uint32_t cp) {
    const TranslitRule r = translit_rule(cp);
    return r.begin != r.end && kTranslitData[r.begin] == 1 ? kTranslitData[r.begin + 1] : 0;
}

constexpr bool takes_mark(std::uint32_t base) {
    return compose_kana(base, kVoicedMark) != 0 || compose_kana(base, kSemiVoicedMark) != 0;
}

template <class In, class ToUnicode, class FromUnicode, class Out, bool kHistory>
struct Transliterator {
    // Writes the code points if every one maps: done, skipped when one
    // does not (nothing written), or the writer's failure.
    static Status put_string(Cursor &c, icv_state_t *cd, const std::uint32_t *cps,
                             std::uint32_t n) {
        for (std::uint32_t i = 0; i < n; ++i)
            if (FromUnicode::map(cps[i]) == kUnmapped) return Status::skipped;
        Cursor t = c;
        for (std::uint32_t i = 0; i < n; ++i) {
            const Status s = Out::put(t, cd, FromUnicode::map(cps[i]));
            if (failed(s)) return s;
        }
        c = t;
        return Status::done;
    }

    // What the next unit of the input is to a katakana before it.
    enum class Next { other, mark, cut };

    // The half-width mark that the next unit of the input is, moving c.in
    // past it (Next::mark, `mark` set); Next::cut when the input ends inside
    // that unit, Next::other for anything else (nothing moved).  The read
    // runs on a copy, and the input's state is put back: a designation or
    // illegal input there is the loop's to take.
    static Next take_mark(Cursor &c, icv_state_t *cd, std::uint32_t &mark) {
        if (c.inleft == 0) return Next::cut;
        Cursor t = c;
        [[maybe_unused]] esc_hist_t history{};
        const std::int32_t aux = cd->aux_state;
        if constexpr (kHistory) history = *cd->esc_hist;
        std::uint32_t code = 0;
        const Status s = In::read(t, cd, code);
        cd->aux_state = aux;
        if constexpr (kHistory) *cd->esc_hist = history;
        if (s == Status::incomplete) return Next::cut;
        if (s != Status::done) return Next::other;
        mark = ToUnicode::map(code);
        if (mark != kVoicedMark && mark != kSemiVoicedMark) return Next::other;
        c.in = t.in;
        c.inleft = t.inleft;
        return Next::mark;
    }

    // A full-width katakana, composed with the mark that follows when the
    // composition maps too; with the input cut before the next unit is
    // whole, Status::incomplete and nothing written.
    static Status put_kana(Cursor &c, icv_state_t *cd, std::uint32_t base) {
        Cursor t = c;
        std::uint32_t mark = 0;
        const Next next = take_mark(t, cd, mark);
        if (next == Next::cut) return Status::incomplete;
        const std::uint32_t composed = next == Next::mark ? compose_kana(base, mark) : 0;
        if (composed != 0 && FromUnicode::map(composed) != kUnmapped) {
            const Status s = put_string(t, cd, &composed, 1);
            if (s == Status::done) c = t;
            return s;
        }
        return put_string(c, cd, &base, 1);
    }

    // The katakana alone, when nothing can follow it any more.
    static Status put_alone(Cursor &c, icv_state_t *cd, std::uint32_t base) {
        return put_string(c, cd, &base, 1);
    }

    // done (written and counted, or held), skipped (no alternative maps:
    // nothing written) or a failure.
    static Status transliterate(Cursor &c, icv_state_t *cd, std::uint32_t cp) {
        const TranslitRule r = translit_rule(cp);
        if (r.begin == r.end) return Status::skipped;
        const std::uint32_t base = is_halfwidth_kana(cp) ? fullwidth_kana(cp) : 0;
        if (base != 0 && takes_mark(base) && FromUnicode::map(base) != kUnmapped) {
            Status s = put_kana(c, cd, base);
            if (s == Status::incomplete) {
                // The mark may yet come: held where the writer can hold it,
                // written alone where it cannot.
                if constexpr (requires { Out::kHoldsKana; }) {
                    c.shift = (c.shift & kDesignationMask) |
                              static_cast<std::int32_t>((cp - 0xFF00u) << kHeldShift);
                    return Status::done;
                }
                s = put_alone(c, cd, base);
            }
            if (s == Status::done) ++c.counted;
            return s;
        }
        for (std::uint32_t i = r.begin; i < r.end; i += 1 + kTranslitData[i]) {
            const Status s = put_string(c, cd, &kTranslitData[i + 1], kTranslitData[i]);
            if (s == Status::skipped) continue;
            if (s == Status::done) ++c.counted;
            return s;
        }
        return Status::skipped;
    }

    // Writes the katakana the stream holds, composed with a mark at the
    // start of the input when there is one, and counts it; the input moves
    // past the mark.  Input that ends inside its first unit is incomplete
    // (the caller brings the rest, the katakana stays held); with no input
    // at all (the reset) the katakana goes alone.
    static Status release_held(Cursor &c, icv_state_t *cd) {
        const std::uint32_t base = fullwidth_kana(held_kana(c.shift));
        c.shift &= kDesignationMask;
        const char *from = c.in;
        const Status s = c.in == nullptr ? put_alone(c, cd, base) : put_kana(c, cd, base);
        if (failed(s)) return s;
        if constexpr (kHistory)
            for (const char *q = from; q < c.in; ++q)
                put_history(cd->esc_hist, static_cast<unsigned char>(*q));
        ++c.counted;
        return Status::done;
    }
};

} // namespace tov

#endif // ICV_KIT_TRANSLITERATE_H
