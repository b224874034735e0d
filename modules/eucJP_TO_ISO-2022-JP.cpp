// eucJP bytes -> ISO-2022-JP, through the character each code stands for.
#include "converter.h"

namespace {
using Converter = tov::Converter<tov::EucReader,
                                 tov::ThroughUnicode<tov::Euc16ToUnicode, tov::UnicodeToIso2022jp>,
                                 tov::Iso2022jpWriter>;
} // namespace

TOV_MODULE_ENTRY_POINTS(Converter)
