// ISO-2022-JP -> UTF-32LE.
#include "converter.h"

namespace {
using Converter = tov::Iso2022jpInputConverter<tov::Iso2022jpToUnicode, tov::Utf32Writer>;
} // namespace

// The input's codes map straight to Unicode, so no ThroughUnicode step is needed.
TOV_MODULE_ENTRY_POINTS(Converter)
