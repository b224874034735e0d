// The versions of the kernels, one instruction set a file: scalar.cpp
// (plain, the oracle), avx2.cpp and avx512.cpp.  Each defines the same
// kernels in its own namespace; dispatch.cpp lists them in one table and
// binds the public ones (ascii_kernels.h, map_runs.h) to the row the CPU
// runs.
#ifndef ICV_KIT_KERNELS_VERSIONS_H
#define ICV_KIT_KERNELS_VERSIONS_H

#include "kernels/ascii_kernels.h"
#include "kernels/cpu_level.h"
#include "kernels/map_runs.h"
#include "kernels/transcode.h"

#include <cstddef>

// The kernels of one version, compiled for TARGET.
#define TOV_KERNEL_VERSION(TARGET)                                                                 \
    TARGET std::size_t ascii_copy(const char *in, std::size_t inleft, char *out,                   \
                                  std::size_t outleft, unsigned stops);                            \
    TARGET std::size_t ascii_widen(const char *in, std::size_t inleft, char *out,                  \
                                   std::size_t outleft, unsigned stops);                           \
    TARGET std::size_t ascii_narrow(const char *in, std::size_t inleft, char *out,                 \
                                    std::size_t outleft, unsigned stops);                          \
    TARGET std::size_t ascii_units(const char *in, std::size_t inleft, char *out,                  \
                                   std::size_t outleft, unsigned stops);                           \
    TARGET std::size_t ascii_narrow_be(const char *in, std::size_t inleft, char *out,              \
                                       std::size_t outleft, unsigned stops);                       \
    TARGET std::size_t ascii_units_be(const char *in, std::size_t inleft, char *out,               \
                                      std::size_t outleft, unsigned stops);                        \
    TARGET std::size_t ascii_widen16(const char *in, std::size_t inleft, char *out,                \
                                     std::size_t outleft, unsigned stops);                         \
    TARGET std::size_t ascii_widen16_be(const char *in, std::size_t inleft, char *out,             \
                                        std::size_t outleft, unsigned stops);                      \
    TARGET std::size_t ascii_widen_be(const char *in, std::size_t inleft, char *out,               \
                                      std::size_t outleft, unsigned stops);                        \
    TARGET std::size_t ascii_narrow16(const char *in, std::size_t inleft, char *out,               \
                                      std::size_t outleft, unsigned stops);                        \
    TARGET std::size_t ascii_narrow16_be(const char *in, std::size_t inleft, char *out,            \
                                         std::size_t outleft, unsigned stops);                     \
    TARGET MapRunDone map_run(unsigned shape, const MapRunArgs &args);

namespace tov {

namespace scalar {
TOV_KERNEL_VERSION()
} // namespace scalar

#if defined(__x86_64__)
namespace avx2 {
TOV_KERNEL_VERSION(TOV_AVX2)
} // namespace avx2

namespace avx512 {
TOV_KERNEL_VERSION(TOV_AVX512)
// The run kernels with one 16-lane gather a step instead of two of 8.
TOV_AVX512 MapRunDone map_run_gather16(unsigned shape, const MapRunArgs &args);
} // namespace avx512
#endif

// The transcoding kernels of each version (transcode_*.cpp).
namespace scalar {
TranscodeDone transcode(unsigned shape, const TranscodeArgs &args);
} // namespace scalar
#if defined(__x86_64__)
namespace avx2 {
TOV_AVX2 TranscodeDone transcode(unsigned shape, const TranscodeArgs &args);
} // namespace avx2
namespace avx512 {
TOV_AVX512 TranscodeDone transcode(unsigned shape, const TranscodeArgs &args);
} // namespace avx512
#endif

} // namespace tov

#undef TOV_KERNEL_VERSION

#endif // ICV_KIT_KERNELS_VERSIONS_H
