// The fast road of the loop: a run of plain units (legal, mapped, with
// room, not U+0000 in a one-shot conversion, not what may begin hex text
// when restoring) converted without the per-unit machinery.  The unit the
// run stops at takes the loop's plain road, which stays the oracle: the
// result is the same byte for byte, and the differential tests hold the
// two to it.
//
// Parts with a fast form offer
//   In:  static std::size_t peek(const unsigned char *p, std::size_t left,
//                                const icv_state_t *cd, std::uint32_t &code)
//        the length of the plain character at p, 0 when it needs the plain road;
//        kAsciiRuns when its ASCII bytes are characters of their own;
//   Out: static std::size_t poke(char *o, std::size_t left, std::int32_t &shift,
//                                std::uint32_t mapped)
//        the bytes written, 0 when it does not fit or needs the plain road;
//        kAsciiWidth (1 or 4) when an ASCII character is written as itself.
#ifndef ICV_COMMON_FAST_RUN_H
#define ICV_COMMON_FAST_RUN_H

#include "bytes.h"
#include "cursor.h"
#include "escape_history.h"
#include "hex_text.h"

namespace tov {

inline constexpr std::uint64_t kOnes = 0x0101010101010101u;

constexpr bool has_zero_byte(std::uint64_t x) { return ((x - kOnes) & ~x & (kOnes << 7)) != 0; }

constexpr bool has_byte(std::uint64_t x, unsigned char b) { return has_zero_byte(x ^ (kOnes * b)); }

// Bytes that end an ASCII run besides those with bit 7.
struct AsciiStops {
    bool nul = false, hex = false, esc = false;
    bool stops(std::uint64_t x) const {
        return (nul && has_zero_byte(x)) || (hex && (has_byte(x, 'I') || has_byte(x, 'N'))) ||
               (esc && has_byte(x, 0x1B));
    }
};

// Copies (width 1) or widens (width 4) the ASCII bytes at p, eight at a
// time, up to the first byte that needs a closer look; returns the count.
template <std::size_t kWidth>
std::size_t ascii_run(const unsigned char *p, std::size_t left, char *o, std::size_t oleft,
                      AsciiStops stops) {
    const std::size_t limit = left < oleft / kWidth ? left : oleft / kWidth;
    std::size_t i = 0;
    for (; limit - i >= 8; i += 8) {
        std::uint64_t x;
        std::memcpy(&x, p + i, 8);
        if ((x & (kOnes << 7)) != 0 || stops.stops(x)) break;
        if constexpr (kWidth == 1) {
            std::memcpy(o + i, &x, 8);
        } else {
            for (std::size_t k = 0; k < 8; ++k) {
                char *unit = o + 4 * (i + k);
                unit[0] = static_cast<char>(p[i + k]);
                unit[1] = unit[2] = unit[3] = 0;
            }
        }
    }
    return i;
}

template <class Conv>
struct FastRun {
    AsciiStops stops;
    bool hex_stop;

    explicit FastRun(const icv_state_t *cd) {
        stops.nul = cd->str_mode == 1 && (cd->flags & BHV_IGNORE_NUL) == 0;
        stops.hex = hex_stop = (cd->flags & BHV_RESTORE_FLAGS) != 0;
        stops.esc = Conv::kHistory;
    }

    bool operator()(Cursor &c, icv_state_t *cd) const {
        using In = typename Conv::In;
        using Out = typename Conv::Out;
        const unsigned char *const start = ubytes(c.in);
        const unsigned char *p = start;
        std::size_t left = c.inleft;
        char *o = c.out;
        std::size_t oleft = c.outleft;
        std::int32_t shift = c.shift;
        for (;;) {
            if constexpr (In::kAsciiRuns && Out::kAsciiWidth != 0) {
                if (Out::ascii_ready(shift) && In::ascii_ready(cd)) {
                    const std::size_t n = ascii_run<Out::kAsciiWidth>(p, left, o, oleft, stops);
                    p += n;
                    left -= n;
                    o += n * Out::kAsciiWidth;
                    oleft -= n * Out::kAsciiWidth;
                }
            }
            if (left == 0) break;
            std::uint32_t code;
            const std::size_t n = In::peek(p, left, cd, code);
            if (n == 0) break;
            if (code == 0 && stops.nul) break;
            if (hex_stop && is_hex_lead(code)) break;
            const std::uint32_t mapped = Conv::Map::map(code);
            if (mapped == 0xFFFFFFFFu) break;
            const std::size_t w = Out::poke(o, oleft, shift, mapped);
            if (w == 0) break;
            p += n;
            left -= n;
            o += w;
            oleft -= w;
        }
        if (p == start) return false;
        if constexpr (Conv::kHistory) {
            // The history keeps the last eight input bytes.
            const std::size_t run = static_cast<std::size_t>(p - start);
            for (const unsigned char *q = run > 8 ? p - 8 : start; q < p; ++q)
                put_history(cd->esc_hist, *q);
        }
        c.in = reinterpret_cast<char *>(const_cast<unsigned char *>(p));
        c.inleft = left;
        c.out = o;
        c.outleft = oleft;
        c.shift = shift;
        return true;
    }
};

} // namespace tov

#endif // ICV_COMMON_FAST_RUN_H
