// The plain version of every kernel (see scalar.h).
#include "kernels/scalar.h"

#include "kernels/versions.h"

namespace tov::scalar {

// Binds each kernel signature to a plain loop from scalar.h, with unit width and byte order fixed
// as template arguments where the loop takes them. The ASCII functions return characters, not
// bytes, so a caller scales the count by each side's unit width; map_run reports bytes read and
// written.
std::size_t ascii_copy(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                       unsigned stops) {
    return copy_plain(in, inleft, out, outleft, stops);
}
std::size_t ascii_widen(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                        unsigned stops) {
    return widen_plain(in, inleft, out, outleft, stops);
}
// A cut unit at the end is not read: 11 bytes in hold two whole units, so at most 2 is returned.
std::size_t ascii_narrow(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                         unsigned stops) {
    return narrow_plain<false>(in, inleft, out, outleft, stops);
}
std::size_t ascii_units(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                        unsigned stops) {
    return units_plain<false>(in, inleft, out, outleft, stops);
}
std::size_t ascii_narrow_be(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                            unsigned stops) {
    return narrow_plain<true>(in, inleft, out, outleft, stops);
}
// Only the input is big-endian: 00 00 00 41 is written as 41 00 00 00.
std::size_t ascii_units_be(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                           unsigned stops) {
    return units_plain<true>(in, inleft, out, outleft, stops);
}

std::size_t ascii_widen16(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                          unsigned stops) {
    return widen_units_plain<2, false>(in, inleft, out, outleft, stops);
}
std::size_t ascii_widen16_be(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                             unsigned stops) {
    return widen_units_plain<2, true>(in, inleft, out, outleft, stops);
}
// Here the output is big-endian: byte 41 becomes 00 00 00 41.
std::size_t ascii_widen_be(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                           unsigned stops) {
    return widen_units_plain<4, true>(in, inleft, out, outleft, stops);
}
// The whole unit is compared, so 0x0141 ends the run instead of being cut to 0x41.
std::size_t ascii_narrow16(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                           unsigned stops) {
    return narrow16_plain<false>(in, inleft, out, outleft, stops);
}
std::size_t ascii_narrow16_be(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                              unsigned stops) {
    return narrow16_plain<true>(in, inleft, out, outleft, stops);
}
// UTF-8 to packed is shape 4 * 2 + 1 = 9; an unknown shape gives zero counts.
MapRunDone map_run(unsigned shape, const MapRunArgs &a) { return dispatch<PlainRun>(shape, a); }

} // namespace tov::scalar
