// The skeleton of the readers of 4-byte input forms (UTF-32 units and the
// two wide-character forms): the end of the buffer inside a unit, illegal
// units, hex text to restore, and otherwise one code.
#ifndef ICV_KIT_UNIT_READER_H
#define ICV_KIT_UNIT_READER_H

#include "core/bytes.h"
#include "core/cursor.h"
#include "core/hex_text.h"
#include "core/policies.h"

namespace tov {

// Hex text whose first unit lies just before c.in, in units of `load`:
// the byte it names, or -1.  Either prefix is accepted whichever restore
// flag is set.  Looks only at the bytes c.inleft counts.
template <typename Load>
int wide_hex_byte(const Cursor &c, Load load) {
    if (c.inleft < kHexTextWideBytes - 4) return -1;
    const char *p = c.in - 4;
    if (hex_prefix(load(p), load(p + 4), load(p + 8), load(p + 12)) == HexPrefix::none) return -1;
    return hex_byte(load(p + 16), load(p + 20));
}

// Restores the hex text at the unit just read, writing the byte in the
// form `Restore` gives: done (restored), skipped (no text here) or too_big.
template <class Restore, typename Load>
Status restore_wide_hex(Cursor &c, Load load) {
    const int byte = wide_hex_byte(c, load);
    if (byte < 0) return Status::skipped;
    const Status s = Restore::restored(c, static_cast<unsigned>(byte));
    if (failed(s)) return s;
    c.in += kHexTextWideBytes - 4;
    c.inleft -= kHexTextWideBytes - 4;
    return Status::done;
}

// Reads one unit: done with `code` set, skipped (consumed, nothing to
// deliver: a policy took it, or hex text was restored), or a failure.
// `decode(value, code)` tells whether the unit is legal; failures from
// policies and restoration pass through.
template <class Bound, class Restore, typename Load, typename Code, typename Decode>
Status read_unit(Cursor &c, icv_state_t *cd, Code &code, Load load, Decode decode) {
    const std::size_t n = c.inleft;
    if (n < 4) {
        c.in += n;
        c.inleft = 0;
        if ((cd->flags & BHV_REPLACE_INVALID) == 0) return Status::incomplete;
        const Status s = incomplete<Bound>(c, cd);
        return failed(s) ? s : Status::skipped;
    }
    const std::uint32_t value = load(c.in);
    c.in += 4;
    c.inleft -= 4;
    if (!decode(value, code)) {
        if ((cd->flags & BHV_ILSEQ_POLICIES) == 0) return Status::illegal;
        const Status s = illegal<Bound>(c, cd, 4);
        return failed(s) ? s : Status::skipped_ilseq;
    }
    if ((cd->flags & BHV_RESTORE_FLAGS) != 0 && n >= kHexTextWideBytes && is_hex_lead(value)) {
        const Status s = restore_wide_hex<Restore>(c, load);
        if (s != Status::skipped) return failed(s) ? s : Status::skipped;
    }
    return Status::done;
}

} // namespace tov

#endif // ICV_KIT_UNIT_READER_H
