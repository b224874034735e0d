// eucJP wide characters -> PCK bytes, through the character each code stands for.
#include "converter.h"

namespace {
using Converter =
    tov::Converter<tov::EucwcharReader,
                   tov::ThroughUnicode<tov::Euc16ToUnicode, tov::UnicodeToSjis>, tov::PckWriter>;
} // namespace

TOV_MODULE_ENTRY_POINTS(Converter)
