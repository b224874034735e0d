// UTF-32, byte order from a leading byte-order mark (big-endian without one) -> ISO-2022-JP.
#include "converter.h"

namespace {
using Converter = tov::Converter<tov::Utf32Reader, tov::UnicodeToIso2022jp, tov::Iso2022jpWriter,
                                 tov::reset_unicode_bom>;
} // namespace

TOV_MODULE_ENTRY_POINTS(Converter)
