// UTF-16 input: 2-byte units in the byte order the descriptor holds, a
// surrogate pair one character.  When the order is not yet settled
// (bom_done 0), a leading byte-order mark chooses it and is not converted;
// without one the order held stays, as for UTF-32.  A lone or reversed
// surrogate is an illegal 2-byte unit, U+FFFE and U+FFFF too (as in UTF-32
// input); input that ends inside a unit or inside a pair is incomplete.
#ifndef ICV_KIT_UTF16_H
#define ICV_KIT_UTF16_H

#include "core/bytes.h"
#include "core/cursor.h"
#include "core/hex_text.h"
#include "core/policies.h"
#include "forms/byte_readers.h"
#include "kernels/map_runs.h"
#include "kernels/transcode.h"

namespace tov {

inline constexpr std::size_t kHexTextUnit16Bytes = 2 * kHexTextChars;

inline std::uint32_t load_unit16(const char *p, const icv_state_t *cd) {
    const unsigned char *b = ubytes(p);
    return cd->little_endian != 0 ? std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8
                                  : std::uint32_t{b[0]} << 8 | std::uint32_t{b[1]};
}

constexpr bool is_high_surrogate(std::uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool is_low_surrogate(std::uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Restores the hex text whose first unit lies just before c.in, writing the
// byte in the form `Restore` gives: done, skipped (no text here) or
// too_big.  Either prefix under either restore flag, as in 4-byte units.
template <class Restore>
Status restore_unit16_hex(Cursor &c, const icv_state_t *cd) {
    constexpr std::size_t kRest = kHexTextUnit16Bytes - 2;
    if (c.inleft < kRest) return Status::skipped;
    const char *p = c.in - 2;
    const auto unit = [p, cd](int i) { return load_unit16(p + 2 * i, cd); };
    if (hex_prefix(unit(0), unit(1), unit(2), unit(3)) == HexPrefix::none) return Status::skipped;
    const int byte = hex_byte(unit(4), unit(5));
    if (byte < 0) return Status::skipped;
    const Status s = Restore::restored(c, static_cast<unsigned>(byte));
    if (failed(s)) return s;
    c.in += kRest;
    c.inleft -= kRest;
    return Status::done;
}

template <class Bound, class Restore = Bound>
struct Utf16Reader {
    // The transcoding kernels' input shape, -1 while the order is not settled.
    static int transcode_input(const icv_state_t *cd) {
        if (cd->bom_done == 0) return -1;
        return static_cast<int>(cd->little_endian != 0 ? UnicodeShape::utf16le
                                                       : UnicodeShape::utf16be);
    }
    static constexpr std::size_t kAscii = 2;
    static bool ascii_ready(const icv_state_t *cd) { return cd->bom_done != 0; }
    // The byte order of the units once the order is settled.
    static bool ascii_little_endian(const icv_state_t *cd) { return cd->little_endian != 0; }
    static int run_input(const icv_state_t *cd) {
        if (cd->bom_done == 0) return -1;
        return static_cast<int>(cd->little_endian != 0 ? RunInput::le16 : RunInput::be16);
    }
    // A unit of the BMP, or a whole surrogate pair; what read() takes as
    // illegal or incomplete, and the mark still to be looked for, are left
    // to the plain road.
    static std::size_t peek(const unsigned char *p, std::size_t left, const icv_state_t *cd,
                            std::uint32_t &cp) {
        if (left < 2 || cd->bom_done == 0) return 0;
        const auto *q = reinterpret_cast<const char *>(p);
        const std::uint32_t u = load_unit16(q, cd);
        if (is_high_surrogate(u)) {
            if (left < 4) return 0;
            const std::uint32_t low = load_unit16(q + 2, cd);
            if (!is_low_surrogate(low)) return 0;
            cp = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            return 4;
        }
        if (is_low_surrogate(u) || u == 0xFFFE || u == 0xFFFF) return 0;
        cp = u;
        return 2;
    }
    static Status read(Cursor &c, icv_state_t *cd, std::uint32_t &cp) {
        if (cd->bom_done == 0 && c.inleft >= 2) {
            cd->bom_done = 1;
            const unsigned char *b = ubytes(c.in);
            if ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE)) {
                cd->little_endian = b[0] == 0xFF ? 1 : 0;
                c.in += 2;
                c.inleft -= 2;
                return Status::skipped;
            }
        }
        const std::size_t n = c.inleft;
        if (n < 2) return take_incomplete<Bound>(c, cd);
        const std::uint32_t u = load_unit16(c.in, cd);
        if (is_high_surrogate(u)) {
            if (n < 4) return take_incomplete<Bound>(c, cd);
            const std::uint32_t low = load_unit16(c.in + 2, cd);
            // The high half alone is the illegal unit; what follows it is
            // read on its own.
            if (!is_low_surrogate(low)) return take_illegal<Bound>(c, cd, 2);
            cp = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
            c.in += 4;
            c.inleft -= 4;
            return Status::done;
        }
        if (is_low_surrogate(u) || u == 0xFFFE || u == 0xFFFF) return take_illegal<Bound>(c, cd, 2);
        c.in += 2;
        c.inleft -= 2;
        if ((cd->flags & BHV_RESTORE_FLAGS) != 0 && is_hex_lead(u)) {
            const Status s = restore_unit16_hex<Restore>(c, cd);
            if (s != Status::skipped) return failed(s) ? s : Status::skipped;
        }
        cp = u;
        return Status::done;
    }
};

} // namespace tov

#endif // ICV_KIT_UTF16_H
