// The AVX2 version of every kernel: ASCII runs 32 bytes a step; runs of
// one shape 8 characters a step and one gather (4-byte units to 4-byte
// values: 16 and two gathers), the forms of mixed lengths a step of
// multi-byte characters where one begins.
#if defined(__x86_64__)

#include "kernels/scalar.h"
#include "kernels/versions.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "kernels/intrinsics.h"

namespace tov::avx2 {
namespace {

// The plain rules, and the plain kernels for what is left.
using namespace scalar;

// ---- ASCII runs --------------------------------------------------------------

// Bytes of v that end a run, as a bit mask.
TOV_AVX2 inline unsigned stop_mask_avx2(__m256i v, unsigned stops) {
    // Starts from v itself because the final movemask reads only bit 7 of each byte: a non-ASCII
    // byte already has that bit set, and each comparison below turns it on for a stop character.
    // The other bits of bad carry no meaning.
    __m256i bad = v; // bit 7 set
    if ((stops & kStopNul) != 0)
        bad = _mm256_or_si256(bad, _mm256_cmpeq_epi8(v, _mm256_setzero_si256()));
    if ((stops & kStopHex) != 0) {
        bad = _mm256_or_si256(bad, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('I')));
        bad = _mm256_or_si256(bad, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('N')));
    }
    if ((stops & kStopEsc) != 0)
        bad = _mm256_or_si256(bad, _mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x1B)));
    // Bit j stands for byte j, so the lowest set bit marks the first character that ends the run.
    // With a stop at byte 5 and none before it, the low six bits are 100000 and a count of
    // trailing zeros gives 5.
    return static_cast<unsigned>(_mm256_movemask_epi8(bad));
}

// Copies whole blocks of 32 while both sides have room. Bytes map one to one, so a stop inside a
// block is settled here with a short copy; the plain kernel sees only a tail of fewer than 32
// bytes.
TOV_AVX2 std::size_t copy_avx2(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                               unsigned stops) {
    const std::size_t n = inleft < outleft ? inleft : outleft;
    std::size_t i = 0;
    // i never passes n, so the unsigned n - i cannot wrap; testing i + 32 <= n instead could
    // overflow for a huge n. The other loops here rely on the same form.
    for (; n - i >= 32; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        const unsigned bad = stop_mask_avx2(v, stops);
        if (bad != 0) {
            // ctz is undefined for zero, hence the test before it. Only the k bytes ahead of the
            // stop are written, so nothing past the returned length is touched in the output.
            const auto k = static_cast<std::size_t>(__builtin_ctz(bad));
            std::memcpy(out + i, in + i, k);
            return i + k;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), v);
    }
    return i + copy_plain(in + i, inleft - i, out + i, outleft - i, stops);
}

// Turns each block of 32 bytes into 128 bytes of output. A block holding a stop is left unwritten,
// and the plain kernel goes through it again from its first byte to find the exact end.
TOV_AVX2 std::size_t widen_avx2(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                                unsigned stops) {
    // The room is counted in whole units, so one to three spare output bytes are ignored: outleft
    // 131 gives 32 characters, enough for one step.
    const std::size_t n = inleft < outleft / 4 ? inleft : outleft / 4;
    std::size_t i = 0;
    for (; n - i >= 32; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        if (stop_mask_avx2(v, stops) != 0) break;
        // Each pass zero-extends 8 bytes to 8 units, as cvtepu8_epi32 takes only the low 8 bytes
        // of its source. Pass q reads at i + 8q and writes at four times that offset, so q = 3
        // fills output bytes 96 to 127 of the block.
        for (int q = 0; q < 4; ++q) {
            const __m128i part = _mm_loadl_epi64(
                reinterpret_cast<const __m128i *>(in + i + 8 * static_cast<std::size_t>(q)));
            _mm256_storeu_si256(
                reinterpret_cast<__m256i *>(out + 4 * (i + 8 * static_cast<std::size_t>(q))),
                _mm256_cvtepu8_epi32(part));
        }
    }
    return i + widen_plain(in + i, inleft - i, out + 4 * i, outleft - 4 * i, stops);
}

// Units of v that end a run (each below 0x80 already), as a lane mask.
TOV_AVX2 inline unsigned unit_stop_mask_avx2(__m256i v, unsigned stops) {
    // Starts from zero, unlike the byte version: the callers have ruled out units of 0x80 and up
    // first, so only the requested stop characters can set a lane.
    __m256i bad = _mm256_setzero_si256();
    if ((stops & kStopNul) != 0) bad = _mm256_cmpeq_epi32(v, _mm256_setzero_si256());
    if ((stops & kStopHex) != 0) {
        bad = _mm256_or_si256(bad, _mm256_cmpeq_epi32(v, _mm256_set1_epi32('I')));
        bad = _mm256_or_si256(bad, _mm256_cmpeq_epi32(v, _mm256_set1_epi32('N')));
    }
    if ((stops & kStopEsc) != 0)
        bad = _mm256_or_si256(bad, _mm256_cmpeq_epi32(v, _mm256_set1_epi32(0x1B)));
    // movemask_ps takes one bit per 4-byte lane, giving an 8-bit mask. The cast only relabels the
    // register and changes no bits.
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(bad)));
}

// Eight 4-byte units, big-endian ones turned little-endian.
template <bool kBig>
TOV_AVX2 inline __m256i load_ascii_units_avx2(const char *p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    if constexpr (!kBig) return v;
    // The byte shuffle works within each 16-byte half and cannot cross between them, so the same
    // 16 indexes are given twice. Bytes 00 00 00 41 become 41 00 00 00, the unit 0x41.
    const __m256i swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3,
                                          2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    return _mm256_shuffle_epi8(v, swap);
}

// Takes 64 input bytes to 16 output bytes a step. Any unit out of range or any stop ends the loop
// before the store, and narrow_plain then finishes the block character by character.
template <bool kBig>
TOV_AVX2 std::size_t narrow_avx2(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                                 unsigned stops) {
    const std::size_t n = inleft / 4 < outleft ? inleft / 4 : outleft;
    // ~0x7F is 0xFFFFFF80 in each lane. testz reports whether no unit shares a bit with it, so one
    // test over a | b proves all 16 units below 0x80, including those that would look negative as
    // signed numbers.
    const __m256i high = _mm256_set1_epi32(~0x7F);
    std::size_t i = 0;
    for (; n - i >= 16; i += 16) {
        const __m256i a = load_ascii_units_avx2<kBig>(in + 4 * i);
        const __m256i b = load_ascii_units_avx2<kBig>(in + 4 * i + 32);
        if (!_mm256_testz_si256(_mm256_or_si256(a, b), high)) break;
        if ((unit_stop_mask_avx2(a, stops) | unit_stop_mask_avx2(b, stops)) != 0) break;
        // 16 units below 0x80 -> 16 bytes.
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
        const __m128i bytes =
            _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), bytes);
    }
    return i + narrow_plain<kBig>(in + 4 * i, inleft - 4 * i, out + i, outleft - i, stops);
}

// Input and output advance by the same 32 bytes a step. What is stored is the value after any byte
// swap, so big-endian input also leaves as little-endian units.
template <bool kBig>
TOV_AVX2 std::size_t units_avx2(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                                unsigned stops) {
    const std::size_t n = inleft / 4 < outleft / 4 ? inleft / 4 : outleft / 4;
    const __m256i high = _mm256_set1_epi32(~0x7F);
    std::size_t i = 0;
    for (; n - i >= 8; i += 8) {
        const __m256i v = load_ascii_units_avx2<kBig>(in + 4 * i);
        // The range test has to come first: the stop mask is evaluated only when it passes, which
        // keeps the condition unit_stop_mask_avx2 expects.
        if (!_mm256_testz_si256(v, high) || unit_stop_mask_avx2(v, stops) != 0) break;
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 4 * i), v);
    }
    return i + units_plain<kBig>(in + 4 * i, inleft - 4 * i, out + 4 * i, outleft - 4 * i, stops);
}

// Bytes to 2-byte or 4-byte units, 32 a step; a big-endian unit is the
// byte shifted to the unit's top.
template <std::size_t kWidth, bool kBig>
TOV_AVX2 std::size_t widen_units_avx2(const char *in, std::size_t inleft, char *out,
                                      std::size_t outleft, unsigned stops) {
    // Room is counted in whole units of kWidth bytes, so a trailing fraction of a unit is never
    // written.
    const std::size_t n = inleft < outleft / kWidth ? inleft : outleft / kWidth;
    std::size_t i = 0;
    for (; n - i >= 32; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        if (stop_mask_avx2(v, stops) != 0) break;
        char *const dst = out + kWidth * i;
        if constexpr (kWidth == 2) {
            __m256i lo = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v));
            __m256i hi = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1));
            // The shift moves the byte to the high end of the unit, which a little-endian store
            // puts last. 'A' is 0x0041, becomes 0x4100 and is stored as 00 41, the big-endian
            // form.
            if constexpr (kBig) {
                lo = _mm256_slli_epi16(lo, 8);
                hi = _mm256_slli_epi16(hi, 8);
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), lo);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 32), hi);
        } else {
            // The 4-byte form needs four stores of 32 bytes for the 32 characters. at is 0, 8, 16
            // or 24, counted in characters: it is added as it is to the input and times 4 to the
            // output.
            for (int q = 0; q < 4; ++q) {
                const auto at = 8 * static_cast<std::size_t>(q);
                __m256i u = _mm256_cvtepu8_epi32(
                    _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + i + at)));
                if constexpr (kBig) u = _mm256_slli_epi32(u, 24);
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 4 * at), u);
            }
        }
    }
    return i + widen_units_plain<kWidth, kBig>(in + i, inleft - i, out + kWidth * i,
                                               outleft - kWidth * i, stops);
}

// 2-byte units to bytes, 32 a step.
template <bool kBig>
TOV_AVX2 std::size_t narrow16_avx2(const char *in, std::size_t inleft, char *out,
                                   std::size_t outleft, unsigned stops) {
    const std::size_t n = inleft / 2 < outleft ? inleft / 2 : outleft;
    // Swaps the two bytes of each unit, with the pattern written out for both 16-byte halves
    // because the shuffle stays within a half.
    const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1,
                                          0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    // 0xFF80 covers every bit above the low seven. This test must pass before the pack, because
    // packus_epi16 would clamp larger units: 0x0141 would turn into 0xFF and lose its value.
    const __m256i high = _mm256_set1_epi16(static_cast<short>(0xFF80));
    std::size_t i = 0;
    for (; n - i >= 32; i += 32) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 2 * i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 2 * i + 32));
        if constexpr (kBig) {
            a = _mm256_shuffle_epi8(a, swap);
            b = _mm256_shuffle_epi8(b, swap);
        }
        if (!_mm256_testz_si256(_mm256_or_si256(a, b), high)) break;
        // 32 units below 0x80 -> 32 bytes, in order.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
        // The stops are looked for after packing, so one byte-wise test covers all 32 characters.
        // Bit 7 is already known to be clear here, so only a requested stop character can make the
        // mask nonzero.
        if (stop_mask_avx2(bytes, stops) != 0) break;
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), bytes);
    }
    return i + narrow16_plain<kBig>(in + 2 * i, inleft - 2 * i, out + i, outleft - i, stops);
}

// ---- Runs of one shape -------------------------------------------------------

// x in [lo, hi], unsigned, per 32-bit lane.
TOV_AVX2 inline __m256i within_avx2(__m256i x, std::uint32_t lo, std::uint32_t hi) {
    // One unsigned comparison covers both ends of the range, because a value below lo wraps
    // around. For lo 0x21 and hi 0x7E, x = 0x20 gives d = 0xFFFFFFFF, above the span 0x5D, and
    // fails; x = 0x7E gives exactly 0x5D and passes.
    const __m256i d = _mm256_sub_epi32(x, _mm256_set1_epi32(static_cast<int>(lo)));
    const __m256i span = _mm256_set1_epi32(static_cast<int>(hi - lo));
    // AVX2 has no unsigned compare for 32-bit lanes, so d <= span is written as min(d, span) == d.
    return _mm256_cmpeq_epi32(_mm256_min_epu32(d, span), d);
}

TOV_AVX2 inline __m256i set1_avx2(std::uint32_t v) {
    return _mm256_set1_epi32(static_cast<int>(v));
}

// Left undefined in general, so using a form without a decoder fails to compile. iso_1 has none:
// in that state iso_run_avx2 goes character by character.
template <RunInput I>
struct Avx2Decode;

// Bytes of the block read (at least) and the codes of its 8 characters,
// with all-ones lanes where the character has the shape.
template <>
struct Avx2Decode<RunInput::le32> {
    static constexpr std::size_t kRead = 32;
    TOV_AVX2 static __m256i decode(const unsigned char *p, __m256i &code) {
        code = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        // Surrogates, 0xFFFE, 0xFFFF and everything above are out of shape. A lane that passes
        // therefore holds at most 0xFFFD, which also bounds the table index taken from it.
        return _mm256_or_si256(within_avx2(code, 0, 0xD7FF), within_avx2(code, 0xE000, 0xFFFD));
    }
};

// Eight 4-byte units as they stand, big-endian ones turned around.
template <RunInput I>
TOV_AVX2 inline __m256i load_units_avx2(const unsigned char *p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    if constexpr (I != RunInput::be32) return v;
    const __m256i swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3,
                                          2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    return _mm256_shuffle_epi8(v, swap);
}

// Once the bytes are turned around, the codes and the accepted ranges are the same as for le32, so
// both forms can index a table by the same values.
template <>
struct Avx2Decode<RunInput::be32> {
    static constexpr std::size_t kRead = 32;
    TOV_AVX2 static __m256i decode(const unsigned char *p, __m256i &code) {
        code = load_units_avx2<RunInput::be32>(p);
        return _mm256_or_si256(within_avx2(code, 0, 0xD7FF), within_avx2(code, 0xE000, 0xFFFD));
    }
};

template <>
struct Avx2Decode<RunInput::eucwchar> {
    static constexpr std::size_t kRead = 32;
    TOV_AVX2 static __m256i decode(const unsigned char *p, __m256i &code) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        const __m256i ascii = within_avx2(v, 0, 0x7F);
        // A two-byte character holds its row in bits 7 to 13 and its cell in bits 0 to 6, under
        // the fixed top bits 0x30000000.
        const __m256i row = _mm256_and_si256(_mm256_srli_epi32(v, 7), set1_avx2(0x7F));
        const __m256i cell = _mm256_and_si256(v, set1_avx2(0x7F));
        const __m256i cs1 = _mm256_and_si256(
            _mm256_cmpeq_epi32(_mm256_and_si256(v, set1_avx2(0xFFFFC000u)), set1_avx2(0x30000000u)),
            _mm256_and_si256(within_avx2(row, 0x21, 0x7E), within_avx2(cell, 0x21, 0x7E)));
        // Rebuilds the two-byte EUC code, the index for this form. For 0x300010A1 the row and the
        // cell are both 0x21, giving 0x2100 | 0x21 | 0x8080 = 0xA1A1. ASCII lanes keep their own
        // value through the blend below.
        const __m256i euc16 =
            _mm256_or_si256(set1_avx2(0x8080), _mm256_or_si256(_mm256_slli_epi32(row, 8), cell));
        code = _mm256_blendv_epi8(euc16, v, ascii);
        return _mm256_or_si256(ascii, cs1);
    }
};

template <>
struct Avx2Decode<RunInput::pckwchar> {
    static constexpr std::size_t kRead = 32;
    TOV_AVX2 static __m256i decode(const unsigned char *p, __m256i &code) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        const __m256i single = _mm256_or_si256(within_avx2(v, 0, 0x7F), within_avx2(v, 0xA1, 0xDF));
        const __m256i low = within_avx2(v, 0x0100, 0x1FBC);
        const __m256i high = within_avx2(v, 0x1FBD, 0x3C79);
        // Each of the two ranges has its own offset to the two-byte code. 0x0100 + 0x8040 = 0x8140
        // and 0x1FBC + 0x8040 = 0x9FFC; the next value, 0x1FBD, takes 0xC083 and gives 0xE040,
        // jumping over the lead bytes 0xA0 to 0xDF.
        const __m256i sjis =
            _mm256_add_epi32(v, _mm256_blendv_epi8(set1_avx2(0xC083), set1_avx2(0x8040), low));
        const __m256i trail = _mm256_and_si256(sjis, set1_avx2(0xFF));
        // The ranges alone also admit values whose low byte is no trail byte: 0x013F + 0x8040 =
        // 0x817F is refused here because of 0x7F.
        const __m256i trail_ok =
            _mm256_or_si256(within_avx2(trail, 0x40, 0x7E), within_avx2(trail, 0x80, 0xFC));
        code = _mm256_blendv_epi8(sjis, v, single);
        return _mm256_or_si256(single, _mm256_and_si256(_mm256_or_si256(low, high), trail_ok));
    }
};

template <>
struct Avx2Decode<RunInput::utf8> {
    // Two 16-byte loads, at 0 and 12: 28 bytes for 24.
    static constexpr std::size_t kRead = 28;
    // Reads eight characters of exactly three bytes. The second load starts at 12, where the fifth
    // character begins, so each 16-byte half holds four whole characters and the shuffle never has
    // to cross halves.
    TOV_AVX2 static __m256i decode(const unsigned char *p, __m256i &code) {
        const __m256i bytes = _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(p + 12),
                                                  reinterpret_cast<const __m128i *>(p));
        // Each lane: third byte, second byte, first byte, zero.
        const __m256i order =
            _mm256_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1, 2, 1, 0, -1, 5,
                             4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
        const __m256i v = _mm256_shuffle_epi8(bytes, order);
        // Checks all three bytes at once: the first must be 1110xxxx and the other two 10xxxxxx. A
        // character of another length fails this, and the step then keeps only the lanes before
        // it.
        const __m256i form =
            _mm256_cmpeq_epi32(_mm256_and_si256(v, set1_avx2(0xF0C0C0)), set1_avx2(0xE08080));
        // Drops the marker bits and closes the gaps. E3 81 82 is loaded as 0xE38182 and yields
        // 0x3000 | 0x0040 | 0x02 = 0x3042.
        code = _mm256_or_si256(
            _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(v, 4), set1_avx2(0xF000)),
                            _mm256_and_si256(_mm256_srli_epi32(v, 2), set1_avx2(0x0FC0))),
            _mm256_and_si256(v, set1_avx2(0x3F)));
        // The form alone would admit overlong encodings: E0 80 80 has the right markers but
        // decodes to 0, so codes under 0x800 are refused. Encoded surrogates are refused below.
        const __m256i shortest = within_avx2(code, 0x800, 0xFFFF);
        const __m256i surrogate = within_avx2(code, 0xD800, 0xDFFF);
        return _mm256_andnot_si256(surrogate, _mm256_and_si256(form, shortest));
    }
};

// A little-endian load puts the first byte of each pair in the low half of its lane. Bytes A4 A2
// load as 0xA2A4, split into first 0xA4 and second 0xA2, and come back as the code 0xA4A2.
TOV_AVX2 inline __m256i two_bytes_avx2(const unsigned char *p, __m256i &first, __m256i &second) {
    const __m256i v = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    first = _mm256_and_si256(v, set1_avx2(0xFF));
    second = _mm256_srli_epi32(v, 8);
    return _mm256_or_si256(_mm256_slli_epi32(first, 8), second);
}

template <>
struct Avx2Decode<RunInput::euc> {
    static constexpr std::size_t kRead = 16;
    TOV_AVX2 static __m256i decode(const unsigned char *p, __m256i &code) {
        __m256i b0, b1;
        code = two_bytes_avx2(p, b0, b1);
        return _mm256_and_si256(within_avx2(b0, 0xA1, 0xFE), within_avx2(b1, 0xA1, 0xFE));
    }
};

template <>
struct Avx2Decode<RunInput::pck> {
    static constexpr std::size_t kRead = 16;
    TOV_AVX2 static __m256i decode(const unsigned char *p, __m256i &code) {
        __m256i b0, b1;
        code = two_bytes_avx2(p, b0, b1);
        const __m256i lead =
            _mm256_or_si256(within_avx2(b0, 0x81, 0x9F), within_avx2(b0, 0xE0, 0xFC));
        const __m256i trail =
            _mm256_or_si256(within_avx2(b1, 0x40, 0x7E), within_avx2(b1, 0x80, 0xFC));
        return _mm256_and_si256(lead, trail);
    }
};

template <>
struct Avx2Decode<RunInput::iso_2> {
    static constexpr std::size_t kRead = 16;
    TOV_AVX2 static __m256i decode(const unsigned char *p, __m256i &code) {
        __m256i b0, b1;
        // Setting both high bits gives the same codes the EUC form uses: 24 22 becomes 0xA4A2. The
        // range checks look at the raw bytes, so an ESC (0x1B) in either place fails its lane and
        // a step never runs over a designation.
        code = _mm256_or_si256(two_bytes_avx2(p, b0, b1), set1_avx2(0x8080));
        return _mm256_and_si256(within_avx2(b0, 0x21, 0x7E), within_avx2(b1, 0x21, 0x7E));
    }
};

// Eight 2-byte units widened to 4-byte lanes, big-endian ones turned around.
template <RunInput I>
struct Avx2Decode16 {
    static constexpr std::size_t kRead = 16;
    TOV_AVX2 static __m256i decode(const unsigned char *p, __m256i &code) {
        // Two-byte units are swapped before widening, while they still fill one 16-byte register.
        // Either half of a surrogate pair fails the range check, so a pair is never looked up as
        // two characters.
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        if constexpr (I == RunInput::be16)
            v = _mm_shuffle_epi8(
                v, _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
        code = _mm256_cvtepu16_epi32(v);
        return _mm256_or_si256(within_avx2(code, 0, 0xD7FF), within_avx2(code, 0xE000, 0xFFFD));
    }
};

template <>
struct Avx2Decode<RunInput::le16> : Avx2Decode16<RunInput::le16> {};
template <>
struct Avx2Decode<RunInput::be16> : Avx2Decode16<RunInput::be16> {};

TOV_AVX2 inline __m256i stops_avx2(__m256i code, unsigned stops) {
    __m256i s = _mm256_setzero_si256();
    // s is still all zero at this point and serves as the NUL to compare with, so this test has to
    // stay ahead of the others.
    if ((stops & kStopNul) != 0) s = _mm256_or_si256(s, _mm256_cmpeq_epi32(code, s));
    if ((stops & kStopHex) != 0)
        s = _mm256_or_si256(s, _mm256_or_si256(_mm256_cmpeq_epi32(code, set1_avx2('I')),
                                               _mm256_cmpeq_epi32(code, set1_avx2('N'))));
    if ((stops & kStopEsc) != 0) s = _mm256_or_si256(s, _mm256_cmpeq_epi32(code, set1_avx2(0x1B)));
    return s;
}

// The first n (< 8) lanes of v, and nothing past them.
TOV_AVX2 inline void store_lanes_avx2(char *out, __m256i v, unsigned n) {
    // Lane j is kept when n > j, so n = 3 writes lanes 0 to 2, 12 bytes. With n = 0 no lane is
    // kept and memory is left alone, which units_to_values_avx2 relies on when a run ends on a
    // block boundary.
    const __m256i keep =
        _mm256_cmpgt_epi32(set1_avx2(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    _mm256_maskstore_epi32(reinterpret_cast<int *>(out), keep, v);
}

// One step of 8 characters from input offset i: the number of characters
// whose output it wrote (o advanced), or -1 when they do not fit.
template <RunInput I, RunOutput O>
TOV_AVX2 inline int avx2_step(const MapRunArgs &a, std::size_t i, std::size_t &o) {
    __m256i code;
    // The caller must have checked that kRead bytes are left at i, as decode loads them without
    // looking at inleft.
    __m256i ok = Avx2Decode<I>::decode(a.in + i, code);
    if constexpr (RunShape<I>::kAsciiCodes)
        if (a.stops != 0) ok = _mm256_andnot_si256(stops_avx2(code, a.stops), ok);
    const auto *table = reinterpret_cast<const int *>(a.table);
    // The masked gather reads the table only for lanes in ok, so a code out of shape never becomes
    // an index, however large it is. Those lanes come back as 0.
    const __m256i e = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), table, code, ok, 4);
    __m256i bad;
    if constexpr (O == RunOutput::value)
        bad = _mm256_cmpeq_epi32(e, set1_avx2(kNoEntry));
    else
        bad = _mm256_cmpeq_epi32(_mm256_srli_epi32(e, 24), _mm256_setzero_si256());
    // Both conditions are needed: a lane that was not looked up holds 0, which could pass for a
    // mapped value, so ok has to rule it out.
    const __m256i good = _mm256_andnot_si256(bad, ok);
    const auto mask = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(good)));
    // Counts the good lanes before the first bad one; later good lanes are dropped, since output
    // must follow input order. Mask 11110111 in binary gives k = 3. The mask has 8 bits, so k is
    // at most 8.
    const auto k = static_cast<std::size_t>(std::countr_one(mask));
    if (k == 0) return 0;
    if constexpr (O == RunOutput::value) {
        // Checked before any store, so on -1 neither the output nor o has changed, and the caller
        // can fit what still goes in one character at a time.
        if (a.outleft - o < 4 * k) return -1;
        if (k == 8)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(a.out + o), e);
        else
            store_lanes_avx2(a.out + o, e, static_cast<unsigned>(k));
        o += 4 * k;
    } else {
        alignas(32) std::uint32_t entry[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(entry), e);
        // Packed end to end in scratch, then copied: exactly the run's
        // bytes reach the output.
        char packed[8 * 4];
        std::size_t total = 0;
        // The top byte of an entry is its length and the bytes below are its output, lowest first.
        // Each store lays down four bytes and the next one overwrites the surplus: lengths 3, 1, 2
        // go in at 0, 3 and 4, for a total of 6. The scratch suffices while no length exceeds 4.
        for (std::size_t j = 0; j < k; ++j) {
            store_le32(packed + total, entry[j]);
            total += entry[j] >> 24;
        }
        if (a.outleft - o < total) return -1;
        std::memcpy(a.out + o, packed, total);
        o += total;
    }
    return static_cast<int>(k);
}

// 4-byte units to 4-byte values, sixteen a step: input and output advance
// together, so the room is counted once; a step of ASCII is stored as it is
// read when the table keeps ASCII as itself, any other takes two gathers
// that do not wait for each other.
template <RunInput I>
TOV_AVX2 MapRunDone units_to_values_avx2(const MapRunArgs &a) {
    const unsigned char *const in = a.in;
    char *const out = a.out;
    const auto *table = reinterpret_cast<const int *>(a.table);
    const unsigned stops = a.stops;
    const bool ascii_as_itself = a.ascii_as_itself;
    // The smaller side sets the limit, so every step below has both 64 bytes to read and 64 bytes
    // to write, and no store needs its own check.
    const std::size_t units = (a.inleft < a.outleft ? a.inleft : a.outleft) / 4;
    const __m256i high = set1_avx2(~0x7Fu), none = set1_avx2(kNoEntry);
    std::size_t j = 0;
    for (; units - j >= 16; j += 16) {
        char *const dst = out + 4 * j;
        if (ascii_as_itself) {
            // Units below 0x80 are ASCII in every 4-byte form, once in order.
            const __m256i v0 = load_units_avx2<I>(in + 4 * j);
            const __m256i v1 = load_units_avx2<I>(in + 4 * j + 32);
            // Stop lanes are all ones, so any nonzero mask would reveal them; none is reused for
            // that and must therefore not be zero. If either test fails, the block takes the table
            // path, which finds the exact end.
            if (_mm256_testz_si256(_mm256_or_si256(v0, v1), high) &&
                (stops == 0 ||
                 _mm256_testz_si256(_mm256_or_si256(stops_avx2(v0, stops), stops_avx2(v1, stops)),
                                    none))) {
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), v0);
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 32), v1);
                continue;
            }
        }
        __m256i code0, code1;
        __m256i ok0 = Avx2Decode<I>::decode(in + 4 * j, code0);
        __m256i ok1 = Avx2Decode<I>::decode(in + 4 * j + 32, code1);
        if (stops != 0) {
            ok0 = _mm256_andnot_si256(stops_avx2(code0, stops), ok0);
            ok1 = _mm256_andnot_si256(stops_avx2(code1, stops), ok1);
        }
        // Every lane looked up, those out of shape at the last entry: the
        // gathers need not wait for the checks.
        const __m256i last = set1_avx2(0xFFFF);
        // Clamping bounds the index without a mask, so the table must have an entry at 0xFFFF.
        // Whatever a clamped lane fetches is thrown away, because ok is already clear for it.
        const __m256i e0 = _mm256_i32gather_epi32(table, _mm256_min_epu32(code0, last), 4);
        const __m256i e1 = _mm256_i32gather_epi32(table, _mm256_min_epu32(code1, last), 4);
        const __m256i good0 = _mm256_andnot_si256(_mm256_cmpeq_epi32(e0, none), ok0);
        const __m256i good1 = _mm256_andnot_si256(_mm256_cmpeq_epi32(e1, none), ok1);
        // Joins the two halves into one 16-bit mask, the first eight characters in the low byte,
        // so one count of trailing ones spans both.
        const auto good = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(good0))) |
                          static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(good1)))
                              << 8;
        if (good != 0xFFFF) {
            // For good = 0xFBFF the first clear bit is 10, so k = 10: all of e0 is stored and then
            // 2 lanes of e1. The run ends at that character, so the plain code is not called.
            const auto k = static_cast<unsigned>(std::countr_one(good));
            if (k < 8) {
                store_lanes_avx2(dst, e0, k);
            } else {
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), e0);
                store_lanes_avx2(dst + 32, e1, k - 8);
            }
            // Input and output both use 4 bytes a character, so the same figure serves as bytes
            // read and bytes written.
            return {4 * (j + k), 4 * (j + k)};
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), e0);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 32), e1);
    }
    // Fewer than 16 units fit on the smaller side here; the plain loop takes up at the same offset
    // in both buffers.
    return run_plain<I, RunOutput::value>(a, 4 * j, 4 * j);
}

template <RunInput I, RunOutput O>
struct Avx2Run {
    TOV_AVX2 static MapRunDone run(const MapRunArgs &a) {
        constexpr std::size_t kLength = RunShape<I>::kLength;
        if constexpr (kLength == 4 && O == RunOutput::value) return units_to_values_avx2<I>(a);
        std::size_t i = 0, o = 0;
        // kRead equals eight characters in each fixed-length form, so i never passes inleft and
        // the subtraction cannot wrap.
        while (a.inleft - i >= Avx2Decode<I>::kRead) {
            const int k = avx2_step<I, O>(a, i, o);
            // Eight characters did not fit, but fewer may: the plain loop goes on from the same i
            // and o and fills the remaining room.
            if (k < 0) break;
            // A whole step advances by a constant: the next step's loads
            // need not wait for this step's gather.
            if (k < 8) return {i + static_cast<std::size_t>(k) * kLength, o};
            i += 8 * kLength;
        }
        return run_plain<I, O>(a, i, o);
    }
};

// Forms of mixed lengths: steps of eight multi-byte characters where one
// begins, other characters one by one.
template <RunInput I, RunOutput O, std::size_t kWide>
struct Avx2Mixed {
    TOV_AVX2 static MapRunDone run(const MapRunArgs &a) {
        std::size_t i = 0, o = 0;
        for (;;) {
            // The length test comes first and also guards the read of a.in[i]. A step starting on
            // an ASCII byte would keep no lane, so lead() spares the wasted gather.
            if (a.inleft - i >= Avx2Decode<I>::kRead && RunShape<I>::lead(a.in[i])) {
                const int k = avx2_step<I, O>(a, i, o);
                if (k == 8) {
                    i += 8 * kWide;
                    continue;
                }
                // After a partial step i stands on the character that broke it, which may only be
                // of another length. one_step gets it next, as it does when the step took nothing
                // or lacked room (k of 0 or -1), and it alone decides whether the run ends.
                if (k > 0) i += kWide * static_cast<std::size_t>(k);
            }
            if (!one_step<I, O>(a, i, o)) return {i, o};
        }
    }
};

// ISO-2022-JP: steps of eight two-byte characters under JIS X 0208, ASCII
// and the designations between them one by one.
template <RunOutput O>
TOV_AVX2 MapRunDone iso_run_avx2(const MapRunArgs &a, bool two) {
    std::size_t i = 0, o = 0;
    for (;;) {
        // Steps are tried only while two-byte characters are designated; in the single-byte state
        // the same byte pairs would mean two ASCII characters.
        if (two && a.inleft - i >= Avx2Decode<RunInput::iso_2>::kRead) {
            const int k = avx2_step<RunInput::iso_2, O>(a, i, o);
            // Returning at once on -1 also keeps the negative k from being added to i.
            if (k < 0) return iso_run_plain<O>(a, i, o, two);
            i += 2 * static_cast<std::size_t>(k);
            if (k == 8) continue;
        }
        // Looked for before a character is converted, because a designation produces no output and
        // does not end the run. The loop then starts over under whichever set applies.
        const std::size_t d = iso_designation(a.in + i, a.inleft - i, two);
        if (d != 0) {
            i += d;
            continue;
        }
        // The run's end reports two along with the offsets, since it may end under a different set
        // from the one it began with.
        if (!(two ? one_step<RunInput::iso_2, O>(a, i, o) : one_step<RunInput::iso_1, O>(a, i, o)))
            return {i, o, two};
    }
}

// The two ISO-2022-JP forms share one loop and differ only in the state it starts from, two-byte
// here and single-byte below.
template <RunOutput O>
struct Avx2Run<RunInput::iso_2, O> {
    TOV_AVX2 static MapRunDone run(const MapRunArgs &a) { return iso_run_avx2<O>(a, true); }
};
template <RunOutput O>
struct Avx2Run<RunInput::iso_1, O> {
    TOV_AVX2 static MapRunDone run(const MapRunArgs &a) { return iso_run_avx2<O>(a, false); }
};

// The last argument is the byte length of the characters a vector step takes: 3 for UTF-8, 2 for
// EUC and PCK. It must match the decoder's spacing, or i would land inside a character.
template <RunOutput O>
struct Avx2Run<RunInput::utf8, O> : Avx2Mixed<RunInput::utf8, O, 3> {};
template <RunOutput O>
struct Avx2Run<RunInput::euc, O> : Avx2Mixed<RunInput::euc, O, 2> {};
template <RunOutput O>
struct Avx2Run<RunInput::pck, O> : Avx2Mixed<RunInput::pck, O, 2> {};

} // namespace

// These entry points fix the template arguments behind the common AsciiKernel signature. Each
// returns a count of characters, not bytes, so a caller has to scale it by the unit width on
// either side.
TOV_AVX2 std::size_t ascii_copy(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                                unsigned stops) {
    return copy_avx2(in, inleft, out, outleft, stops);
}
TOV_AVX2 std::size_t ascii_widen(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                                 unsigned stops) {
    return widen_avx2(in, inleft, out, outleft, stops);
}
TOV_AVX2 std::size_t ascii_narrow(const char *in, std::size_t inleft, char *out,
                                  std::size_t outleft, unsigned stops) {
    return narrow_avx2<false>(in, inleft, out, outleft, stops);
}
TOV_AVX2 std::size_t ascii_units(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                                 unsigned stops) {
    return units_avx2<false>(in, inleft, out, outleft, stops);
}
TOV_AVX2 std::size_t ascii_narrow_be(const char *in, std::size_t inleft, char *out,
                                     std::size_t outleft, unsigned stops) {
    return narrow_avx2<true>(in, inleft, out, outleft, stops);
}
TOV_AVX2 std::size_t ascii_units_be(const char *in, std::size_t inleft, char *out,
                                    std::size_t outleft, unsigned stops) {
    return units_avx2<true>(in, inleft, out, outleft, stops);
}

TOV_AVX2 std::size_t ascii_widen16(const char *in, std::size_t inleft, char *out,
                                   std::size_t outleft, unsigned stops) {
    return widen_units_avx2<2, false>(in, inleft, out, outleft, stops);
}
TOV_AVX2 std::size_t ascii_widen16_be(const char *in, std::size_t inleft, char *out,
                                      std::size_t outleft, unsigned stops) {
    return widen_units_avx2<2, true>(in, inleft, out, outleft, stops);
}
TOV_AVX2 std::size_t ascii_widen_be(const char *in, std::size_t inleft, char *out,
                                    std::size_t outleft, unsigned stops) {
    return widen_units_avx2<4, true>(in, inleft, out, outleft, stops);
}
TOV_AVX2 std::size_t ascii_narrow16(const char *in, std::size_t inleft, char *out,
                                    std::size_t outleft, unsigned stops) {
    return narrow16_avx2<false>(in, inleft, out, outleft, stops);
}
TOV_AVX2 std::size_t ascii_narrow16_be(const char *in, std::size_t inleft, char *out,
                                       std::size_t outleft, unsigned stops) {
    return narrow16_avx2<true>(in, inleft, out, outleft, stops);
}
// dispatch turns the runtime shape into the input and output arguments of Avx2Run, so the choice
// is made once per call and not inside the loops.
TOV_AVX2 MapRunDone map_run(unsigned shape, const MapRunArgs &a) {
    return dispatch<Avx2Run>(shape, a);
}

} // namespace tov::avx2

#endif // __x86_64__
