// UTF-32BE -> ISO-2022-JP.
#include "converter.h"

namespace {
using Converter = tov::Converter<tov::Utf32Reader, tov::UnicodeToIso2022jp, tov::Iso2022jpWriter,
                                 tov::reset_unicode_be>;
} // namespace

// Without reset_unicode_be this would be the same converter type as the UTF-32LE module's.
TOV_MODULE_ENTRY_POINTS(Converter)
