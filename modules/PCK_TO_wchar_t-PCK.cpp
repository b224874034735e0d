// PCK (Shift_JIS) bytes -> PCK wide characters, through the character each code stands for.
#include "converter.h"

namespace {
using Converter =
    tov::Converter<tov::PckReader, tov::ThroughUnicode<tov::SjisToUnicode, tov::UnicodeToSjis>,
                   tov::PckwcharWriter>;
} // namespace

TOV_MODULE_ENTRY_POINTS(Converter)
