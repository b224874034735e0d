// The plain versions of the kernels, character by character: the rule
// each kernel follows, which the AVX2 and AVX-512 versions give the same
// result as, and take for what is left at the end of their input.  Only
// the kernels' own sources include this.
#ifndef ICV_KIT_KERNELS_SCALAR_H
#define ICV_KIT_KERNELS_SCALAR_H

#include "core/bytes.h"
#include "core/code_rules.h"
#include "kernels/ascii_kernels.h"
#include "kernels/map_runs.h"

#include <cstddef>
#include <cstdint>

namespace tov::scalar {

// ---- ASCII runs --------------------------------------------------------------

constexpr bool is_stop(unsigned b, unsigned stops) {
    return b >= 0x80 || ((stops & kStopNul) != 0 && b == 0) ||
           ((stops & kStopHex) != 0 && (b == 'I' || b == 'N')) ||
           ((stops & kStopEsc) != 0 && b == 0x1B);
}

inline std::size_t copy_plain(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                              unsigned stops) {
    const std::size_t n = inleft < outleft ? inleft : outleft;
    std::size_t i = 0;
    while (i < n && !is_stop(static_cast<unsigned char>(in[i]), stops)) {
        out[i] = in[i];
        ++i;
    }
    return i;
}

inline std::size_t widen_plain(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                               unsigned stops) {
    const std::size_t n = inleft < outleft / 4 ? inleft : outleft / 4;
    std::size_t i = 0;
    for (; i < n; ++i) {
        const auto b = static_cast<unsigned char>(in[i]);
        if (is_stop(b, stops)) break;
        char *unit = out + 4 * i;
        unit[0] = static_cast<char>(b);
        unit[1] = unit[2] = unit[3] = 0;
    }
    return i;
}

// A 4-byte unit in either byte order; big-endian units are written out
// little-endian, as every 4-byte output form is.
template <bool kBig>
inline std::uint32_t load_unit(const char *p) {
    return kBig ? __builtin_bswap32(load_le32(p)) : load_le32(p);
}

template <bool kBig>
std::size_t narrow_plain(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                         unsigned stops) {
    const std::size_t n = inleft / 4 < outleft ? inleft / 4 : outleft;
    std::size_t i = 0;
    for (; i < n; ++i) {
        const std::uint32_t u = load_unit<kBig>(in + 4 * i);
        if (u >= 0x80 || is_stop(u, stops)) break;
        out[i] = static_cast<char>(u);
    }
    return i;
}

template <bool kBig>
std::size_t units_plain(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                        unsigned stops) {
    const std::size_t n = inleft / 4 < outleft / 4 ? inleft / 4 : outleft / 4;
    std::size_t i = 0;
    for (; i < n; ++i) {
        const std::uint32_t u = load_unit<kBig>(in + 4 * i);
        if (u >= 0x80 || is_stop(u, stops)) break;
        char *unit = out + 4 * i;
        unit[0] = static_cast<char>(u);
        unit[1] = unit[2] = unit[3] = 0;
    }
    return i;
}

// Bytes to units of kWidth bytes, little-endian or (kBig) big-endian.
template <std::size_t kWidth, bool kBig>
std::size_t widen_units_plain(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                              unsigned stops) {
    const std::size_t n = inleft < outleft / kWidth ? inleft : outleft / kWidth;
    std::size_t i = 0;
    for (; i < n; ++i) {
        const auto b = static_cast<unsigned char>(in[i]);
        if (is_stop(b, stops)) break;
        char *unit = out + kWidth * i;
        for (std::size_t k = 0; k < kWidth; ++k)
            unit[k] = 0;
        unit[kBig ? kWidth - 1 : 0] = static_cast<char>(b);
    }
    return i;
}

template <bool kBig>
std::size_t narrow16_plain(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                           unsigned stops) {
    const std::size_t n = inleft / 2 < outleft ? inleft / 2 : outleft;
    std::size_t i = 0;
    for (; i < n; ++i) {
        const unsigned b0 = static_cast<unsigned char>(in[2 * i]);
        const unsigned b1 = static_cast<unsigned char>(in[2 * i + 1]);
        const unsigned u = kBig ? b0 << 8 | b1 : b1 << 8 | b0;
        if (u >= 0x80 || is_stop(u, stops)) break;
        out[i] = static_cast<char>(u);
    }
    return i;
}

// ---- Runs of one shape ----------------------------------------------------------

constexpr bool within(std::uint32_t x, std::uint32_t lo, std::uint32_t hi) {
    return x - lo <= hi - lo;
}

constexpr bool is_run_stop(std::uint32_t code, unsigned stops) {
    return ((stops & kStopNul) != 0 && code == 0) ||
           ((stops & kStopHex) != 0 && (code == 'I' || code == 'N')) ||
           ((stops & kStopEsc) != 0 && code == 0x1B);
}

// One character of each shape, the rule every version follows: the form's
// own rule, from core/code_rules.h (which the readers follow too),
// narrowed to the characters of the shape (of_run_shape, map_runs.h).
template <RunInput I>
struct RunShape;

// UTF-32 below U+FFFF, in either order.
template <>
struct RunShape<RunInput::le32> {
    static constexpr std::size_t kLength = 4;
    static constexpr bool kAsciiCodes = true;
    static bool decode(const unsigned char *p, std::uint32_t &code) {
        code = load_le32(reinterpret_cast<const char *>(p));
        return is_legal_unit(code) && of_run_shape(RunInput::le32, code, 4);
    }
};

template <>
struct RunShape<RunInput::be32> {
    static constexpr std::size_t kLength = 4;
    static constexpr bool kAsciiCodes = true;
    static bool decode(const unsigned char *p, std::uint32_t &code) {
        code = load_be32(reinterpret_cast<const char *>(p));
        return is_legal_unit(code) && of_run_shape(RunInput::be32, code, 4);
    }
};

// UTF-16 of the BMP, in either order: a surrogate is no character of its
// own, and a pair is left to the plain road.
template <>
struct RunShape<RunInput::le16> {
    static constexpr std::size_t kLength = 2;
    static constexpr bool kAsciiCodes = true;
    static bool decode(const unsigned char *p, std::uint32_t &code) {
        code = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8;
        return is_legal_unit(code);
    }
};

template <>
struct RunShape<RunInput::be16> {
    static constexpr std::size_t kLength = 2;
    static constexpr bool kAsciiCodes = true;
    static bool decode(const unsigned char *p, std::uint32_t &code) {
        code = std::uint32_t{p[0]} << 8 | p[1];
        return is_legal_unit(code);
    }
};

// Code set 0 below 0x80 and code set 1, without the bits the reader lets
// pass.
template <>
struct RunShape<RunInput::eucwchar> {
    static constexpr std::size_t kLength = 4;
    static constexpr bool kAsciiCodes = true;
    static bool decode(const unsigned char *p, std::uint32_t &code) {
        const std::uint32_t v = load_le32(reinterpret_cast<const char *>(p));
        std::uint16_t euc16 = 0;
        if (!decode_eucwchar(v, euc16)) return false;
        code = euc16;
        return v < 0x80 || (v & 0xFFFFC000u) == 0x30000000u;
    }
};

// Every PCK wide character.
template <>
struct RunShape<RunInput::pckwchar> {
    static constexpr std::size_t kLength = 4;
    static constexpr bool kAsciiCodes = true;
    static bool decode(const unsigned char *p, std::uint32_t &code) {
        std::uint16_t sjis = 0;
        if (!decode_pckwchar(load_le32(reinterpret_cast<const char *>(p)), sjis)) return false;
        code = sjis;
        return true;
    }
};

// A character that the form's scan reads at p, if it is of the shape: its
// length, else 0.
template <RunInput I, Scanned (*Scan)(const unsigned char *, std::size_t)>
std::size_t scan_shape(const unsigned char *p, std::size_t left, std::uint32_t &code) {
    if (left == 0) return 0;
    const Scanned s = Scan(p, left);
    if (s.shape != Shape::character || !of_run_shape(I, s.code, s.length)) return 0;
    code = s.code;
    return s.length;
}

// UTF-8 of one byte (ASCII) or three (U+0800-U+FFFF less the surrogates).
template <>
struct RunShape<RunInput::utf8> {
    static constexpr bool kAsciiCodes = true;
    static bool lead(unsigned b) { return (b & 0xF0) == 0xE0; }
    static std::size_t step(const unsigned char *p, std::size_t left, std::uint32_t &code) {
        return scan_shape<RunInput::utf8, scan_utf8>(p, left, code);
    }
};

// eucJP: ASCII, or code set 1 (two bytes 0xA1-0xFE).
template <>
struct RunShape<RunInput::euc> {
    static constexpr bool kAsciiCodes = true;
    static bool lead(unsigned b) { return within(b, 0xA1, 0xFE); }
    static std::size_t step(const unsigned char *p, std::size_t left, std::uint32_t &code) {
        return scan_shape<RunInput::euc, scan_euc>(p, left, code);
    }
};

// PCK: every character, ASCII, single-byte katakana, or a lead and a trail
// byte.
template <>
struct RunShape<RunInput::pck> {
    static constexpr bool kAsciiCodes = true;
    static bool lead(unsigned b) { return within(b, 0x81, 0x9F) || within(b, 0xE0, 0xFC); }
    static std::size_t step(const unsigned char *p, std::size_t left, std::uint32_t &code) {
        return scan_shape<RunInput::pck, scan_pck>(p, left, code);
    }
};

// ISO-2022-JP under a JIS X 0208 designation: two bytes 0x21-0x7E.
template <>
struct RunShape<RunInput::iso_2> {
    static constexpr std::size_t kLength = 2;
    static constexpr bool kAsciiCodes = false;
    static bool decode(const unsigned char *p, std::uint32_t &code) {
        code = (static_cast<std::uint32_t>(p[0]) << 8 | p[1]) | 0x8080;
        return within(p[0], 0x21, 0x7E) && within(p[1], 0x21, 0x7E);
    }
};

// ISO-2022-JP under ASCII: a byte below 0x80 other than ESC.
template <>
struct RunShape<RunInput::iso_1> {
    static constexpr std::size_t kLength = 1;
    static constexpr bool kAsciiCodes = true;
    static bool decode(const unsigned char *p, std::uint32_t &code) {
        code = p[0];
        return p[0] < 0x80 && p[0] != 0x1B;
    }
};

// The designations ISO-2022-JP's kernels follow: ESC ( B (ASCII), ESC $ B
// and ESC $ @ (JIS X 0208).  The length of the one at p (`two` set to what
// it designates), else 0: other sequences, and one cut by the end, are
// left to the reader.
inline std::size_t iso_designation(const unsigned char *p, std::size_t left, bool &two) {
    if (left < 3 || p[0] != 0x1B) return 0;
    if (p[1] == '(' && p[2] == 'B') {
        two = false;
        return 3;
    }
    if (p[1] == '$' && (p[2] == 'B' || p[2] == '@')) {
        two = true;
        return 3;
    }
    return 0;
}

// The length of the character at p if it has the shape, else 0.
template <RunInput I>
std::size_t step(const unsigned char *p, std::size_t left, std::uint32_t &code) {
    using S = RunShape<I>;
    if constexpr (requires { S::step(p, left, code); })
        return S::step(p, left, code);
    else
        return left >= S::kLength && S::decode(p, code) ? S::kLength : 0;
}

// One character: its output written and true, or false where the run ends.
template <RunInput I, RunOutput O>
bool one_step(const MapRunArgs &a, std::size_t &i, std::size_t &o) {
    std::uint32_t code;
    const std::size_t n = step<I>(a.in + i, a.inleft - i, code);
    if (n == 0) return false;
    if (RunShape<I>::kAsciiCodes && is_run_stop(code, a.stops)) return false;
    const std::uint32_t e = a.table[code];
    if constexpr (O == RunOutput::value) {
        if (e == kNoEntry || a.outleft - o < 4) return false;
        store_le32(a.out + o, e);
        o += 4;
    } else {
        const std::uint32_t w = e >> 24;
        if (w == 0 || a.outleft - o < w) return false;
        a.out[o] = static_cast<char>(e & 0xFF);
        if (w > 1) a.out[o + 1] = static_cast<char>((e >> 8) & 0xFF);
        if (w > 2) a.out[o + 2] = static_cast<char>((e >> 16) & 0xFF);
        o += w;
    }
    i += n;
    return true;
}

// The run from input offset i and output offset o on.
template <RunInput I, RunOutput O>
MapRunDone run_plain(const MapRunArgs &a, std::size_t i = 0, std::size_t o = 0) {
    while (one_step<I, O>(a, i, o)) {
    }
    return {i, o};
}

// ISO-2022-JP from input offset i and output offset o on, under JIS X
// 0208 (`two`) or ASCII: the characters of the set in force and the
// designations between them.
template <RunOutput O>
MapRunDone iso_run_plain(const MapRunArgs &a, std::size_t i, std::size_t o, bool two) {
    for (;;) {
        const std::size_t d = iso_designation(a.in + i, a.inleft - i, two);
        if (d != 0) {
            i += d;
            continue;
        }
        if (!(two ? one_step<RunInput::iso_2, O>(a, i, o) : one_step<RunInput::iso_1, O>(a, i, o)))
            break;
    }
    return {i, o, two};
}

template <RunInput I, RunOutput O>
struct PlainRun {
    static MapRunDone run(const MapRunArgs &a) {
        if constexpr (I == RunInput::iso_2 || I == RunInput::iso_1)
            return iso_run_plain<O>(a, 0, 0, I == RunInput::iso_2);
        else
            return run_plain<I, O>(a);
    }
};

// A run of the shape by V's kernel for it, V<I, O>::run.
template <template <RunInput, RunOutput> class V>
MapRunDone dispatch(unsigned shape, const MapRunArgs &a) {
    using enum RunInput;
    constexpr RunOutput kV = RunOutput::value, kP = RunOutput::packed;
    switch (shape) {
    case run_shape(le32, kV):
        return V<le32, kV>::run(a);
    case run_shape(le32, kP):
        return V<le32, kP>::run(a);
    case run_shape(be32, kV):
        return V<be32, kV>::run(a);
    case run_shape(be32, kP):
        return V<be32, kP>::run(a);
    case run_shape(eucwchar, kV):
        return V<eucwchar, kV>::run(a);
    case run_shape(eucwchar, kP):
        return V<eucwchar, kP>::run(a);
    case run_shape(pckwchar, kV):
        return V<pckwchar, kV>::run(a);
    case run_shape(pckwchar, kP):
        return V<pckwchar, kP>::run(a);
    case run_shape(utf8, kV):
        return V<utf8, kV>::run(a);
    case run_shape(utf8, kP):
        return V<utf8, kP>::run(a);
    case run_shape(euc, kV):
        return V<euc, kV>::run(a);
    case run_shape(euc, kP):
        return V<euc, kP>::run(a);
    case run_shape(pck, kV):
        return V<pck, kV>::run(a);
    case run_shape(pck, kP):
        return V<pck, kP>::run(a);
    case run_shape(iso_2, kV):
        return V<iso_2, kV>::run(a);
    case run_shape(iso_2, kP):
        return V<iso_2, kP>::run(a);
    case run_shape(iso_1, kV):
        return V<iso_1, kV>::run(a);
    case run_shape(iso_1, kP):
        return V<iso_1, kP>::run(a);
    case run_shape(le16, kV):
        return V<le16, kV>::run(a);
    case run_shape(le16, kP):
        return V<le16, kP>::run(a);
    case run_shape(be16, kV):
        return V<be16, kV>::run(a);
    case run_shape(be16, kP):
        return V<be16, kP>::run(a);
    default:
        return {0, 0};
    }
}

} // namespace tov::scalar

#endif // ICV_KIT_KERNELS_SCALAR_H
