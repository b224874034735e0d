// UTF-32BE -> eucJP bytes.
#include "converter.h"

namespace {
using Converter =
    tov::Converter<tov::Utf32Reader, tov::UnicodeToEuc16, tov::EucWriter, tov::reset_unicode_be>;
} // namespace

// The wide-character module uses the same mapping, so only the writer makes this bytes.
TOV_MODULE_ENTRY_POINTS(Converter)
