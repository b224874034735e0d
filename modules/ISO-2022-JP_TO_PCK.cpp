// ISO-2022-JP -> PCK bytes, through the character each code stands for.
#include "converter.h"

namespace {
using Converter =
    tov::Iso2022jpInputConverter<tov::ThroughUnicode<tov::Iso2022jpToUnicode, tov::UnicodeToSjis>,
                                 tov::PckWriter>;
} // namespace

TOV_MODULE_ENTRY_POINTS(Converter)
