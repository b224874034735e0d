// UTF-8 -> PCK wide characters.
#include "converter.h"

namespace {
using Converter = tov::Converter<tov::Utf8Reader, tov::UnicodeToSjis, tov::PckwcharWriter>;
} // namespace

TOV_MODULE_ENTRY_POINTS(Converter)
