// The codes of the family as the kit sees them: for each, how it is read,
// what its codes stand for in Unicode and back, how it is written, and the
// stream state a reset restores.  A module is a pair of them (Pair below);
// modules/family.def names the codes and the pairs.
#ifndef ICV_COMMON_FORMS_H
#define ICV_COMMON_FORMS_H

#include "converter.h"

namespace tov {

// The mapping of a Unicode form to and from code points.
struct Identity {
    static constexpr std::uint32_t map(std::uint32_t code) { return code; }
};

// From a code through the character it stands for into another: the one
// mapping alone when either side is Unicode.
template <class ToUnicode, class FromUnicode>
struct Through {
    using type = ThroughUnicode<ToUnicode, FromUnicode>;
};
template <class FromUnicode>
struct Through<Identity, FromUnicode> {
    using type = FromUnicode;
};
template <class ToUnicode>
struct Through<ToUnicode, Identity> {
    using type = ToUnicode;
};

namespace forms {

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

// No module writes these; their writer is never named.
struct NoWriter;

struct Utf8 : Plain<Utf8Reader, Identity, Identity, Utf8Writer> {};
struct Utf32le : Plain<Utf32Reader, Identity, Identity, Utf32Writer> {};
struct Utf32be : Plain<Utf32Reader, Identity, Identity, NoWriter, reset_unicode_be> {};
struct Utf32 : Plain<Utf32Reader, Identity, Identity, NoWriter, reset_unicode_bom> {};
struct EucWchar : Plain<EucwcharReader, Euc16ToUnicode, UnicodeToEuc16, EucwcharWriter> {};
struct PckWchar : Plain<PckwcharReader, SjisToUnicode, UnicodeToSjis, PckwcharWriter> {};
struct EucJp : Plain<EucReader, Euc16ToUnicode, UnicodeToEuc16, EucWriter> {};
struct Pck : Plain<PckReader, SjisToUnicode, UnicodeToSjis, PckWriter> {};

// Designations switch the set its input is read in: the reset forgets
// them, and the input keeps an escape history.
struct Iso2022jp : Plain<Iso2022jpReader, Iso2022jpToUnicode, UnicodeToIso2022jp, Iso2022jpWriter,
                         reset_iso2022jp_stream> {
    static constexpr bool kHistory = true;
};

} // namespace forms

// The converter of a module: the input code's reader and reset, a mapping
// through Unicode, the output code's writer.
template <class From, class To>
struct Pair {
    using In = typename From::template Reader<Bound, Bound>;
    using Map = typename Through<typename From::ToUnicode, typename To::FromUnicode>::type;
    using Out = typename To::Writer;
    static void reset(icv_state_t *cd) { From::reset(cd); }
    static constexpr bool kHistory = From::kHistory;
};

} // namespace tov

#endif // ICV_COMMON_FORMS_H
