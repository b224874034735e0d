// UTF-32LE -> eucJP bytes.
#include "converter.h"

namespace {
using Converter = tov::Converter<tov::Utf32Reader, tov::UnicodeToEuc16, tov::EucWriter>;
} // namespace

TOV_MODULE_ENTRY_POINTS(Converter)
