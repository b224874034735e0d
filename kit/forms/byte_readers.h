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
#include "core/code_rules.h"
#include "core/cursor.h"
#include "kernels/map_runs.h"
#include "kernels/transcode.h"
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
    static int transcode_input(const icv_state_t *) requires(Scan == scan_utf8) {
        return static_cast<int>(UnicodeShape::utf8);
    }
    static std::size_t peek(const unsigned char *p, std::size_t left, const icv_state_t *,
                            std::uint32_t &code) {
        const Scanned s = Scan(p, left);
        if (s.shape != Shape::character) return 0;
        code = s.code;
        return s.length;
    }
    // The length of the illegal unit at p (its maximal subpart), 0 when
    // there is none.
    static std::size_t illegal(const unsigned char *p, std::size_t left, const icv_state_t *) {
        const Scanned s = Scan(p, left);
        return s.shape == Shape::illegal ? s.length : 0;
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
