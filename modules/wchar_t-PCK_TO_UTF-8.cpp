// PCK wide characters -> UTF-8.
#include "converter.h"

namespace {
using Converter = tov::Converter<tov::PckwcharReader, tov::SjisToUnicode, tov::Utf8Writer>;
} // namespace

TOV_MODULE_ENTRY_POINTS(Converter)
