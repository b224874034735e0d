// The guesser (see guess.h): byte rules of each candidate as small state
// machines, scores of the readings still valid, and icv_host_guess.
#include "guess.h"

#include "../tables/guess_kanji.inc"
#include "../kit/core/code_rules.h"

#include <icv/icvhost.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "../kit/kernels/intrinsics.h"
#include "../kit/kernels/utf8_classes.h"

namespace icvhost::guess {
namespace {

namespace gt = guess_table;

// The readings are scored on this much of the input, from its first byte
// that is not plain ASCII: enough for a clear answer on any text, small
// enough that scoring costs nothing beside the validity of the rest.
constexpr std::size_t kWindow = 64 * 1024;

constexpr std::uint64_t kHigh = 0x8080808080808080ull;

std::uint64_t load64(const std::uint8_t *p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Bit sets of the common kanji, built at compile time from the sorted lists.
struct Bits {
    std::uint64_t w[(0x10000 + 63) / 64] = {};
    constexpr bool has(unsigned i) const { return (w[i >> 6] >> (i & 63)) & 1u; }
};

constexpr Bits bits_of(const std::uint16_t (&list)[gt::kCommonKanji]) {
    Bits b;
    for (const std::uint16_t v : list)
        b.w[v >> 6] |= std::uint64_t{1} << (v & 63);
    return b;
}

constexpr std::size_t count_bits(const Bits &b) {
    std::size_t n = 0;
    for (const std::uint64_t w : b.w)
        n += static_cast<std::size_t>(__builtin_popcountll(w));
    return n;
}

constexpr Bits kJisCommon = bits_of(gt::kCommonKanjiJis);
constexpr Bits kUcsCommon = bits_of(gt::kCommonKanjiUcs);
static_assert(count_bits(kJisCommon) == gt::kCommonKanji, "common kanji: a JIS cell twice");
static_assert(count_bits(kUcsCommon) == gt::kCommonKanji, "common kanji: a code point twice");

bool in(unsigned b, unsigned lo, unsigned hi) { return b - lo <= hi - lo; }

// --- byte rules ------------------------------------------------------------

void validate_ascii(const std::uint8_t *p, std::size_t n, Scan &s) {
    std::size_t i = s.pos;
    for (; i + 32 <= n; i += 32)
        if (((load64(p + i) | load64(p + i + 8) | load64(p + i + 16) | load64(p + i + 24)) &
             kHigh) != 0)
            break;
    for (; i < n; ++i)
        if (p[i] >= 0x80) {
            s.bad = true;
            break;
        }
    s.pos = i;
}

// The byte forms' rules are the modules' own (core/code_rules.h): a code
// the modules would reject is never the guess.
// NEC row 13, the NEC-selected IBM rows and the IBM extensions: where
// code page 932 has characters that plain Shift_JIS does not.
bool pck_vendor(unsigned lead) {
    return lead == 0x87 || lead == 0xED || lead == 0xEE || lead >= 0xFA;
}

// A byte form's input by the form's own rule, eight ASCII bytes at a
// time; for PCK, whether the vendor rows are used.
template <tov::Scanned (*ScanFn)(const unsigned char *, std::size_t)>
void validate_bytes(const std::uint8_t *p, std::size_t n, Scan &s) {
    std::size_t i = s.pos;
    while (i < n) {
        if (i + 8 <= n && (load64(p + i) & kHigh) == 0) {
            i += 8;
            continue;
        }
        const tov::Scanned c = ScanFn(p + i, n - i);
        if (c.shape == tov::Shape::illegal) {
            s.bad = true;
            break;
        }
        if (c.shape == tov::Shape::cut) break; // cut at the end
        if constexpr (ScanFn == tov::scan_pck)
            if (c.length == 2) s.vendor = s.vendor || pck_vendor(p[i]);
        i += c.length;
    }
    s.pos = i;
}

void validate_utf8_plain(const std::uint8_t *p, std::size_t n, Scan &s) {
    validate_bytes<tov::scan_utf8>(p, n, s);
}

#if defined(__x86_64__)
// What the validators add to the byte-pair classes (kernels/utf8_classes.h).
namespace utf8_class {
using namespace tov::utf8_class;

// A lead byte in the last three places wants bytes from the next block.
constexpr unsigned char kIncompleteMax[32] = {
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,  255,  255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0xEF, 0xDF, 0xBF};
} // namespace utf8_class

// UTF-8 validity 32 bytes a step, by looking up the error classes of each
// byte pair.  p[0, n) must end at a character boundary; true when it is
// valid whole.
__attribute__((target("avx2"))) bool utf8_valid_avx2(const std::uint8_t *p, std::size_t n) {
    using namespace utf8_class;
#define ICV_TABLE16(t)                                                                             \
    _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t)))
    const __m256i byte1_high = ICV_TABLE16(kByte1High);
    const __m256i byte1_low = ICV_TABLE16(kByte1Low);
    const __m256i byte2_high = ICV_TABLE16(kByte2High);
#undef ICV_TABLE16
    const __m256i incomplete_max =
        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(kIncompleteMax));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    __m256i prev = _mm256_setzero_si256(), error = prev, prev_incomplete = prev;
    alignas(32) std::uint8_t last[32] = {};
    for (std::size_t i = 0;; i += 32) {
        const bool whole = i + 32 <= n;
        if (!whole) // zeros after the end: a character cut there is too short
            std::memcpy(last, p + i, n - i);
        const __m256i input =
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(whole ? p + i : last));
        if (whole && _mm256_movemask_epi8(input) == 0) {
            // All ASCII: only a character left open before it is wrong.
            error = _mm256_or_si256(error, prev_incomplete);
            prev_incomplete = _mm256_setzero_si256();
            prev = input;
            continue;
        }
        const __m256i carried = _mm256_permute2x128_si256(prev, input, 0x21);
        const __m256i prev1 = _mm256_alignr_epi8(input, carried, 15);
        const __m256i prev2 = _mm256_alignr_epi8(input, carried, 14);
        const __m256i prev3 = _mm256_alignr_epi8(input, carried, 13);
        const __m256i b1h =
            _mm256_shuffle_epi8(byte1_high, _mm256_and_si256(_mm256_srli_epi16(prev1, 4), nibble));
        const __m256i b1l = _mm256_shuffle_epi8(byte1_low, _mm256_and_si256(prev1, nibble));
        const __m256i b2h =
            _mm256_shuffle_epi8(byte2_high, _mm256_and_si256(_mm256_srli_epi16(input, 4), nibble));
        const __m256i special = _mm256_and_si256(_mm256_and_si256(b1h, b1l), b2h);
        const __m256i third = _mm256_subs_epu8(prev2, _mm256_set1_epi8(0x60));
        const __m256i fourth = _mm256_subs_epu8(prev3, _mm256_set1_epi8(0x70));
        const __m256i must23 = _mm256_and_si256(_mm256_or_si256(third, fourth),
                                                _mm256_set1_epi8(static_cast<char>(0x80)));
        error = _mm256_or_si256(error, _mm256_xor_si256(must23, special));
        prev_incomplete = _mm256_subs_epu8(input, incomplete_max);
        prev = input;
        if (!whole) break;
    }
    return _mm256_testz_si256(error, error) != 0;
}

// The same 64 bytes a step with AVX-512: each 128-bit lane takes the
// bytes before it from the lane below, the lowest from the last step.
__attribute__((target("avx512f,avx512bw"))) bool utf8_valid_avx512(const std::uint8_t *p,
                                                                   std::size_t n) {
    using namespace utf8_class;
#define ICV_TABLE16(t) _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t)))
    const __m512i byte1_high = ICV_TABLE16(kByte1High);
    const __m512i byte1_low = ICV_TABLE16(kByte1Low);
    const __m512i byte2_high = ICV_TABLE16(kByte2High);
#undef ICV_TABLE16
    // Only the last three places of the 64 matter.
    const __m512i incomplete_max =
        _mm512_mask_blend_epi8(std::uint64_t{7} << 61, _mm512_set1_epi8(static_cast<char>(255)),
                               _mm512_broadcast_i32x4(_mm_loadu_si128(
                                   reinterpret_cast<const __m128i *>(kIncompleteMax + 16))));
    const __m512i lanes_below = _mm512_setr_epi64(14, 15, 0, 1, 2, 3, 4, 5);
    const __m512i nibble = _mm512_set1_epi8(0x0F);
    __m512i prev = _mm512_setzero_si512(), error = prev, prev_incomplete = prev;
    for (std::size_t i = 0;; i += 64) {
        const bool whole = i + 64 <= n;
        // Zeros after the end: a character cut there is too short.
        const __m512i input =
            whole ? _mm512_loadu_si512(p + i)
                  : _mm512_maskz_loadu_epi8((std::uint64_t{1} << (n - i)) - 1, p + i);
        if (whole && _mm512_movepi8_mask(input) == 0) {
            error = _mm512_or_si512(error, prev_incomplete);
            prev_incomplete = _mm512_setzero_si512();
            prev = input;
            continue;
        }
        const __m512i carried = _mm512_permutex2var_epi64(input, lanes_below, prev);
        const __m512i prev1 = _mm512_alignr_epi8(input, carried, 15);
        const __m512i prev2 = _mm512_alignr_epi8(input, carried, 14);
        const __m512i prev3 = _mm512_alignr_epi8(input, carried, 13);
        const __m512i b1h =
            _mm512_shuffle_epi8(byte1_high, _mm512_and_si512(_mm512_srli_epi16(prev1, 4), nibble));
        const __m512i b1l = _mm512_shuffle_epi8(byte1_low, _mm512_and_si512(prev1, nibble));
        const __m512i b2h =
            _mm512_shuffle_epi8(byte2_high, _mm512_and_si512(_mm512_srli_epi16(input, 4), nibble));
        const __m512i special = _mm512_and_si512(_mm512_and_si512(b1h, b1l), b2h);
        const __m512i third = _mm512_subs_epu8(prev2, _mm512_set1_epi8(0x60));
        const __m512i fourth = _mm512_subs_epu8(prev3, _mm512_set1_epi8(0x70));
        const __m512i must23 = _mm512_and_si512(_mm512_or_si512(third, fourth),
                                                _mm512_set1_epi8(static_cast<char>(0x80)));
        error = _mm512_or_si512(error, _mm512_xor_si512(must23, special));
        prev_incomplete = _mm512_subs_epu8(input, incomplete_max);
        prev = input;
        if (!whole) break;
    }
    return _mm512_test_epi8_mask(error, error) == 0;
}

bool have_avx512() {
    static const bool yes =
        __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
    return yes;
}

bool have_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2") != 0;
    return yes;
}

// eucJP and PCK 64 bytes a step.  Each byte's classes are bit masks (bit i
// for byte i); what a character left open at the end of a step wants is
// carried into the next as the top bits of the last step's masks.  A step
// with any fault ends the vector part: the plain rules take over from the
// start of the character at that step's first byte, so where they stop,
// and why, is theirs alone.

__attribute__((target("avx2"))) inline __m256i bytes_in(__m256i x, int lo, int hi) {
    const __m256i d = _mm256_sub_epi8(x, _mm256_set1_epi8(static_cast<char>(lo)));
    return _mm256_cmpeq_epi8(_mm256_subs_epu8(d, _mm256_set1_epi8(static_cast<char>(hi - lo))),
                             _mm256_setzero_si256());
}

__attribute__((target("avx2"))) inline __m256i bytes_eq(__m256i x, int b) {
    return _mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(b)));
}

__attribute__((target("avx2"))) inline std::uint64_t mask64(__m256i lo, __m256i hi) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(lo)) |
           std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(hi))} << 32;
}

// The leads among runs of lead-capable bytes when each run begins at a
// character boundary: every other byte from the run's first.  Adding the
// runs' first bits where those stand at even places clears exactly the
// runs begun there (the carry stops at the byte after each run).
constexpr std::uint64_t kEven = 0x5555555555555555ull;
inline std::uint64_t leads_of(std::uint64_t runs) {
    const std::uint64_t firsts = runs & ~(runs << 1);
    const std::uint64_t odd_runs = (runs + (firsts & kEven)) & runs;
    return ((runs & ~odd_runs) & kEven) | (odd_runs & ~kEven);
}

// The end of a prefix of p[from, n) that is valid eucJP whole, at a
// character boundary: up to the first step with a fault, or the last whole
// step.  from must be a character boundary.
__attribute__((target("avx2"))) std::size_t euc_valid_prefix_avx2(const std::uint8_t *p,
                                                                  std::size_t from, std::size_t n) {
    // Leads of A1-FE pairs, SS2 and SS3 of the last step.
    std::uint64_t leads = 0, ss2 = 0, ss3 = 0;
    std::size_t b = from;
    for (; b + 64 <= n; b += 64) {
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + b));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + b + 32));
        const std::uint64_t high = mask64(x0, x1);
        const std::uint64_t pair_trail0 = leads >> 63;
        if (high == 0) { // all ASCII: nothing may be left open before it
            if ((pair_trail0 | ss2 >> 63 | ss3 >> 62) != 0) break;
            leads = ss2 = ss3 = 0;
            continue;
        }
        const std::uint64_t g = mask64(bytes_in(x0, 0xA1, 0xFE), bytes_in(x1, 0xA1, 0xFE));
        const std::uint64_t kana = mask64(bytes_in(x0, 0xA1, 0xDF), bytes_in(x1, 0xA1, 0xDF));
        const std::uint64_t s2 = mask64(bytes_eq(x0, 0x8E), bytes_eq(x1, 0x8E));
        const std::uint64_t s3 = mask64(bytes_eq(x0, 0x8F), bytes_eq(x1, 0x8F));
        const std::uint64_t after_ss2 = s2 << 1 | ss2 >> 63;
        const std::uint64_t after_ss3 = s3 << 1 | ss3 >> 63 | s3 << 2 | ss3 >> 62;
        // The A1-FE bytes that no single shift claims: pairs, each run of
        // them beginning at a boundary.
        const std::uint64_t l = leads_of(g & ~(after_ss2 | after_ss3 | pair_trail0));
        const std::uint64_t trails = l << 1 | pair_trail0;
        const std::uint64_t bad =
            ((trails | after_ss3) & ~g) | (after_ss2 & ~kana) | (high & ~(g | s2 | s3));
        if (bad != 0) break;
        leads = l;
        ss2 = s2;
        ss3 = s3;
    }
    if (((leads | ss2 | ss3) >> 63) != 0) return b - 1;
    if (((ss3 >> 62) & 1) != 0) return b - 2;
    return b;
}

// PCK's lead bytes, trail bytes, and the leads of the vendor rows.
__attribute__((target("avx2"))) inline __m256i pck_lead_able(__m256i x) {
    return _mm256_or_si256(bytes_in(x, 0x81, 0x9F), bytes_in(x, 0xE0, 0xFC));
}

__attribute__((target("avx2"))) inline __m256i pck_trail_able(__m256i x) {
    return _mm256_or_si256(bytes_in(x, 0x40, 0x7E), bytes_in(x, 0x80, 0xFC));
}

__attribute__((target("avx2"))) inline __m256i pck_vendor_lead(__m256i x) {
    return _mm256_or_si256(_mm256_or_si256(bytes_eq(x, 0x87), bytes_in(x, 0xED, 0xEE)),
                           bytes_in(x, 0xFA, 0xFC));
}

// The same for PCK; `vendor` also gets whether the characters of that
// prefix use the vendor rows (pck_vendor).
__attribute__((target("avx2"))) std::size_t
pck_valid_prefix_avx2(const std::uint8_t *p, std::size_t from, std::size_t n, bool &vendor) {
    std::uint64_t leads = 0, vendor_leads = 0, used = 0; // of the last step
    std::size_t b = from;
    for (; b + 64 <= n; b += 64) {
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + b));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + b + 32));
        const std::uint64_t high = mask64(x0, x1);
        const std::uint64_t trail0 = leads >> 63;
        const std::uint64_t carried = vendor_leads >> 63;
        if (high == 0 && trail0 == 0) {
            leads = vendor_leads = 0;
            continue;
        }
        const std::uint64_t kana = mask64(bytes_in(x0, 0xA1, 0xDF), bytes_in(x1, 0xA1, 0xDF));
        // A byte after a non-lead is at a boundary, so each run of
        // lead-capable bytes begins at one, but for a trail carried in.
        const std::uint64_t l = leads_of(mask64(pck_lead_able(x0), pck_lead_able(x1)) & ~trail0);
        const std::uint64_t trails = l << 1 | trail0;
        const std::uint64_t bad = (trails & ~mask64(pck_trail_able(x0), pck_trail_able(x1))) |
                                  (~(l | trails) & high & ~kana);
        if (bad != 0) break;
        leads = l;
        // Only a character complete in this step counts; one cut at its
        // end counts in the next, or in the plain rules' rescan.
        vendor_leads = l & mask64(pck_vendor_lead(x0), pck_vendor_lead(x1));
        used |= carried | (vendor_leads & ~(std::uint64_t{1} << 63));
    }
    vendor = vendor || used != 0;
    return (leads >> 63) != 0 ? b - 1 : b;
}
#endif

void validate_utf8(const std::uint8_t *p, std::size_t n, Scan &s, Road road) {
#if defined(__x86_64__)
    if (road != Road::plain && n - s.pos > 256 && have_avx2()) {
        const bool wide = road == Road::widest && have_avx512();
        // A piece at a time, each up to a character boundary, the last well
        // before the end; the plain rules take the rest, where a character
        // may be cut, and the piece with a fault, to tell where it is.
        constexpr std::size_t kPiece = 64 * 1024;
        std::size_t pos = s.pos;
        while (n - pos > 256) {
            std::size_t e = std::min(pos + kPiece, n - 64);
            for (int k = 0; k < 4 && (p[e] & 0xC0) == 0x80; ++k)
                --e;
            if (!(wide ? utf8_valid_avx512 : utf8_valid_avx2)(p + pos, e - pos)) break;
            pos = e;
        }
        s.pos = pos;
    }
#endif
    validate_utf8_plain(p, n, s);
}

void validate_euc(const std::uint8_t *p, std::size_t n, Scan &s, bool plain) {
#if defined(__x86_64__)
    if (!plain && n - s.pos > 256 && have_avx2()) s.pos = euc_valid_prefix_avx2(p, s.pos, n);
#endif
    validate_bytes<tov::scan_euc>(p, n, s);
}

void validate_pck(const std::uint8_t *p, std::size_t n, Scan &s, bool plain) {
#if defined(__x86_64__)
    if (!plain && n - s.pos > 256 && have_avx2())
        s.pos = pck_valid_prefix_avx2(p, s.pos, n, s.vendor);
#endif
    validate_bytes<tov::scan_pck>(p, n, s);
}

// ISO-2022-JP's sets, as Scan::mode holds them.
enum : std::uint8_t { kAscii, kRoman, kKana, kDouble };

// The escape sequence at p (n bytes there): its length and the set it
// designates; 0 when it is none of them, -1 when n cuts it.
int iso_escape(const std::uint8_t *p, std::size_t n, std::uint8_t &mode) {
    static constexpr struct {
        const char *seq;
        std::uint8_t mode;
    } kSeqs[] = {
        {"\x1b(B", kAscii},   {"\x1b(J", kRoman},        {"\x1b(I", kKana},    {"\x1b$@", kDouble},
        {"\x1b$B", kDouble},  {"\x1b$(D", kDouble},      {"\x1b$(O", kDouble}, {"\x1b$(Q", kDouble},
        {"\x1b$(P", kDouble}, {"\x1b&@\x1b$B", kDouble},
    };
    bool cut = false;
    for (const auto &e : kSeqs) {
        const std::size_t len = std::strlen(e.seq);
        const std::size_t have = std::min(len, n);
        if (std::memcmp(p, e.seq, have) != 0) continue;
        if (have < len) {
            cut = true;
            continue;
        }
        mode = e.mode;
        return static_cast<int>(len);
    }
    return cut ? -1 : 0;
}

void validate_jis_plain(const std::uint8_t *p, std::size_t n, Scan &s) {
    std::size_t i = s.pos;
    while (i < n) {
        const unsigned b = p[i];
        if (b >= 0x80) {
            s.bad = true;
            break;
        }
        if (b == 0x1B) {
            std::uint8_t mode = s.mode;
            const int len = iso_escape(p + i, n - i, mode);
            if (len == 0) s.bad = true;
            if (len <= 0) break;
            s.mode = mode;
            s.designated = s.designated || mode == kKana || mode == kDouble;
            i += static_cast<std::size_t>(len);
            continue;
        }
        if (b < 0x21 || (s.mode != kDouble && s.mode != kKana)) {
            ++i;
            continue;
        }
        if (s.mode == kKana) {
            if (b > 0x5F) {
                s.bad = true;
                break;
            }
            ++i;
            continue;
        }
        if (b == 0x7F || (i + 1 < n && !in(p[i + 1], 0x21, 0x7E))) {
            s.bad = true;
            break;
        }
        if (i + 1 == n) break;
        i += 2;
    }
    s.pos = i;
}

unsigned unit16(const std::uint8_t *p, bool be) { return be ? p[0] << 8 | p[1] : p[1] << 8 | p[0]; }

std::uint32_t unit32(const std::uint8_t *p, bool be) {
    return be ? std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | p[2] << 8 | p[3]
              : std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | p[1] << 8 | p[0];
}

void validate_utf16_plain(const std::uint8_t *p, std::size_t n, bool be, Scan &s) {
    std::size_t i = s.pos;
    const std::size_t hi_at = be ? 0 : 1; // the byte that tells a surrogate
    for (; i + 2 <= n; i += 2) {
        if ((p[i + hi_at] & 0xF8) != 0xD8) continue;
        const unsigned u = unit16(p + i, be);
        if (u >= 0xDC00) {
            s.bad = true;
            break;
        }
        if (i + 4 > n) break;
        if (!in(unit16(p + i + 2, be), 0xDC00, 0xDFFF)) {
            s.bad = true;
            break;
        }
        i += 2;
    }
    s.pos = i;
}

void validate_utf32_plain(const std::uint8_t *p, std::size_t n, bool be, Scan &s) {
    std::size_t i = s.pos;
    for (; i + 4 <= n; i += 4) {
        const std::uint32_t u = unit32(p + i, be);
        if (u > 0x10FFFF || in(u, 0xD800, 0xDFFF)) {
            s.bad = true;
            break;
        }
    }
    s.pos = i;
}

#if defined(__x86_64__)
// ISO-2022-JP 64 bytes a step.  A step whose escapes are all of the
// common four goes by masks alone; any other (katakana, the other sets)
// by the runs between its escapes, each run by the masks of the set in
// force, each escape read in turn.  A step with a fault, or an escape cut
// by the end, ends the vector part at the character the step begins with,
// in the set in force there; the plain rules take over from it.
__attribute__((target("avx2"))) void jis_valid_prefix_avx2(const std::uint8_t *p, std::size_t n,
                                                           Scan &s) {
    std::size_t b = s.pos;
    std::uint8_t mode = s.mode;
    bool designated = s.designated;
    std::uint64_t open = 0; // the step begins with the trail of a pair
    while (b + 64 <= n) {
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + b));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + b + 32));
        if (mask64(x0, x1) != 0) break; // a byte above 0x7F
        std::uint64_t esc = mask64(bytes_eq(x0, 0x1B), bytes_eq(x1, 0x1B));
        if (esc == 0 && (mode == kAscii || mode == kRoman)) {
            b += 64;
            continue;
        }
        // All bytes are below 0x80 here, so a signed compare finds 0x21-0x7F.
        const __m256i space = _mm256_set1_epi8(0x20);
        const std::uint64_t del = mask64(bytes_eq(x0, 0x7F), bytes_eq(x1, 0x7F));
        const std::uint64_t graphic =
            mask64(_mm256_cmpgt_epi8(x0, space), _mm256_cmpgt_epi8(x1, space)) & ~del;
        if (mode != kKana) {
            // The usual step: every escape one of ESC $ B, $ @, ( B, ( J,
            // whole before the step's end (the step ends early at one that
            // is not).  The double-byte runs are the bytes that a carry
            // from each ESC $ X (or from a step begun in that set) clears
            // in ~esc, up to the next escape, less the escapes' own bytes.
            const std::uint64_t crossing = esc & ~std::uint64_t{0} << 61;
            const unsigned len =
                crossing == 0 ? 64u : static_cast<unsigned>(__builtin_ctzll(crossing));
            const std::uint64_t whole =
                len == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << len) - 1;
            const std::uint64_t e = esc & whole;
            const std::uint64_t fin_b = mask64(bytes_eq(x0, 'B'), bytes_eq(x1, 'B'));
            const std::uint64_t to_double =
                e & mask64(bytes_eq(x0, '$'), bytes_eq(x1, '$')) >> 1 &
                (fin_b | mask64(bytes_eq(x0, '@'), bytes_eq(x1, '@'))) >> 2;
            const std::uint64_t fin_j = mask64(bytes_eq(x0, 'J'), bytes_eq(x1, 'J'));
            const std::uint64_t to_single =
                e & mask64(bytes_eq(x0, '('), bytes_eq(x1, '(')) >> 1 & (fin_b | fin_j) >> 2;
            if ((e & ~(to_double | to_single)) == 0) {
                const std::uint64_t rest = ~e;
                const std::uint64_t from_double = mode == kDouble ? 1 : 0;
                const std::uint64_t dbl =
                    rest & ~(rest + (to_double << 1 | from_double)) & ~(e << 1 | e << 2) & whole;
                const std::uint64_t l = leads_of(graphic & dbl & ~open);
                const std::uint64_t trails = l << 1 | open;
                if ((del & dbl) != 0 || (trails & ~graphic) != 0) break;
                if (e != 0) {
                    const unsigned last = 63u - static_cast<unsigned>(__builtin_clzll(e));
                    mode = (to_double >> last & 1) != 0     ? kDouble
                           : (fin_j >> (last + 2) & 1) != 0 ? kRoman
                                                            : kAscii;
                }
                designated = designated || to_double != 0;
                open = l >> (len - 1) & 1;
                b += len;
                continue;
            }
        }
        const std::uint64_t not_kana = mask64(bytes_in(x0, 0x60, 0x7F), bytes_in(x1, 0x60, 0x7F));
        std::uint8_t m = mode;
        bool d = designated;
        std::uint64_t carry = open, open_out = 0;
        std::size_t from = 0, next = b + 64; // the run's first byte, from b
        bool fault = false;
        for (;;) {
            const std::size_t e = esc == 0 ? 64 : static_cast<std::size_t>(__builtin_ctzll(esc));
            const std::uint64_t run = (e == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << e) - 1) &
                                      (~std::uint64_t{0} << from);
            if (m == kKana) {
                fault = (not_kana & run) != 0;
            } else if (m == kDouble) {
                // Pairs of graphic bytes, each run of them from a boundary;
                // a lead left open before an escape has the escape as trail.
                const std::uint64_t l = leads_of(graphic & run & ~carry);
                const std::uint64_t trails = l << 1 | carry;
                fault = (del & run) != 0 || (trails & ~graphic) != 0;
                open_out = l >> 63;
            }
            if (fault || e == 64) break;
            const std::uint8_t *q = p + b + e;
            std::size_t len = 3;
            if (b + e + 3 > n) {
                fault = true;
            } else if (q[1] == '$' && (q[2] == 'B' || q[2] == '@')) {
                m = kDouble;
            } else if (q[1] == '(' && (q[2] == 'B' || q[2] == 'J' || q[2] == 'I')) {
                m = q[2] == 'B' ? kAscii : q[2] == 'J' ? kRoman : kKana;
            } else {
                const int got = iso_escape(q, n - b - e, m);
                fault = got <= 0;
                len = static_cast<std::size_t>(got);
            }
            if (fault) break;
            d = d || m == kKana || m == kDouble;
            carry = open_out = 0;
            from = e + len;
            if (from >= 64) {
                next = b + from;
                break;
            }
            esc &= ~std::uint64_t{0} << from;
        }
        if (fault) break;
        mode = m;
        designated = d;
        open = open_out;
        b = next;
    }
    s.pos = b - open;
    s.mode = mode;
    s.designated = designated;
}

// UTF-16 64 bytes a step; a step with a surrogate goes by the plain rules,
// with the unit after it for a pair that the step's end cuts.
__attribute__((target("avx2"))) void utf16_valid_prefix_avx2(const std::uint8_t *p, std::size_t n,
                                                             bool be, Scan &s) {
    const std::uint64_t tells = be ? kEven : ~kEven; // the unit's high byte
    const __m256i top5 = _mm256_set1_epi8(static_cast<char>(0xF8));
    std::size_t i = s.pos;
    while (i + 64 <= n) {
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + 32));
        const std::uint64_t sur = mask64(bytes_eq(_mm256_and_si256(x0, top5), 0xD8),
                                         bytes_eq(_mm256_and_si256(x1, top5), 0xD8)) &
                                  tells;
        if (sur == 0) {
            i += 64;
            continue;
        }
        Scan t;
        t.pos = i;
        validate_utf16_plain(p, std::min(n, i + 66), be, t);
        if (t.bad) {
            s.pos = t.pos;
            s.bad = true;
            return;
        }
        i = t.pos;
    }
    s.pos = i;
}

// Lanes above U+10FFFF or in the surrogates.
__attribute__((target("avx2"))) inline __m256i utf32_bad(__m256i u) {
    const __m256i plane = _mm256_srli_epi32(u, 16);
    const __m256i sur = _mm256_and_si256(u, _mm256_set1_epi32(static_cast<int>(0xFFFFF800u)));
    return _mm256_or_si256(_mm256_cmpgt_epi32(plane, _mm256_set1_epi32(0x10)),
                           _mm256_cmpeq_epi32(sur, _mm256_set1_epi32(0xD800)));
}

// UTF-32 64 bytes a step, up to the first step with a unit out of range.
__attribute__((target("avx2"))) std::size_t
utf32_valid_prefix_avx2(const std::uint8_t *p, std::size_t from, std::size_t n, bool be) {
    const __m256i swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3,
                                          2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    std::size_t i = from;
    for (; i + 64 <= n; i += 64) {
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i + 32));
        const __m256i b = _mm256_or_si256(utf32_bad(be ? _mm256_shuffle_epi8(x0, swap) : x0),
                                          utf32_bad(be ? _mm256_shuffle_epi8(x1, swap) : x1));
        if (_mm256_testz_si256(b, b) == 0) break;
    }
    return i;
}
#endif

void validate_jis(const std::uint8_t *p, std::size_t n, Scan &s, bool plain) {
#if defined(__x86_64__)
    if (!plain && n - s.pos > 256 && have_avx2()) jis_valid_prefix_avx2(p, n, s);
#endif
    validate_jis_plain(p, n, s);
}

void validate_utf16(const std::uint8_t *p, std::size_t n, bool be, Scan &s, bool plain) {
#if defined(__x86_64__)
    if (!plain && n - s.pos > 256 && have_avx2()) utf16_valid_prefix_avx2(p, n, be, s);
#endif
    if (!s.bad) validate_utf16_plain(p, n, be, s);
}

void validate_utf32(const std::uint8_t *p, std::size_t n, bool be, Scan &s, bool plain) {
#if defined(__x86_64__)
    if (!plain && n - s.pos > 256 && have_avx2()) s.pos = utf32_valid_prefix_avx2(p, s.pos, n, be);
#endif
    validate_utf32_plain(p, n, be, s);
}

// --- scores ----------------------------------------------------------------

// Weights, in quarters: 8 is what Japanese text is made of.
constexpr int kGood = 8, kFair = 4, kRare = 2, kOdd = 1, kNone = 0;

// A JIS X 0208 character by row and cell, both from 1.
int weight_jis(unsigned row, unsigned cell) {
    switch (row) {
    case 1:
        return kGood; // punctuation, the long vowel mark, brackets
    case 2:
    case 3:
        return kFair;
    case 4:
        return cell <= 83 ? kGood : kNone;
    case 5:
        return cell <= 86 ? kGood : kNone;
    case 6:
        return cell <= 56 ? kFair : kNone;
    case 7:
        return cell <= 81 ? kFair : kNone;
    case 8:
        return cell <= 32 ? kFair : kNone;
    case 13:
        return kRare; // NEC's circled numbers and units
    default:
        break;
    }
    if (row < 16 || row > 84 || (row == 47 && cell > 51) || (row == 84 && cell > 6)) return kNone;
    if (kJisCommon.has((row - 1) * 94 + cell - 1)) return kGood;
    return row <= 47 ? kFair : kRare; // level 1 holds the kanji in common use
}

int weight_ucs(std::uint32_t u) {
    if (in(u, 0x3041, 0x309F) || in(u, 0x30A1, 0x30FF) || in(u, 0x3000, 0x301F)) return kGood;
    // Without the JIS levels to go by, a kanji outside the common ones is
    // rare evidence: a 2-byte reading of other text lands on them by chance.
    if (in(u, 0x4E00, 0x9FFF)) return kUcsCommon.has(u) ? kGood : kRare;
    if (in(u, 0xFF01, 0xFF5E) || in(u, 0x00A0, 0x00FF) || in(u, 0x0370, 0x04FF) ||
        in(u, 0x2000, 0x22FF) || in(u, 0x2500, 0x25FF))
        return kFair;
    if (in(u, 0xFF61, 0xFF9F) || in(u, 0x2460, 0x24FF) || in(u, 0x2600, 0x26FF)) return kRare;
    return kNone;
}

// Printable ASCII and white space are no evidence: every reading shares them.
bool plain_ascii(std::uint32_t b) {
    return in(b, 0x20, 0x7E) || b == '\t' || b == '\n' || b == '\r';
}

struct Tally {
    long sum = 0;
    std::size_t n = 0;
    void add(int w) {
        sum += w;
        ++n;
    }
};

void score_ascii_byte(unsigned b, Tally &t) {
    if (!plain_ascii(b)) t.add(kNone);
}

void score_utf8(const std::uint8_t *p, std::size_t n, Tally &t) {
    for (std::size_t i = 0; i < n;) {
        const unsigned b = p[i];
        if (b < 0x80) {
            score_ascii_byte(b, t);
            ++i;
            continue;
        }
        const tov::Scanned c = tov::scan_utf8(p + i, n - i);
        if (c.shape != tov::Shape::character) break;
        t.add(weight_ucs(c.code));
        i += c.length;
    }
}

void score_euc(const std::uint8_t *p, std::size_t n, Tally &t) {
    for (std::size_t i = 0; i < n;) {
        const unsigned b = p[i];
        if (b < 0x80) {
            score_ascii_byte(b, t);
            ++i;
        } else if (b == 0x8E) {
            t.add(kRare);
            i += 2;
        } else if (b == 0x8F) {
            t.add(kOdd); // JIS X 0212: seldom needed
            i += 3;
        } else {
            if (i + 1 >= n) break;
            t.add(weight_jis(b - 0xA0, p[i + 1] - 0xA0u));
            i += 2;
        }
    }
}

void score_pck(const std::uint8_t *p, std::size_t n, Tally &t) {
    for (std::size_t i = 0; i < n;) {
        const unsigned b = p[i];
        if (b < 0x80) {
            score_ascii_byte(b, t);
            ++i;
            continue;
        }
        if (in(b, 0xA1, 0xDF)) {
            t.add(kRare); // half-width katakana
            ++i;
            continue;
        }
        if (i + 1 >= n) break;
        const unsigned c = p[i + 1];
        if (b >= 0xF0 || b == 0xED || b == 0xEE) {
            t.add(b >= 0xFA || b <= 0xEE ? kRare : kNone); // IBM rows; user-defined area
        } else {
            unsigned row = (b <= 0x9F ? b - 0x81 : b - 0xC1) * 2 + 1;
            unsigned cell;
            if (c >= 0x9F) {
                ++row;
                cell = c - 0x9E;
            } else {
                cell = c - 0x3F - (c >= 0x80 ? 1 : 0);
            }
            t.add(weight_jis(row, cell));
        }
        i += 2;
    }
}

void score_jis(const std::uint8_t *p, std::size_t n, Tally &t) {
    std::uint8_t mode = kAscii;
    for (std::size_t i = 0; i < n;) {
        const unsigned b = p[i];
        if (b == 0x1B) {
            const int len = iso_escape(p + i, n - i, mode);
            if (len <= 0) break;
            i += static_cast<std::size_t>(len);
        } else if (b < 0x21 || (mode != kDouble && mode != kKana)) {
            score_ascii_byte(b, t);
            ++i;
        } else if (mode == kKana) {
            t.add(kRare);
            ++i;
        } else {
            if (i + 1 >= n) break;
            t.add(weight_jis(b - 0x20, p[i + 1] - 0x20u));
            i += 2;
        }
    }
}

void score_wide(const std::uint8_t *p, std::size_t n, std::size_t unit, bool be, Tally &t) {
    for (std::size_t i = 0; i + unit <= n; i += unit) {
        std::uint32_t u = unit == 4 ? unit32(p + i, be) : unit16(p + i, be);
        if (unit == 2 && in(u, 0xD800, 0xDBFF) && i + 4 <= n) {
            u = 0x10000 + ((u - 0xD800) << 10) + (unit16(p + i + 2, be) - 0xDC00);
            i += 2;
        }
        if (u < 0x80)
            score_ascii_byte(u, t);
        else
            t.add(weight_ucs(u));
    }
}

bool wide_ok(Cand c, std::size_t n, bool cut_ok) {
    if (c == Cand::utf16le || c == Cand::utf16be) return cut_ok || n % 2 == 0;
    if (c == Cand::utf32le || c == Cand::utf32be) return cut_ok || n % 4 == 0;
    return true;
}

// The first byte that is not plain ASCII text: a high byte, an escape or a
// NUL.  Every code reads the bytes before it alike.
std::size_t first_telling(const std::uint8_t *p, std::size_t n) {
    std::size_t i = 0;
    const auto has_zero = [](std::uint64_t w) { return (w - 0x0101010101010101ull) & ~w & kHigh; };
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t w = load64(p + i);
        if ((w & kHigh) != 0 || has_zero(w) != 0 || has_zero(w ^ 0x1B1B1B1B1B1B1B1Bull) != 0) break;
    }
    while (i < n && p[i] < 0x80 && p[i] != 0 && p[i] != 0x1B)
        ++i;
    return i;
}

struct Bom {
    Cand cand;
    const char *bytes;
    std::size_t len;
};

constexpr Bom kBoms[] = {
    {Cand::utf32le, "\xFF\xFE\x00\x00", 4}, {Cand::utf32be, "\x00\x00\xFE\xFF", 4},
    {Cand::utf8, "\xEF\xBB\xBF", 3},        {Cand::utf16le, "\xFF\xFE", 2},
    {Cand::utf16be, "\xFE\xFF", 2},
};

bool valid_whole(Cand c, const std::uint8_t *p, std::size_t n, bool cut_ok, Scan &s) {
    if (!wide_ok(c, n, cut_ok)) return false;
    validate(c, p, n, s);
    return !s.bad && (s.pos == n || cut_ok);
}

int line_ends_with(Cand c, const std::uint8_t *p, std::size_t n, std::size_t from, std::size_t to,
                   bool plain);

// valid_whole, gathering the line ends of p[text, n) on the way: each
// piece is read for them while it is still in the cache, so the input
// goes through memory once.
bool valid_whole_ends(Cand c, const std::uint8_t *p, std::size_t n, bool cut_ok, Scan &s,
                      std::size_t text, int &ends) {
    constexpr std::size_t kPiece = 256 * 1024;
    if (!wide_ok(c, n, cut_ok)) return false;
    const std::uint8_t *t = p + text;
    ends = 0;
    std::size_t done = text; // line ends read up to here
    while (true) {
        const std::size_t e = n - s.pos > kPiece ? s.pos + kPiece : n;
        validate(c, p, e, s);
        if (s.bad) return false;
        if (e == n) break;
        ends |= line_ends_with(c, t, n - text, done - text, s.pos - text, false);
        done = s.pos;
    }
    if (s.pos != n && !cut_ok) return false;
    ends |= line_ends_with(c, t, n - text, done - text, n - text, false);
    return true;
}

} // namespace

namespace {

void validate_with(Cand c, const std::uint8_t *p, std::size_t n, Scan &s, Road road) {
    const bool plain = road == Road::plain;
    if (s.bad || s.pos >= n) return;
    switch (c) {
    case Cand::ascii:
        return validate_ascii(p, n, s);
    case Cand::utf8:
        return validate_utf8(p, n, s, road);
    case Cand::euc:
        return validate_euc(p, n, s, plain);
    case Cand::pck:
        return validate_pck(p, n, s, plain);
    case Cand::jis:
        return validate_jis(p, n, s, plain);
    case Cand::utf16le:
    case Cand::utf16be:
        return validate_utf16(p, n, c == Cand::utf16be, s, plain);
    case Cand::utf32le:
    case Cand::utf32be:
        return validate_utf32(p, n, c == Cand::utf32be, s, plain);
    case Cand::count:
        break;
    }
    s.bad = true;
}

} // namespace

void validate(Cand c, const std::uint8_t *p, std::size_t n, Scan &s) {
    validate_with(c, p, n, s, Road::widest);
}

void validate_plain(Cand c, const std::uint8_t *p, std::size_t n, Scan &s) {
    validate_with(c, p, n, s, Road::plain);
}

double score(Cand c, const std::uint8_t *p, std::size_t n, std::size_t &scored) {
    Tally t;
    switch (c) {
    case Cand::ascii:
        for (std::size_t i = 0; i < n; ++i)
            score_ascii_byte(p[i], t);
        break;
    case Cand::utf8:
        score_utf8(p, n, t);
        break;
    case Cand::euc:
        score_euc(p, n, t);
        break;
    case Cand::pck:
        score_pck(p, n, t);
        break;
    case Cand::jis:
        score_jis(p, n, t);
        break;
    case Cand::utf16le:
    case Cand::utf16be:
        score_wide(p, n, 2, c == Cand::utf16be, t);
        break;
    case Cand::utf32le:
    case Cand::utf32be:
        score_wide(p, n, 4, c == Cand::utf32be, t);
        break;
    case Cand::count:
        break;
    }
    scored = t.n;
    return t.n == 0 ? 2.0 : static_cast<double>(t.sum) / (4.0 * static_cast<double>(t.n));
}

namespace {

std::size_t unit_of(Cand c) {
    switch (c) {
    case Cand::utf16le:
    case Cand::utf16be:
        return 2;
    case Cand::utf32le:
    case Cand::utf32be:
        return 4;
    default:
        return 1;
    }
}

bool big_endian(Cand c) { return c == Cand::utf16be || c == Cand::utf32be; }

std::uint32_t unit_at(const std::uint8_t *p, std::size_t unit, bool be) {
    return unit == 4 ? unit32(p, be) : unit == 2 ? unit16(p, be) : p[0];
}

// The line ends of the units that begin in [from, to): an LF that no CR
// stands before, a CR with an LF after it, a CR without.  The units
// around the range are read too, so that ranges give the whole's answer.
int line_ends_units(const std::uint8_t *p, std::size_t n, std::size_t from, std::size_t to,
                    std::size_t unit, bool be) {
    int seen = 0;
    for (std::size_t i = from; i < to && i + unit <= n; i += unit) {
        const std::uint32_t u = unit_at(p + i, unit, be);
        if (u == '\n' && (i < unit || unit_at(p + i - unit, unit, be) != '\r'))
            seen |= ICV_GUESS_LF;
        else if (u == '\r')
            seen |= i + 2 * unit <= n && unit_at(p + i + unit, unit, be) == '\n' ? ICV_GUESS_CRLF
                                                                                 : ICV_GUESS_CR;
    }
    return seen;
}

constexpr int kAllEnds = ICV_GUESS_LF | ICV_GUESS_CRLF | ICV_GUESS_CR;

#if defined(__x86_64__)
template <std::size_t Unit>
__attribute__((target("avx2"))) inline __m256i units_of(int c, bool be) {
    if constexpr (Unit == 1) return _mm256_set1_epi8(static_cast<char>(c));
    if constexpr (Unit == 2) return _mm256_set1_epi16(static_cast<short>(be ? c << 8 : c));
    return _mm256_set1_epi32(be ? c << 24 : c);
}

template <std::size_t Unit>
__attribute__((target("avx2"))) inline __m256i units_eq(__m256i x, __m256i v) {
    if constexpr (Unit == 1) return _mm256_cmpeq_epi8(x, v);
    if constexpr (Unit == 2) return _mm256_cmpeq_epi16(x, v);
    return _mm256_cmpeq_epi32(x, v);
}

// The same 64 bytes a step: one bit a unit, at its first byte, for CR and
// for LF; the unit after the step is read only under a CR at its end.
template <std::size_t Unit>
__attribute__((target("avx2"))) int line_ends_avx2(const std::uint8_t *p, std::size_t n,
                                                   std::size_t from, std::size_t to, bool be) {
    constexpr std::uint64_t starts = Unit == 1   ? ~std::uint64_t{0}
                                     : Unit == 2 ? kEven
                                                 : 0x1111111111111111ull;
    constexpr unsigned last = 64 - Unit;
    const __m256i cr = units_of<Unit>('\r', be), lf = units_of<Unit>('\n', be);
    int seen = 0;
    std::uint64_t cr_before = from >= Unit && unit_at(p + from - Unit, Unit, be) == '\r';
    std::size_t b = from;
    for (; b + 64 <= to && seen != kAllEnds; b += 64) {
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + b));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + b + 32));
        const __m256i cr0 = units_eq<Unit>(x0, cr), cr1 = units_eq<Unit>(x1, cr);
        // Once an LF is seen, a step without a CR tells nothing new.
        const __m256i any_cr = _mm256_or_si256(cr0, cr1);
        if ((seen & ICV_GUESS_LF) != 0 && cr_before == 0 && _mm256_testz_si256(any_cr, any_cr) != 0)
            continue;
        const std::uint64_t crs = mask64(cr0, cr1) & starts;
        const std::uint64_t lfs = mask64(units_eq<Unit>(x0, lf), units_eq<Unit>(x1, lf)) & starts;
        std::uint64_t lf_after = lfs >> Unit;
        if ((crs >> last) != 0 && b + 64 + Unit <= n && unit_at(p + b + 64, Unit, be) == '\n')
            lf_after |= std::uint64_t{1} << last;
        if ((lfs & ~(crs << Unit | cr_before)) != 0) seen |= ICV_GUESS_LF;
        if ((crs & lf_after) != 0) seen |= ICV_GUESS_CRLF;
        if ((crs & ~lf_after) != 0) seen |= ICV_GUESS_CR;
        cr_before = crs >> last;
    }
    return seen == kAllEnds ? seen : seen | line_ends_units(p, n, b, to, Unit, be);
}
#endif

int line_ends_with(Cand c, const std::uint8_t *p, std::size_t n, std::size_t from, std::size_t to,
                   bool plain) {
    const std::size_t unit = unit_of(c);
    const bool be = big_endian(c);
    to = std::min(to, n);
#if defined(__x86_64__)
    if (!plain && to - std::min(from, to) >= 256 && have_avx2()) {
        if (unit == 1) return line_ends_avx2<1>(p, n, from, to, be);
        if (unit == 2) return line_ends_avx2<2>(p, n, from, to, be);
        return line_ends_avx2<4>(p, n, from, to, be);
    }
#endif
    return line_ends_units(p, n, from, to, unit, be);
}

} // namespace

int line_ends(Cand c, const std::uint8_t *p, std::size_t n, std::size_t from, std::size_t to) {
    return line_ends_with(c, p, n, from, to, false);
}

// The reference: memchr for the byte codes, a unit at a time for the rest.
int line_ends_plain(Cand c, const std::uint8_t *p, std::size_t n) {
    std::size_t unit = 1;
    bool be = false;
    switch (c) {
    case Cand::utf16le:
    case Cand::utf16be:
        unit = 2;
        be = c == Cand::utf16be;
        break;
    case Cand::utf32le:
    case Cand::utf32be:
        unit = 4;
        be = c == Cand::utf32be;
        break;
    default:
        break;
    }
    int seen = 0;
    if (unit == 1) {
        // Neither byte is part of another character in any byte code here.
        const void *cr = std::memchr(p, '\r', n);
        if (cr == nullptr) return std::memchr(p, '\n', n) != nullptr ? ICV_GUESS_LF : 0;
        std::size_t crlf = 0;
        for (const std::uint8_t *q = static_cast<const std::uint8_t *>(cr); q != nullptr;) {
            const std::size_t at = static_cast<std::size_t>(q - p);
            if (at + 1 < n && p[at + 1] == '\n') {
                ++crlf;
                seen |= ICV_GUESS_CRLF;
            } else {
                seen |= ICV_GUESS_CR;
            }
            q = at + 1 < n
                    ? static_cast<const std::uint8_t *>(std::memchr(p + at + 1, '\r', n - at - 1))
                    : nullptr;
        }
        if (static_cast<std::size_t>(std::count(p, p + n, '\n')) > crlf) seen |= ICV_GUESS_LF;
        return seen;
    }
    const auto at = [&](std::size_t i) {
        return unit == 4 ? unit32(p + i, be) : static_cast<std::uint32_t>(unit16(p + i, be));
    };
    for (std::size_t i = 0; i + unit <= n; i += unit) {
        const std::uint32_t u = at(i);
        if (u == '\n') seen |= ICV_GUESS_LF;
        if (u != '\r') continue;
        if (i + 2 * unit <= n && at(i + unit) == '\n') {
            seen |= ICV_GUESS_CRLF;
            i += unit;
        } else {
            seen |= ICV_GUESS_CR;
        }
    }
    return seen;
}

void validate_on(Road road, Cand c, const std::uint8_t *p, std::size_t n, Scan &s) {
    validate_with(c, p, n, s, road);
}

const char *name_of(Cand c, bool vendor) {
    switch (c) {
    case Cand::ascii:
        return "ASCII";
    case Cand::utf8:
        return "UTF-8";
    case Cand::euc:
        return "eucJP";
    case Cand::pck:
        return vendor ? "CP932" : "PCK";
    case Cand::jis:
        return "ISO-2022-JP";
    case Cand::utf16le:
        return "UTF-16LE";
    case Cand::utf16be:
        return "UTF-16BE";
    case Cand::utf32le:
        return "UTF-32LE";
    case Cand::utf32be:
        return "UTF-32BE";
    case Cand::count:
        break;
    }
    return nullptr;
}

namespace {

// One piece of the long part: [from, to) validated from the set `mode`
// in force there, its line ends read from `ends_from`.
struct Piece {
    std::size_t from = 0, to = 0, ends_from = 0;
    std::uint8_t mode = 0;
};

enum class Verdict : std::uint8_t { valid, bad, unsure };

struct PieceResult {
    Verdict verdict = Verdict::unsure;
    bool vendor = false;
    int ends = 0;
    std::size_t end = 0; // where the rules stopped
};

// The first place at or past `at` where a piece may begin, reading the
// same as the one-thread pass would there: just after a line feed in the
// byte codes (no character holds one, and a character cut by one is a
// fault before it); for the wide codes a unit boundary (counted from
// `base`) not just after a high surrogate.  n when there is none near.
std::size_t piece_start(Cand c, const std::uint8_t *p, std::size_t n, std::size_t base,
                        std::size_t at) {
    const std::size_t unit = unit_of(c);
    if (unit == 1) {
        const void *lf = std::memchr(p + at, '\n', n - at);
        return lf == nullptr
                   ? n
                   : static_cast<std::size_t>(static_cast<const std::uint8_t *>(lf) - p) + 1;
    }
    at = base + (at - base + unit - 1) / unit * unit;
    if (unit == 2)
        // A long run of high surrogates is a fault the piece before finds.
        for (int k = 0;
             k < 64 && at + 2 <= n && (unit16(p + at - 2, big_endian(c)) & 0xFC00) == 0xD800; ++k)
            at += 2;
    return at + unit <= n ? at : n;
}

// The pieces of p[s.pos, n), about `piece` bytes each; false when the
// sets in force at their starts cannot be told by the escapes alone.
bool split_pieces(Cand c, const std::uint8_t *p, std::size_t n, const Scan &s, std::size_t text,
                  std::size_t piece, std::vector<Piece> &out) {
    Piece cur;
    cur.from = s.pos;
    cur.ends_from = text;
    cur.mode = s.mode;
    while (cur.from < n) {
        cur.to = n - cur.from > piece ? piece_start(c, p, n, s.pos, cur.from + piece) : n;
        out.push_back(cur);
        if (cur.to == n) break;
        Piece next;
        next.from = next.ends_from = cur.to;
        next.mode = cur.mode;
        if (c == Cand::jis) {
            // The last escape of the piece sets what the next begins in;
            // no escape holds a line feed, so none is cut by the split.
            const void *esc = memrchr(p + cur.from, 0x1B, cur.to - cur.from);
            if (esc != nullptr) {
                const auto *e = static_cast<const std::uint8_t *>(esc);
                if (iso_escape(e, static_cast<std::size_t>(p + cur.to - e), next.mode) <= 0)
                    return false;
            }
        }
        cur = next;
    }
    return true;
}

PieceResult validate_piece(Cand c, const std::uint8_t *p, std::size_t n, bool cut_ok,
                           std::size_t text, const Piece &pc, const std::atomic<bool> &stop) {
    constexpr std::size_t kChunk = 256 * 1024;
    PieceResult r;
    Scan t;
    t.pos = pc.from;
    t.mode = pc.mode;
    const std::uint8_t *tp = p + text;
    std::size_t done = pc.ends_from;
    while (true) {
        const std::size_t e = pc.to - t.pos > kChunk ? t.pos + kChunk : pc.to;
        validate(c, p, e, t);
        if (t.bad) {
            r.verdict = Verdict::bad;
            return r;
        }
        if (e == pc.to) break;
        if (stop.load(std::memory_order_relaxed)) return r;
        r.ends |= line_ends_with(c, tp, n - text, done - text, t.pos - text, false);
        done = t.pos;
    }
    // A piece but the last that ends inside a character: the split was not
    // where the one-thread pass would be at a boundary.
    if (t.pos != pc.to && (pc.to != n || !cut_ok)) {
        r.verdict = pc.to == n ? Verdict::bad : Verdict::unsure;
        return r;
    }
    r.ends |= line_ends_with(c, tp, n - text, done - text, pc.to - text, false);
    r.vendor = t.vendor;
    r.end = t.pos;
    r.verdict = Verdict::valid;
    return r;
}

unsigned threads_for(const Split &split) {
    if (split.threads != 0) return split.threads;
    const unsigned hw = std::thread::hardware_concurrency();
    return std::clamp(hw, 1u, 8u);
}

// valid_whole_ends, the part past s.pos on several threads when it is
// long: the same answer, ends and vendor flag.
bool valid_whole_split(Cand c, const std::uint8_t *p, std::size_t n, bool cut_ok, Scan &s,
                       std::size_t text, int &ends, const Split &split) {
    if (!wide_ok(c, n, cut_ok)) return false;
    const std::size_t rest = n - std::min(n, s.pos);
    const unsigned threads = threads_for(split);
    if (threads < 2 || rest < split.least || s.bad)
        return valid_whole_ends(c, p, n, cut_ok, s, text, ends);
    try {
        const std::size_t piece =
            split.piece != 0 ? split.piece : std::max<std::size_t>(rest / (4 * threads), 1u << 20);
        std::vector<Piece> pieces;
        if (!split_pieces(c, p, n, s, text, piece, pieces))
            return valid_whole_ends(c, p, n, cut_ok, s, text, ends);
        std::vector<PieceResult> results(pieces.size());
        std::atomic<std::size_t> next{0};
        std::atomic<bool> stop{false};
        const auto work = [&] {
            for (std::size_t k; (k = next.fetch_add(1)) < pieces.size() && !stop.load();) {
                results[k] = validate_piece(c, p, n, cut_ok, text, pieces[k], stop);
                if (results[k].verdict == Verdict::bad) stop.store(true);
            }
        };
        std::vector<std::thread> pool;
        pool.reserve(threads - 1);
        for (unsigned k = 1; k < threads && k < pieces.size(); ++k) {
            try {
                pool.emplace_back(work);
            } catch (const std::system_error &) {
                break; // the threads there are, the calling one among them, do it all
            }
        }
        work();
        for (std::thread &t : pool)
            t.join();
        if (stop.load()) return false;
        int all = 0;
        bool vendor = s.vendor;
        for (const PieceResult &r : results) {
            if (r.verdict != Verdict::valid)
                return valid_whole_ends(c, p, n, cut_ok, s, text, ends);
            all |= r.ends;
            vendor = vendor || r.vendor;
        }
        ends = all;
        s.vendor = vendor;
        s.pos = results.back().end;
        return true;
    } catch (const std::bad_alloc &) {
        return valid_whole_ends(c, p, n, cut_ok, s, text, ends);
    }
}

} // namespace

Result guess(const std::uint8_t *p, std::size_t n, bool cut_ok, const Split &split) {
    Result r;
    for (const Bom &b : kBoms) {
        if (n < b.len || std::memcmp(p, b.bytes, b.len) != 0) continue;
        Scan s;
        s.pos = b.len;
        if (!valid_whole_split(b.cand, p, n, cut_ok, s, b.len, r.line_ends, split)) continue;
        r.best = static_cast<int>(b.cand);
        r.bom = b.len;
        return r;
    }

    // Every candidate's rules over the bytes up to the end of the window,
    // then the scores of those still valid over the window.
    const std::size_t ws = first_telling(p, n) & ~std::size_t{3};
    const std::size_t we = n - ws > kWindow ? ws + kWindow : n;
    const bool cut_at_we = we < n || cut_ok;
    Scan scans[kCands];
    bool valid[kCands] = {};
    double scores[kCands] = {};
    std::size_t scored[kCands] = {};
    for (std::size_t k = 0; k < kCands; ++k) {
        const Cand c = static_cast<Cand>(k);
        if (!wide_ok(c, n, cut_ok)) continue;
        // The plain text before ws is valid in every code but UTF-32 (four
        // such bytes are above U+10FFFF), and leaves each in its first
        // state: no candidate reads it again.
        if (c != Cand::utf32le && c != Cand::utf32be) scans[k].pos = ws;
        validate(c, p, we, scans[k]);
        valid[k] = !scans[k].bad && (scans[k].pos == we || cut_at_we);
    }
    const auto at = [](Cand c) { return static_cast<std::size_t>(c); };
    // ISO-2022-JP that designates nothing is ASCII; either way it reads
    // the same as the 8-bit codes, which are then no rivals.
    valid[at(Cand::jis)] = valid[at(Cand::jis)] && scans[at(Cand::jis)].designated;
    if (valid[at(Cand::jis)]) valid[at(Cand::ascii)] = false;
    if (valid[at(Cand::ascii)] || valid[at(Cand::jis)])
        for (const Cand c : {Cand::utf8, Cand::euc, Cand::pck})
            valid[at(c)] = false;
    int order[kCands];
    int count = 0;
    for (std::size_t k = 0; k < kCands; ++k) {
        if (!valid[k]) continue;
        const std::size_t end = std::min(we, scans[k].pos);
        scores[k] = score(static_cast<Cand>(k), p + ws, end - ws, scored[k]);
        order[count++] = static_cast<int>(k);
    }
    std::stable_sort(order, order + count, [&](int a, int b) { return scores[a] > scores[b]; });

    // The rules of the best reading over the rest, and of the next ones
    // only as far as the best fails.
    int i = 0;
    for (; i < count; ++i) {
        const int k = order[i];
        if (valid_whole_split(static_cast<Cand>(k), p, n, cut_ok, scans[k], 0, r.line_ends, split))
            break;
    }
    if (i == count) {
        r.line_ends = 0;
        return r;
    }
    const int best = order[i];
    r.best = best;
    for (int j = i + 1; j < count; ++j) {
        const int k = order[j];
        // Weak: the best reading leads by less than one good character's
        // worth (2) in all.  Plain ASCII text has no rival, nor has a
        // reading with nothing to weigh.
        const double lead = (scores[best] - scores[k]) *
                            static_cast<double>(std::max<std::size_t>(scored[best], 1));
        if (best == static_cast<int>(Cand::ascii) || lead >= 2.0) break;
        if (scored[k] == 0) continue;
        if (valid_whole(static_cast<Cand>(k), p, n, cut_ok, scans[k])) {
            r.also = k;
            r.also_vendor = scans[k].vendor;
            break;
        }
    }
    r.vendor = best == static_cast<int>(Cand::pck) && scans[best].vendor;
    return r;
}

} // namespace icvhost::guess

extern "C" ICVHOST_API int icv_host_guess(const void *buf, size_t len, int flags,
                                          icv_host_guess_t *g) {
    if (g == nullptr || (buf == nullptr && len > 0) || (flags & ~ICV_GUESS_HEAD) != 0) {
        errno = EINVAL;
        return -1;
    }
    using namespace icvhost::guess;
    static const std::uint8_t kNothing[1] = {};
    const auto *p = len > 0 ? static_cast<const std::uint8_t *>(buf) : kNothing;
    const Result r = guess(p, len, (flags & ICV_GUESS_HEAD) != 0);
    g->code = r.best < 0 ? nullptr : name_of(static_cast<Cand>(r.best), r.vendor);
    g->also = r.also < 0 ? nullptr : name_of(static_cast<Cand>(r.also), r.also_vendor);
    g->bom = r.bom;
    g->line_ends = r.line_ends;
    switch (r.line_ends) {
    case 0:
        g->line_end_name = "none";
        break;
    case ICV_GUESS_LF:
        g->line_end_name = "LF";
        break;
    case ICV_GUESS_CRLF:
        g->line_end_name = "CRLF";
        break;
    case ICV_GUESS_CR:
        g->line_end_name = "CR";
        break;
    default:
        g->line_end_name = "mixed";
        break;
    }
    return 0;
}
