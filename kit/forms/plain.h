// The shape of a code as the kit sees it (see forms.h): its reader, what
// its codes stand for in Unicode and back, its writer and its reset.
#ifndef ICV_KIT_PLAIN_H
#define ICV_KIT_PLAIN_H

#include "forms/unicode_side.h"

namespace tov::forms {

// A code read and written a byte at a time or in 4-byte units, without a
// shift state of its input.
template <template <class, class> class ReaderT, class ToUnicodeT, class FromUnicodeT,
          class WriterT, void (*Reset)(icv_state_t *) = reset_unicode>
struct Plain {
    template <class Bound, class Restore>
    using Reader = ReaderT<Bound, Restore>;
    using ToUnicode = ToUnicodeT;
    using FromUnicode = FromUnicodeT;
    using Writer = WriterT;
    static void reset(icv_state_t *cd) { Reset(cd); }
    static constexpr bool kHistory = false;
};

} // namespace tov::forms

#endif // ICV_KIT_PLAIN_H
