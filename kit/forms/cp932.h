// CP932: code page 932 as Windows maps it.  Its bytes are PCK's, read and
// written by PCK's reader and writer; only the mapping differs, in the few
// places where glibc's CP932 and Python's cp932 agree against PCK: six JIS
// X 0208 cells decode to Microsoft's code points (0x8160 to U+FF5E, not
// U+301C), U+2116 takes its NEC row 13 cell, and U+00A6 has no code.
#ifndef ICV_KIT_CP932_H
#define ICV_KIT_CP932_H

#include "forms/byte_readers.h"
#include "forms/japanese_writers.h"
#include "forms/mappings.h"
#include "forms/plain.h"

namespace tov {

struct Cp932ToUnicode {
    static constexpr std::uint32_t map(std::uint32_t code) { return cp932_to_ucs(code); }
};

struct UnicodeToCp932 {
    static constexpr std::uint32_t map(std::uint32_t cp) {
        const unsigned code = ucs_to_cp932(cp);
        return code == kNoCode ? kUnmapped : code;
    }
};

namespace forms {

struct Cp932 : Plain<PckReader, Cp932ToUnicode, UnicodeToCp932, PckWriter> {};

} // namespace forms

} // namespace tov

#endif // ICV_KIT_CP932_H
