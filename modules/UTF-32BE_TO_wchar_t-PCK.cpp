// UTF-32BE -> PCK wide characters.
#include "converter.h"

namespace {
using Converter = tov::Converter<tov::Utf32Reader, tov::UnicodeToSjis, tov::PckwcharWriter,
                                 tov::reset_unicode_be>;
} // namespace

TOV_MODULE_ENTRY_POINTS(Converter)
