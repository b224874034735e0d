// ASCII run kernels (see the header): plain, AVX2 and AVX-512BW versions,
// one bound per module at load time through an ifunc resolver.
#include "kernels/ascii_kernels.h"

#include "kernels/cpu_level.h"

#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tov {
namespace {

// ---- Plain -------------------------------------------------------------------

constexpr bool is_stop(unsigned b, unsigned stops) {
    // Bytes from 0x80 up end a run whatever the flags say; NUL, 'I', 'N' and ESC do so only when
    // their bit is set in `stops`. With kStopHex the letters stop the run wherever they stand:
    // "PAIR" gives a run of 2, and the caller decides what the 'I' begins.
    return b >= 0x80 || ((stops & kStopNul) != 0 && b == 0) ||
           ((stops & kStopHex) != 0 && (b == 'I' || b == 'N')) ||
           ((stops & kStopEsc) != 0 && b == 0x1B);
}

// Put together byte by byte, so `p` needs no alignment and the host's byte order does not matter.
// The cast to unsigned char keeps a byte such as 0x80 from being sign-extended over the bytes
// above it.
inline std::uint32_t load_le32(const char *p) {
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return static_cast<std::uint32_t>(u[0]) | static_cast<std::uint32_t>(u[1]) << 8 |
           static_cast<std::uint32_t>(u[2]) << 16 | static_cast<std::uint32_t>(u[3]) << 24;
}

// Returns how many characters were copied, which is the advance on both sides. The stop byte is
// neither copied nor counted, so 0 means that the first byte stops the run or that one side is
// empty. The vector versions hand their remainder to this loop and must give the same count.
std::size_t copy_plain(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                       unsigned stops) {
    const std::size_t n = inleft < outleft ? inleft : outleft;
    std::size_t i = 0;
    while (i < n && !is_stop(static_cast<unsigned char>(in[i]), stops)) {
        out[i] = in[i];
        ++i;
    }
    return i;
}

std::size_t widen_plain(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                        unsigned stops) {
    // Counted in characters: dividing the output room rounds down, so 7 bytes of room take one
    // unit and a unit is not written in part. Multiplying `inleft` by 4 instead could overflow.
    const std::size_t n = inleft < outleft / 4 ? inleft : outleft / 4;
    std::size_t i = 0;
    for (; i < n; ++i) {
        const auto b = static_cast<unsigned char>(in[i]);
        if (is_stop(b, stops)) break;
        char *unit = out + 4 * i;
        unit[0] = static_cast<char>(b);
        // The low byte comes first, so 'A' becomes 41 00 00 00.
        unit[1] = unit[2] = unit[3] = 0;
    }
    return i;
}

// A 4-byte unit in either byte order; big-endian units are written out
// little-endian, as every 4-byte output form is.
template <bool kBig>
inline std::uint32_t load_unit(const char *p) {
    // The swap works on the value as loaded little-endian: the big-endian bytes 00 00 00 41 load
    // as 0x41000000 and become 0x41.
    return kBig ? __builtin_bswap32(load_le32(p)) : load_le32(p);
}

// The result counts units, so the caller's input moves by 4 times as many bytes as its output. One
// to three bytes left at the end of the input are not looked at.
template <bool kBig>
std::size_t narrow_plain(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                         unsigned stops) {
    const std::size_t n = inleft / 4 < outleft ? inleft / 4 : outleft;
    std::size_t i = 0;
    for (; i < n; ++i) {
        const std::uint32_t u = load_unit<kBig>(in + 4 * i);
        // The whole 32-bit value is tested before the cast below cuts it to a byte; otherwise a
        // unit such as 0x141 would come out as 'A'.
        if (u >= 0x80 || is_stop(u, stops)) break;
        out[i] = static_cast<char>(u);
    }
    return i;
}

// The result counts units, and both sides advance by 4 times that. The output is little-endian for
// either kBig.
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

#if defined(__x86_64__)

// ---- AVX2 ------------------------------------------------------------------------

// Bytes of v that end a run, as a bit mask.
TOV_AVX2 inline unsigned stop_mask_avx2(__m256i v, unsigned stops) {
    // The movemask at the end reads only bit 7 of each byte, so v itself already marks the bytes
    // from 0x80 up. The compares below give 0xFF or 0 for a byte and can simply be ORed in.
    __m256i bad = v; // bit 7 set
    if ((stops & kStopNul) != 0)
        bad = _mm256_or_si256(bad, _mm256_cmpeq_epi8(v, _mm256_setzero_si256()));
    if ((stops & kStopHex) != 0) {
        bad = _mm256_or_si256(bad, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('I')));
        bad = _mm256_or_si256(bad, _mm256_cmpeq_epi8(v, _mm256_set1_epi8('N')));
    }
    if ((stops & kStopEsc) != 0)
        bad = _mm256_or_si256(bad, _mm256_cmpeq_epi8(v, _mm256_set1_epi8(0x1B)));
    // Bit k of the mask stands for byte k in memory order, so the lowest set bit is the first
    // stop.
    return static_cast<unsigned>(_mm256_movemask_epi8(bad));
}

TOV_AVX2 std::size_t copy_avx2(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                               unsigned stops) {
    const std::size_t n = inleft < outleft ? inleft : outleft;
    std::size_t i = 0;
    // i grows by 32 only when at least 32 characters remain, so n - i cannot wrap below zero.
    for (; n - i >= 32; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        const unsigned bad = stop_mask_avx2(v, stops);
        if (bad != 0) {
            // __builtin_ctz is undefined for 0, hence the test around it. With the first stop at
            // byte 5 the lowest set bit is 0x20, k is 5, and the result is i + 5.
            const auto k = static_cast<std::size_t>(__builtin_ctz(bad));
            // Only the k bytes before the stop are written; the output from there on is left as it
            // was.
            std::memcpy(out + i, in + i, k);
            return i + k;
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), v);
    }
    // Fewer than 32 characters are left within n. The smaller of the two remainders passed on is
    // again n - i, so copy_plain ends at the same limit.
    return i + copy_plain(in + i, inleft - i, out + i, outleft - i, stops);
}

TOV_AVX2 std::size_t widen_avx2(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                                unsigned stops) {
    const std::size_t n = inleft < outleft / 4 ? inleft : outleft / 4;
    std::size_t i = 0;
    for (; n - i >= 32; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        // A block with a stop in it is left whole to widen_plain, which rescans it and finds the
        // exact place.
        if (stop_mask_avx2(v, stops) != 0) break;
        // Each quarter turns 8 bytes into 32, so a block reads 32 bytes and writes 128. For q = 1
        // it reads from in + i + 8 and writes from out + 4 * i + 32. The room is there because n
        // is at most outleft / 4.
        for (int q = 0; q < 4; ++q) {
            const __m128i part = _mm_loadl_epi64(
                reinterpret_cast<const __m128i *>(in + i + 8 * static_cast<std::size_t>(q)));
            _mm256_storeu_si256(
                reinterpret_cast<__m256i *>(out + 4 * (i + 8 * static_cast<std::size_t>(q))),
                _mm256_cvtepu8_epi32(part));
        }
    }
    // The output offset is 4 * i bytes while the input offset is i, yet both results count
    // characters and can be added.
    return i + widen_plain(in + i, inleft - i, out + 4 * i, outleft - 4 * i, stops);
}

// Units of v that end a run (each below 0x80 already), as a lane mask.
TOV_AVX2 inline unsigned unit_stop_mask_avx2(__m256i v, unsigned stops) {
    // Starts from zero rather than from v: units of 0x80 or more are not reported here, so the
    // caller has to test for them itself.
    __m256i bad = _mm256_setzero_si256();
    if ((stops & kStopNul) != 0) bad = _mm256_cmpeq_epi32(v, _mm256_setzero_si256());
    if ((stops & kStopHex) != 0) {
        bad = _mm256_or_si256(bad, _mm256_cmpeq_epi32(v, _mm256_set1_epi32('I')));
        bad = _mm256_or_si256(bad, _mm256_cmpeq_epi32(v, _mm256_set1_epi32('N')));
    }
    if ((stops & kStopEsc) != 0)
        bad = _mm256_or_si256(bad, _mm256_cmpeq_epi32(v, _mm256_set1_epi32(0x1B)));
    // movemask_ps takes the top bit of each 32-bit lane, giving one bit per unit, 8 in all. The
    // cast only changes the type.
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(bad)));
}

// Eight 4-byte units, big-endian ones turned little-endian.
template <bool kBig>
TOV_AVX2 inline __m256i load_units_avx2(const char *p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    if constexpr (!kBig) return v;
    // The index reverses each group of four bytes. It is written out twice because the shuffle
    // works within each 128-bit half and cannot fetch from the other.
    const __m256i swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3,
                                          2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    return _mm256_shuffle_epi8(v, swap);
}

template <bool kBig>
TOV_AVX2 std::size_t narrow_avx2(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                                 unsigned stops) {
    const std::size_t n = inleft / 4 < outleft ? inleft / 4 : outleft;
    // 0xFFFFFF80 in every lane: a unit that shares a bit with it is 0x80 or more.
    const __m256i high = _mm256_set1_epi32(~0x7F);
    std::size_t i = 0;
    for (; n - i >= 16; i += 16) {
        const __m256i a = load_units_avx2<kBig>(in + 4 * i);
        const __m256i b = load_units_avx2<kBig>(in + 4 * i + 32);
        // testz is 1 when no bit is shared, so one test on the OR of both vectors clears all 16
        // units. The packing below relies on it: the packs saturate, and a larger unit would turn
        // into a wrong byte instead of ending the run.
        if (!_mm256_testz_si256(_mm256_or_si256(a, b), high)) break;
        if ((unit_stop_mask_avx2(a, stops) | unit_stop_mask_avx2(b, stops)) != 0) break;
        // 16 units below 0x80 -> 16 bytes.
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(a, b), 0xD8);
        // packus_epi32 packs each 128-bit half separately, giving a0-3, b0-3, a4-7, b4-7. The
        // permute by 0xD8 takes the quadwords in the order 0, 2, 1, 3 and so restores a0-7, b0-7
        // before this second pack, which works on two 128-bit vectors and keeps the order.
        const __m128i bytes =
            _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), bytes);
    }
    // Takes the last units, fewer than 16, or the block that broke the loop, and finds the exact
    // stop there.
    return i + narrow_plain<kBig>(in + 4 * i, inleft - 4 * i, out + i, outleft - i, stops);
}

template <bool kBig>
TOV_AVX2 std::size_t units_avx2(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                                unsigned stops) {
    const std::size_t n = inleft / 4 < outleft / 4 ? inleft / 4 : outleft / 4;
    const __m256i high = _mm256_set1_epi32(~0x7F);
    std::size_t i = 0;
    for (; n - i >= 8; i += 8) {
        const __m256i v = load_units_avx2<kBig>(in + 4 * i);
        // Both tests are needed, since unit_stop_mask_avx2 says nothing of units from 0x80 up.
        // Either one leaves the block to units_plain.
        if (!_mm256_testz_si256(v, high) || unit_stop_mask_avx2(v, stops) != 0) break;
        // v was turned little-endian when loaded, so storing it as it is gives the output order
        // for both values of kBig.
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 4 * i), v);
    }
    return i + units_plain<kBig>(in + 4 * i, inleft - 4 * i, out + 4 * i, outleft - 4 * i, stops);
}

// ---- AVX-512 ------------------------------------------------------------------

TOV_AVX512 inline std::uint64_t stop_mask_avx512(__m512i v, unsigned stops) {
    // One bit per byte, taken from bit 7, so the mask starts with the bytes from 0x80 up. AVX-512
    // compares yield such masks directly and are ORed in as integers.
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
            // The mask has 64 bits, so the 64-bit count is needed: a first stop at byte 40 lies
            // outside the low 32 bits.
            const auto k = static_cast<std::size_t>(__builtin_ctzll(bad));
            // _bzhi_u64 keeps the low k bits of all ones: k = 5 gives 0x1F, which stores bytes 0
            // to 4 only. With k = 0 nothing is stored.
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
        // Each quarter turns 16 bytes into 64, so a block reads 64 bytes and writes 256.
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
    // _mm512_set4_epi32 takes its highest element first, so 0x00010203 is the lowest one and lies
    // in memory as 3, 2, 1, 0. The shuffle stays within 128-bit lanes, which is enough because no
    // unit crosses one.
    return _mm512_shuffle_epi8(v, swap);
}

// Units of v (little-endian now) that end a run, as a lane mask.
TOV_AVX512 inline __mmask16 unit_stop_mask_avx512(__m512i v, unsigned stops) {
    // Unlike the AVX2 mask, this one includes the units of 0x80 or more, so the callers need no
    // second test. The vector must already be little-endian, or the high bits would be looked for
    // in the wrong bytes.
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
        // The conversion keeps the low byte of each unit, which loses nothing once the mask is
        // zero. It narrows across the whole vector, so no reordering is needed as in the AVX2
        // version.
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
        // Stored as loaded and swapped; the mask has shown that each unit is below 0x80 and not a
        // requested stop.
        _mm512_storeu_si512(out + 4 * i, v);
    }
    return i + units_plain<kBig>(in + 4 * i, inleft - 4 * i, out + 4 * i, outleft - 4 * i, stops);
}

using Level = CpuLevel;

#endif // __x86_64__

} // namespace

#if defined(__x86_64__)

// The version for this CPU of one kernel.
static TOV_UNINSTRUMENTED inline __attribute__((always_inline)) AsciiKernel
pick(AsciiKernel plain, AsciiKernel avx2, AsciiKernel avx512) {
    const Level l = cpu_level();
    // Relies on the order of the levels: avx512 and anything above it take the AVX-512 version,
    // avx2 is matched exactly, and the rest get the plain one.
    return l >= Level::avx512 ? avx512 : l == Level::avx2 ? avx2 : plain;
}

extern "C" {
// The ifunc attribute names its resolver by symbol, so these need C linkage; a mangled name would
// not match. They run while the module is being relocated, before its constructors, and so must
// not depend on anything those set up.
__attribute__((visibility("hidden"))) TOV_UNINSTRUMENTED AsciiKernel tov_select_ascii_copy() {
    return pick(copy_plain, copy_avx2, copy_avx512);
}
__attribute__((visibility("hidden"))) TOV_UNINSTRUMENTED AsciiKernel tov_select_ascii_widen() {
    return pick(widen_plain, widen_avx2, widen_avx512);
}
__attribute__((visibility("hidden"))) TOV_UNINSTRUMENTED AsciiKernel tov_select_ascii_narrow() {
    // The template argument is the input's byte order, false for little-endian. It must be the
    // same in all three, or the result would depend on the CPU.
    return pick(narrow_plain<false>, narrow_avx2<false>, narrow_avx512<false>);
}
__attribute__((visibility("hidden"))) TOV_UNINSTRUMENTED AsciiKernel tov_select_ascii_units() {
    return pick(units_plain<false>, units_avx2<false>, units_avx512<false>);
}
__attribute__((visibility("hidden"))) TOV_UNINSTRUMENTED AsciiKernel tov_select_ascii_narrow_be() {
    return pick(narrow_plain<true>, narrow_avx2<true>, narrow_avx512<true>);
}
__attribute__((visibility("hidden"))) TOV_UNINSTRUMENTED AsciiKernel tov_select_ascii_units_be() {
    return pick(units_plain<true>, units_avx2<true>, units_avx512<true>);
}
}

// Bound once, when the module is relocated: no per-call test and no state.
std::size_t ascii_copy(const char *, std::size_t, char *, std::size_t, unsigned)
    __attribute__((ifunc("tov_select_ascii_copy")));
// The resolver named in the string has to be defined in this same source file, and its choice must
// have this exact signature.
std::size_t ascii_widen(const char *, std::size_t, char *, std::size_t, unsigned)
    __attribute__((ifunc("tov_select_ascii_widen")));
std::size_t ascii_narrow(const char *, std::size_t, char *, std::size_t, unsigned)
    __attribute__((ifunc("tov_select_ascii_narrow")));
std::size_t ascii_units(const char *, std::size_t, char *, std::size_t, unsigned)
    __attribute__((ifunc("tov_select_ascii_units")));
std::size_t ascii_narrow_be(const char *, std::size_t, char *, std::size_t, unsigned)
    __attribute__((ifunc("tov_select_ascii_narrow_be")));
std::size_t ascii_units_be(const char *, std::size_t, char *, std::size_t, unsigned)
    __attribute__((ifunc("tov_select_ascii_units_be")));

// Fills three entries here and one in the build for other processors, so `out` needs room for
// three. Entries are filled in even when this CPU cannot run them; the last field tells, and
// calling a version where it is false may hit an illegal instruction.
std::size_t ascii_kernel_versions(AsciiKernelVersion *out) {
    const Level l = cpu_level();
    out[0] = {"plain",
              copy_plain,
              widen_plain,
              narrow_plain<false>,
              units_plain<false>,
              narrow_plain<true>,
              units_plain<true>,
              true};
    // Any level other than plain counts as able to run AVX2, the higher ones included.
    out[1] = {"avx2",
              copy_avx2,
              widen_avx2,
              narrow_avx2<false>,
              units_avx2<false>,
              narrow_avx2<true>,
              units_avx2<true>,
              l != Level::plain};
    out[2] = {"avx512",
              copy_avx512,
              widen_avx512,
              narrow_avx512<false>,
              units_avx512<false>,
              narrow_avx512<true>,
              units_avx512<true>,
              l >= Level::avx512};
    return 3;
}

#else

// Without x86-64 there is nothing to choose between, so the same entry points are ordinary
// functions that call the plain loops.
std::size_t ascii_copy(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                       unsigned stops) {
    return copy_plain(in, inleft, out, outleft, stops);
}
std::size_t ascii_widen(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                        unsigned stops) {
    return widen_plain(in, inleft, out, outleft, stops);
}
std::size_t ascii_narrow(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                         unsigned stops) {
    return narrow_plain<false>(in, inleft, out, outleft, stops);
}
std::size_t ascii_units(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                        unsigned stops) {
    return units_plain<false>(in, inleft, out, outleft, stops);
}
// The plain loader builds the value from single bytes before the swap, so this holds on a host of
// either byte order.
std::size_t ascii_narrow_be(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                            unsigned stops) {
    return narrow_plain<true>(in, inleft, out, outleft, stops);
}
std::size_t ascii_units_be(const char *in, std::size_t inleft, char *out, std::size_t outleft,
                           unsigned stops) {
    return units_plain<true>(in, inleft, out, outleft, stops);
}
std::size_t ascii_kernel_versions(AsciiKernelVersion *out) {
    out[0] = {"plain",
              copy_plain,
              widen_plain,
              narrow_plain<false>,
              units_plain<false>,
              narrow_plain<true>,
              units_plain<true>,
              true};
    // Callers must go by this count: entries past the first are left untouched here.
    return 1;
}

#endif

} // namespace tov
