// PCK (Shift_JIS) bytes -> ISO-2022-JP, through the character each code stands for.
#include "converter.h"

namespace {
using Converter =
    tov::Converter<tov::PckReader, tov::ThroughUnicode<tov::SjisToUnicode, tov::UnicodeToIso2022jp>,
                   tov::Iso2022jpWriter>;
} // namespace

TOV_MODULE_ENTRY_POINTS(Converter)
