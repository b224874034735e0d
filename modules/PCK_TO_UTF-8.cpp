// PCK (Shift_JIS) bytes -> UTF-8.
#include "converter.h"

namespace {
using Converter = tov::Converter<tov::PckReader, tov::SjisToUnicode, tov::Utf8Writer>;
} // namespace

TOV_MODULE_ENTRY_POINTS(Converter)
