// eucJP bytes -> UTF-32LE.
#include "converter.h"

namespace {
using Converter = tov::Converter<tov::EucReader, tov::Euc16ToUnicode, tov::Utf32Writer>;
} // namespace

TOV_MODULE_ENTRY_POINTS(Converter)
