// The AVX-512 version of the transcoding kernels (transcode.h).  UTF-8
// input is taken in 64-byte windows: the bytes' classes, as bit masks,
// find where each character begins and ends and check in one go that
// every continuation byte is where a lead byte says (the shortest-form,
// surrogate and U+10FFFF limits are tests of the first two bytes); the
// leads' positions, compressed, then gather each character's bytes into a
// 16-bit lane to decode 32 characters a step.  Units are taken 16 (32 of
// 2 bytes between 2-byte forms) a step, checked lane by lane, and written
// to UTF-8 by byte compression.  A surrogate pair, a 4-byte UTF-8
// character (but from UTF-8 to UTF-8), a stop, an illegal or cut character
// and the end of the room leave the vector steps to the plain rule, which
// converts what it can, one character, before the next step.
#if defined(__x86_64__)

#include "kernels/transcode_scalar.h"
#include "kernels/utf8_classes.h"
#include "kernels/versions.h"

#include <cstdint>

#include "kernels/intrinsics.h"

namespace tov::avx512 {
namespace {

using scalar::is_big;
using scalar::unit_width;
using enum UnicodeShape;

TOV_AVX512 inline std::uint64_t low_bits(std::size_t n) {
    return n >= 64 ? ~0ull : _bzhi_u64(~0ull, static_cast<unsigned>(n));
}

TOV_AVX512 inline __m512i set1(std::uint32_t v) { return _mm512_set1_epi32(static_cast<int>(v)); }

// Bytes 3, 2, 1, 0, ... and 1, 0, 3, 2, ... in every 128-bit lane.
TOV_AVX512 inline __m512i swap32(__m512i v) {
    return _mm512_shuffle_epi8(v,
                               _mm512_set4_epi32(0x0C0D0E0F, 0x08090A0B, 0x04050607, 0x00010203));
}
TOV_AVX512 inline __m512i swap16(__m512i v) {
    return _mm512_shuffle_epi8(v,
                               _mm512_set4_epi32(0x0E0F0C0D, 0x0A0B0809, 0x06070405, 0x02030001));
}
TOV_AVX512 inline __m256i swap16(__m256i v) {
    const __m256i k = _mm256_set_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15,
                                      12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    return _mm256_shuffle_epi8(v, k);
}

// ---- Units in, units or UTF-8 out --------------------------------------------------------

// Up to 16 units from p as 32-bit lanes (little-endian now), `avail` of
// them there; the lanes past them are zero.
template <UnicodeShape I>
TOV_AVX512 inline __m512i load_units(const unsigned char *p, std::size_t avail) {
    const std::uint64_t bytes = low_bits(avail * unit_width(I));
    if constexpr (unit_width(I) == 4) {
        const __m512i v = _mm512_maskz_loadu_epi8(bytes, p);
        return is_big(I) ? swap32(v) : v;
    } else {
        __m256i h = _mm256_maskz_loadu_epi8(static_cast<__mmask32>(bytes), p);
        if constexpr (is_big(I)) h = swap16(h);
        return _mm512_maskz_cvtepu16_epi32(0xFFFF, h);
    }
}

TOV_AVX512 inline __mmask16 stop_lanes(__m512i v, unsigned stops) {
    __mmask16 bad = 0;
    if ((stops & kStopNul) != 0) bad |= _mm512_cmpeq_epi32_mask(v, _mm512_setzero_si512());
    if ((stops & kStopHex) != 0)
        bad |= _mm512_cmpeq_epi32_mask(v, set1('I')) | _mm512_cmpeq_epi32_mask(v, set1('N'));
    if ((stops & kStopEsc) != 0) bad |= _mm512_cmpeq_epi32_mask(v, set1(0x1B));
    return bad;
}

// The lanes the vector step leaves: illegal units (surrogates, U+FFFE,
// U+FFFF, above U+10FFFF), stops, and what takes more than one unit of
// the output or four bytes of UTF-8 (a high surrogate of a pair too).
template <UnicodeShape I, UnicodeShape O>
TOV_AVX512 inline __mmask16 left_lanes(__m512i v, unsigned stops) {
    constexpr std::uint32_t kMax = unit_width(I) == 4 && unit_width(O) == 4 ? 0x10FFFF : 0xFFFF;
    __mmask16 bad = _mm512_cmpgt_epu32_mask(v, set1(kMax));
    bad |= _mm512_cmpeq_epi32_mask(_mm512_and_si512(v, set1(0xFFFFF800u)), set1(0xD800));
    bad |= _mm512_cmpeq_epi32_mask(_mm512_or_si512(v, set1(1)), set1(0xFFFF));
    return bad | stop_lanes(v, stops);
}

// One step of units into units; true when the next step may go on (here
// and in each step below).
template <UnicodeShape I, UnicodeShape O>
TOV_AVX512 inline bool units_step(const TranscodeArgs &a, std::size_t &i, std::size_t &o,
                                  std::size_t most = 16) {
    std::size_t avail = (a.inleft - i) / unit_width(I);
    if (avail > most) avail = most;
    const std::size_t room = (a.outleft - o) / unit_width(O);
    const __m512i v = load_units<I>(a.in + i, avail < 16 ? avail : 16);
    const unsigned bad = left_lanes<I, O>(v, a.stops) | 0x10000u;
    std::size_t k = static_cast<std::size_t>(__builtin_ctz(bad));
    if (k > avail) k = avail;
    if (k > room) k = room;
    if (k == 0) return false;
    const auto lanes = static_cast<__mmask16>(_bzhi_u32(0xFFFF, static_cast<unsigned>(k)));
    if constexpr (unit_width(O) == 4) {
        _mm512_mask_storeu_epi32(a.out + o, lanes, is_big(O) ? swap32(v) : v);
    } else {
        __m256i h = _mm512_maskz_cvtepi32_epi16(0xFFFF, v);
        if constexpr (is_big(O)) h = swap16(h);
        _mm256_mask_storeu_epi16(a.out + o, lanes, h);
    }
    i += k * unit_width(I);
    o += k * unit_width(O);
    return k == avail;
}

TOV_AVX512 inline std::uint64_t stop_units16(__m512i u, unsigned stops) {
    std::uint64_t bad = 0;
    if ((stops & kStopNul) != 0) bad |= _mm512_cmpeq_epi16_mask(u, _mm512_setzero_si512());
    if ((stops & kStopHex) != 0)
        bad |= _mm512_cmpeq_epi16_mask(u, _mm512_set1_epi16('I')) |
               _mm512_cmpeq_epi16_mask(u, _mm512_set1_epi16('N'));
    if ((stops & kStopEsc) != 0) bad |= _mm512_cmpeq_epi16_mask(u, _mm512_set1_epi16(0x1B));
    return bad;
}

// Between two 2-byte forms, 32 units a step.
template <UnicodeShape I, UnicodeShape O>
TOV_AVX512 inline bool units16_step(const TranscodeArgs &a, std::size_t &i, std::size_t &o) {
    const std::size_t avail = (a.inleft - i) / 2;
    const std::size_t room = (a.outleft - o) / 2;
    const std::uint64_t loaded = low_bits(2 * (avail < 32 ? avail : 32));
    const __m512i raw = _mm512_maskz_loadu_epi8(loaded, a.in + i);
    const __m512i u = is_big(I) ? swap16(raw) : raw;
    std::uint64_t bad = _mm512_cmpeq_epi16_mask(_mm512_and_si512(u, _mm512_set1_epi16(-2048)),
                                                _mm512_set1_epi16(-10240)); // 0xF800, 0xD800
    bad |= _mm512_cmpge_epu16_mask(u, _mm512_set1_epi16(-2));               // 0xFFFE
    bad |= stop_units16(u, a.stops);
    std::size_t k = 32;
    if (__builtin_expect(bad != 0 || avail < 32 || room < 32, 0)) {
        k = static_cast<std::size_t>(__builtin_ctzll(bad | 1ull << 32));
        if (k > avail) k = avail;
        if (k > room) k = room;
        if (k == 0) return false;
    }
    _mm512_mask_storeu_epi16(a.out + o, static_cast<__mmask32>(low_bits(k)),
                             is_big(I) == is_big(O) ? raw : swap16(raw));
    i += 2 * k;
    o += 2 * k;
    return k == 32;
}

// One step of units into UTF-8: each lane's bytes formed in place, the
// bytes that are output compressed together.
template <UnicodeShape I>
TOV_AVX512 inline bool units_to_utf8_step(const TranscodeArgs &a, std::size_t &i, std::size_t &o) {
    const std::size_t avail = (a.inleft - i) / unit_width(I);
    const std::size_t room = a.outleft - o;
    if constexpr (unit_width(I) == 2) {
        // 32 ASCII units at once, the bulk of source text.
        if (avail >= 32 && room >= 32) {
            const __m512i raw = _mm512_loadu_si512(a.in + i);
            const __m512i u = is_big(I) ? swap16(raw) : raw;
            if ((_mm512_test_epi16_mask(u, _mm512_set1_epi16(-128)) | stop_units16(u, a.stops)) ==
                0) {
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(a.out + o),
                                    _mm512_maskz_cvtepi16_epi8(~0u, u));
                i += 64;
                o += 32;
                return true;
            }
        }
    }
    const __m512i v = load_units<I>(a.in + i, avail < 16 ? avail : 16);
    const unsigned bad = left_lanes<I, utf8>(v, a.stops);
    std::size_t k = 16;
    // A whole step is known to be one before its lanes are checked: the
    // next step's input does not wait for this one.
    if (__builtin_expect(bad != 0 || avail < 16, 0)) {
        k = static_cast<std::size_t>(__builtin_ctz(bad | 0x10000u));
        if (k > avail) k = avail;
        if (k == 0) return false;
    }
    const auto two = static_cast<unsigned>(_mm512_cmpge_epu32_mask(v, set1(0x80)));
    const auto three = static_cast<unsigned>(_mm512_cmpge_epu32_mask(v, set1(0x800)));
    const __m512i cont = set1(0x80);
    const __m512i six = _mm512_and_si512(_mm512_srli_epi32(v, 6), set1(0x3F));
    const __m512i low = _mm512_and_si512(v, set1(0x3F));
    // Two bytes: 110xxxxx 10xxxxxx; three: 1110xxxx 10xxxxxx 10xxxxxx.
    const __m512i b2 = _mm512_or_si512(_mm512_or_si512(set1(0xC0), _mm512_srli_epi32(v, 6)),
                                       _mm512_slli_epi32(_mm512_or_si512(cont, low), 8));
    const __m512i b3 =
        _mm512_or_si512(_mm512_or_si512(set1(0xE0), _mm512_srli_epi32(v, 12)),
                        _mm512_or_si512(_mm512_slli_epi32(_mm512_or_si512(cont, six), 8),
                                        _mm512_slli_epi32(_mm512_or_si512(cont, low), 16)));
    const __m512i bytes =
        _mm512_mask_blend_epi32(static_cast<__mmask16>(three),
                                _mm512_mask_blend_epi32(static_cast<__mmask16>(two), v, b2), b3);
    std::uint64_t keep = 0;
    std::size_t n = 0;
    for (;; --k) {
        // Room for three bytes a lane spares the count.
        if (__builtin_expect(room >= 48 && k == 16, 1)) {
            keep = _pdep_u64(0xFFFF, 0x1111111111111111ull) |
                   _pdep_u64(two, 0x2222222222222222ull) | _pdep_u64(three, 0x4444444444444444ull);
            n = static_cast<std::size_t>(_mm_popcnt_u64(keep));
            break;
        }
        const unsigned lanes = _bzhi_u32(0xFFFF, static_cast<unsigned>(k));
        keep = _pdep_u64(lanes, 0x1111111111111111ull) |
               _pdep_u64(lanes & two, 0x2222222222222222ull) |
               _pdep_u64(lanes & three, 0x4444444444444444ull);
        n = static_cast<std::size_t>(_mm_popcnt_u64(keep));
        if (n <= room) break;
        if (k == 1) return false;
    }
    _mm512_mask_storeu_epi8(a.out + o, low_bits(n), _mm512_maskz_compress_epi8(keep, bytes));
    i += k * unit_width(I);
    o += n;
    return k == 16;
}

// ---- UTF-8 in ------------------------------------------------------------------------------

// What a 64-byte window of UTF-8 holds: where characters begin, where the
// legal ones end, and how far the run may go before the first fault.
struct Window {
    __m512i bytes;
    std::uint64_t leads, ends;
    std::size_t taken; // bytes of whole, legal characters from the start
    bool whole;        // no fault, stop or end of input in the window
    bool ascii;        // 64 bytes of ASCII, whole
};

TOV_AVX512 inline std::uint64_t ge8(__m512i w, int b) {
    return _mm512_cmpge_epu8_mask(w, _mm512_set1_epi8(static_cast<char>(b)));
}
TOV_AVX512 inline std::uint64_t eq8(__m512i w, int b) {
    return _mm512_cmpeq_epi8_mask(w, _mm512_set1_epi8(static_cast<char>(b)));
}

// The stop characters asked for among 64 bytes of UTF-8.
TOV_AVX512 inline std::uint64_t stop_bytes(__m512i w, unsigned stops) {
    std::uint64_t stopped = 0;
    if ((stops & kStopNul) != 0) stopped |= eq8(w, 0);
    if ((stops & kStopHex) != 0) stopped |= eq8(w, 'I') | eq8(w, 'N');
    if ((stops & kStopEsc) != 0) stopped |= eq8(w, 0x1B);
    return stopped;
}

// kFour: take 4-byte characters too (UTF-8 to UTF-8 only).  kFull: 65
// bytes of input at least.
template <bool kFour, bool kFull>
TOV_AVX512 inline Window utf8_window(const unsigned char *p, std::size_t left, unsigned stops) {
    const std::size_t have = left < 64 ? left : 64;
    const __m512i w = kFull ? _mm512_loadu_si512(p) : _mm512_maskz_loadu_epi8(low_bits(have), p);
    const __m512i w1 =
        kFull ? _mm512_loadu_si512(p + 1)
              : _mm512_maskz_loadu_epi8(low_bits(left - 1 < 64 ? left - 1 : 64), p + 1);
    const std::uint64_t high = _mm512_movepi8_mask(w);
    const std::uint64_t stopped = stop_bytes(w, stops);
    Window win;
    win.bytes = w;
    win.ascii = false;
    if (kFull && (high | stopped) == 0) {
        // ASCII, the bulk of source text: no other test.
        win.leads = win.ends = ~0ull;
        win.taken = 64;
        win.whole = win.ascii = true;
        return win;
    }
    const std::uint64_t c0 = ge8(w, 0xC0), c2 = ge8(w, 0xC2), e0 = ge8(w, 0xE0);
    const std::uint64_t f0 = ge8(w, 0xF0);
    const std::uint64_t ascii = ~high;
    const std::uint64_t cont = high & ~c0;
    const std::uint64_t lead2 = c2 & ~e0;
    const std::uint64_t lead3 = e0 & ~f0;
    std::uint64_t lead4 = 0;
    std::uint64_t fault = c0 & ~c2; // C0 and C1 begin only overlong forms
    if constexpr (kFour) {
        // Most windows have no 4-byte character: the tests of F0-F4 only
        // where there is one.
        if (f0 != 0) {
            const std::uint64_t f5 = ge8(w, 0xF5);
            lead4 = f0 & ~f5;
            fault |= f5;
            const std::uint64_t below_90 =
                _mm512_cmplt_epu8_mask(w1, _mm512_set1_epi8(static_cast<char>(0x90)));
            fault |= (eq8(w, 0xF0) & below_90) | (eq8(w, 0xF4) & ~below_90);
        }
    } else {
        fault |= f0;
    }
    const std::uint64_t expected = (lead2 | lead3 | lead4) << 1 | (lead3 | lead4) << 2 | lead4 << 3;
    fault |= cont ^ expected;
    // Shortest form and no surrogates: after E0 A0-BF, after ED 80-9F
    // (and above: after F0 90-BF, after F4 80-8F, shortest form and
    // nothing above U+10FFFF).  A second byte that is no continuation byte
    // is a fault already.
    const std::uint64_t below_a0 =
        _mm512_cmplt_epu8_mask(w1, _mm512_set1_epi8(static_cast<char>(0xA0)));
    fault |= (eq8(w, 0xE0) & below_a0) | (eq8(w, 0xED) & ~below_a0);
    fault |= stopped;
    if constexpr (!kFull) fault |= ~low_bits(have);
    const std::uint64_t ends = ascii | lead2 << 1 | lead3 << 2 | lead4 << 3;
    win.leads = ascii | lead2 | lead3 | lead4;
    win.whole = fault == 0;
    if (__builtin_expect(win.whole, 1)) {
        // Where the next window begins hangs on this alone, not on the
        // checks: windows in a row overlap.  Some character ends in a
        // window without a fault.
        win.ends = ends;
        win.taken = 64 - static_cast<std::size_t>(__builtin_clzll(ends));
    } else {
        win.ends = ends & low_bits(static_cast<std::size_t>(__builtin_ctzll(fault)));
        win.taken = win.ends == 0 ? 0 : 64 - static_cast<std::size_t>(__builtin_clzll(win.ends));
    }
    return win;
}

template <bool kFour>
TOV_AVX512 inline Window utf8_window_at(const TranscodeArgs &a, std::size_t i) {
    const std::size_t left = a.inleft - i;
    return left >= 65 ? utf8_window<kFour, true>(a.in + i, left, a.stops)
                      : utf8_window<kFour, false>(a.in + i, left, a.stops);
}

// One of the 16-entry tables in every 128-bit lane.
TOV_AVX512 inline __m512i table16(const char (&t)[16]) {
    return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i *>(t)));
}

// UTF-8 copied in blocks at fixed 64-byte steps, so that no load waits on
// where the one before ended.  A block is checked by the classes of each
// byte and the one before it, from three 16-entry tables (the high and low
// halves of the byte before, the high half of the byte): each class a bit
// that only pairs in error have in all three; a continuation byte a
// three- or four-byte lead asks for two or three bytes back is told apart
// from one that follows a continuation byte of its own accord.  The bytes
// before a block are the end of the one before, so a character across
// two blocks is checked in the second.  A block is written whole once the
// next one has checked it, the last one up to its last whole character.
// A block with a fault or a stop leaves the rest to the windows, from the
// end of the last whole character before it.
TOV_AVX512 inline void utf8_copy_blocks(const TranscodeArgs &a, std::size_t &i, std::size_t &o) {
    // The run's room at once: the copy writes what it reads.
    const std::size_t room_end = i + (a.outleft - o);
    const std::size_t end = room_end < a.inleft ? room_end : a.inleft;
    if (end - i < 129) return;
    const __m512i first_high = table16(utf8_class::kByte1High);
    const __m512i first_low = table16(utf8_class::kByte1Low);
    const __m512i second_high = table16(utf8_class::kByte2High);
    const __m512i nibble = _mm512_set1_epi8(0x0F);
    const __m512i third_from = _mm512_set1_epi8(static_cast<char>(0xE0 - 0x80));
    const __m512i fourth_from = _mm512_set1_epi8(static_cast<char>(0xF0 - 0x80));
    const __m512i top = _mm512_set1_epi8(static_cast<char>(0x80));
    const __m512i cont_below = _mm512_set1_epi8(static_cast<char>(0xC0));
    std::size_t b = i;           // the block's first byte
    std::uint64_t prev_high = 0; // the block before's bytes from 80
    __m512i prev = _mm512_setzero_si512();
    bool have_prev = false;
    while (end - b >= 65) {
        const __m512i w = _mm512_loadu_si512(a.in + b);
        const std::uint64_t high = _mm512_movepi8_mask(w);
        if (stop_bytes(w, a.stops) != 0) break;
        if ((high | prev_high >> 61) != 0) {
            // The bytes one, two and three back; before the run, none.
            __m512i back1, back2, back3;
            if (have_prev) {
                back1 = _mm512_loadu_si512(a.in + b - 1);
                back2 = _mm512_loadu_si512(a.in + b - 2);
                back3 = _mm512_loadu_si512(a.in + b - 3);
            } else {
                back1 = _mm512_maskz_loadu_epi8(~1ull, a.in + b - 1);
                back2 = _mm512_maskz_loadu_epi8(~3ull, a.in + b - 2);
                back3 = _mm512_maskz_loadu_epi8(~7ull, a.in + b - 3);
            }
            const __m512i pair = _mm512_and_si512(
                _mm512_and_si512(
                    _mm512_shuffle_epi8(first_high,
                                        _mm512_and_si512(_mm512_srli_epi16(back1, 4), nibble)),
                    _mm512_shuffle_epi8(first_low, _mm512_and_si512(back1, nibble))),
                _mm512_shuffle_epi8(second_high,
                                    _mm512_and_si512(_mm512_srli_epi16(w, 4), nibble)));
            const __m512i owed =
                _mm512_and_si512(_mm512_or_si512(_mm512_subs_epu8(back2, third_from),
                                                 _mm512_subs_epu8(back3, fourth_from)),
                                 top);
            if (_mm512_test_epi8_mask(_mm512_xor_si512(pair, owed), _mm512_xor_si512(pair, owed)) !=
                0)
                break;
        }
        if (have_prev) _mm512_storeu_si512(a.out + o + (b - 64 - i), prev);
        prev = w;
        prev_high = high;
        have_prev = true;
        b += 64;
    }
    if (!have_prev) return;
    // The last block's last character is not known whole until the bytes
    // after it are checked: the run ends where it begins.
    const std::uint64_t starts = ~_mm512_cmplt_epi8_mask(prev, cont_below);
    const auto last = static_cast<std::size_t>(63 - __builtin_clzll(starts));
    const std::size_t done = b - 64 + last;
    _mm512_mask_storeu_epi8(a.out + o + (b - 64 - i), low_bits(last), prev);
    o += done - i;
    i = done;
}

// One window of UTF-8 copied.
TOV_AVX512 inline bool utf8_copy_step(const TranscodeArgs &a, std::size_t &i, std::size_t &o) {
    const Window win = utf8_window_at<true>(a, i);
    std::size_t n = win.taken;
    bool go_on = win.whole;
    const std::size_t room = a.outleft - o;
    if (n > room) {
        const std::uint64_t e = win.ends & low_bits(room);
        n = e == 0 ? 0 : 64 - static_cast<std::size_t>(__builtin_clzll(e));
        go_on = false;
    }
    if (n == 0) return false;
    _mm512_mask_storeu_epi8(a.out + o, low_bits(n), win.bytes);
    i += n;
    o += n;
    return go_on;
}

// One window of UTF-8 into units, 32 characters a step.
template <UnicodeShape O>
TOV_AVX512 inline bool utf8_units_step(const TranscodeArgs &a, std::size_t &i, std::size_t &o) {
    const Window win = utf8_window_at<false>(a, i);
    if (win.ascii && a.outleft - o >= 64 * unit_width(O)) {
        const __m512i w = win.bytes;
        char *out = a.out + o;
        if constexpr (unit_width(O) == 2) {
            const __m512i lo = _mm512_maskz_cvtepu8_epi16(~0u, _mm512_castsi512_si256(w));
            const __m512i hi = _mm512_maskz_cvtepu8_epi16(~0u, _mm512_extracti64x4_epi64(w, 1));
            _mm512_storeu_si512(out, is_big(O) ? swap16(lo) : lo);
            _mm512_storeu_si512(out + 64, is_big(O) ? swap16(hi) : hi);
        } else {
            const __m512i q[4] = {
                _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm512_extracti32x4_epi32(w, 0)),
                _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm512_extracti32x4_epi32(w, 1)),
                _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm512_extracti32x4_epi32(w, 2)),
                _mm512_maskz_cvtepu8_epi32(0xFFFF, _mm512_extracti32x4_epi32(w, 3))};
            for (int k = 0; k < 4; ++k)
                _mm512_storeu_si512(out + 64 * k, is_big(O) ? swap32(q[k]) : q[k]);
        }
        i += 64;
        o += 64 * unit_width(O);
        return true;
    }
    std::size_t n = win.taken;
    bool go_on = win.whole;
    std::uint64_t leads = win.leads & low_bits(n);
    std::size_t chars = static_cast<std::size_t>(_mm_popcnt_u64(leads));
    const std::size_t room = (a.outleft - o) / unit_width(O);
    if (chars > room) {
        // Up to the lead of the first character that does not fit.
        n = static_cast<std::size_t>(__builtin_ctzll(_pdep_u64(1ull << room, leads)));
        leads &= low_bits(n);
        chars = room;
        go_on = false;
    }
    if (chars == 0) return false;
    const __m512i iota = _mm512_set_epi64(
        0x3F3E3D3C3B3A3938, 0x3736353433323130, 0x2F2E2D2C2B2A2928, 0x2726252423222120,
        0x1F1E1D1C1B1A1918, 0x1716151413121110, 0x0F0E0D0C0B0A0908, 0x0706050403020100);
    const __m512i at = _mm512_maskz_compress_epi8(leads, iota);
    char *out = a.out + o;
    for (std::size_t s = 0; s < chars; s += 32) {
        const __m256i part = s == 0 ? _mm512_castsi512_si256(at) : _mm512_extracti64x4_epi64(at, 1);
        const __m512i t = _mm512_maskz_cvtepu8_epi16(~0u, part);
        // Bytes 0 and 1 of each character in a 16-bit lane, byte 2 in another.
        const __m512i i01 = _mm512_add_epi16(_mm512_or_si512(t, _mm512_slli_epi16(t, 8)),
                                             _mm512_set1_epi16(0x0100));
        const __m512i i2 = _mm512_add_epi16(t, _mm512_set1_epi16(2));
        const __m512i g01 = _mm512_permutexvar_epi8(i01, win.bytes);
        const __m512i g2 = _mm512_permutexvar_epi8(i2, win.bytes);
        const __m512i b0 = _mm512_and_si512(g01, _mm512_set1_epi16(0xFF));
        const __m512i b1 = _mm512_and_si512(_mm512_srli_epi16(g01, 8), _mm512_set1_epi16(0x3F));
        const __m512i b2 = _mm512_and_si512(g2, _mm512_set1_epi16(0x3F));
        const __m512i cp2 = _mm512_or_si512(
            _mm512_slli_epi16(_mm512_and_si512(b0, _mm512_set1_epi16(0x1F)), 6), b1);
        const __m512i cp3 = _mm512_or_si512(
            _mm512_or_si512(_mm512_slli_epi16(b0, 12), _mm512_slli_epi16(b1, 6)), b2);
        const __mmask32 m2 = _mm512_cmpge_epu16_mask(b0, _mm512_set1_epi16(0xC0));
        const __mmask32 m3 = _mm512_cmpge_epu16_mask(b0, _mm512_set1_epi16(0xE0));
        const __m512i cp = _mm512_mask_blend_epi16(m3, _mm512_mask_blend_epi16(m2, b0, cp2), cp3);
        const std::size_t k = chars - s < 32 ? chars - s : 32;
        if constexpr (unit_width(O) == 2) {
            _mm512_mask_storeu_epi16(out, static_cast<__mmask32>(low_bits(k)),
                                     is_big(O) ? swap16(cp) : cp);
            out += 2 * k;
        } else {
            const __m512i lo = _mm512_maskz_cvtepu16_epi32(0xFFFF, _mm512_castsi512_si256(cp));
            const __m512i hi =
                _mm512_maskz_cvtepu16_epi32(0xFFFF, _mm512_extracti64x4_epi64(cp, 1));
            _mm512_mask_storeu_epi32(out, static_cast<__mmask16>(low_bits(k)),
                                     is_big(O) ? swap32(lo) : lo);
            if (k > 16)
                _mm512_mask_storeu_epi32(out + 64, static_cast<__mmask16>(low_bits(k - 16)),
                                         is_big(O) ? swap32(hi) : hi);
            out += 4 * k;
        }
    }
    i += n;
    o += chars * unit_width(O);
    return go_on;
}

// ---- The kernels ---------------------------------------------------------------------------

// Whole steps of units with input and room for them, each step's place
// known before the last one is checked: until the first step with a lane
// to leave.
template <UnicodeShape I, UnicodeShape O>
TOV_AVX512 inline void store_units(char *out, __m512i v) {
    if constexpr (unit_width(O) == 4) {
        _mm512_storeu_si512(out, is_big(O) ? swap32(v) : v);
    } else {
        __m256i h = _mm512_maskz_cvtepi32_epi16(0xFFFF, v);
        if constexpr (is_big(O)) h = swap16(h);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), h);
    }
}

template <UnicodeShape I, UnicodeShape O>
TOV_AVX512 inline void whole_unit_steps(const TranscodeArgs &a, std::size_t &i, std::size_t &o) {
    constexpr std::size_t kIn = 16 * unit_width(I), kOut = 16 * unit_width(O);
    // Four steps at once, checked together.
    while (a.inleft - i >= 4 * kIn && a.outleft - o >= 4 * kOut) {
        const __m512i v0 = load_units<I>(a.in + i, 16);
        const __m512i v1 = load_units<I>(a.in + i + kIn, 16);
        const __m512i v2 = load_units<I>(a.in + i + 2 * kIn, 16);
        const __m512i v3 = load_units<I>(a.in + i + 3 * kIn, 16);
        if ((left_lanes<I, O>(v0, a.stops) | left_lanes<I, O>(v1, a.stops) |
             left_lanes<I, O>(v2, a.stops) | left_lanes<I, O>(v3, a.stops)) != 0)
            break;
        store_units<I, O>(a.out + o, v0);
        store_units<I, O>(a.out + o + kOut, v1);
        store_units<I, O>(a.out + o + 2 * kOut, v2);
        store_units<I, O>(a.out + o + 3 * kOut, v3);
        i += 4 * kIn;
        o += 4 * kOut;
    }
    while (a.inleft - i >= kIn && a.outleft - o >= kOut) {
        const __m512i v = load_units<I>(a.in + i, 16);
        if (left_lanes<I, O>(v, a.stops) != 0) return;
        store_units<I, O>(a.out + o, v);
        i += kIn;
        o += kOut;
    }
}

// The vector steps as far as they go.
template <UnicodeShape I, UnicodeShape O>
TOV_AVX512 inline void vector_steps(const TranscodeArgs &a, std::size_t &i, std::size_t &o) {
    if constexpr (I == utf8 && O == utf8) {
        // Blocks while they go; a window takes the bytes up to what stopped
        // them, or the last ones, and blocks go on after it.
        do {
            utf8_copy_blocks(a, i, o);
        } while (i < a.inleft && utf8_copy_step(a, i, o));
    } else if constexpr (I == utf8) {
        while (i < a.inleft && utf8_units_step<O>(a, i, o)) {
        }
    } else if constexpr (O == utf8) {
        while (units_to_utf8_step<I>(a, i, o)) {
        }
    } else if constexpr (unit_width(I) == 2 && unit_width(O) == 2) {
        while (units16_step<I, O>(a, i, o)) {
        }
    } else {
        // Input behind a byte-order mark lies 2 or 4 bytes past a 64-byte
        // line: one short step first, so that the whole ones load no line
        // twice.
        const auto line = reinterpret_cast<std::uintptr_t>(a.in + i) % 64;
        if (line % unit_width(I) == 0 && line != 0 &&
            !units_step<I, O>(a, i, o, (64 - line) / unit_width(I)))
            return;
        do {
            whole_unit_steps<I, O>(a, i, o);
        } while (units_step<I, O>(a, i, o));
    }
}

template <UnicodeShape I, UnicodeShape O>
struct Avx512Transcode {
    TOV_AVX512 static TranscodeDone run(const TranscodeArgs &args) {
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

TOV_AVX512 TranscodeDone transcode(unsigned shape, const TranscodeArgs &a) {
    return scalar::dispatch_transcode<Avx512Transcode>(shape, a);
}

} // namespace tov::avx512

#endif
