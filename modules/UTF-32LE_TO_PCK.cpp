// UTF-32LE -> PCK (Shift_JIS) bytes.
#include "converter.h"

namespace {
using Converter = tov::Converter<tov::Utf32Reader, tov::UnicodeToSjis, tov::PckWriter>;
} // namespace

TOV_MODULE_ENTRY_POINTS(Converter)
