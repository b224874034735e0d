// ISO-2022-JP -> UTF-8.
#include "converter.h"

namespace {
using Converter = tov::Iso2022jpInputConverter<tov::Iso2022jpToUnicode, tov::Utf8Writer>;
} // namespace

extern "C" {

TOV_EXPORT icv_state_t *_icv_open_attr(int flags, void *reserved) {
    (void)reserved;
    return tov::open_converter<Converter>(flags);
}

TOV_EXPORT size_t _icv_iconv(icv_state_t *cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                             size_t *outbytesleft) {
    return tov::convert_module<Converter>(cd, inbuf, inbytesleft, outbuf, outbytesleft);
}

} // extern "C"
