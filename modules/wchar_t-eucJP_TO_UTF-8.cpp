// eucJP wide characters -> UTF-8.
#include "converter.h"

namespace {
using Converter = tov::Converter<tov::EucwcharReader, tov::Euc16ToUnicode, tov::Utf8Writer>;
} // namespace

TOV_MODULE_ENTRY_POINTS(Converter)
