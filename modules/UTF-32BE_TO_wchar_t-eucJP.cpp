// UTF-32BE -> eucJP wide characters.
#include "converter.h"

namespace {
using Converter = tov::Converter<tov::Utf32Reader, tov::UnicodeToEuc16, tov::EucwcharWriter,
                                 tov::reset_unicode_be>;
} // namespace

TOV_MODULE_ENTRY_POINTS(Converter)
