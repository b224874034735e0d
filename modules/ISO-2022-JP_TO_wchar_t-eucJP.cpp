// ISO-2022-JP -> eucJP wide characters, through the character each code stands for.
#include "converter.h"

namespace {
using Converter =
    tov::Iso2022jpInputConverter<tov::ThroughUnicode<tov::Iso2022jpToUnicode, tov::UnicodeToEuc16>,
                                 tov::EucwcharWriter>;
} // namespace

TOV_MODULE_ENTRY_POINTS(Converter)
