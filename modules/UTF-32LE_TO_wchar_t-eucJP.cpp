// UTF-32LE -> eucJP wide characters (process code of the eucJP locale).
#include "converter.h"

namespace {
using Converter = tov::Converter<tov::Utf32Reader, tov::UnicodeToEuc16, tov::EucwcharWriter>;
} // namespace

TOV_MODULE_ENTRY_POINTS(Converter)
