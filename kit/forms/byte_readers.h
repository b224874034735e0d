// Readers of the byte input forms: UTF-8, eucJP and PCK (Shift_JIS).  Each
// yields the input's own code: a code point, an EUC16 code or a Shift_JIS
// code.  An ill-formed sequence is illegal input as its maximal subpart
// (the longest prefix that could have begun a character, at least one
// byte), so every one of its bytes reaches the policies; a sequence cut by
// the end of the buffer is incomplete input.
#ifndef ICV_KIT_BYTE_READERS_H
#define ICV_KIT_BYTE_READERS_H

#include "core/byte_hex_restore.h"
#include "core/bytes.h"
#include "core/cursor.h"
#include "kernels/map_runs.h"
#include "core/hex_text.h"
#include "core/policies.h"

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

// What stands at the start of byte input: a character (its length and
// code), an ill-formed sequence (its maximal subpart's length) or a
// sequence cut by the end of the buffer.  One scan per form serves both
// the plain road and the fast one.
enum class Shape { character, illegal, cut };

struct Scanned {
    Shape shape;
    std::size_t length;
    std::uint32_t code;
};

constexpr Scanned character(std::size_t length, std::uint32_t code) {
    return {Shape::character, length, code};
}
constexpr Scanned ill_formed(std::size_t length) { return {Shape::illegal, length, 0}; }
constexpr Scanned cut_short() { return {Shape::cut, 0, 0}; }

// UTF-8: shortest form, no surrogates, nothing above U+10FFFF; the second
// byte's range carries all three limits.
inline Scanned scan_utf8(const unsigned char *p, std::size_t left) {
    const unsigned b0 = p[0];
    if (b0 < 0x80) return character(1, b0);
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
        return ill_formed(1);
    }
    std::uint32_t value = b0 & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= left) return cut_short();
        const unsigned b = p[i];
        if (!in_range(b, i == 1 ? lo : 0x80, i == 1 ? hi : 0xBF)) return ill_formed(i);
        value = value << 6 | (b & 0x3F);
    }
    return character(length, value);
}

// eucJP: ASCII, SS2 + katakana, SS3 + JIS X 0212, JIS X 0208, as EUC16.
inline Scanned scan_euc(const unsigned char *p, std::size_t left) {
    const unsigned b0 = p[0];
    if (b0 < 0x80) return character(1, b0);
    std::size_t length;
    unsigned hi = 0xFE;
    if (b0 == 0x8E) {
        length = 2;
        hi = 0xDF;
    } else if (b0 == 0x8F) {
        length = 3;
    } else if (in_range(b0, 0xA1, 0xFE)) {
        length = 2;
    } else {
        return ill_formed(1);
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (i >= left) return cut_short();
        if (!in_range(p[i], 0xA1, i == 1 ? hi : 0xFE)) return ill_formed(i);
    }
    if (b0 == 0x8E) return character(2, p[1]);
    if (b0 == 0x8F) return character(3, static_cast<std::uint32_t>(p[1]) << 8 | (p[2] & 0x7Fu));
    return character(2, b0 << 8 | p[1]);
}

// PCK: ASCII, single-byte katakana, lead and trail bytes, as Shift_JIS; a
// bad trail makes the lead alone illegal.
inline Scanned scan_pck(const unsigned char *p, std::size_t left) {
    const unsigned b0 = p[0];
    if (b0 < 0x80 || in_range(b0, 0xA1, 0xDF)) return character(1, b0);
    if (!in_range(b0, 0x81, 0x9F) && !in_range(b0, 0xE0, 0xFC)) return ill_formed(1);
    if (left < 2) return cut_short();
    const unsigned b1 = p[1];
    if (!in_range(b1, 0x40, 0x7E) && !in_range(b1, 0x80, 0xFC)) return ill_formed(1);
    return character(2, b0 << 8 | b1);
}

// The run kernels' shape for a form's multi-byte characters.
constexpr int run_input_of(Scanned (*scan)(const unsigned char *, std::size_t)) {
    if (scan == scan_utf8) return static_cast<int>(RunInput::utf8);
    if (scan == scan_euc) return static_cast<int>(RunInput::euc);
    if (scan == scan_pck) return static_cast<int>(RunInput::pck);
    return -1;
}

// A byte form's reader, from its scan.
template <Scanned (*Scan)(const unsigned char *, std::size_t), class Bound, class Restore>
struct ByteReader {
    static constexpr std::size_t kAscii = 1;
    static bool ascii_ready(const icv_state_t *) { return true; }
    static int run_input(const icv_state_t *) { return run_input_of(Scan); }
    static std::size_t peek(const unsigned char *p, std::size_t left, const icv_state_t *,
                            std::uint32_t &code) {
        const Scanned s = Scan(p, left);
        if (s.shape != Shape::character) return 0;
        code = s.code;
        return s.length;
    }
    static Status read(Cursor &c, icv_state_t *cd, std::uint32_t &code) {
        const Scanned s = Scan(ubytes(c.in), c.inleft);
        if (s.shape == Shape::cut) return take_incomplete<Bound>(c, cd);
        if (s.shape == Shape::illegal) return take_illegal<Bound>(c, cd, s.length);
        c.in += s.length;
        c.inleft -= s.length;
        code = s.code;
        if (s.length == 1 && s.code < 0x80) return take_ascii<Restore>(c, cd, s.code);
        return Status::done;
    }
};

template <class Bound, class Restore = Bound>
struct Utf8Reader : ByteReader<scan_utf8, Bound, Restore> {};

template <class Bound, class Restore = Bound>
struct EucReader : ByteReader<scan_euc, Bound, Restore> {};

template <class Bound, class Restore = Bound>
struct PckReader : ByteReader<scan_pck, Bound, Restore> {};

} // namespace tov

#endif // ICV_KIT_BYTE_READERS_H
