// UTF-32BE -> PCK (Shift_JIS) bytes.
#include "converter.h"

namespace {
using Converter =
    tov::Converter<tov::Utf32Reader, tov::UnicodeToSjis, tov::PckWriter, tov::reset_unicode_be>;
} // namespace

TOV_MODULE_ENTRY_POINTS(Converter)
