// UTF-8 -> eucJP bytes.
#include "converter.h"

namespace {
using Converter = tov::Converter<tov::Utf8Reader, tov::UnicodeToEuc16, tov::EucWriter>;
} // namespace

TOV_MODULE_ENTRY_POINTS(Converter)
