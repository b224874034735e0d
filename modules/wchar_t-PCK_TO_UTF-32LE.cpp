// PCK wide characters -> UTF-32LE.
#include "converter.h"

namespace {
using Converter = tov::Converter<tov::PckwcharReader, tov::SjisToUnicode, tov::Utf32Writer>;
} // namespace

TOV_MODULE_ENTRY_POINTS(Converter)
