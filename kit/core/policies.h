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
// There is no transliteration table: under BHV_NONID_TRANSLIT alone (or no
// policy) the character gets the output's usual substitute, written and
// counted once by `substitute` (a writer's put_unmapped), so nothing goes
// missing unseen.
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

// One replacement character for input that ends inside a unit.
template <class Bound>
Status incomplete(Cursor &c, icv_state_t *cd) {
    return Bound::template invalid<Bound>(c, cd);
}

} // namespace tov

#endif // ICV_KIT_POLICIES_H
