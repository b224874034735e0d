// UTF-8 -> eucJP wide characters.
#include "converter.h"

namespace {
using Converter = tov::Converter<tov::Utf8Reader, tov::UnicodeToEuc16, tov::EucwcharWriter>;
} // namespace

TOV_MODULE_ENTRY_POINTS(Converter)
