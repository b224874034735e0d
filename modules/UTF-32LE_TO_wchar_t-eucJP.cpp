// UTF-32LE -> eucJP wide characters (process code of the eucJP locale).
//
// Each UTF-32 unit is read, looked up in the constant Unicode-to-EUC table and
// stored as one 4-byte eucwchar value, least significant byte first.  What
// happens to illegal, incomplete and unmapped input is the descriptor's
// behaviour flags' business (see the failure policies in common/).  Runs of
// simple units go through the bulk kernels of eucjp_fast_path.
#include "conversion_loop.h"
#include "japanese_writers.h"
#include "mappings.h"
#include "unicode_side.h"
#include "wide_readers.h"

#include "eucjp_fast_path.h"

namespace {

struct Converter {
    using In = tov::Utf32Reader<tov::Bound>;
    using Map = tov::UnicodeToEuc16;
    using Out = tov::EucwcharWriter;
    static void reset(icv_state_t *cd) { tov::reset_unicode(cd); }
    static constexpr bool kHistory = false;
};

// The kernel converts the run of simple units that the room allows.
struct KernelBulk {
    eucjp_fast::Kernel kernel;
    unsigned stops;
    bool operator()(tov::Cursor &c, const icv_state_t *) const {
        if (kernel == nullptr) return false;
        const std::size_t units = (c.inleft < c.outleft ? c.inleft : c.outleft) / 4;
        const std::size_t done = kernel(c.in, c.out, units, stops);
        if (done == 0) return false;
        c.in += 4 * done;
        c.inleft -= 4 * done;
        c.out += 4 * done;
        c.outleft -= 4 * done;
        return true;
    }
};

inline size_t iconv_with_kernel(eucjp_fast::Kernel kernel, icv_state_t *cd, char **inbuf,
                                size_t *inbytesleft, char **outbuf, size_t *outbytesleft) {
    if (tov::is_bad_descriptor(cd)) {
        errno = EBADF;
        return static_cast<size_t>(-1);
    }
    return tov::convert<Converter>(cd, inbuf, inbytesleft, outbuf, outbytesleft,
                                   KernelBulk{kernel, eucjp_fast::stops_for(cd)});
}

} // namespace

extern "C" {

TOV_EXPORT icv_state_t *_icv_open_attr(int flags, void *reserved) {
    (void)reserved;
    return tov::open_converter<Converter>(flags);
}

TOV_EXPORT size_t _icv_iconv(icv_state_t *cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                             size_t *outbytesleft) {
#if defined(TOV_PLAIN_ROAD_ONLY)
    return iconv_with_kernel(nullptr, cd, inbuf, inbytesleft, outbuf, outbytesleft);
#else
    return iconv_with_kernel(eucjp_fast::run, cd, inbuf, inbytesleft, outbuf, outbytesleft);
#endif
}

} // extern "C"

#if defined(EUCJP_FAST_PATH_TESTING)
size_t eucjp_fast::iconv_with(eucjp_fast::Kernel kernel, icv_state_t *cd, char **inbuf,
                              size_t *inbytesleft, char **outbuf, size_t *outbytesleft) {
    return iconv_with_kernel(kernel, cd, inbuf, inbytesleft, outbuf, outbytesleft);
}
#endif
