// Failure policy dispatch: what the behaviour flags make of illegal input,
// an incomplete end and characters without an identical mapping.  The text
// is written through the module's bound output form.
//
// Every offending byte is handed to the writer even after one has failed
// (each on a working copy that is kept only when it succeeds), but any
// failure fails the whole unit, so nothing half-written is ever committed
// and nothing is counted for it.
#ifndef ICV_KIT_POLICIES_H
#define ICV_KIT_POLICIES_H

#include "core/bytes.h"
#include "core/cursor.h"
#include "core/escape_text.h"

namespace tov {

// The offending bytes are the `count` bytes just before c.in.
template <class Bound>
Status illegal(Cursor &c, icv_state_t *cd, int count) {
    const unsigned char *bytes = ubytes(c.in);
    Status result = Status::done;
    if ((cd->flags & BHV_ILSEQ_DISCARD) != 0) return result;
    if ((cd->flags & BHV_ILSEQ_HEX) != 0) {
        for (int k = count; k >= 1; --k) {
            Cursor t = c;
            const Status s = Bound::template hex<Bound>(t, cd, bytes[-k], 0);
            if (failed(s))
                result = s;
            else
                c = t;
        }
    } else if ((cd->flags & BHV_REPLACE_INVALID) != 0) {
        for (int k = count; k >= 1; --k) {
            Cursor t = c;
            const Status s = Bound::template invalid<Bound>(t, cd);
            if (failed(s))
                result = s;
            else
                c = t;
        }
    }
    return result;
}

// The policies that write something other than the output's substitute.
inline constexpr int kNonidOwnOutput = BHV_NONID_DISCARD | BHV_NONID_HEX;

// Drops the character or writes its bytes as "NI--" text, counting it.
// Under no such policy (an escape or transliteration without the code
// point in hand, or none) the character gets the output's usual substitute,
// written and counted once by `substitute` (a writer's put_unmapped), so
// nothing goes missing unseen.
template <class Bound, typename Substitute>
Status non_identical(Cursor &c, icv_state_t *cd, int count, Substitute substitute) {
    if ((cd->flags & kNonidOwnOutput) == 0) return substitute(c, cd);
    ++c.counted;
    if ((cd->flags & BHV_NONID_DISCARD) != 0) return Status::done;
    const unsigned char *bytes = ubytes(c.in);
    Status result = Status::done;
    for (int k = count; k >= 1; --k) {
        const int kind = k == count ? HEX_NONID : HEX_NONID | HEX_CONT;
        Cursor t = c;
        const Status s = Bound::template hex<Bound>(t, cd, bytes[-k], kind);
        if (failed(s))
            result = s;
        else
            c = t;
    }
    return result;
}

// The escape of a code point, each character written as the form writes a
// restored byte (ASCII, one whole value in 4-byte forms, ESC ( B first in
// ISO-2022-JP), counted once; all of it or, without room, nothing.
template <class Bound>
Status write_escape(Cursor &c, icv_state_t *cd, std::uint32_t cp) {
    const EscapeText text = escape_text(cp, cd->flags);
    Cursor t = c;
    for (std::size_t i = 0; i < text.n; ++i) {
        const Status s = Bound::restored(t, text.ch[i]);
        if (failed(s)) return s;
    }
    ++t.counted;
    c = t;
    return Status::done;
}

// A character without a mapping whose code point is known (kNoCodePoint
// for a code without a character): discard and hex as non_identical does,
// otherwise an escape when one is chosen and there is a code point.
template <class Bound, typename Substitute>
Status unmapped_char(Cursor &c, icv_state_t *cd, int count, std::uint32_t cp,
                     Substitute substitute) {
    if ((cd->flags & kNonidOwnOutput) == 0 && (cd->flags & BHV_NONID_ESCAPES) != 0 &&
        cp != kNoCodePoint)
        return write_escape<Bound>(c, cd, cp);
    return non_identical<Bound>(c, cd, count, substitute);
}

// One replacement character for input that ends inside a unit.
template <class Bound>
Status incomplete(Cursor &c, icv_state_t *cd) {
    return Bound::template invalid<Bound>(c, cd);
}

} // namespace tov

#endif // ICV_KIT_POLICIES_H
