// Kernels for runs of characters that all take the same simple way through
// a converter: decoded by one rule of the input form, looked up in the
// pair's table of 65,536 output entries, written as the entry says.  Each
// kernel converts the longest run from the start of the input in which
// every character
//   - has the kernel's input shape (below) and decodes to a code <= 0xFFFF
//     that the form's reader gives for it,
//   - is not a stop character (ascii_kernels.h) when the stops ask for it,
//   - has an entry: a 4-byte value other than kNoEntry (RunOutput::value),
//     or packed bytes with a length in the top byte (RunOutput::packed),
//   - fits in the room left,
// and reports the bytes it read and wrote.  Output is written exactly: no
// byte past the run's own, so conversions in place stay safe.
//
// The plain version is the oracle; the AVX2 and AVX-512 versions give the
// same result for every input, and the best one the CPU and OS support is
// bound once, when the module is loaded.
#ifndef ICV_KIT_MAP_RUNS_H
#define ICV_KIT_MAP_RUNS_H

#include <cstddef>
#include <cstdint>

namespace tov {

// The characters a kernel takes: 4-byte units (UTF-32 below U+FFFF, not
// surrogates, U+FFFE or U+FFFF, in either order; eucJP wide characters of
// code sets 0 and 1; PCK wide characters), bytes (UTF-8 of one or three
// bytes; eucJP ASCII and code set 1; PCK ASCII, single-byte katakana, lead
// and trail; ISO-2022-JP's two bytes 0x21-0x7E under a JIS X 0208
// designation, as EUC16, and its ASCII, both with the designations ESC ( B,
// ESC $ B and ESC $ @ between them: iso_2 begins under JIS X 0208, iso_1
// under ASCII), or 2-byte units (UTF-16 of the BMP, not surrogates, U+FFFE
// or U+FFFF, in either order).
enum class RunInput : unsigned {
    le32,
    be32,
    eucwchar,
    pckwchar,
    utf8,
    euc,
    pck,
    iso_2,
    iso_1,
    le16,
    be16
};
enum class RunOutput : unsigned { value, packed };

// The 4-byte value of a code without output, which no character has.
inline constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;

inline constexpr unsigned kRunInputs = 11;

constexpr unsigned run_shape(RunInput in, RunOutput out) {
    return static_cast<unsigned>(in) * 2 + static_cast<unsigned>(out);
}

// Whether a character of the shape may begin with this byte: worth a call.
constexpr bool may_begin_run(RunInput in, unsigned first) {
    switch (in) {
    case RunInput::utf8:
        return (first & 0xF0) == 0xE0;
    case RunInput::euc:
        return first >= 0xA1 && first != 0xFF;
    case RunInput::pck:
        return (first >= 0x81 && first <= 0x9F) || (first >= 0xE0 && first <= 0xFC);
    default:
        return true;
    }
}

// Whether a character that the form's reader gives as `code`, from
// `length` bytes, is of the shape: where a kernel stopped at one, it has no
// entry, does not fit or is a stop character, and converting it one at a
// time would find the same.  (An eucJP wide character of code set 1 whose
// unused bits are set is not of the shape but counts as one here: it is
// left to the plain road.)
constexpr bool of_run_shape(RunInput in, std::uint32_t code, std::size_t length) {
    switch (in) {
    case RunInput::le32:
    case RunInput::be32:
        return code <= 0xFFFF;
    case RunInput::le16:
    case RunInput::be16:
        return length == 2;
    case RunInput::eucwchar:
    case RunInput::euc:
        return code < 0x80 || (code & 0x8080) == 0x8080;
    case RunInput::pckwchar:
    case RunInput::pck:
        return true;
    case RunInput::utf8:
        return length == 1 || length == 3;
    default:
        return false;
    }
}

struct MapRunArgs {
    const unsigned char *in;
    std::size_t inleft;
    char *out;
    std::size_t outleft;
    const std::uint32_t *table; // 65,536 entries, indexed by the decoded code
    unsigned stops;
    // The entries of codes 0x00-0x7F are those codes themselves (one byte
    // of packed output, or the 4-byte value): kernels may skip the lookup.
    bool ascii_as_itself;
    // Where not, the entries of codes 0x00-0x7F may be those codes as units
    // of another form: 1 and 2 packed 2-byte units, little- and big-endian;
    // 3 big-endian 4-byte values; 0 none of these.
    unsigned char ascii_units;
};

struct MapRunDone {
    std::size_t in, out;
    // ISO-2022-JP's shapes: whether the run ends under JIS X 0208 (else
    // under ASCII).
    bool two_byte = false;
};

using MapRunKernel = MapRunDone (*)(unsigned shape, const MapRunArgs &args);

MapRunDone map_run(unsigned shape, const MapRunArgs &args);

// Every version, for the differential tests.
struct MapRunVersion {
    const char *name;
    MapRunKernel run;
    bool usable;
};
inline constexpr std::size_t kMapRunVersions = 4;
std::size_t map_run_versions(MapRunVersion *out);

} // namespace tov

#endif // ICV_KIT_MAP_RUNS_H
