// PCK wide characters -> PCK bytes, through the character each code stands for.
#include "converter.h"

namespace {
using Converter =
    tov::Converter<tov::PckwcharReader, tov::ThroughUnicode<tov::SjisToUnicode, tov::UnicodeToSjis>,
                   tov::PckWriter>;
} // namespace

TOV_MODULE_ENTRY_POINTS(Converter)
