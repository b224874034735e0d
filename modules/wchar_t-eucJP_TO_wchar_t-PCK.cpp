// eucJP wide characters -> PCK wide characters, through the character each code stands for.
#include "converter.h"

namespace {
using Converter = tov::Converter<tov::EucwcharReader,
                                 tov::ThroughUnicode<tov::Euc16ToUnicode, tov::UnicodeToSjis>,
                                 tov::PckwcharWriter>;
} // namespace

TOV_MODULE_ENTRY_POINTS(Converter)
