// Bulk kernels of the UTF-32LE -> eucJP conversion loop (see the header).
//
// Both kernels read the finished eucwchar value of a code point from one
// flat table, computed at compile time from the two-level Unicode-to-EUC
// table and the one composition rule: one load (or one gather lane) per
// unit, no composition.  A unit
// without a mapping reads the value 0xFFFFFFFF, which no character has.
#include "eucjp_fast_path.h"

#include "bytes.h"
#include "cpu_level.h"

#include "ucs2_to_euc16.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace eucjp_fast {
namespace {

constexpr std::uint32_t kNoValue = 0xFFFFFFFFu;

struct ValueTable {
    // Entry 0x10000 stands for every unit above U+FFFF.
    std::uint32_t value[0x10001];
};

constexpr ValueTable build_value_table() {
    ValueTable t{};
    for (std::uint32_t u = 0; u <= 0xFFFF; ++u) {
        const unsigned code = tov::_tov_ucs2_to_euc16(u);
        t.value[u] = code == tov::kNoEuc16 ? kNoValue : tov::euc16_to_eucwchar(code);
    }
    t.value[0x10000] = kNoValue;
    return t;
}

constexpr ValueTable kValues = build_value_table();

inline std::uint64_t load_le64(const char *p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}

inline void store_le32(char *p, std::uint32_t v) {
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    std::memcpy(p, &v, sizeof v);
}

// Whether one of the two 32-bit lanes is zero; exact for lanes below 2^31.
constexpr bool has_zero_lane(std::uint64_t x) {
    return ((x - 0x0000000100000001u) & ~x & 0x8000000080000000u) != 0;
}

template <bool kNul, bool kHex>
constexpr bool ascii_pair_stops(std::uint64_t x) {
    bool stop = false;
    if constexpr (kNul) stop = stop || has_zero_lane(x);
    if constexpr (kHex)
        stop = stop || has_zero_lane(x ^ 0x0000004900000049u) ||
               has_zero_lane(x ^ 0x0000004E0000004Eu);
    return stop;
}

// Converts one unit if it is simple; false leaves it to the caller.
template <bool kNul, bool kHex>
inline bool scalar_unit(const char *in, char *out) {
    const std::uint32_t u = tov::load_le32(in);
    if (u > 0xFFFFu) return false;
    if (kNul && u == 0) return false;
    if (kHex && (u == 0x49u || u == 0x4Eu)) return false;
    const std::uint32_t value = kValues.value[u];
    if (value == kNoValue) return false;
    store_le32(out, value);
    return true;
}

template <bool kNul, bool kHex>
std::size_t scalar_run(const char *in, char *out, std::size_t units) {
    std::size_t i = 0;
    // Groups of four: an ASCII group is copied as it is, since the value of an
    // ASCII character is its code point and both are stored the same way.
    for (; units - i >= 4; i += 4) {
        const char *src = in + 4 * i;
        char *dst = out + 4 * i;
        const std::uint64_t a = load_le64(src);
        const std::uint64_t b = load_le64(src + 8);
        if (((a | b) & 0xFFFFFF80FFFFFF80u) == 0 && !ascii_pair_stops<kNul, kHex>(a) &&
            !ascii_pair_stops<kNul, kHex>(b)) {
            char bytes[16];
            std::memcpy(bytes, src, sizeof bytes);
            std::memcpy(dst, bytes, sizeof bytes);
            continue;
        }
        for (std::size_t k = 0; k < 4; ++k)
            if (!scalar_unit<kNul, kHex>(src + 4 * k, dst + 4 * k)) return i + k;
    }
    for (; i < units; ++i)
        if (!scalar_unit<kNul, kHex>(in + 4 * i, out + 4 * i)) return i;
    return i;
}

#if defined(EUCJP_FAST_HAVE_AVX2)

#define EUCJP_AVX2 __attribute__((target("avx2")))

// Stores the first `n` (< 8) lanes of v and nothing beyond them.
EUCJP_AVX2 inline void store_lanes(char *out, __m256i v, unsigned n) {
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i keep = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(n)), lane);
    _mm256_maskstore_epi32(reinterpret_cast<int *>(out), keep, v);
}

// Lanes equal to a unit the descriptor makes special.
template <bool kNul, bool kHex>
EUCJP_AVX2 inline __m256i special_lanes(__m256i v) {
    __m256i special = _mm256_setzero_si256();
    if constexpr (kNul) special = _mm256_cmpeq_epi32(v, _mm256_setzero_si256());
    if constexpr (kHex) {
        special = _mm256_or_si256(special, _mm256_cmpeq_epi32(v, _mm256_set1_epi32(0x49)));
        special = _mm256_or_si256(special, _mm256_cmpeq_epi32(v, _mm256_set1_epi32(0x4E)));
    }
    return special;
}

// The value of each lane; units above U+FFFF, illegal ones included, read
// the last entry.
EUCJP_AVX2 inline __m256i gather_values(__m256i v) {
    const auto *values = reinterpret_cast<const int *>(kValues.value);
    return _mm256_i32gather_epi32(values, _mm256_min_epu32(v, _mm256_set1_epi32(0x10000)), 4);
}

// Units before the first set lane of `bad`, and stores their values.
EUCJP_AVX2 inline unsigned store_until(char *out, __m256i value, __m256i bad) {
    const auto mask = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(bad)));
    const auto n = static_cast<unsigned>(__builtin_ctz(mask | 0x100u));
    if (n == 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), value);
    else
        store_lanes(out, value, n);
    return n;
}

// Sixteen units at a time: an ASCII block is stored as it is (the value of
// an ASCII character is its code point), any other takes two independent
// gathers; the scalar loop does the last few.
template <bool kNul, bool kHex>
EUCJP_AVX2 std::size_t avx2_run(const char *in, char *out, std::size_t units) {
    const __m256i not_ascii = _mm256_set1_epi32(~0x7F);
    const __m256i no_value = _mm256_set1_epi32(-1);
    std::size_t i = 0;
    for (; units - i >= 16; i += 16) {
        const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 4 * i));
        const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + 4 * i + 32));
        __m256i bad0 = special_lanes<kNul, kHex>(v0);
        __m256i bad1 = special_lanes<kNul, kHex>(v1);
        __m256i value0 = v0, value1 = v1;
        if (!_mm256_testz_si256(_mm256_or_si256(v0, v1), not_ascii)) {
            value0 = gather_values(v0);
            value1 = gather_values(v1);
            bad0 = _mm256_or_si256(bad0, _mm256_cmpeq_epi32(value0, no_value));
            bad1 = _mm256_or_si256(bad1, _mm256_cmpeq_epi32(value1, no_value));
        }
        char *dst = out + 4 * i;
        if (_mm256_testz_si256(_mm256_or_si256(bad0, bad1), no_value)) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst), value0);
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + 32), value1);
            continue;
        }
        const unsigned n = store_until(dst, value0, bad0);
        return i + (n < 8 ? n : 8 + store_until(dst + 32, value1, bad1));
    }
    return i + scalar_run<kNul, kHex>(in + 4 * i, out + 4 * i, units - i);
}

#endif // EUCJP_FAST_HAVE_AVX2

} // namespace

std::size_t run_scalar(const char *in, char *out, std::size_t units, unsigned stops) {
    switch (stops & (kStopNul | kStopHexLead)) {
    case 0:
        return scalar_run<false, false>(in, out, units);
    case kStopNul:
        return scalar_run<true, false>(in, out, units);
    case kStopHexLead:
        return scalar_run<false, true>(in, out, units);
    default:
        return scalar_run<true, true>(in, out, units);
    }
}

#if defined(EUCJP_FAST_HAVE_AVX2)

std::size_t run_avx2(const char *in, char *out, std::size_t units, unsigned stops) {
    switch (stops & (kStopNul | kStopHexLead)) {
    case 0:
        return avx2_run<false, false>(in, out, units);
    case kStopNul:
        return avx2_run<true, false>(in, out, units);
    case kStopHexLead:
        return avx2_run<false, true>(in, out, units);
    default:
        return avx2_run<true, true>(in, out, units);
    }
}

// Also what the resolver below asks, inside the dynamic linker's relocation
// of the module: not instrumented (cpu_level.h).
TOV_UNINSTRUMENTED bool avx2_usable() { return tov::cpu_level() != tov::CpuLevel::plain; }

} // namespace eucjp_fast

extern "C" __attribute__((visibility("hidden"))) TOV_UNINSTRUMENTED eucjp_fast::Kernel
eucjp_fast_select_kernel() {
    return eucjp_fast::avx2_usable() ? eucjp_fast::run_avx2 : eucjp_fast::run_scalar;
}

namespace eucjp_fast {

// Bound once, when the module is relocated: no per-call test and no state.
std::size_t run(const char *in, char *out, std::size_t units, unsigned stops)
    __attribute__((ifunc("eucjp_fast_select_kernel")));

#else

std::size_t run(const char *in, char *out, std::size_t units, unsigned stops) {
    return run_scalar(in, out, units, stops);
}

#endif

} // namespace eucjp_fast
