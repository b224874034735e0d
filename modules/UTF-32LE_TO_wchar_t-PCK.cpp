// UTF-32LE -> PCK wide characters.
#include "converter.h"

namespace {
using Converter = tov::Converter<tov::Utf32Reader, tov::UnicodeToSjis, tov::PckwcharWriter>;
} // namespace

TOV_MODULE_ENTRY_POINTS(Converter)
