// The plain versions of the kernels, character by character: the rule
// each kernel follows, which the AVX2 and AVX-512 versions give the same
// result as, and take for what is left at the end of their input.  Only
// the kernels' own sources include this.
#ifndef ICV_KIT_KERNELS_SCALAR_H
#define ICV_KIT_KERNELS_SCALAR_H

#include "core/bytes.h"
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

// ---- Runs of one shape ----------------------------------------------------------

constexpr bool within(std::uint32_t x, std::uint32_t lo, std::uint32_t hi) {
    return x - lo <= hi - lo;
}

constexpr bool is_run_stop(std::uint32_t code, unsigned stops) {
    return ((stops & kStopNul) != 0 && code == 0) ||
           ((stops & kStopHex) != 0 && (code == 'I' || code == 'N')) ||
           ((stops & kStopEsc) != 0 && code == 0x1B);
}

// One character of each shape, the rule every version follows.
template <RunInput I>
struct Shape;

constexpr bool is_bmp_character(std::uint32_t u) { return u < 0xD800 || within(u, 0xE000, 0xFFFD); }

template <>
struct Shape<RunInput::le32> {
    static constexpr std::size_t kLength = 4;
    static constexpr bool kAsciiCodes = true;
    static bool decode(const unsigned char *p, std::uint32_t &code) {
        code = load_le32(reinterpret_cast<const char *>(p));
        return is_bmp_character(code);
    }
};

template <>
struct Shape<RunInput::be32> {
    static constexpr std::size_t kLength = 4;
    static constexpr bool kAsciiCodes = true;
    static bool decode(const unsigned char *p, std::uint32_t &code) {
        code = load_be32(reinterpret_cast<const char *>(p));
        return is_bmp_character(code);
    }
};

// Code set 0 (below 0x80) and code set 1 (0x30000000 | row << 7 | cell).
template <>
struct Shape<RunInput::eucwchar> {
    static constexpr std::size_t kLength = 4;
    static constexpr bool kAsciiCodes = true;
    static bool decode(const unsigned char *p, std::uint32_t &code) {
        const std::uint32_t v = load_le32(reinterpret_cast<const char *>(p));
        if (v < 0x80) {
            code = v;
            return true;
        }
        const std::uint32_t row = (v >> 7) & 0x7F, cell = v & 0x7F;
        code = 0x8080 | row << 8 | cell;
        return (v & 0xFFFFC000u) == 0x30000000u && within(row, 0x21, 0x7E) &&
               within(cell, 0x21, 0x7E);
    }
};

constexpr bool is_sjis_trail(std::uint32_t b) {
    return within(b, 0x40, 0x7E) || within(b, 0x80, 0xFC);
}

template <>
struct Shape<RunInput::pckwchar> {
    static constexpr std::size_t kLength = 4;
    static constexpr bool kAsciiCodes = true;
    static bool decode(const unsigned char *p, std::uint32_t &code) {
        const std::uint32_t v = load_le32(reinterpret_cast<const char *>(p));
        if (v < 0x80 || within(v, 0xA1, 0xDF)) {
            code = v;
            return true;
        }
        if (within(v, 0x0100, 0x1FBC))
            code = v + 0x8040;
        else if (within(v, 0x1FBD, 0x3C79))
            code = v + 0xC083;
        else
            return false;
        return is_sjis_trail(code & 0xFF);
    }
};

// UTF-8 of one byte (ASCII) or three (U+0800-U+FFFF less the surrogates).
template <>
struct Shape<RunInput::utf8> {
    static constexpr bool kAsciiCodes = true;
    static bool lead(unsigned b) { return (b & 0xF0) == 0xE0; }
    static bool decode3(const unsigned char *p, std::uint32_t &code) {
        if ((p[0] & 0xF0) != 0xE0 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return false;
        code = (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
        return code >= 0x800 && !within(code, 0xD800, 0xDFFF);
    }
    static std::size_t step(const unsigned char *p, std::size_t left, std::uint32_t &code) {
        if (left == 0) return 0;
        if (p[0] < 0x80) {
            code = p[0];
            return 1;
        }
        return left >= 3 && decode3(p, code) ? 3 : 0;
    }
};

// eucJP: ASCII, or code set 1 (two bytes 0xA1-0xFE).
template <>
struct Shape<RunInput::euc> {
    static constexpr bool kAsciiCodes = true;
    static bool lead(unsigned b) { return within(b, 0xA1, 0xFE); }
    static std::size_t step(const unsigned char *p, std::size_t left, std::uint32_t &code) {
        if (left == 0) return 0;
        code = p[0];
        if (p[0] < 0x80) return 1;
        if (left < 2 || !lead(p[0]) || !within(p[1], 0xA1, 0xFE)) return 0;
        code = code << 8 | p[1];
        return 2;
    }
};

constexpr bool is_sjis_lead(std::uint32_t b) {
    return within(b, 0x81, 0x9F) || within(b, 0xE0, 0xFC);
}

// PCK: ASCII, single-byte katakana, or a lead and a trail byte.
template <>
struct Shape<RunInput::pck> {
    static constexpr bool kAsciiCodes = true;
    static bool lead(unsigned b) { return is_sjis_lead(b); }
    static std::size_t step(const unsigned char *p, std::size_t left, std::uint32_t &code) {
        if (left == 0) return 0;
        code = p[0];
        if (p[0] < 0x80 || within(p[0], 0xA1, 0xDF)) return 1;
        if (left < 2 || !lead(p[0]) || !is_sjis_trail(p[1])) return 0;
        code = code << 8 | p[1];
        return 2;
    }
};

// ISO-2022-JP under a JIS X 0208 designation: two bytes 0x21-0x7E.
template <>
struct Shape<RunInput::iso_2> {
    static constexpr std::size_t kLength = 2;
    static constexpr bool kAsciiCodes = false;
    static bool decode(const unsigned char *p, std::uint32_t &code) {
        code = (static_cast<std::uint32_t>(p[0]) << 8 | p[1]) | 0x8080;
        return within(p[0], 0x21, 0x7E) && within(p[1], 0x21, 0x7E);
    }
};

// The length of the character at p if it has the shape, else 0.
template <RunInput I>
std::size_t step(const unsigned char *p, std::size_t left, std::uint32_t &code) {
    using S = Shape<I>;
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
    if (Shape<I>::kAsciiCodes && is_run_stop(code, a.stops)) return false;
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

template <RunInput I, RunOutput O>
struct PlainRun {
    static MapRunDone run(const MapRunArgs &a) { return run_plain<I, O>(a); }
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
    default:
        return {0, 0};
    }
}

} // namespace tov::scalar

#endif // ICV_KIT_KERNELS_SCALAR_H
