// UTF-32LE -> ISO-2022-JP.
#include "converter.h"

namespace {
using Converter = tov::Converter<tov::Utf32Reader, tov::UnicodeToIso2022jp, tov::Iso2022jpWriter>;
} // namespace

// The reset argument keeps its default here; the UTF-32BE module names its own.
TOV_MODULE_ENTRY_POINTS(Converter)
