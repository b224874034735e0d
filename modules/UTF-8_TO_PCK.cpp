// UTF-8 -> PCK (Shift_JIS) bytes.
#include "converter.h"

namespace {
using Converter = tov::Converter<tov::Utf8Reader, tov::UnicodeToSjis, tov::PckWriter>;
} // namespace

TOV_MODULE_ENTRY_POINTS(Converter)
