// The AVX-512 version of every kernel: ASCII runs 64 bytes a step; runs of
// one shape 16 characters a step, looked up by one 16-lane gather or two
// of 8 lanes (two versions: dispatch.cpp binds the one the CPU does
// faster), output packed by byte compression, and the forms of mixed
// lengths taken in 64-byte blocks at constant offsets (eucJP, PCK) or in
// 64-byte windows from where the step before ended (UTF-8; all three at
// the end of the input).  Where 4-byte
// units become 4-byte values, a step of ASCII is stored as it is read.
#if defined(__x86_64__)

#include "kernels/scalar.h"
#include "kernels/versions.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "kernels/intrinsics.h"

namespace tov::avx512 {
namespace {

// The plain rules, and the plain kernels for what is left.
using namespace scalar;

// ---- ASCII runs --------------------------------------------------------------

TOV_AVX512 inline std::uint64_t stop_mask_avx512(__m512i v, unsigned stops) {
    std::uint64_t bad = _mm512_movepi8_mask(v);
    if ((stops & kStopNul) != 0) bad |= _mm512_cmpeq_epi8_mask(v, _mm512_setzero_si512());
    if ((stops & kStopHex) != 0)
        bad |= _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('I')) |
               _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('N'));
    if ((stops & kStopEsc) != 0) bad |= _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(0x1B));
    return bad;
}

TOV_AVX512 std::size_t copy_avx512(const char *in, std::size_t inleft, char *out,
                                   std::size_t outleft, unsigned stops) {
    const std::size_t n = inleft < outleft ? inleft : outleft;
    std::size_t i = 0;
    for (; n - i >= 64; i += 64) {
        const __m512i v = _mm512_loadu_si512(in + i);
        const std::uint64_t bad = stop_mask_avx512(v, stops);
        if (bad != 0) {
            const auto k = static_cast<std::size_t>(__builtin_ctzll(bad));
            _mm512_mask_storeu_epi8(out + i, _bzhi_u64(~0ull, static_cast<unsigned>(k)), v);
            return i + k;
        }
        _mm512_storeu_si512(out + i, v);
    }
    return i + copy_plain(in + i, inleft - i, out + i, outleft - i, stops);
}

TOV_AVX512 std::size_t widen_avx512(const char *in, std::size_t inleft, char *out,
                                    std::size_t outleft, unsigned stops) {
    const std::size_t n = inleft < outleft / 4 ? inleft : outleft / 4;
    std::size_t i = 0;
    for (; n - i >= 64; i += 64) {
        const __m512i v = _mm512_loadu_si512(in + i);
        if (stop_mask_avx512(v, stops) != 0) break;
        for (int q = 0; q < 4; ++q) {
            const __m128i part = _mm_loadu_si128(
                reinterpret_cast<const __m128i *>(in + i + 16 * static_cast<std::size_t>(q)));
            _mm512_storeu_si512(out + 4 * (i + 16 * static_cast<std::size_t>(q)),
                                _mm512_maskz_cvtepu8_epi32(0xFFFF, part));
        }
    }
    return i + widen_plain(in + i, inleft - i, out + 4 * i, outleft - 4 * i, stops);
}

// Sixteen 4-byte units, big-endian ones turned little-endian.
template <bool kBig>
TOV_AVX512 inline __m512i load_units_avx512(const char *p) {
    const __m512i v = _mm512_loadu_si512(p);
    if constexpr (!kBig) return v;
    // Bytes 3, 2, 1, 0, 7, 6, 5, 4, ... in every 128-bit lane.
    const __m512i swap = _mm512_set4_epi32(0x0C0D0E0F, 0x08090A0B, 0x04050607, 0x00010203);
    return _mm512_shuffle_epi8(v, swap);
}

// Units of v (little-endian now) that end a run, as a lane mask.
TOV_AVX512 inline __mmask16 unit_stop_mask_avx512(__m512i v, unsigned stops) {
    __mmask16 bad = _mm512_test_epi32_mask(v, _mm512_set1_epi32(~0x7F));
    if ((stops & kStopNul) != 0) bad |= _mm512_cmpeq_epi32_mask(v, _mm512_setzero_si512());
    if ((stops & kStopHex) != 0)
        bad |= _mm512_cmpeq_epi32_mask(v, _mm512_set1_epi32('I')) |
               _mm512_cmpeq_epi32_mask(v, _mm512_set1_epi32('N'));
    if ((stops & kStopEsc) != 0) bad |= _mm512_cmpeq_epi32_mask(v, _mm512_set1_epi32(0x1B));
    return bad;
}

template <bool kBig>
TOV_AVX512 std::size_t narrow_avx512(const char *in, std::size_t inleft, char *out,
                                     std::size_t outleft, unsigned stops) {
    const std::size_t n = inleft / 4 < outleft ? inleft / 4 : outleft;
    std::size_t i = 0;
    for (; n - i >= 16; i += 16) {
        const __m512i v = load_units_avx512<kBig>(in + 4 * i);
        if (unit_stop_mask_avx512(v, stops) != 0) break;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                         _mm512_maskz_cvtepi32_epi8(0xFFFF, v));
    }
    return i + narrow_plain<kBig>(in + 4 * i, inleft - 4 * i, out + i, outleft - i, stops);
}

template <bool kBig>
TOV_AVX512 std::size_t units_avx512(const char *in, std::size_t inleft, char *out,
                                    std::size_t outleft, unsigned stops) {
    const std::size_t n = inleft / 4 < outleft / 4 ? inleft / 4 : outleft / 4;
    std::size_t i = 0;
    for (; n - i >= 16; i += 16) {
        const __m512i v = load_units_avx512<kBig>(in + 4 * i);
        if (unit_stop_mask_avx512(v, stops) != 0) break;
        _mm512_storeu_si512(out + 4 * i, v);
    }
    return i + units_plain<kBig>(in + 4 * i, inleft - 4 * i, out + 4 * i, outleft - 4 * i, stops);
}

// ---- Runs of one shape -------------------------------------------------------

TOV_AVX512 inline __mmask16 within_512(__m512i x, std::uint32_t lo, std::uint32_t hi) {
    return _mm512_cmple_epu32_mask(_mm512_sub_epi32(x, _mm512_set1_epi32(static_cast<int>(lo))),
                                   _mm512_set1_epi32(static_cast<int>(hi - lo)));
}

TOV_AVX512 inline __m512i set1_512(std::uint32_t v) {
    return _mm512_set1_epi32(static_cast<int>(v));
}

template <RunInput I>
struct Avx512Decode;

template <>
struct Avx512Decode<RunInput::le32> {
    static constexpr std::size_t kRead = 64;
    TOV_AVX512 static __mmask16 decode(const unsigned char *p, __m512i &code) {
        code = _mm512_loadu_si512(p);
        return within_512(code, 0, 0xD7FF) | within_512(code, 0xE000, 0xFFFD);
    }
};

TOV_AVX512 inline __m512i swap_units_512(__m512i v) {
    const __m512i swap =
        _mm512_broadcast_i32x4(_mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
    return _mm512_shuffle_epi8(v, swap);
}

template <>
struct Avx512Decode<RunInput::be32> {
    static constexpr std::size_t kRead = 64;
    TOV_AVX512 static __mmask16 decode(const unsigned char *p, __m512i &code) {
        code = swap_units_512(_mm512_loadu_si512(p));
        return within_512(code, 0, 0xD7FF) | within_512(code, 0xE000, 0xFFFD);
    }
};

template <>
struct Avx512Decode<RunInput::eucwchar> {
    static constexpr std::size_t kRead = 64;
    TOV_AVX512 static __mmask16 decode(const unsigned char *p, __m512i &code) {
        const __m512i v = _mm512_loadu_si512(p);
        const __mmask16 ascii = within_512(v, 0, 0x7F);
        const __m512i row = _mm512_and_si512(_mm512_srli_epi32(v, 7), set1_512(0x7F));
        const __m512i cell = _mm512_and_si512(v, set1_512(0x7F));
        const __mmask16 cs1 = _mm512_cmpeq_epi32_mask(_mm512_and_si512(v, set1_512(0xFFFFC000u)),
                                                      set1_512(0x30000000u)) &
                              within_512(row, 0x21, 0x7E) & within_512(cell, 0x21, 0x7E);
        const __m512i euc16 =
            _mm512_or_si512(set1_512(0x8080), _mm512_or_si512(_mm512_slli_epi32(row, 8), cell));
        code = _mm512_mask_blend_epi32(ascii, euc16, v);
        return ascii | cs1;
    }
};

template <>
struct Avx512Decode<RunInput::pckwchar> {
    static constexpr std::size_t kRead = 64;
    TOV_AVX512 static __mmask16 decode(const unsigned char *p, __m512i &code) {
        const __m512i v = _mm512_loadu_si512(p);
        const __mmask16 single = within_512(v, 0, 0x7F) | within_512(v, 0xA1, 0xDF);
        const __mmask16 low = within_512(v, 0x0100, 0x1FBC);
        const __mmask16 high = within_512(v, 0x1FBD, 0x3C79);
        const __m512i sjis =
            _mm512_add_epi32(v, _mm512_mask_blend_epi32(low, set1_512(0xC083), set1_512(0x8040)));
        const __m512i trail = _mm512_and_si512(sjis, set1_512(0xFF));
        const __mmask16 trail_ok = within_512(trail, 0x40, 0x7E) | within_512(trail, 0x80, 0xFC);
        code = _mm512_mask_blend_epi32(single, sjis, v);
        return single | ((low | high) & trail_ok);
    }
};

TOV_AVX512 inline __m512i two_bytes_512(const unsigned char *p, __m512i &first, __m512i &second) {
    const __m512i v =
        _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
    first = _mm512_and_si512(v, set1_512(0xFF));
    second = _mm512_srli_epi32(v, 8);
    return _mm512_or_si512(_mm512_slli_epi32(first, 8), second);
}

template <>
struct Avx512Decode<RunInput::iso_2> {
    static constexpr std::size_t kRead = 32;
    TOV_AVX512 static __mmask16 decode(const unsigned char *p, __m512i &code) {
        __m512i b0, b1;
        code = _mm512_or_si512(two_bytes_512(p, b0, b1), set1_512(0x8080));
        return within_512(b0, 0x21, 0x7E) & within_512(b1, 0x21, 0x7E);
    }
};

// Sixteen 2-byte units widened to 4-byte lanes, big-endian ones turned
// around.
template <RunInput I>
struct Avx512Decode16 {
    static constexpr std::size_t kRead = 32;
    TOV_AVX512 static __mmask16 decode(const unsigned char *p, __m512i &code) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        if constexpr (I == RunInput::be16)
            v = _mm256_shuffle_epi8(v, _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13,
                                                        12, 15, 14, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8,
                                                        11, 10, 13, 12, 15, 14));
        code = _mm512_cvtepu16_epi32(v);
        return within_512(code, 0, 0xD7FF) | within_512(code, 0xE000, 0xFFFD);
    }
};

template <>
struct Avx512Decode<RunInput::le16> : Avx512Decode16<RunInput::le16> {};
template <>
struct Avx512Decode<RunInput::be16> : Avx512Decode16<RunInput::be16> {};

TOV_AVX512 inline __mmask16 stops_512(__m512i code, unsigned stops) {
    __mmask16 s = 0;
    if ((stops & kStopNul) != 0) s |= _mm512_cmpeq_epi32_mask(code, _mm512_setzero_si512());
    if ((stops & kStopHex) != 0)
        s |= _mm512_cmpeq_epi32_mask(code, set1_512('I')) |
             _mm512_cmpeq_epi32_mask(code, set1_512('N'));
    if ((stops & kStopEsc) != 0) s |= _mm512_cmpeq_epi32_mask(code, set1_512(0x1B));
    return s;
}

// Output of the first k lanes' entries e (o advanced), or false when
// they do not fit.
template <RunOutput O>
TOV_AVX512 inline bool put_512(const MapRunArgs &a, std::size_t &o, __m512i e, std::size_t k) {
    if constexpr (O == RunOutput::value) {
        if (a.outleft - o < 4 * k) return false;
        _mm512_mask_storeu_epi32(a.out + o, static_cast<__mmask16>((1u << k) - 1), e);
        o += 4 * k;
    } else {
        // Byte b of lane j is output when b < the lane's length.
        const __m512i length =
            _mm512_shuffle_epi8(e, _mm512_broadcast_i32x4(_mm_setr_epi8(
                                       3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15)));
        const __m512i place =
            _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3));
        __mmask64 take = _mm512_cmpgt_epu8_mask(length, place);
        if (k < 16) take &= (1ull << (4 * k)) - 1;
        const auto total = static_cast<std::size_t>(std::popcount(take));
        if (a.outleft - o < total) return false;
        _mm512_mask_storeu_epi8(a.out + o, (1ull << total) - 1,
                                _mm512_maskz_compress_epi8(take, e));
        o += total;
    }
    return true;
}

// The lanes whose entries have output, among those in `ok`.
template <RunOutput O>
TOV_AVX512 inline __mmask16 with_output_512(__mmask16 ok, __m512i e) {
    if constexpr (O == RunOutput::value)
        return ok & _mm512_cmpneq_epi32_mask(e, set1_512(kNoEntry));
    else
        return ok & _mm512_test_epi32_mask(e, set1_512(0xFF000000u));
}

// How the AVX-512 steps look up their 16 entries: as two 8-lane gathers
// (faster on AMD's cores) or as one of 16 lanes (faster on Intel's).
enum class Gather { halves, whole };

// The table entries of the lanes in `ok` (zero elsewhere).
template <Gather G>
TOV_AVX512 inline __m512i gather_512(__mmask16 ok, __m512i code, const std::uint32_t *table) {
    const auto *base = reinterpret_cast<const int *>(table);
    if constexpr (G == Gather::whole)
        return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), ok, code, base, 4);
    const __m256i lo = _mm256_mmask_i32gather_epi32(
        _mm256_setzero_si256(), static_cast<__mmask8>(ok), _mm512_castsi512_si256(code), base, 4);
    const __m256i hi =
        _mm256_mmask_i32gather_epi32(_mm256_setzero_si256(), static_cast<__mmask8>(ok >> 8),
                                     _mm512_extracti64x4_epi64(code, 1), base, 4);
    return _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
}

// Whether the table keeps ASCII as units of the output's own kind
// (MapRunArgs::ascii_units).
template <RunOutput O>
constexpr bool ascii_units_512(const MapRunArgs &a) {
    return O == RunOutput::packed ? a.ascii_units == 1 || a.ascii_units == 2 : a.ascii_units == 3;
}

// The entries of the lanes in `ok`: looked up, or where they are all ASCII
// and the table says ASCII stays itself, made from the codes.
template <RunInput I, RunOutput O, Gather G>
TOV_AVX512 inline __m512i entries_512(const MapRunArgs &a, __mmask16 ok, __m512i code) {
    if constexpr (RunShape<I>::kAsciiCodes) {
        if ((a.ascii_as_itself || ascii_units_512<O>(a)) &&
            _mm512_mask_cmplt_epu32_mask(ok, code, set1_512(0x80)) == ok) {
            if (a.ascii_as_itself)
                return O == RunOutput::value ? code : _mm512_or_si512(code, set1_512(1u << 24));
            if constexpr (O == RunOutput::value) return _mm512_slli_epi32(code, 24);
            const __m512i unit = a.ascii_units == 1 ? code : _mm512_slli_epi32(code, 8);
            return _mm512_or_si512(unit, set1_512(2u << 24));
        }
    }
    return gather_512<G>(ok, code, a.table);
}

// 4-byte units to 4-byte values: input and output advance together, so the
// room is counted once, and a step of sixteen ASCII units is stored as it
// is read when the table keeps ASCII as itself.
template <RunInput I, Gather G>
TOV_AVX512 MapRunDone units_to_values_512(const MapRunArgs &a) {
    const unsigned char *const in = a.in;
    char *const out = a.out;
    const std::uint32_t *const table = a.table;
    const unsigned stops = a.stops;
    const bool ascii_as_itself = a.ascii_as_itself;
    // Or as big-endian values of itself.
    const bool ascii_as_big = a.ascii_units == 3;
    const std::size_t units = (a.inleft < a.outleft ? a.inleft : a.outleft) / 4;
    std::size_t j = 0;
    const __m512i high = set1_512(~0x7Fu);
    for (; units - j >= 16; j += 16) {
        if (ascii_as_itself || ascii_as_big) {
            // Units below 0x80 are ASCII in every 4-byte form, once in order.
            __m512i v = _mm512_loadu_si512(in + 4 * j);
            if constexpr (I == RunInput::be32) v = swap_units_512(v);
            if (_mm512_test_epi32_mask(v, high) == 0 && (stops == 0 || stops_512(v, stops) == 0)) {
                _mm512_storeu_si512(out + 4 * j, ascii_as_big ? _mm512_slli_epi32(v, 24) : v);
                continue;
            }
        }
        __m512i code;
        __mmask16 ok = Avx512Decode<I>::decode(in + 4 * j, code);
        if (stops != 0) ok &= static_cast<__mmask16>(~stops_512(code, stops));
        const __m512i e = gather_512<G>(ok, code, table);
        const __mmask16 good = with_output_512<RunOutput::value>(ok, e);
        if (good != 0xFFFF) {
            const auto k = static_cast<std::size_t>(std::countr_one(static_cast<unsigned>(good)));
            _mm512_mask_storeu_epi32(out + 4 * j, static_cast<__mmask16>((1u << k) - 1), e);
            return {4 * (j + k), 4 * (j + k)};
        }
        _mm512_storeu_si512(out + 4 * j, e);
    }
    return run_plain<I, RunOutput::value>(a, 4 * j, 4 * j);
}

template <RunInput I, RunOutput O, Gather G>
struct Avx512Run {
    TOV_AVX512 static MapRunDone run(const MapRunArgs &a) {
        using D = Avx512Decode<I>;
        constexpr std::size_t kLength = RunShape<I>::kLength;
        if constexpr (kLength == 4 && O == RunOutput::value) return units_to_values_512<I, G>(a);
        std::size_t i = 0, o = 0;
        while (a.inleft - i >= D::kRead) {
            __m512i code;
            __mmask16 ok = D::decode(a.in + i, code);
            if constexpr (RunShape<I>::kAsciiCodes)
                if (a.stops != 0) ok &= static_cast<__mmask16>(~stops_512(code, a.stops));
            if constexpr (O == RunOutput::packed && RunShape<I>::kAsciiCodes) {
                // Sixteen ASCII characters whose entries are themselves or
                // units of the output's kind: narrowed rather than packed.
                if (ok == 0xFFFF && (a.ascii_as_itself || ascii_units_512<O>(a)) &&
                    _mm512_cmplt_epu32_mask(code, set1_512(0x80)) == 0xFFFF) {
                    char *const p = a.out + o;
                    if (a.ascii_as_itself) {
                        if (a.outleft - o < 16) break;
                        _mm_storeu_si128(reinterpret_cast<__m128i *>(p),
                                         _mm512_cvtepi32_epi8(code));
                        o += 16;
                    } else {
                        if (a.outleft - o < 32) break;
                        const __m512i unit = a.ascii_units == 2 ? _mm512_slli_epi32(code, 8) : code;
                        _mm256_storeu_si256(reinterpret_cast<__m256i *>(p),
                                            _mm512_cvtepi32_epi16(unit));
                        o += 32;
                    }
                    i += 16 * kLength;
                    continue;
                }
            }
            const __m512i e = entries_512<I, O, G>(a, ok, code);
            const __mmask16 good = with_output_512<O>(ok, e);
            const auto k = static_cast<std::size_t>(std::countr_one(static_cast<unsigned>(good)));
            if (k == 0) return {i, o};
            if (!put_512<O>(a, o, e, k)) break;
            // A whole step advances by a constant: the next step's loads
            // need not wait for this step's gather.
            if (k < 16) return {i + k * kLength, o};
            i += 16 * kLength;
        }
        return run_plain<I, O>(a, i, o);
    }
};

// The bytes of a window that end its first `count` bytes, all ASCII: those
// past them, and the stop characters asked for (a byte from 0x80 is past).
TOV_AVX512 inline __mmask64 window_stops_512(__m512i b, std::size_t count, unsigned stops) {
    const __mmask64 past = count == 64 ? 0 : ~0ull << count;
    return past | stop_mask_avx512(b, stops);
}

// The first `count` bytes of b, ASCII whose entries are themselves: the
// characters before the first stop, as far as the room allows (o
// advanced).
template <RunOutput O>
TOV_AVX512 inline std::size_t ascii_window_512(const MapRunArgs &a, __m512i b, std::size_t count,
                                               std::size_t &o, bool big = false) {
    const __mmask64 stop = window_stops_512(b, count, a.stops);
    constexpr std::size_t kWidth = O == RunOutput::value ? 4 : 1;
    std::size_t n = stop == 0 ? 64 : static_cast<std::size_t>(std::countr_zero(stop));
    if (n > (a.outleft - o) / kWidth) n = (a.outleft - o) / kWidth;
    if constexpr (O == RunOutput::packed) {
        _mm512_mask_storeu_epi8(a.out + o, n == 64 ? ~0ull : (1ull << n) - 1, b);
    } else {
        for (std::size_t q = 0; q < 4 && 16 * q < n; ++q) {
            const std::size_t m = n - 16 * q < 16 ? n - 16 * q : 16;
            __m128i part;
            switch (q) {
            case 0:
                part = _mm512_extracti32x4_epi32(b, 0);
                break;
            case 1:
                part = _mm512_extracti32x4_epi32(b, 1);
                break;
            case 2:
                part = _mm512_extracti32x4_epi32(b, 2);
                break;
            default:
                part = _mm512_extracti32x4_epi32(b, 3);
                break;
            }
            __m512i units = _mm512_cvtepu8_epi32(part);
            if (big) units = _mm512_slli_epi32(units, 24);
            _mm512_mask_storeu_epi32(a.out + o + 64 * q, static_cast<__mmask16>((1u << m) - 1),
                                     units);
        }
    }
    o += n * kWidth;
    return n;
}

// The same for a table whose packed entries keep ASCII as 2-byte units
// (a.ascii_units 1 or 2).
TOV_AVX512 inline std::size_t ascii_window16_512(const MapRunArgs &a, __m512i b, std::size_t count,
                                                 std::size_t &o) {
    const __mmask64 stop = window_stops_512(b, count, a.stops);
    std::size_t n = stop == 0 ? 64 : static_cast<std::size_t>(std::countr_zero(stop));
    if (n > (a.outleft - o) / 2) n = (a.outleft - o) / 2;
    __m512i lo = _mm512_cvtepu8_epi16(_mm512_castsi512_si256(b));
    __m512i hi = _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(b, 1));
    if (a.ascii_units == 2) {
        lo = _mm512_slli_epi16(lo, 8);
        hi = _mm512_slli_epi16(hi, 8);
    }
    const auto lanes = [](std::size_t k) -> __mmask32 {
        return k >= 32 ? ~__mmask32{0} : static_cast<__mmask32>((1u << k) - 1);
    };
    _mm512_mask_storeu_epi16(a.out + o, lanes(n), lo);
    if (n > 32) _mm512_mask_storeu_epi16(a.out + o + 64, lanes(n - 32), hi);
    o += 2 * n;
    return n;
}

// The first `count` bytes of b, ASCII, as the table keeps it: itself, or
// units of the output's own kind (a.ascii_units).
template <RunOutput O>
TOV_AVX512 inline std::size_t ascii_road_512(const MapRunArgs &a, __m512i b, std::size_t count,
                                             std::size_t &o) {
    return a.ascii_as_itself || O == RunOutput::value
               ? ascii_window_512<O>(a, b, count, o, !a.ascii_as_itself)
               : ascii_window16_512(a, b, count, o);
}

// Forms of mixed lengths, 16 characters from a 64-byte window: the
// characters' first bytes are found and their offsets compressed into
// lanes, each lane decoded from the bytes at its offset, and a lane counts
// only where it begins at the end of the one before.
template <RunInput I>
struct Window;

// pos in each of a lane's three low bytes (pos < 256), without a multiply
// on the way from one step to the next.
TOV_AVX512 inline __m512i spread3_512(__m512i pos) {
    return _mm512_or_si512(_mm512_or_si512(pos, _mm512_slli_epi32(pos, 8)),
                           _mm512_slli_epi32(pos, 16));
}

// UTF-8 of one and three bytes.
template <>
struct Window<RunInput::utf8> {
    static constexpr std::size_t kWide = 3;
    // Bytes of sixteen wide characters, none of them ASCII.
    static constexpr std::uint64_t kWideBytes = 0x0000FFFFFFFFFFFFull;
    static constexpr bool kBlocks = false;
    // Sixteen three-byte characters end to end, the common case of
    // Japanese text: decoded at fixed offsets, no first bytes to find.
    TOV_AVX512 static __mmask16 all_wide(const unsigned char *p, __m512i &code) {
        const __m512i bytes = _mm512_maskz_loadu_epi8(0x0000FFFFFFFFFFFFull, p);
        const __m512i index =
            _mm512_add_epi32(_mm512_mullo_epi32(_mm512_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21, 24,
                                                                  27, 30, 33, 36, 39, 42, 45),
                                                set1_512(0x010101)),
                             set1_512(0x000102));
        const __m512i v = _mm512_maskz_permutexvar_epi8(0x7777777777777777ull, index, bytes);
        code = _mm512_or_si512(
            _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(v, 4), set1_512(0xF000)),
                            _mm512_and_si512(_mm512_srli_epi32(v, 2), set1_512(0x0FC0))),
            _mm512_and_si512(v, set1_512(0x3F)));
        return _mm512_cmpeq_epi32_mask(_mm512_and_si512(v, set1_512(0xF0C0C0)),
                                       set1_512(0xE08080)) &
               within_512(code, 0x800, 0xFFFF) &
               static_cast<__mmask16>(~within_512(code, 0xD800, 0xDFFF));
    }
    TOV_AVX512 static __mmask64 firsts(__m512i b, __mmask64 ascii) {
        return ascii | _mm512_cmpeq_epi8_mask(
                           _mm512_and_si512(b, _mm512_set1_epi8(static_cast<char>(0xF0))),
                           _mm512_set1_epi8(static_cast<char>(0xE0)));
    }
    // The lanes' codes and ends; the lanes that decode.
    TOV_AVX512 static __mmask16 lanes(__m512i b, __m512i pos, __m512i &code, __m512i &end) {
        // Lane bytes: pos + 2, pos + 1, pos, zero.
        const __m512i index = _mm512_add_epi32(spread3_512(pos), set1_512(0x000102));
        const __m512i v = _mm512_maskz_permutexvar_epi8(0x7777777777777777ull, index, b);
        const __mmask16 one = _mm512_cmplt_epu32_mask(v, set1_512(0x800000));
        const __m512i code3 = _mm512_or_si512(
            _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(v, 4), set1_512(0xF000)),
                            _mm512_and_si512(_mm512_srli_epi32(v, 2), set1_512(0x0FC0))),
            _mm512_and_si512(v, set1_512(0x3F)));
        const __mmask16 three =
            _mm512_cmpeq_epi32_mask(_mm512_and_si512(v, set1_512(0xF0C0C0)), set1_512(0xE08080)) &
            within_512(code3, 0x800, 0xFFFF) &
            static_cast<__mmask16>(~within_512(code3, 0xD800, 0xDFFF)) &
            _mm512_cmple_epu32_mask(pos, set1_512(61));
        code = _mm512_mask_blend_epi32(one, code3, _mm512_srli_epi32(v, 16));
        end = _mm512_add_epi32(pos, _mm512_mask_blend_epi32(one, set1_512(3), set1_512(1)));
        return one | three;
    }
};

// Bytes that are a two-byte character's second, given the bytes that may
// lead one (`lead`): within a run of such bytes, beginning at a character,
// every other byte from the run's second; after a run of odd length, the
// byte that follows it.  Runs are told apart by adding their first bits
// (a carry clears a run): the runs that begin at odd offsets.
inline std::uint64_t second_bytes(std::uint64_t lead) {
    constexpr std::uint64_t kEven = 0x5555555555555555ull, kOdd = ~kEven;
    const std::uint64_t begins = lead & ~(lead << 1);
    const std::uint64_t odd_runs = lead & ~(lead + (begins & kOdd));
    const std::uint64_t even_runs = lead & ~odd_runs;
    const std::uint64_t inside = (even_runs & kOdd) | (odd_runs & kEven);
    const std::uint64_t firsts = lead & ~inside;
    return inside | (firsts & ~(lead >> 1)) << 1;
}

// The lanes' two bytes: first << 8 | second.
TOV_AVX512 inline __m512i pair_512(__m512i b, __m512i pos) {
    const __m512i index =
        _mm512_add_epi32(_mm512_or_si512(pos, _mm512_slli_epi32(pos, 8)), set1_512(0x0001));
    return _mm512_maskz_permutexvar_epi8(0x3333333333333333ull, index, b);
}

// The same from a block and the one after it, so that a lane at the
// block's last byte reads its second byte from the next.
TOV_AVX512 inline __m512i pair2_512(__m512i b, __m512i next, __m512i pos) {
    const __m512i index =
        _mm512_add_epi32(_mm512_or_si512(pos, _mm512_slli_epi32(pos, 8)), set1_512(0x0001));
    return _mm512_maskz_permutex2var_epi8(0x3333333333333333ull, b, index, next);
}

// The lanes of a two-byte form's window (W::decode): their codes and ends,
// and the lanes that decode and, if two bytes, lie within the window.
template <class W>
TOV_AVX512 inline __mmask16 pair_lanes(__m512i b, __m512i pos, __m512i &code, __m512i &end) {
    __mmask16 one;
    const __mmask16 decoded = W::decode(pair_512(b, pos), code, one);
    end = _mm512_add_epi32(pos, _mm512_mask_blend_epi32(one, set1_512(2), set1_512(1)));
    return decoded & (one | _mm512_cmple_epu32_mask(pos, set1_512(62)));
}

// eucJP: ASCII and code set 1.
template <>
struct Window<RunInput::euc> {
    static constexpr std::size_t kWide = 2;
    static constexpr std::uint64_t kWideBytes = 0x00000000FFFFFFFFull;
    static constexpr bool kBlocks = true;
    TOV_AVX512 static __mmask64 firsts(__m512i, __mmask64 ascii) { return ~second_bytes(~ascii); }
    TOV_AVX512 static __mmask16 all_wide(const unsigned char *p, __m512i &code) {
        __m512i b0, b1;
        code = two_bytes_512(p, b0, b1);
        return within_512(b0, 0xA1, 0xFE) & within_512(b1, 0xA1, 0xFE);
    }
    // Bytes that may lead a two-byte character.
    TOV_AVX512 static __mmask64 leads(__m512i, __mmask64 ascii) { return ~ascii; }
    // A lane's pair (first << 8 | second): its code; whether it is one byte
    // (`one`) or decodes as two.
    TOV_AVX512 static __mmask16 decode(__m512i v, __m512i &code, __mmask16 &one) {
        const __m512i first = _mm512_srli_epi32(v, 8);
        one = _mm512_cmplt_epu32_mask(first, set1_512(0x80));
        const __mmask16 two = within_512(first, 0xA1, 0xFE) &
                              within_512(_mm512_and_si512(v, set1_512(0xFF)), 0xA1, 0xFE);
        code = _mm512_mask_blend_epi32(one, v, first);
        return one | two;
    }
    TOV_AVX512 static __mmask16 lanes(__m512i b, __m512i pos, __m512i &code, __m512i &end) {
        return pair_lanes<Window>(b, pos, code, end);
    }
};

// PCK: ASCII, single-byte katakana, lead and trail.
template <>
struct Window<RunInput::pck> {
    static constexpr std::size_t kWide = 2;
    // Trail bytes may be ASCII: nothing to rule out ahead.
    static constexpr std::uint64_t kWideBytes = 0;
    static constexpr bool kBlocks = true;
    TOV_AVX512 static __mmask64 leads(__m512i b, __mmask64) {
        return _mm512_cmple_epu8_mask(_mm512_sub_epi8(b, _mm512_set1_epi8(static_cast<char>(0x81))),
                                      _mm512_set1_epi8(0x1E)) |
               _mm512_cmple_epu8_mask(_mm512_sub_epi8(b, _mm512_set1_epi8(static_cast<char>(0xE0))),
                                      _mm512_set1_epi8(0x1C));
    }
    TOV_AVX512 static __mmask64 firsts(__m512i b, __mmask64 ascii) {
        return ~second_bytes(leads(b, ascii));
    }
    TOV_AVX512 static __mmask16 all_wide(const unsigned char *p, __m512i &code) {
        __m512i b0, b1;
        code = two_bytes_512(p, b0, b1);
        return (within_512(b0, 0x81, 0x9F) | within_512(b0, 0xE0, 0xFC)) &
               (within_512(b1, 0x40, 0x7E) | within_512(b1, 0x80, 0xFC));
    }
    TOV_AVX512 static __mmask16 decode(__m512i v, __m512i &code, __mmask16 &one) {
        const __m512i first = _mm512_srli_epi32(v, 8);
        const __m512i second = _mm512_and_si512(v, set1_512(0xFF));
        one = _mm512_cmplt_epu32_mask(first, set1_512(0x80)) | within_512(first, 0xA1, 0xDF);
        const __mmask16 two = (within_512(first, 0x81, 0x9F) | within_512(first, 0xE0, 0xFC)) &
                              (within_512(second, 0x40, 0x7E) | within_512(second, 0x80, 0xFC));
        code = _mm512_mask_blend_epi32(one, v, first);
        return one | two;
    }
    TOV_AVX512 static __mmask16 lanes(__m512i b, __m512i pos, __m512i &code, __m512i &end) {
        return pair_lanes<Window>(b, pos, code, end);
    }
};

template <RunInput I, RunOutput O, Gather G>
struct Avx512Window {
    // The lanes at `pos` decoded, looked up and written: how many were
    // (o advanced; -1 when they do not fit), and where each ends.
    TOV_AVX512 static int step(const MapRunArgs &a, __m512i b, __m512i pos, std::size_t &o,
                               __m512i &end) {
        __m512i code;
        const __mmask16 decoded = Window<I>::lanes(b, pos, code, end);
        const __m512i prev_end = _mm512_alignr_epi32(end, _mm512_setzero_si512(), 15);
        __mmask16 ok = decoded & _mm512_cmpeq_epi32_mask(pos, prev_end);
        if (a.stops != 0) ok &= static_cast<__mmask16>(~stops_512(code, a.stops));
        const __m512i e = entries_512<I, O, G>(a, ok, code);
        const __mmask16 good = with_output_512<O>(ok, e);
        const auto k = static_cast<std::size_t>(std::countr_one(static_cast<unsigned>(good)));
        if (k != 0 && !put_512<O>(a, o, e, k)) return -1;
        return static_cast<int>(k);
    }

    // Sixteen characters of the wide kind, decoded: looked up and written.
    TOV_AVX512 static int wide_step(const MapRunArgs &a, __m512i code, std::size_t &o) {
        const __m512i e = gather_512<G>(0xFFFF, code, a.table);
        const __mmask16 good = with_output_512<O>(0xFFFF, e);
        const auto k = static_cast<std::size_t>(std::countr_one(static_cast<unsigned>(good)));
        if (k != 0 && !put_512<O>(a, o, e, k)) return -1;
        return static_cast<int>(k);
    }

    // The value of one lane.
    TOV_AVX512 static std::size_t lane_of(__m512i v, int lane) {
        return static_cast<std::uint32_t>(
            _mm512_cvtsi512_si32(_mm512_permutexvar_epi32(_mm512_set1_epi32(lane), v)));
    }

    // The two-byte forms (eucJP, PCK) in blocks of 64 bytes at constant
    // offsets: a block's first bytes are found once, from its bytes that may
    // lead a character and whether its first byte is the second of one that
    // began in the block before, and its characters are taken sixteen
    // lanes a step, each lane's two bytes read from the block and the next.
    // No load waits on where a step ended, so one block's gathers overlap
    // the next block's masks; only that one bit is carried.  The lanes
    // need no check that they follow each other: a first byte's class
    // decides both its length here and how it decodes.  True where the run
    // ended (i and o at its end); false where the windows go on from i, a
    // character's start.
    TOV_AVX512 static bool blocks(const MapRunArgs &a, std::size_t &i, std::size_t &o,
                                  __m512i iota) {
        using W = Window<I>;
        const bool ascii_road = a.ascii_as_itself || ascii_units_512<O>(a);
        if (a.inleft - i < 128) return false;
        std::uint64_t carry = 0; // the block's first byte ends a character
        __m512i b = _mm512_loadu_si512(a.in + i);
        while (a.inleft - i >= 128) {
            const __m512i next = _mm512_loadu_si512(a.in + i + 64);
            const __mmask64 ascii = _mm512_movepi8_mask(b) ^ ~0ull;
            if (ascii == ~0ull && carry == 0 && ascii_road) {
                const std::size_t n = ascii_road_512<O>(a, b, 64, o);
                if (n < 64) {
                    i += n;
                    return true;
                }
                i += 64;
                b = next;
                continue;
            }
            if ((ascii & (0x5555555555555555ull << carry)) == 0) {
                // Thirty-two wide characters end to end, at fixed offsets
                // from the block's first character.
                const unsigned char *p = a.in + i + carry;
                __m512i code0, code1;
                if ((W::all_wide(p, code0) & W::all_wide(p + 32, code1)) == 0xFFFF) {
                    int k = wide_step(a, code0, o);
                    std::size_t at = carry;
                    if (k == 16) {
                        at += 32;
                        k = wide_step(a, code1, o);
                    }
                    if (k < 16) {
                        i += at + (k < 0 ? 0 : 2 * static_cast<std::size_t>(k));
                        return k >= 0;
                    }
                    i += 64;
                    b = next;
                    continue;
                }
            }
            const std::uint64_t lead = W::leads(b, ascii) & ~carry;
            const std::uint64_t seconds = second_bytes(lead) | carry;
            std::uint64_t firsts = ~seconds;
            const std::uint64_t carry_out = (lead & ~seconds) >> 63;
            const auto lead_ascii = static_cast<std::size_t>(std::countr_one(ascii));
            if (lead_ascii >= 16 && carry == 0 && ascii_road) {
                // The block's ASCII before its first wide character, as the
                // ASCII road takes it.
                const std::size_t n = ascii_road_512<O>(a, b, lead_ascii, o);
                if (n < lead_ascii) {
                    i += n;
                    return true;
                }
                firsts &= ~0ull << lead_ascii;
            }
            // And the ASCII after its last one (in PCK a second byte may be
            // ASCII).
            const auto tail = static_cast<std::size_t>(
                std::min(std::countl_one(ascii), std::countl_zero(seconds)));
            const bool ascii_tail = tail >= 16 && ascii_road;
            if (ascii_tail) firsts &= ~0ull >> tail;
            auto count = static_cast<std::size_t>(std::popcount(firsts));
            __m512i offsets = _mm512_maskz_compress_epi8(firsts, iota);
            for (;;) {
                const __m512i pos = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(offsets));
                const std::size_t lanes = count < 16 ? count : 16;
                __m512i code;
                __mmask16 one;
                __mmask16 ok = W::decode(pair2_512(b, next, pos), code, one) &
                               static_cast<__mmask16>((1u << lanes) - 1);
                if (a.stops != 0) ok &= static_cast<__mmask16>(~stops_512(code, a.stops));
                const __m512i e = entries_512<I, O, G>(a, ok, code);
                const __mmask16 good = with_output_512<O>(ok, e);
                const auto k =
                    static_cast<std::size_t>(std::countr_one(static_cast<unsigned>(good)));
                // Where the lanes taken do not fit, the windows take the
                // step again; the run ends at lane k if it is short.
                const std::size_t taken = k < lanes ? k : lanes;
                if (taken != 0 && !put_512<O>(a, o, e, taken)) {
                    i += lane_of(pos, 0);
                    return false;
                }
                if (k < lanes) {
                    i += lane_of(pos, static_cast<int>(k));
                    return true;
                }
                if (count <= 16) break;
                count -= 16;
                offsets = _mm512_alignr_epi32(_mm512_setzero_si512(), offsets, 4);
            }
            if (ascii_tail) {
                const __m512i rest = _mm512_maskz_compress_epi8(~0ull << (64 - tail), b);
                const std::size_t n = ascii_road_512<O>(a, rest, tail, o);
                if (n < tail) {
                    i += 64 - tail + n;
                    return true;
                }
            }
            i += 64;
            b = next;
            carry = carry_out;
        }
        i += carry;
        return false;
    }

    TOV_AVX512 static MapRunDone run(const MapRunArgs &a) {
        const __m512i iota = _mm512_set_epi8(
            63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42,
            41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20,
            19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
        using W = Window<I>;
        std::size_t i = 0, o = 0;
        if constexpr (W::kBlocks)
            if (blocks(a, i, o, iota)) return {i, o};
        while (a.inleft - i >= 64) {
            const __m512i b = _mm512_loadu_si512(a.in + i);
            const __mmask64 ascii = _mm512_movepi8_mask(b) ^ ~0ull;
            const auto lead_ascii = static_cast<std::size_t>(std::countr_one(ascii));
            if (lead_ascii >= 16 && (a.ascii_as_itself || ascii_units_512<O>(a))) {
                // A stretch of ASCII, as the ASCII kernels take it.
                const std::size_t n = ascii_road_512<O>(a, b, lead_ascii, o);
                i += n;
                if (n < lead_ascii) return {i, o};
                continue;
            }
            {
                // Sixteen wide characters end to end: a constant advance, so
                // that the next step need not wait for this one.
                __m512i code;
                if ((ascii & W::kWideBytes) == 0 && W::all_wide(a.in + i, code) == 0xFFFF) {
                    const int k = wide_step(a, code, o);
                    if (k < 0) break;
                    if (k < 16) return {i + static_cast<std::size_t>(k) * W::kWide, o};
                    i += 16 * W::kWide;
                    continue;
                }
            }
            const __mmask64 firsts = W::firsts(b, ascii);
            // Where the next step begins if all sixteen characters take it:
            // at the seventeenth first byte, found from the mask alone.
            const std::uint64_t seventeenth = _pdep_u64(1ull << 16, firsts);
            std::size_t next = seventeenth == 0 ? 64 : std::countr_zero(seventeenth);
            __m512i end;
            const __m512i pos = _mm512_cvtepu8_epi32(
                _mm512_castsi512_si128(_mm512_maskz_compress_epi8(firsts, iota)));
            const int k = step(a, b, pos, o, end);
            if (k < 0) break;
            if (k < 16) return {i + (k == 0 ? 0 : lane_of(end, k - 1)), o};
            // Bytes that are no first byte after the sixteenth character:
            // the next step begins right after it instead.
            const std::size_t whole = lane_of(end, 15);
            if (whole != next) {
                i += whole;
                continue;
            }
            // Equal here, but the advance must come from the mask's short
            // path, not from the lanes: hide the equality from the compiler.
            __asm__("" : "+r"(next));
            i += next;
        }
        return run_plain<I, O>(a, i, o);
    }
};

// ISO-2022-JP, a line in one call: sixteen two-byte characters a step
// under JIS X 0208, up to 64 bytes of ASCII a step under ASCII (as its
// stretches in the windows), and the designations between them.  Mixed
// text switches every few characters; the fast road's loop would pay a
// call and a designation for each.
template <RunOutput O, Gather G>
TOV_AVX512 MapRunDone iso_run_512(const MapRunArgs &a, bool two) {
    using D = Avx512Decode<RunInput::iso_2>;
    std::size_t i = 0, o = 0;
    for (;;) {
        if (two) {
            for (;;) {
                if (a.inleft - i < D::kRead) return iso_run_plain<O>(a, i, o, two);
                __m512i code;
                const __mmask16 ok = D::decode(a.in + i, code);
                const __m512i e = gather_512<G>(ok, code, a.table);
                if (ok == 0xFFFF && with_output_512<O>(ok, e) == 0xFFFF) {
                    // A whole step advances by a constant, as in the other
                    // shapes: in a long stretch the next load need not wait
                    // for this step's decode.
                    if (!put_512<O>(a, o, e, 16)) return iso_run_plain<O>(a, i, o, two);
                    i += 32;
                    continue;
                }
                // The stretch's characters in this step, from the bytes
                // alone: the next step's load need not wait for the gather.
                const auto k = static_cast<std::size_t>(std::countr_one(static_cast<unsigned>(ok)));
                const auto taken = static_cast<__mmask16>((1u << k) - 1);
                const __mmask16 good = with_output_512<O>(ok, e);
                if ((good & taken) != taken) {
                    // A character without output: the run ends before it.
                    const auto g =
                        static_cast<std::size_t>(std::countr_one(static_cast<unsigned>(good)));
                    if (g != 0 && !put_512<O>(a, o, e, g)) return iso_run_plain<O>(a, i, o, two);
                    return {i + 2 * g, o, two};
                }
                if (k != 0 && !put_512<O>(a, o, e, k)) return iso_run_plain<O>(a, i, o, two);
                i += 2 * k;
                if (k < 16) break;
            }
        } else {
            // ASCII as the table keeps it: itself, or units of the output's
            // own kind (UTF-16, UTF-32BE).
            if (a.inleft - i < 64 || !(a.ascii_as_itself || ascii_units_512<O>(a)))
                return iso_run_plain<O>(a, i, o, two);
            const __m512i b = _mm512_loadu_si512(a.in + i);
            const __mmask64 text =
                ~(_mm512_movepi8_mask(b) | _mm512_cmpeq_epi8_mask(b, _mm512_set1_epi8(0x1B)));
            const auto lead = static_cast<std::size_t>(std::countr_one(text));
            std::size_t n = 0;
            if (lead != 0) n = ascii_road_512<O>(a, b, lead, o);
            i += n;
            if (n < lead) return {i, o, two};
            if (n == 64) continue;
        }
        const std::size_t d = iso_designation(a.in + i, a.inleft - i, two);
        if (d == 0) return {i, o, two};
        i += d;
    }
}

template <RunOutput O, Gather G>
struct Avx512Run<RunInput::iso_2, O, G> {
    TOV_AVX512 static MapRunDone run(const MapRunArgs &a) { return iso_run_512<O, G>(a, true); }
};
template <RunOutput O, Gather G>
struct Avx512Run<RunInput::iso_1, O, G> {
    TOV_AVX512 static MapRunDone run(const MapRunArgs &a) { return iso_run_512<O, G>(a, false); }
};

template <RunOutput O, Gather G>
struct Avx512Run<RunInput::utf8, O, G> : Avx512Window<RunInput::utf8, O, G> {};
template <RunOutput O, Gather G>
struct Avx512Run<RunInput::euc, O, G> : Avx512Window<RunInput::euc, O, G> {};
template <RunOutput O, Gather G>
struct Avx512Run<RunInput::pck, O, G> : Avx512Window<RunInput::pck, O, G> {};

template <Gather G>
struct Avx512 {
    template <RunInput I, RunOutput O>
    using Run = Avx512Run<I, O, G>;
};

} // namespace

TOV_AVX512 std::size_t ascii_copy(const char *in, std::size_t inleft, char *out,
                                  std::size_t outleft, unsigned stops) {
    return copy_avx512(in, inleft, out, outleft, stops);
}
TOV_AVX512 std::size_t ascii_widen(const char *in, std::size_t inleft, char *out,
                                   std::size_t outleft, unsigned stops) {
    return widen_avx512(in, inleft, out, outleft, stops);
}
TOV_AVX512 std::size_t ascii_narrow(const char *in, std::size_t inleft, char *out,
                                    std::size_t outleft, unsigned stops) {
    return narrow_avx512<false>(in, inleft, out, outleft, stops);
}
TOV_AVX512 std::size_t ascii_units(const char *in, std::size_t inleft, char *out,
                                   std::size_t outleft, unsigned stops) {
    return units_avx512<false>(in, inleft, out, outleft, stops);
}
TOV_AVX512 std::size_t ascii_narrow_be(const char *in, std::size_t inleft, char *out,
                                       std::size_t outleft, unsigned stops) {
    return narrow_avx512<true>(in, inleft, out, outleft, stops);
}
TOV_AVX512 std::size_t ascii_units_be(const char *in, std::size_t inleft, char *out,
                                      std::size_t outleft, unsigned stops) {
    return units_avx512<true>(in, inleft, out, outleft, stops);
}

TOV_AVX512 MapRunDone map_run(unsigned shape, const MapRunArgs &a) {
    return dispatch<Avx512<Gather::halves>::Run>(shape, a);
}

TOV_AVX512 MapRunDone map_run_gather16(unsigned shape, const MapRunArgs &a) {
    return dispatch<Avx512<Gather::whole>::Run>(shape, a);
}

} // namespace tov::avx512

#endif // __x86_64__
