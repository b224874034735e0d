// Kernels for runs of ASCII characters, the bulk of most text: each
// converts the longest run of ASCII bytes or units (no byte with bit 7, no
// unit above 0x7F) that holds none of the stop characters, as far as
// input and room allow, and returns its length in characters.
//
// Four shapes: bytes to bytes (copy), bytes to 4-byte units (widen),
// 4-byte units to bytes (narrow) and 4-byte units to 4-byte units (units).
// Units are read little-endian, or big-endian by the _be kernels; units
// are always written little-endian.  For the 2-byte and big-endian output
// forms, three more: bytes to 2-byte units (widen16, widen16_be) and to
// big-endian 4-byte units (widen_be); and 2-byte units to bytes
// (narrow16, narrow16_be).  Each has a plain version, which is
// the oracle, and AVX2 and AVX-512 versions; the best one the CPU and OS
// support is bound once, when the module is loaded.
#ifndef ICV_KIT_ASCII_KERNELS_H
#define ICV_KIT_ASCII_KERNELS_H

#include <cstddef>

namespace tov {

// Characters that end a run besides non-ASCII ones.
enum : unsigned {
    kStopNul = 1u, // U+0000 ends a one-shot conversion
    kStopHex = 2u, // 'I' and 'N' may begin hex text to restore
    kStopEsc = 4u, // ESC begins an ISO-2022-JP designation
};

using AsciiKernel = std::size_t (*)(const char *in, std::size_t inleft, char *out,
                                    std::size_t outleft, unsigned stops);

std::size_t ascii_copy(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                       unsigned stops);
std::size_t ascii_widen(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                        unsigned stops);
std::size_t ascii_narrow(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                         unsigned stops);
std::size_t ascii_units(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                        unsigned stops);
std::size_t ascii_narrow_be(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                            unsigned stops);
std::size_t ascii_units_be(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                           unsigned stops);
std::size_t ascii_widen16(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                          unsigned stops);
std::size_t ascii_widen16_be(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                             unsigned stops);
std::size_t ascii_widen_be(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                           unsigned stops);
std::size_t ascii_narrow16(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                           unsigned stops);
std::size_t ascii_narrow16_be(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                              unsigned stops);

// Every version, for the differential tests: its name, its kernels, and
// whether this CPU runs it.  Fills up to kAsciiKernelVersions entries.
struct AsciiKernelVersion {
    const char *name;
    AsciiKernel copy, widen, narrow, units, narrow_be, units_be;
    AsciiKernel widen16, widen16_be, widen_be, narrow16, narrow16_be;
    bool usable;
};
inline constexpr std::size_t kAsciiKernelVersions = 3;
std::size_t ascii_kernel_versions(AsciiKernelVersion *out);

} // namespace tov

#endif // ICV_KIT_ASCII_KERNELS_H
