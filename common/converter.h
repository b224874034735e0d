// A converter of the family put together from its parts: the input form's
// reader, a mapping, the output form's writer, and the stream state its
// reset restores.  The module sources name one each and export the two
// entry points that differ between modules.
#ifndef ICV_COMMON_CONVERTER_H
#define ICV_COMMON_CONVERTER_H

#include "binding.h"
#include "byte_readers.h"
#include "conversion_loop.h"
#include "fast_run.h"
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

// The module's conversion call: the loop with the fast road before each
// unit.  A build with TOV_PLAIN_ROAD_ONLY (the differential tests' copy of
// every module) runs the plain road alone.
template <class Conv>
std::size_t convert_module(icv_state_t *cd, char **inbuf, std::size_t *inbytesleft, char **outbuf,
                           std::size_t *outbytesleft) {
#if defined(TOV_PLAIN_ROAD_ONLY)
    return convert<Conv>(cd, inbuf, inbytesleft, outbuf, outbytesleft);
#else
    if (is_bad_descriptor(cd)) {
        errno = EBADF;
        return static_cast<std::size_t>(-1);
    }
    return convert<Conv>(cd, inbuf, inbytesleft, outbuf, outbytesleft, FastRun<Conv>(cd));
#endif
}

} // namespace tov

// The two entry points that differ between modules, for one converter, and
// the substitute its writer puts out for the exported policy.
#define TOV_MODULE_ENTRY_POINTS(ConverterType)                                                     \
    namespace {                                                                                    \
    using TovModuleConverter = ConverterType;                                                      \
    }                                                                                              \
    tov::Status tov::module_substitute(tov::Cursor &c, icv_state_t *cd) {                          \
        return ::TovModuleConverter::Out::put_unmapped(c, cd);                                     \
    }                                                                                              \
    extern "C" {                                                                                   \
    TOV_EXPORT icv_state_t *_icv_open_attr(int flags, void *reserved) {                            \
        (void)reserved;                                                                            \
        return tov::open_converter<ConverterType>(flags);                                          \
    }                                                                                              \
    TOV_EXPORT size_t _icv_iconv(icv_state_t *cd, char **inbuf, size_t *inbytesleft,               \
                                 char **outbuf, size_t *outbytesleft) {                            \
        return tov::convert_module<ConverterType>(cd, inbuf, inbytesleft, outbuf, outbytesleft);   \
    }                                                                                              \
    }

#endif // ICV_COMMON_CONVERTER_H
