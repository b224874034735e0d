// Kernels between two Unicode forms: each validates and converts, in one
// pass, the longest run from the start of the input in which every
// character
//   - is legal exactly as the input form's reader says (UTF-8: shortest
//     form, no surrogates, nothing above U+10FFFF; UTF-16: a surrogate only
//     as a high-low pair, no U+FFFE or U+FFFF; UTF-32: no surrogates, no
//     U+FFFE or U+FFFF, nothing above U+10FFFF),
//   - is complete (a character cut by the end of the input ends the run),
//   - is not a stop character (ascii_kernels.h) when the stops ask for it,
//   - fits in the room left,
// and reports the bytes read and written.  Output is written exactly: no
// byte past the run's own, so conversions in place stay safe.  What the
// run stops at goes to the plain road, which decides what it is.
//
// The plain version is the oracle; the AVX2 and AVX-512 versions give the
// same result for every input, and the best one the CPU and OS support is
// bound once, when the module is loaded.
#ifndef ICV_KIT_TRANSCODE_H
#define ICV_KIT_TRANSCODE_H

#include <cstddef>

namespace tov {

// The forms a kernel reads and writes, in the byte order they are in.
// UTF-16 and UTF-32 output (marked) is little-endian once its mark is out.
enum class UnicodeShape : unsigned { utf8, utf16le, utf16be, utf32le, utf32be };

inline constexpr unsigned kUnicodeShapes = 5;

constexpr unsigned transcode_shape(UnicodeShape in, UnicodeShape out) {
    return static_cast<unsigned>(in) * kUnicodeShapes + static_cast<unsigned>(out);
}

struct TranscodeArgs {
    const unsigned char *in;
    std::size_t inleft;
    char *out;
    std::size_t outleft;
    unsigned stops;
};

struct TranscodeDone {
    std::size_t in, out;
};

using TranscodeKernel = TranscodeDone (*)(unsigned shape, const TranscodeArgs &args);

TranscodeDone transcode(unsigned shape, const TranscodeArgs &args);

// Every version, for the differential tests.
struct TranscodeVersion {
    const char *name;
    TranscodeKernel run;
    bool usable;
};
inline constexpr std::size_t kTranscodeVersions = 3;
std::size_t transcode_versions(TranscodeVersion *out);

} // namespace tov

#endif // ICV_KIT_TRANSCODE_H
