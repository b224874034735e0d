// A converter of the family put together from its parts: the input form's
// reader, a mapping, the output form's writer, and the stream state its
// reset restores.  The module sources name one each and export the two
// entry points that differ between modules.
#ifndef ICV_COMMON_CONVERTER_H
#define ICV_COMMON_CONVERTER_H

#include "binding.h"
#include "byte_readers.h"
#include "conversion_loop.h"
#include "iso2022jp_reader.h"
#include "japanese_writers.h"
#include "mappings.h"
#include "unicode_side.h"
#include "wide_readers.h"

namespace tov {

template <template <class, class> class Reader, class MapT, class Writer,
          void (*Reset)(icv_state_t *) = reset_unicode>
struct Converter {
    using In = Reader<Bound, Bound>;
    using Map = MapT;
    using Out = Writer;
    static void reset(icv_state_t *cd) { Reset(cd); }
    static constexpr bool kHistory = false;
};

inline void reset_iso2022jp_stream(icv_state_t *cd) {
    reset_unicode(cd);
    reset_iso2022jp_input(cd);
}

template <class MapT, class Writer>
struct Iso2022jpInputConverter : Converter<Iso2022jpReader, MapT, Writer, reset_iso2022jp_stream> {
    static constexpr bool kHistory = true;
};

} // namespace tov

#endif // ICV_COMMON_CONVERTER_H
