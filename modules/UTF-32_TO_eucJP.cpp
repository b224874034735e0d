// UTF-32, byte order from a leading byte-order mark (big-endian without one) -> eucJP bytes.
#include "converter.h"

namespace {
using Converter =
    tov::Converter<tov::Utf32Reader, tov::UnicodeToEuc16, tov::EucWriter, tov::reset_unicode_bom>;
} // namespace

TOV_MODULE_ENTRY_POINTS(Converter)
