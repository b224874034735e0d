// The AVX2 version of the transcoding kernels (transcode.h).  Units are
// taken 8 (16 between 2-byte forms) a step and checked lane by lane; into
// UTF-8 a step is written when its characters are all ASCII, all of two
// bytes or all of three (kana and kanji).  UTF-8 input is checked in
// 32-byte windows by its bytes' classes as bit masks (every continuation
// byte where a lead byte says, the first two bytes' ranges); a window is
// copied whole from UTF-8 to UTF-8, and decoded into units where it begins
// with ASCII (widened) or with eight 3-byte characters.  Whatever a step
// does not take goes to the plain rule, one character, before the next.
#if defined(__x86_64__)

#include "kernels/transcode_scalar.h"
#include "kernels/versions.h"

#include <cstdint>
#include <cstring>

#include "kernels/intrinsics.h"

namespace tov::avx2 {
namespace {

using scalar::is_big;
using scalar::unit_width;
using enum UnicodeShape;

TOV_AVX2 inline __m256i set1(std::uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }

TOV_AVX2 inline __m256i swap32(__m256i v) {
    const __m256i k = _mm256_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13,
                                      14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    return _mm256_shuffle_epi8(v, k);
}
TOV_AVX2 inline __m256i swap16(__m256i v) {
    const __m256i k = _mm256_set_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15,
                                      12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    return _mm256_shuffle_epi8(v, k);
}
TOV_AVX2 inline __m128i swap16(__m128i v) {
    return _mm_shuffle_epi8(v, _mm_set_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1));
}

// A lane mask of 32-bit lanes, one bit a lane.
TOV_AVX2 inline unsigned lanes32(__m256i m) {
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(m)));
}

// ---- Units in ------------------------------------------------------------------------------

// Eight units from p as 32-bit lanes, little-endian now.
template <UnicodeShape I>
TOV_AVX2 inline __m256i load8(const unsigned char *p) {
    if constexpr (unit_width(I) == 4) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        return is_big(I) ? swap32(v) : v;
    } else {
        __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        if constexpr (is_big(I)) h = swap16(h);
        return _mm256_cvtepu16_epi32(h);
    }
}

// The lanes a vector step leaves to the plain rule (see the AVX-512
// version): illegal units, stops, what takes more than one output unit.
template <UnicodeShape I, UnicodeShape O>
TOV_AVX2 inline unsigned left_lanes(__m256i v, unsigned stops) {
    constexpr std::uint32_t kMax = unit_width(I) == 4 && unit_width(O) == 4 ? 0x10FFFF : 0xFFFF;
    // Unsigned v > kMax, as a signed compare of v - 2^31.
    const __m256i flip = set1(0x80000000u);
    __m256i bad = _mm256_cmpgt_epi32(_mm256_xor_si256(v, flip), set1(kMax ^ 0x80000000u));
    bad = _mm256_or_si256(bad,
                          _mm256_cmpeq_epi32(_mm256_and_si256(v, set1(0xFFFFF800u)), set1(0xD800)));
    bad = _mm256_or_si256(bad, _mm256_cmpeq_epi32(_mm256_or_si256(v, set1(1)), set1(0xFFFF)));
    if ((stops & kStopNul) != 0) bad = _mm256_or_si256(bad, _mm256_cmpeq_epi32(v, set1(0)));
    if ((stops & kStopHex) != 0)
        bad = _mm256_or_si256(bad, _mm256_or_si256(_mm256_cmpeq_epi32(v, set1('I')),
                                                   _mm256_cmpeq_epi32(v, set1('N'))));
    if ((stops & kStopEsc) != 0) bad = _mm256_or_si256(bad, _mm256_cmpeq_epi32(v, set1(0x1B)));
    return lanes32(bad);
}

// One step of eight units into units; true when the next may go on (here
// and in each step below).
template <UnicodeShape I, UnicodeShape O>
TOV_AVX2 inline bool units_step(const TranscodeArgs &a, std::size_t &i, std::size_t &o) {
    if (a.inleft - i < 8 * unit_width(I) || a.outleft - o < 8 * unit_width(O)) return false;
    const __m256i v = load8<I>(a.in + i);
    if (left_lanes<I, O>(v, a.stops) != 0) return false;
    if constexpr (unit_width(O) == 4) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(a.out + o), is_big(O) ? swap32(v) : v);
    } else {
        // Each value fits in 16 bits: an unsigned pack keeps it.
        __m128i h = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        if constexpr (is_big(O)) h = swap16(h);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(a.out + o), h);
    }
    i += 8 * unit_width(I);
    o += 8 * unit_width(O);
    return true;
}

TOV_AVX2 inline __m256i eq(__m256i x, int y) {
    return _mm256_cmpeq_epi16(x, _mm256_set1_epi16(static_cast<short>(y)));
}

// Between two 2-byte forms, 16 units a step.
template <UnicodeShape I, UnicodeShape O>
TOV_AVX2 inline bool units16_step(const TranscodeArgs &a, std::size_t &i, std::size_t &o) {
    if (a.inleft - i < 32 || a.outleft - o < 32) return false;
    const __m256i raw = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a.in + i));
    const __m256i u = is_big(I) ? swap16(raw) : raw;
    __m256i bad = eq(_mm256_and_si256(u, _mm256_set1_epi16(-2048)), -10240);      // 0xF800, 0xD800
    bad = _mm256_or_si256(bad, eq(_mm256_or_si256(u, _mm256_set1_epi16(1)), -1)); // 0xFFFE/F
    if ((a.stops & kStopNul) != 0) bad = _mm256_or_si256(bad, eq(u, 0));
    if ((a.stops & kStopHex) != 0)
        bad = _mm256_or_si256(bad, _mm256_or_si256(eq(u, 'I'), eq(u, 'N')));
    if ((a.stops & kStopEsc) != 0) bad = _mm256_or_si256(bad, eq(u, 0x1B));
    if (!_mm256_testz_si256(bad, bad)) return false;
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(a.out + o),
                        is_big(I) == is_big(O) ? raw : swap16(raw));
    i += 32;
    o += 32;
    return true;
}

// Eight units into UTF-8 when they are all ASCII, all of two bytes or all
// of three.
template <UnicodeShape I>
TOV_AVX2 inline bool units_to_utf8_step(const TranscodeArgs &a, std::size_t &i, std::size_t &o) {
    if (a.inleft - i < 8 * unit_width(I)) return false;
    const __m256i v = load8<I>(a.in + i);
    if (left_lanes<I, utf8>(v, a.stops) != 0) return false;
    const std::size_t room = a.outleft - o;
    char *out = a.out + o;
    const unsigned two = lanes32(_mm256_cmpgt_epi32(v, set1(0x7F)));
    const unsigned three = lanes32(_mm256_cmpgt_epi32(v, set1(0x7FF)));
    std::size_t n;
    if (two == 0) {
        if (room < 8) return false;
        const __m128i w =
            _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(w, w));
        n = 8;
    } else if (three == 0 && two == 0xFF) {
        if (room < 16) return false;
        // 110xxxxx 10xxxxxx in each lane's low 16 bits, first byte first.
        const __m256i lead = _mm256_or_si256(set1(0xC0), _mm256_srli_epi32(v, 6));
        const __m256i cont =
            _mm256_slli_epi32(_mm256_or_si256(set1(0x80), _mm256_and_si256(v, set1(0x3F))), 8);
        const __m256i b = _mm256_or_si256(lead, cont);
        const __m128i w =
            _mm_packus_epi32(_mm256_castsi256_si128(b), _mm256_extracti128_si256(b, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), w);
        n = 16;
    } else if (three == 0xFF) {
        if (room < 24) return false;
        // 1110xxxx 10xxxxxx 10xxxxxx in each lane's low 24 bits.
        const __m256i b0 = _mm256_or_si256(set1(0xE0), _mm256_srli_epi32(v, 12));
        const __m256i b1 =
            _mm256_or_si256(set1(0x80), _mm256_and_si256(_mm256_srli_epi32(v, 6), set1(0x3F)));
        const __m256i b2 = _mm256_or_si256(set1(0x80), _mm256_and_si256(v, set1(0x3F)));
        const __m256i b = _mm256_or_si256(
            b0, _mm256_or_si256(_mm256_slli_epi32(b1, 8), _mm256_slli_epi32(b2, 16)));
        // Three bytes of each lane together: 12 bytes in each 128-bit half.
        const __m256i k = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                           0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
        const __m256i packed = _mm256_shuffle_epi8(b, k);
        const __m128i lo = _mm256_castsi256_si128(packed);
        const __m128i hi = _mm256_extracti128_si256(packed, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out), lo);
        const auto tail = static_cast<std::uint32_t>(_mm_extract_epi32(lo, 2));
        std::memcpy(out + 8, &tail, 4);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + 12), hi);
        const auto tail2 = static_cast<std::uint32_t>(_mm_extract_epi32(hi, 2));
        std::memcpy(out + 20, &tail2, 4);
        n = 24;
    } else {
        return false;
    }
    i += 8 * unit_width(I);
    o += n;
    return true;
}

// ---- UTF-8 in ------------------------------------------------------------------------------

struct Window {
    std::uint32_t ascii, leads, lead3;
    std::size_t taken; // bytes of whole, legal characters from the start
    bool whole;        // no fault nor stop in the window
};

TOV_AVX2 inline std::uint32_t mask8(__m256i m) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(m));
}
// Bytes >= b, unsigned.
TOV_AVX2 inline std::uint32_t ge8(__m256i w, int b) {
    const __m256i bb = _mm256_set1_epi8(static_cast<char>(b));
    return mask8(_mm256_cmpeq_epi8(_mm256_max_epu8(w, bb), w));
}
TOV_AVX2 inline std::uint32_t eq8(__m256i w, int b) {
    return mask8(_mm256_cmpeq_epi8(w, _mm256_set1_epi8(static_cast<char>(b))));
}

// A full 32-byte window (33 bytes of input at least).  kFour: take 4-byte
// characters too (UTF-8 to UTF-8 only).
template <bool kFour>
TOV_AVX2 inline Window utf8_window(const unsigned char *p, unsigned stops) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i w1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 1));
    const std::uint32_t high = mask8(w);
    const std::uint32_t ascii = ~high;
    const std::uint32_t c0 = ge8(w, 0xC0);
    const std::uint32_t cont = high & ~c0;
    const std::uint32_t lead2 = ge8(w, 0xC2) & ~ge8(w, 0xE0);
    const std::uint32_t lead3 = ge8(w, 0xE0) & ~ge8(w, 0xF0);
    const std::uint32_t lead4 = ge8(w, 0xF0) & ~ge8(w, 0xF5);
    const std::uint32_t expected = (lead2 | lead3 | lead4) << 1 | (lead3 | lead4) << 2 | lead4 << 3;
    std::uint32_t fault = (cont ^ expected) | ~(ascii | cont | lead2 | lead3 | lead4);
    fault |= eq8(w, 0xE0) & ~ge8(w1, 0xA0);
    fault |= eq8(w, 0xED) & ge8(w1, 0xA0);
    if constexpr (kFour) {
        fault |= eq8(w, 0xF0) & ~ge8(w1, 0x90);
        fault |= eq8(w, 0xF4) & ge8(w1, 0x90);
    } else {
        fault |= lead4;
    }
    if ((stops & kStopNul) != 0) fault |= eq8(w, 0);
    if ((stops & kStopHex) != 0) fault |= eq8(w, 'I') | eq8(w, 'N');
    if ((stops & kStopEsc) != 0) fault |= eq8(w, 0x1B);
    const unsigned limit = fault == 0 ? 32 : static_cast<unsigned>(__builtin_ctz(fault));
    const std::uint32_t ends =
        (ascii | lead2 << 1 | lead3 << 2 | lead4 << 3) & (limit == 32 ? ~0u : (1u << limit) - 1);
    Window win;
    win.ascii = ascii;
    win.leads = ascii | lead2 | lead3 | lead4;
    win.lead3 = lead3;
    win.taken = ends == 0 ? 0 : 32 - static_cast<std::size_t>(__builtin_clz(ends));
    win.whole = fault == 0;
    return win;
}

TOV_AVX2 inline bool utf8_copy_step(const TranscodeArgs &a, std::size_t &i, std::size_t &o) {
    if (a.inleft - i < 33 || a.outleft - o < 32) return false;
    const Window win = utf8_window<true>(a.in + i, a.stops);
    if (!win.whole) {
        // Up to the fault, which the plain rule then meets.
        std::memmove(a.out + o, a.in + i, win.taken);
        i += win.taken;
        o += win.taken;
        return false;
    }
    const std::size_t n = win.taken;
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a.in + i));
    if (n == 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(a.out + o), w);
    } else {
        std::memmove(a.out + o, a.in + i, n);
    }
    i += n;
    o += n;
    return n != 0;
}

// Eight 3-byte characters (24 bytes) decoded, four in each 128-bit half.
TOV_AVX2 inline __m256i decode8x3(const unsigned char *p) {
    const __m256i w = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 12)), 1);
    const __m256i k = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1,
                                       2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i b = _mm256_shuffle_epi8(w, k);
    const __m256i c0 = _mm256_slli_epi32(_mm256_and_si256(b, set1(0x0F)), 12);
    const __m256i c1 = _mm256_slli_epi32(_mm256_and_si256(_mm256_srli_epi32(b, 8), set1(0x3F)), 6);
    const __m256i c2 = _mm256_and_si256(_mm256_srli_epi32(b, 16), set1(0x3F));
    return _mm256_or_si256(c0, _mm256_or_si256(c1, c2));
}

template <UnicodeShape O>
TOV_AVX2 inline void store8(char *out, __m256i v) {
    if constexpr (unit_width(O) == 4) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), is_big(O) ? swap32(v) : v);
    } else {
        __m128i h = _mm_packus_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        if constexpr (is_big(O)) h = swap16(h);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), h);
    }
}

template <UnicodeShape O>
TOV_AVX2 inline bool utf8_units_step(const TranscodeArgs &a, std::size_t &i, std::size_t &o) {
    if (a.inleft - i < 33 || a.outleft - o < 32 * unit_width(O)) return false;
    const Window win = utf8_window<false>(a.in + i, a.stops);
    const unsigned char *p = a.in + i;
    char *out = a.out + o;
    // ASCII at the start: widened 8 at a time.
    const std::size_t ascii =
        win.ascii == ~0u ? 32 : static_cast<std::size_t>(__builtin_ctz(~win.ascii));
    const std::size_t run = (ascii < win.taken ? ascii : win.taken) & ~std::size_t{7};
    if (run != 0) {
        for (std::size_t k = 0; k < run; k += 8) {
            const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + k));
            store8<O>(out + k * unit_width(O), _mm256_cvtepu8_epi32(b));
        }
        i += run;
        o += run * unit_width(O);
        return true;
    }
    constexpr std::uint32_t kThrees = 0x249249; // leads at 0, 3, ..., 21
    if (win.taken >= 24 && (win.lead3 & 0xFFFFFF) == kThrees) {
        store8<O>(out, decode8x3(p));
        i += 24;
        o += 8 * unit_width(O);
        return true;
    }
    return false;
}

// ---- The kernels ---------------------------------------------------------------------------

template <UnicodeShape I, UnicodeShape O>
TOV_AVX2 inline void vector_steps(const TranscodeArgs &a, std::size_t &i, std::size_t &o) {
    if constexpr (I == utf8 && O == utf8) {
        while (utf8_copy_step(a, i, o)) {
        }
    } else if constexpr (I == utf8) {
        while (utf8_units_step<O>(a, i, o)) {
        }
    } else if constexpr (O == utf8) {
        while (units_to_utf8_step<I>(a, i, o)) {
        }
    } else if constexpr (unit_width(I) == 2 && unit_width(O) == 2) {
        while (units16_step<I, O>(a, i, o)) {
        }
    } else {
        while (units_step<I, O>(a, i, o)) {
        }
    }
}

template <UnicodeShape I, UnicodeShape O>
struct Avx2Transcode {
    TOV_AVX2 static TranscodeDone run(const TranscodeArgs &args) {
        // A copy of its own, which the output cannot alias: its fields stay
        // in registers across the stores.
        const TranscodeArgs a = args;
        std::size_t i = 0, o = 0;
        do {
            vector_steps<I, O>(a, i, o);
        } while (scalar::transcode_step<I, O>(a, i, o));
        return {i, o};
    }
};

} // namespace

TOV_AVX2 TranscodeDone transcode(unsigned shape, const TranscodeArgs &a) {
    return scalar::dispatch_transcode<Avx2Transcode>(shape, a);
}

} // namespace tov::avx2

#endif
