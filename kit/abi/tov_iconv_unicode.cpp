// Helpers of the Unicode side that every converter of the family exports:
// hex restoration for UTF-32 input and the UTF-8 writers of hex text and
// of the replacement character.
#include "core/binding.h"
#include "forms/wide_readers.h"

#include <icv/tov_iconv.h>

using tov::at_edge;
using tov::Bound;
using tov::Cursor;

extern "C" {

// In the byte order the descriptor holds; a restored byte called for
// directly is one raw byte.
TOV_EXPORT int __restore_hex_ucs(char **inbuf, size_t *inbytesleft, char **outbuf,
                                 size_t *outbytesleft, icv_state_t *cd) {
    return at_edge(
        inbuf, inbytesleft, outbuf, outbytesleft, cd,
        [cd](Cursor &c) {
            return tov::restore_wide_hex<tov::ByteForm>(
                c, [cd](const char *p) { return tov::load_unit(p, cd); });
        },
        1);
}

TOV_EXPORT int __replace_hex_utf32(int byte, char **inbuf, char **outbuf, size_t *outbytesleft,
                                   icv_state_t *cd, int kind) {
    return at_edge(inbuf, nullptr, outbuf, outbytesleft, cd,
                   [&](Cursor &c) { return tov::Utf8Form::hex<Bound>(c, cd, byte, kind); });
}

TOV_EXPORT int __replace_invalid_utf32(char **inbuf, char **outbuf, size_t *outbytesleft,
                                       icv_state_t *cd) {
    return at_edge(inbuf, nullptr, outbuf, outbytesleft, cd,
                   [&](Cursor &c) { return tov::Utf8Form::invalid<Bound>(c, cd); });
}

} // extern "C"
