// PCK (Shift_JIS) bytes -> UTF-32LE.
#include "converter.h"

namespace {
using Converter = tov::Converter<tov::PckReader, tov::SjisToUnicode, tov::Utf32Writer>;
} // namespace

TOV_MODULE_ENTRY_POINTS(Converter)
