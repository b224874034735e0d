// UTF-32BE -> eucJP wide characters.
#include "converter.h"

namespace {
using Converter = tov::Converter<tov::Utf32Reader, tov::UnicodeToEuc16, tov::EucwcharWriter, tov::reset_unicode_be>;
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
