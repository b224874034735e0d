// The codes of the family as the kit sees them: for each, how it is read,
// what its codes stand for in Unicode and back, how it is written, and the
// stream state a reset restores.  A module is a pair of them
// (abi/converter.h); modules/family.def names the codes and the pairs.
#ifndef ICV_KIT_FORMS_H
#define ICV_KIT_FORMS_H

#include "forms/byte_readers.h"
#include "forms/cp932.h"
#include "forms/iso2022jp_reader.h"
#include "forms/japanese_writers.h"
#include "forms/mappings.h"
#include "forms/plain.h"
#include "forms/unicode_side.h"
#include "forms/utf16.h"
#include "forms/wide_readers.h"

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
template <>
struct Through<Identity, Identity> {
    using type = Identity;
};

inline void reset_iso2022jp_stream(icv_state_t *cd) {
    reset_unicode(cd);
    reset_iso2022jp_input(cd);
}

namespace forms {

// No module writes these; their writer is never named.
struct NoWriter;

struct Utf8 : Plain<Utf8Reader, Identity, Identity, Utf8Writer> {};
struct Utf32le : Plain<Utf32Reader, Identity, Identity, Utf32Writer> {};
struct Utf32be
    : Plain<Utf32Reader, Identity, Identity, UnitFormWriter<Utf32beForm>, reset_unicode_be> {};
struct Utf32
    : Plain<Utf32Reader, Identity, Identity, UnitFormWriter<Utf32Form>, reset_unicode_bom> {};
struct Utf16le : Plain<Utf16Reader, Identity, Identity, UnitFormWriter<Utf16leForm>> {};
struct Utf16be
    : Plain<Utf16Reader, Identity, Identity, UnitFormWriter<Utf16beForm>, reset_unicode_be> {};
struct Utf16
    : Plain<Utf16Reader, Identity, Identity, UnitFormWriter<Utf16Form>, reset_unicode_bom> {};
struct EucWchar : Plain<EucwcharReader, Euc16ToUnicode, UnicodeToEuc16, EucwcharWriter> {};
struct PckWchar : Plain<PckwcharReader, SjisToUnicode, UnicodeToSjis, PckwcharWriter> {};
struct EucJp : Plain<EucReader, Euc16ToUnicode, UnicodeToEuc16, EucWriter> {};
struct Pck : Plain<PckReader, SjisToUnicode, UnicodeToSjis, PckWriter> {};
// Cp932 (PCK's bytes with the Microsoft mapping) is in forms/cp932.h.

// Designations switch the set its input is read in: the reset forgets
// them, and the input keeps an escape history.
struct Iso2022jp : Plain<Iso2022jpReader, Iso2022jpToUnicode, UnicodeToIso2022jp, Iso2022jpWriter,
                         reset_iso2022jp_stream> {
    static constexpr bool kHistory = true;
};

} // namespace forms

} // namespace tov

#endif // ICV_KIT_FORMS_H
