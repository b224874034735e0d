// PCK (Shift_JIS) bytes -> eucJP wide characters, through the character each code stands for.
#include "converter.h"

namespace {
using Converter =
    tov::Converter<tov::PckReader, tov::ThroughUnicode<tov::SjisToUnicode, tov::UnicodeToEuc16>,
                   tov::EucwcharWriter>;
} // namespace

TOV_MODULE_ENTRY_POINTS(Converter)
