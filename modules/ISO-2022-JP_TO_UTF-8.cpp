// ISO-2022-JP -> UTF-8.
#include "converter.h"

namespace {
using Converter = tov::Iso2022jpInputConverter<tov::Iso2022jpToUnicode, tov::Utf8Writer>;
} // namespace

// Only the writer differs from the UTF-32LE module; reader and mapping are shared.
TOV_MODULE_ENTRY_POINTS(Converter)
