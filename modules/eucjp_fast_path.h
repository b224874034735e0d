// Bulk kernels of the UTF-32LE -> eucJP conversion loop.
//
// A kernel converts the longest prefix of "simple" units, those that the
// unit-by-unit loop would turn into exactly one mapped eucwchar value with no
// side effect: a legal unit up to U+FFFF whose EUC16 code is not 0xFFFF, and
// not one of the units named by `stops`.  The caller guarantees room for
// `units` input and output values; a kernel writes nothing beyond the values
// it converts, reads nothing beyond `units` input values, and reads each
// input value before it stores the value at the same index, so an output
// buffer at or below the input (in-place conversion) gives the same bytes as
// the unit-by-unit loop.  Everything here is hidden inside the module.
#ifndef ICV_EUCJP_FAST_PATH_H
#define ICV_EUCJP_FAST_PATH_H

#include <icv/tov_iconv.h>

#include <cstddef>

namespace eucjp_fast {

// Units a kernel must leave to the unit-by-unit loop, beyond those it always
// leaves (above U+FFFF, illegal, unmapped).
enum : unsigned {
    kStopNul = 1u,     // U+0000 ends a one-shot conversion
    kStopHexLead = 2u, // U+0049 / U+004E may start hex text to restore
};

using Kernel = std::size_t (*)(const char *in, char *out, std::size_t units, unsigned stops);

// Portable kernel, any 64-bit target.
std::size_t run_scalar(const char *in, char *out, std::size_t units, unsigned stops);

#if defined(__x86_64__)
#define EUCJP_FAST_HAVE_AVX2 1
// AVX2 kernel; call it only when avx2_usable().
std::size_t run_avx2(const char *in, char *out, std::size_t units, unsigned stops);
bool avx2_usable();
#endif

// The best kernel for the CPU running the module, chosen once by the dynamic
// linker (x86-64) or fixed at build time.
std::size_t run(const char *in, char *out, std::size_t units, unsigned stops);

// Which units the descriptor makes special for the kernels.
inline unsigned stops_for(const icv_state_t *cd) {
    unsigned stops = 0;
    if (cd->str_mode == 1 && (cd->flags & BHV_IGNORE_NUL) == 0) stops |= kStopNul;
    if ((cd->flags & BHV_RESTORE_FLAGS) != 0) stops |= kStopHexLead;
    return stops;
}

#if defined(EUCJP_FAST_PATH_TESTING)
// The module's conversion call with a chosen kernel; nullptr runs the plain
// unit-by-unit loop.  Built into the test library only.
std::size_t iconv_with(Kernel kernel, icv_state_t *cd, char **inbuf, std::size_t *inbytesleft,
                       char **outbuf, std::size_t *outbytesleft);
#endif

} // namespace eucjp_fast

#endif // ICV_EUCJP_FAST_PATH_H
