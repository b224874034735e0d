// Readers of the byte input forms: UTF-8, eucJP and PCK (Shift_JIS).  Each
// yields the input's own code: a code point, an EUC16 code or a Shift_JIS
// code.  An ill-formed sequence is illegal input as its maximal subpart
// (the longest prefix that could have begun a character, at least one
// byte), so every one of its bytes reaches the policies; a sequence cut by
// the end of the buffer is incomplete input.
#ifndef ICV_COMMON_BYTE_READERS_H
#define ICV_COMMON_BYTE_READERS_H

#include "byte_hex_restore.h"
#include "bytes.h"
#include "cursor.h"
#include "hex_text.h"
#include "policies.h"

namespace tov {

// The end of a character: consume `length` bytes (the character, or an
// ill-formed maximal subpart when `legal` is false) and apply the policies.
template <class Bound>
Status take_illegal(Cursor &c, icv_state_t *cd, std::size_t length) {
    c.in += length;
    c.inleft -= length;
    if ((cd->flags & BHV_ILSEQ_POLICIES) == 0) return Status::illegal;
    const Status s = illegal<Bound>(c, cd, static_cast<int>(length));
    return failed(s) ? s : Status::skipped_ilseq;
}

// Input that ends inside a character: the rest of the buffer is consumed
// and replaced when BHV_REPLACE_INVALID is set, else EINVAL.
template <class Bound>
Status take_incomplete(Cursor &c, icv_state_t *cd) {
    c.in += c.inleft;
    c.inleft = 0;
    if ((cd->flags & BHV_REPLACE_INVALID) == 0) return Status::incomplete;
    const Status s = incomplete<Bound>(c, cd);
    return failed(s) ? s : Status::skipped;
}

// An ASCII byte, already consumed: hex text to restore, or the character.
template <class Restore>
Status take_ascii(Cursor &c, const icv_state_t *cd, unsigned b) {
    if ((cd->flags & BHV_RESTORE_FLAGS) != 0 && is_hex_lead(b)) {
        const Status s = restore_byte_hex<Restore>(c, cd);
        if (s != Status::skipped) return failed(s) ? s : Status::skipped;
    }
    return Status::done;
}

constexpr bool in_range(unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; }

// The length of the well-formed UTF-8 sequence at p (at least two bytes)
// and its code point; 0 when it is ill-formed or cut short.
inline std::size_t utf8_sequence(const unsigned char *p, std::size_t left, std::uint32_t &cp) {
    const unsigned b0 = p[0];
    if (in_range(b0, 0xC2, 0xDF)) {
        if (left < 2 || !in_range(p[1], 0x80, 0xBF)) return 0;
        cp = (b0 & 0x1Fu) << 6 | (p[1] & 0x3Fu);
        return 2;
    }
    if (in_range(b0, 0xE0, 0xEF)) {
        if (left < 3) return 0;
        const unsigned lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
        if (!in_range(p[1], lo, hi) || !in_range(p[2], 0x80, 0xBF)) return 0;
        cp = (b0 & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
        return 3;
    }
    if (in_range(b0, 0xF0, 0xF4)) {
        if (left < 4) return 0;
        const unsigned lo = b0 == 0xF0 ? 0x90 : 0x80, hi = b0 == 0xF4 ? 0x8F : 0xBF;
        if (!in_range(p[1], lo, hi) || !in_range(p[2], 0x80, 0xBF) || !in_range(p[3], 0x80, 0xBF))
            return 0;
        cp = (b0 & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
        return 4;
    }
    return 0;
}

template <class Bound, class Restore = Bound>
struct Utf8Reader {
    static constexpr std::size_t kAscii = 1;
    static bool ascii_ready(const icv_state_t *) { return true; }
    static std::size_t peek(const unsigned char *p, std::size_t left, const icv_state_t *,
                            std::uint32_t &cp) {
        if (p[0] < 0x80) {
            cp = p[0];
            return 1;
        }
        return utf8_sequence(p, left, cp);
    }
    static Status read(Cursor &c, icv_state_t *cd, std::uint32_t &cp) {
        const unsigned char *p = ubytes(c.in);
        const unsigned b0 = p[0];
        if (b0 < 0x80) {
            ++c.in;
            --c.inleft;
            cp = b0;
            return take_ascii<Restore>(c, cd, b0);
        }
        // Length and the range of the second byte, which carries the
        // shortest-form, surrogate and U+10FFFF limits.
        std::size_t length;
        unsigned lo = 0x80, hi = 0xBF;
        if (in_range(b0, 0xC2, 0xDF)) {
            length = 2;
        } else if (in_range(b0, 0xE0, 0xEF)) {
            length = 3;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (in_range(b0, 0xF0, 0xF4)) {
            length = 4;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        } else {
            return take_illegal<Bound>(c, cd, 1);
        }
        std::uint32_t value = b0 & (0x7Fu >> length);
        for (std::size_t i = 1; i < length; ++i) {
            if (i >= c.inleft) return take_incomplete<Bound>(c, cd);
            const unsigned b = p[i];
            if (!in_range(b, i == 1 ? lo : 0x80, i == 1 ? hi : 0xBF))
                return take_illegal<Bound>(c, cd, i);
            value = value << 6 | (b & 0x3F);
        }
        c.in += length;
        c.inleft -= length;
        cp = value;
        return Status::done;
    }
};

// eucJP: ASCII, SS2 + katakana, SS3 + JIS X 0212, JIS X 0208, as EUC16.
// The length of the eucJP character at p and its EUC16 code; 0 when it is
// ill-formed or cut short.
inline std::size_t euc_character(const unsigned char *p, std::size_t left, std::uint32_t &code) {
    const unsigned b0 = p[0];
    if (b0 < 0x80) {
        code = b0;
        return 1;
    }
    if (in_range(b0, 0xA1, 0xFE)) {
        if (left < 2 || !in_range(p[1], 0xA1, 0xFE)) return 0;
        code = b0 << 8 | p[1];
        return 2;
    }
    if (b0 == 0x8E) {
        if (left < 2 || !in_range(p[1], 0xA1, 0xDF)) return 0;
        code = p[1];
        return 2;
    }
    if (b0 == 0x8F) {
        if (left < 3 || !in_range(p[1], 0xA1, 0xFE) || !in_range(p[2], 0xA1, 0xFE)) return 0;
        code = static_cast<std::uint32_t>(p[1]) << 8 | (p[2] & 0x7Fu);
        return 3;
    }
    return 0;
}

template <class Bound, class Restore = Bound>
struct EucReader {
    static constexpr std::size_t kAscii = 1;
    static bool ascii_ready(const icv_state_t *) { return true; }
    static std::size_t peek(const unsigned char *p, std::size_t left, const icv_state_t *,
                            std::uint32_t &code) {
        return euc_character(p, left, code);
    }
    static Status read(Cursor &c, icv_state_t *cd, std::uint32_t &code) {
        const unsigned char *p = ubytes(c.in);
        const unsigned b0 = p[0];
        if (b0 < 0x80) {
            ++c.in;
            --c.inleft;
            code = b0;
            return take_ascii<Restore>(c, cd, b0);
        }
        std::size_t length;
        unsigned lo = 0xA1, hi = 0xFE;
        if (b0 == 0x8E) {
            length = 2;
            hi = 0xDF;
        } else if (b0 == 0x8F) {
            length = 3;
        } else if (in_range(b0, 0xA1, 0xFE)) {
            length = 2;
        } else {
            return take_illegal<Bound>(c, cd, 1);
        }
        for (std::size_t i = 1; i < length; ++i) {
            if (i >= c.inleft) return take_incomplete<Bound>(c, cd);
            if (!in_range(p[i], lo, i == 1 ? hi : 0xFE)) return take_illegal<Bound>(c, cd, i);
        }
        if (b0 == 0x8E)
            code = p[1];
        else if (b0 == 0x8F)
            code = static_cast<std::uint32_t>(p[1]) << 8 | (p[2] & 0x7Fu);
        else
            code = b0 << 8 | p[1];
        c.in += length;
        c.inleft -= length;
        return Status::done;
    }
};

// PCK: ASCII, single-byte katakana, lead and trail bytes, as Shift_JIS.
// The length of the PCK character at p and its Shift_JIS code; 0 when it
// is ill-formed or cut short.
inline std::size_t pck_character(const unsigned char *p, std::size_t left, std::uint32_t &code) {
    const unsigned b0 = p[0];
    if (b0 < 0x80 || in_range(b0, 0xA1, 0xDF)) {
        code = b0;
        return 1;
    }
    if (!in_range(b0, 0x81, 0x9F) && !in_range(b0, 0xE0, 0xFC)) return 0;
    if (left < 2) return 0;
    const unsigned b1 = p[1];
    if (!in_range(b1, 0x40, 0x7E) && !in_range(b1, 0x80, 0xFC)) return 0;
    code = b0 << 8 | b1;
    return 2;
}

template <class Bound, class Restore = Bound>
struct PckReader {
    static constexpr std::size_t kAscii = 1;
    static bool ascii_ready(const icv_state_t *) { return true; }
    static std::size_t peek(const unsigned char *p, std::size_t left, const icv_state_t *,
                            std::uint32_t &code) {
        return pck_character(p, left, code);
    }
    static Status read(Cursor &c, icv_state_t *cd, std::uint32_t &code) {
        const unsigned char *p = ubytes(c.in);
        const unsigned b0 = p[0];
        if (b0 < 0x80) {
            ++c.in;
            --c.inleft;
            code = b0;
            return take_ascii<Restore>(c, cd, b0);
        }
        if (in_range(b0, 0xA1, 0xDF)) {
            ++c.in;
            --c.inleft;
            code = b0;
            return Status::done;
        }
        if (!in_range(b0, 0x81, 0x9F) && !in_range(b0, 0xE0, 0xFC))
            return take_illegal<Bound>(c, cd, 1);
        if (c.inleft < 2) return take_incomplete<Bound>(c, cd);
        const unsigned b1 = p[1];
        if (!in_range(b1, 0x40, 0x7E) && !in_range(b1, 0x80, 0xFC))
            return take_illegal<Bound>(c, cd, 1);
        code = b0 << 8 | b1;
        c.in += 2;
        c.inleft -= 2;
        return Status::done;
    }
};

} // namespace tov

#endif // ICV_COMMON_BYTE_READERS_H
