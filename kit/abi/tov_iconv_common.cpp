// Shared frame of the converter family: descriptor allocation, open/close,
// control requests, one-shot conversion, failure policy dispatch, the output
// bindings, byte and ISO-2022-JP writers, byte-input restoration and the
// escape-sequence history.  Each exported function is a thin adapter over
// the kit's internal operations.
#include "core/binding.h"
#include "core/byte_hex_restore.h"
#include "core/descriptor.h"
#include "core/policies.h"

#include <icv/tov_iconv.h>

#include <algorithm>
#include <cstdlib>

using tov::at_edge;
using tov::Bound;
using tov::Cursor;

extern "C" {

TOV_EXPORT extern const std::int32_t _lib_version;
const std::int32_t _lib_version = 1;

// ---- Descriptor -------------------------------------------------------------

TOV_EXPORT icv_state_t *__icv_open_attr(int flags) {
    return tov::allocate_descriptor(flags, false);
}

TOV_EXPORT icv_state_t *_icv_open(void) { return _icv_open_attr(0, nullptr); }

TOV_EXPORT void _icv_close(icv_state_t *cd) {
    if (tov::is_bad_descriptor(cd)) {
        errno = EBADF;
        return;
    }
    std::free(cd);
}

// ---- Control requests -------------------------------------------------------

TOV_EXPORT int _icv_iconvctl(icv_state_t *cd, int request, void *arg) {
    if (tov::is_bad_descriptor(cd)) {
        errno = EBADF;
        return -1;
    }
    auto *value = static_cast<std::int32_t *>(arg);
    switch (request) {
    case CTL_GET_BEHAVIOR:
        *value = cd->flags;
        return cd->flags;
    case CTL_GET_DISCARD:
        *value = (cd->flags & BHV_DISCARD_FLAGS) != 0 ? 1 : 0;
        return 0;
    case CTL_GET_TRANSLIT:
        *value = (cd->flags & BHV_NONID_TRANSLIT) != 0 ? 1 : 0;
        return 0;
    case CTL_SET_BEHAVIOR:
        cd->flags = *value;
        return 0;
    case CTL_SET_DISCARD:
        // Switching discarding on replaces every other flag.
        cd->flags = *value != 0 ? BHV_DISCARD_FLAGS : cd->flags & ~BHV_DISCARD_FLAGS;
        return 0;
    case CTL_SET_TRANSLIT:
        errno = ENOTSUP;
        return -1;
    case CTL_GET_TRIVIAL:
        *value = cd->trivial;
        return 0;
    default:
        return 0;
    }
}

// ---- One-shot string conversion --------------------------------------------

namespace {

// One pass over the string with `room` bytes of output, keeping `reserve`
// of them for the reset, which ends the text whatever the outcome (an
// ISO-2022-JP output returns to ASCII).  `ended` tells whether the reset
// found room.
struct StringPass {
    size_t result;
    int err;
    size_t inleft;
    size_t outleft;
    bool ended;
};

bool string_pass(char *inarray, size_t inlen, char *outarray, size_t room, size_t reserve,
                 int flags, StringPass &p) {
    icv_state_t *cd = _icv_open_attr(flags, nullptr);
    if (cd == ICV_OPEN_FAILED) return false;
    cd->str_mode = 1;
    char *in = inarray;
    char *out = outarray;
    p.inleft = inlen;
    p.outleft = room - reserve;
    p.result = _icv_iconv(cd, &in, &p.inleft, &out, &p.outleft);
    p.err = errno;
    p.outleft += reserve;
    p.ended = _icv_iconv(cd, nullptr, nullptr, &out, &p.outleft) != static_cast<size_t>(-1);
    _icv_close(cd);
    return true;
}

} // namespace

TOV_EXPORT size_t _icv_iconvstr(char *inarray, size_t *inlen, char *outarray, size_t *outlen,
                                int flags) {
    const int kept = flags & (BHV_IGNORE_NUL | BHV_REPLACE_INVALID);
    StringPass p{};
    if (!string_pass(inarray, *inlen, outarray, *outlen, 0, kept, p))
        return static_cast<size_t>(-1);
    if (!p.ended) {
        // The text fits but its ending does not: convert again as if the
        // output were shorter by the longest ending, so that the units
        // whose output no longer fits with it are given back and what was
        // written is a complete text.  Only this case costs a second pass.
        const size_t reserve = std::min(*outlen, sizeof tov::kDesignateAscii);
        if (!string_pass(inarray, *inlen, outarray, *outlen, reserve, kept, p))
            return static_cast<size_t>(-1);
        if (!p.ended) {
            p.result = static_cast<size_t>(-1);
            p.err = E2BIG;
        }
    }
    *inlen = p.inleft;
    *outlen = p.outleft;
    if (p.result == static_cast<size_t>(-1)) errno = p.err;
    return p.result;
}

// ---- Failure policy dispatch -----------------------------------------------

TOV_EXPORT int __icv_illegal(char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft,
                             icv_state_t *cd, int count) {
    return at_edge(inbuf, inbytesleft, outbuf, outbytesleft, cd,
                   [&](Cursor &c) { return tov::illegal<Bound>(c, cd, count); });
}

TOV_EXPORT int __icv_non_identical(char **inbuf, char **outbuf, size_t *outbytesleft,
                                   icv_state_t *cd, int count) {
    return at_edge(inbuf, nullptr, outbuf, outbytesleft, cd, [&](Cursor &c) {
        return tov::non_identical<Bound>(c, cd, count, tov::module_substitute);
    });
}

TOV_EXPORT int __icv_invalid(char **inbuf, char **outbuf, size_t *outbytesleft, icv_state_t *cd) {
    return at_edge(inbuf, nullptr, outbuf, outbytesleft, cd,
                   [&](Cursor &c) { return tov::incomplete<Bound>(c, cd); });
}

// ---- Output bindings: the form this module was built for ----------------------

TOV_EXPORT int __replace_hex(int byte, char **inbuf, char **outbuf, size_t *outbytesleft,
                             icv_state_t *cd, int kind) {
    return at_edge(inbuf, nullptr, outbuf, outbytesleft, cd,
                   [&](Cursor &c) { return Bound::hex<Bound>(c, cd, byte & 0xFF, kind); });
}

TOV_EXPORT int __replace_invalid(char **inbuf, char **outbuf, size_t *outbytesleft,
                                 icv_state_t *cd) {
    return at_edge(inbuf, nullptr, outbuf, outbytesleft, cd,
                   [&](Cursor &c) { return Bound::invalid<Bound>(c, cd); });
}

// ---- Byte and ISO-2022-JP writers --------------------------------------------

TOV_EXPORT int __replace_hex_ascii(int byte, char **inbuf, char **outbuf, size_t *outbytesleft,
                                   icv_state_t *cd, int kind) {
    return at_edge(inbuf, nullptr, outbuf, outbytesleft, cd,
                   [&](Cursor &c) { return tov::ByteForm::hex<Bound>(c, cd, byte, kind); });
}

// Never replays: ISO-2022-JP output carries its own designations.  The
// shift state is read only.
TOV_EXPORT int __replace_hex_iso2022jp(int byte, char **inbuf, char **outbuf, size_t *outbytesleft,
                                       icv_state_t *cd, int kind) {
    (void)inbuf;
    return at_edge(nullptr, nullptr, outbuf, outbytesleft, cd,
                   [&](Cursor &c) { return tov::Iso2022jpForm::hex<Bound>(c, cd, byte, kind); });
}

TOV_EXPORT int __replace_invalid_ascii(char **outbuf, size_t *outbytesleft, icv_state_t *cd) {
    return at_edge(nullptr, nullptr, outbuf, outbytesleft, cd,
                   [&](Cursor &c) { return tov::ByteForm::invalid<Bound>(c, cd); });
}

TOV_EXPORT int __replace_invalid_iso2022jp(char **outbuf, size_t *outbytesleft, icv_state_t *cd) {
    return at_edge(nullptr, nullptr, outbuf, outbytesleft, cd,
                   [&](Cursor &c) { return tov::Iso2022jpForm::invalid<Bound>(c, cd); });
}

// ---- Hex restoration for byte input ----------------------------------------

// A restored byte called for directly is one raw byte.
TOV_EXPORT int __restore_hex_ascii(char **inbuf, size_t *inbytesleft, char **outbuf,
                                   size_t *outbytesleft, icv_state_t *cd) {
    return at_edge(
        inbuf, inbytesleft, outbuf, outbytesleft, cd,
        [&](Cursor &c) { return tov::restore_byte_hex<tov::ByteForm>(c, cd); }, 1);
}

// ---- Escape-sequence history -------------------------------------------------

TOV_EXPORT void __clearbuf(esc_hist_t *hist) { tov::clear_history(hist); }

TOV_EXPORT void __putbuf(esc_hist_t *hist, int byte) {
    tov::put_history(hist, static_cast<unsigned char>(byte));
}

TOV_EXPORT int __cmpbuf(const esc_hist_t *hist, const unsigned char *seq, int len) {
    return tov::compare_history(hist, seq, len);
}

TOV_EXPORT int __next_of_esc_seq(char **inbuf, char **outbuf, size_t *outbytesleft, icv_state_t *cd,
                                 int kind) {
    return at_edge(inbuf, nullptr, outbuf, outbytesleft, cd,
                   [&](Cursor &c) { return tov::replay_escape<Bound>(c, cd, kind); });
}

} // extern "C"
