// Where a run kernel's time goes: for each input shape, the AVX-512 run
// kernel's stages timed one on top of the other over corpus (a) in that
// form, beside the kernel itself (linked from icv_kernels and bound as the
// modules bind it), its plain version, and the module.
//
// The staged loops are bench code that mirrors kit/kernels/avx512.cpp step
// by step (the kernels' own stages are inline and not exported): each
// level adds one stage to the one before and keeps the kernel's advance,
// so a column less the one before it is what that stage costs.  The
// lookup uses one 16-lane gather, as the kernels do on Intel's cores.
#include "sections.h"

#include "kernels/map_runs.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "kernels/intrinsics.h"

namespace bench {

namespace {

using tov::RunInput;
using tov::RunOutput;

// A table as the pair's would be, for the shapes' codes: ASCII as itself,
// every other code with output of `width` bytes (or a 4-byte value).
std::vector<std::uint32_t> table_for(RunOutput out, unsigned width) {
    // One entry for each 16-bit code, so an index must stay below 0x10000; the decoders' range
    // checks and the mask on the codes in run_stages keep to that.
    std::vector<std::uint32_t> t(0x10000);
    for (std::uint32_t c = 0; c < 0x10000; ++c) {
        // A value entry holds the code in its low 16 bits, with bit 16 set from 0x80 up: 0xA4A2
        // gives 0x1A4A2. A packed entry holds its length in the top byte and the output in the
        // lower three, low byte first: 'A' gives 0x01000041. The multiplied bytes of the other
        // codes are filler of the right length, not a real conversion.
        if (out == RunOutput::value)
            t[c] = c < 0x80 ? c : 0x10000 | c;
        else
            t[c] = c < 0x80 ? (1u << 24 | c) : (width << 24 | (c * 0x9E37u & 0xFFFFFF));
    }
    return t;
}

// The characters of one shape's form: their lengths, for the fall back.
std::size_t plain_length(RunInput in, const unsigned char *p, std::size_t left) {
    // The length comes from the first byte alone, so at least one byte must be left. Only the
    // UTF-8 length is cut to what is left; for the other shapes the result may pass the end, which
    // the loop in through takes as finished.
    switch (in) {
    case RunInput::utf8: {
        const unsigned b = p[0];
        const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        return n <= left ? n : left;
    }
    case RunInput::euc:
        // 0x8F opens a three-byte character, which the two-byte lanes of block_stages do not
        // decode, so this length is what carries that loop past one.
        return p[0] < 0x80 ? 1 : p[0] == 0x8F ? 3 : 2;
    case RunInput::pck:
        // Bytes 0xA1 to 0xDF stand alone in PCK: 0xB1 is one character, while 0x83 takes the byte
        // after it as well.
        return p[0] < 0x80 || (p[0] >= 0xA1 && p[0] <= 0xDF) ? 1 : 2;
    case RunInput::iso_2:
        return 2;
    case RunInput::iso_1:
        return 1;
    default:
        return 4;
    }
}

// A whole input through one run kernel: where it stops, the character
// there is skipped (the fast road's per-character loop would convert it),
// and the kernel called again.  The bytes written.
std::size_t through(tov::MapRunKernel run, unsigned shape, RunInput in, const Bytes &input,
                    char *out, std::size_t room, const std::uint32_t *table) {
    // Read as unsigned, so that comparisons such as p[0] < 0x80 hold for bytes above 0x7F where
    // char is signed.
    const auto *p = reinterpret_cast<const unsigned char *>(input.data());
    std::size_t i = 0, o = 0;
    const bool iso = in == RunInput::iso_1 || in == RunInput::iso_2;
    while (i < input.size()) {
        const tov::MapRunDone d =
            run(shape, {p + i, input.size() - i, out + o, room - o, table, 0, true, 0});
        i += d.in;
        o += d.out;
        // ISO-2022-JP's kernels follow designations: the next call begins
        // in the set this one ended in.
        if (iso) {
            in = d.two_byte ? RunInput::iso_2 : RunInput::iso_1;
            // Relies on the output kind being the low bit of the shape number: only the input set
            // changes between calls, and the output kind is taken back out of the old shape.
            shape = tov::run_shape(in, static_cast<RunOutput>(shape % 2));
        }
        // This skip is at least one byte, so the loop moves on even when the kernel takes nothing.
        // The skipped character adds nothing to o, so the result counts the kernel's own output
        // alone.
        if (i < input.size()) i += plain_length(in, p + i, input.size() - i);
    }
    return o;
}

#if defined(__x86_64__)
// Lets these functions use the AVX-512 instructions while the rest of the file is built for the
// plain target. Nothing marked with it may run before the processor has been checked, which
// run_stages does once for each row.
#define STAGE_TARGET                                                                               \
    __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi2,popcnt")))

// The order matters: the loops test S >= kLookup and the like, so each level includes the ones
// before it. A new stage has to be placed where its work happens, and the stages array in
// run_stages follows the same order.
enum Stage : int { kFind = 1, kCompress, kDecode, kLookup, kStore };

// The cast keeps the bit pattern, so constants with the top bit set, such as 0xFFFFC000, can be
// passed as unsigned.
STAGE_TARGET inline __m512i set1(std::uint32_t v) { return _mm512_set1_epi32(static_cast<int>(v)); }

// Tests lo <= x <= hi with one unsigned comparison, since a value below lo wraps round to a huge
// one. For 0xA1 to 0xFE the limit is 0x5D: 0xA4 gives 3 and passes, 0x80 gives 0xFFFFFFDF and
// fails.
STAGE_TARGET inline __mmask16 within(__m512i x, std::uint32_t lo, std::uint32_t hi) {
    return _mm512_cmple_epu32_mask(_mm512_sub_epi32(x, set1(lo)), set1(hi - lo));
}

// Bytes 0, 1, ..., 63: the offsets the first bytes' masks compress.
STAGE_TARGET inline __m512i byte_offsets() {
    // The intrinsic takes its arguments from the highest byte down, so the list runs backwards to
    // put 0 in byte 0.
    return _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46,
                           45, 44, 43, 42, 41, 40, 39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28,
                           27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10,
                           9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
}

// Lanes outside ok are not loaded and give zero, so a code that failed to decode does not reach
// the table. In a packed table a zero entry has length 0, and store then writes nothing for it.
STAGE_TARGET inline __m512i gather16(__mmask16 ok, __m512i code, const std::uint32_t *table) {
    return _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), ok, code,
                                       reinterpret_cast<const int *>(table), 4);
}

// Packed entries' bytes compressed and stored (o advanced), or 4-byte values.
template <RunOutput O>
STAGE_TARGET inline void store(char *out, std::size_t &o, __m512i e, std::size_t k) {
    // Values are of fixed size, so the first k lanes go out as they are. With k = 16 the shift is
    // done in 32 bits and the mask comes to 0xFFFF.
    if constexpr (O == RunOutput::value) {
        _mm512_mask_storeu_epi32(out + o, static_cast<__mmask16>((1u << k) - 1), e);
        o += 4 * k;
    } else {
        // Copies each entry's length, its byte 3, over all four bytes of the lane. Comparing that
        // with the byte's place 0 to 3 keeps the low bytes that count: length 2 keeps bytes 0 and
        // 1 and drops byte 2 and the length itself.
        const __m512i length =
            _mm512_shuffle_epi8(e, _mm512_broadcast_i32x4(_mm_setr_epi8(
                                       3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15)));
        const __m512i place =
            _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3));
        __mmask64 take = _mm512_cmpgt_epu8_mask(length, place);
        // Drops the lanes from k up. Sixteen lanes need no mask, and the shift would then be by
        // 64, which is undefined.
        if (k < 16) take &= (1ull << (4 * k)) - 1;
        const auto total = static_cast<std::size_t>(__builtin_popcountll(take));
        // An entry has room for three output bytes under its length, so total is at most 48 and
        // the shift stays in range. The compression closes the gaps between lanes, and the masked
        // store leaves the bytes after the output untouched.
        _mm512_mask_storeu_epi8(out + o, (1ull << total) - 1, _mm512_maskz_compress_epi8(take, e));
        o += total;
    }
}

// The 64-byte windows of UTF-8: first
// bytes found, their offsets compressed into lanes, lanes decoded, looked
// up, packed and stored.  The kernel's two short roads (a stretch of
// ASCII, sixteen wide characters end to end) are mirrored as well.
inline std::uint64_t second_bytes(std::uint64_t lead) {
    constexpr std::uint64_t kEven = 0x5555555555555555ull, kOdd = ~kEven;
    // Finds which bytes are second bytes when a second byte may look like a leading one. In a run
    // of such bytes the roles alternate from the run's start, so runs are sorted by whether they
    // begin at an even or an odd offset. Bit 0 of lead must be a real first byte or clear; the
    // caller removes the carried byte for that.
    const std::uint64_t begins = lead & ~(lead << 1);
    // Adding the start bit of a run that begins at an odd offset ripples through the run and
    // clears it, while the other runs stay as they are. What the sum has lost is therefore the odd
    // runs.
    const std::uint64_t odd_runs = lead & ~(lead + (begins & kOdd));
    const std::uint64_t even_runs = lead & ~odd_runs;
    const std::uint64_t inside = (even_runs & kOdd) | (odd_runs & kEven);
    const std::uint64_t firsts = lead & ~inside;
    // A run's last first byte has its second byte outside the run, so that one is added here. With
    // lead = 0b0111, inside is 0b0010 and firsts 0b0101; the first at offset 2 has no lead after
    // it and adds 0b1000, giving 0b1010: characters at 0-1 and 2-3. A first at offset 63 shifts
    // out, and carry_out in block_stages keeps it.
    return inside | (firsts & ~(lead >> 1)) << 1;
}

// Marks ASCII and the bytes 0xE0 to 0xEF only. The first byte of a two- or four-byte character is
// left unmarked, which shows up in window_stages as a gap between one lane's end and the next
// lane's offset.
STAGE_TARGET inline std::uint64_t utf8_firsts(__m512i b, std::uint64_t ascii) {
    return ascii |
           _mm512_cmpeq_epi8_mask(_mm512_and_si512(b, _mm512_set1_epi8(static_cast<char>(0xF0))),
                                  _mm512_set1_epi8(static_cast<char>(0xE0)));
}

// The UTF-8 lanes at pos decoded: codes, ends, and the lanes that decode.
STAGE_TARGET inline __mmask16 utf8_lanes(__m512i b, __m512i pos, __m512i &code, __m512i &end) {
    // Builds each lane's three byte indices at once. The offset is copied into bytes 0 to 2, then
    // 2, 1 and 0 are added, so v holds the character with its first byte on top: E3 81 82 becomes
    // 0x00E38182. The mask 0x777... clears the fourth byte of each lane.
    const __m512i spread = _mm512_or_si512(_mm512_or_si512(pos, _mm512_slli_epi32(pos, 8)),
                                           _mm512_slli_epi32(pos, 16));
    const __m512i v = _mm512_maskz_permutexvar_epi8(0x7777777777777777ull,
                                                    _mm512_add_epi32(spread, set1(0x000102)), b);
    const __mmask16 one = _mm512_cmplt_epu32_mask(v, set1(0x800000));
    // Packs the payload bits of a three-byte character together. For 0xE38182 the three parts are
    // 0x3000, 0x0040 and 0x0002, which make 0x3042.
    const __m512i code3 =
        _mm512_or_si512(_mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(v, 4), set1(0xF000)),
                                        _mm512_and_si512(_mm512_srli_epi32(v, 2), set1(0x0FC0))),
                        _mm512_and_si512(v, set1(0x3F)));
    // Checks the marker bits of all three bytes, then refuses codes below 0x800, which are
    // overlong, and the surrogates. The offset may be 61 at most: the permute takes its indices
    // modulo 64, so a later character would be put together from bytes at the window's start.
    const __mmask16 three =
        _mm512_cmpeq_epi32_mask(_mm512_and_si512(v, set1(0xF0C0C0)), set1(0xE08080)) &
        within(code3, 0x800, 0xFFFF) & static_cast<__mmask16>(~within(code3, 0xD800, 0xDFFF)) &
        _mm512_cmple_epu32_mask(pos, set1(61));
    code = _mm512_mask_blend_epi32(one, code3, _mm512_srli_epi32(v, 16));
    end = _mm512_add_epi32(pos, _mm512_mask_blend_epi32(one, set1(3), set1(1)));
    return one | three;
}

// Sixteen wide characters at fixed offsets, decoded.
template <RunInput I>
STAGE_TARGET inline __mmask16 all_wide(const unsigned char *p, __m512i &code) {
    if constexpr (I == RunInput::utf8) {
        const __m512i bytes = _mm512_maskz_loadu_epi8(0x0000FFFFFFFFFFFFull, p);
        // Lane n reads bytes 3n, 3n + 1 and 3n + 2, first byte on top as in utf8_lanes; lane 1 has
        // the index 0x030405. With the offsets fixed, no first bytes have to be found or
        // compressed.
        const __m512i index =
            _mm512_add_epi32(_mm512_mullo_epi32(_mm512_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21, 24,
                                                                  27, 30, 33, 36, 39, 42, 45),
                                                set1(0x010101)),
                             set1(0x000102));
        const __m512i v = _mm512_maskz_permutexvar_epi8(0x7777777777777777ull, index, bytes);
        code = _mm512_or_si512(
            _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(v, 4), set1(0xF000)),
                            _mm512_and_si512(_mm512_srli_epi32(v, 2), set1(0x0FC0))),
            _mm512_and_si512(v, set1(0x3F)));
        return _mm512_cmpeq_epi32_mask(_mm512_and_si512(v, set1(0xF0C0C0)), set1(0xE08080)) &
               within(code, 0x800, 0xFFFF) & static_cast<__mmask16>(~within(code, 0xD800, 0xDFFF));
    } else {
        // Each pair is loaded as a little-endian word, so the first byte is the low one and the
        // two are swapped to form the code: A4 A2 loads as 0xA2A4 and becomes 0xA4A2.
        const __m512i v =
            _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
        const __m512i b0 = _mm512_and_si512(v, set1(0xFF)), b1 = _mm512_srli_epi32(v, 8);
        code = _mm512_or_si512(_mm512_slli_epi32(b0, 8), b1);
        if constexpr (I == RunInput::euc) return within(b0, 0xA1, 0xFE) & within(b1, 0xA1, 0xFE);
        return (within(b0, 0x81, 0x9F) | within(b0, 0xE0, 0xFC)) &
               (within(b1, 0x40, 0x7E) | within(b1, 0x80, 0xFC));
    }
}

// Counts of the kernel's three roads, for the table's note.
struct Roads {
    // A step that ends in a fallback has been counted as mixed before, so the four do not add up
    // to the number of steps. Counting happens only when a Roads is passed in.
    std::size_t ascii = 0, wide = 0, mixed = 0, fallback = 0;
};

// S fixes at compile time how far each step goes. A window starts where the last character ended,
// so no state passes from one window to the next except i and o. Input shorter than a window at
// the end is left out.
template <RunInput I, RunOutput O, int S>
STAGE_TARGET std::size_t window_stages(const Bytes &input, char *out, const std::uint32_t *table,
                                       Roads *roads) {
    static_assert(I == RunInput::utf8);
    constexpr std::size_t kWide = 3;
    constexpr std::uint64_t kWideBytes = 0x0000FFFFFFFFFFFFull;
    const __m512i iota = byte_offsets();
    const auto *in = reinterpret_cast<const unsigned char *>(input.data());
    std::size_t i = 0, o = 0;
    __m512i sink = _mm512_setzero_si512();
    while (input.size() - i >= 64) {
        const __m512i b = _mm512_loadu_si512(in + i);
        const std::uint64_t ascii = ~_mm512_movepi8_mask(b);
        // The length of the ASCII run at the window's start. From sixteen on the run is taken
        // whole and no lanes are set up; a shorter run goes through the lanes with what follows
        // it.
        const auto lead_ascii = static_cast<std::size_t>(std::countr_one(ascii));
        if (lead_ascii >= 16) {
            if (roads) ++roads->ascii;
            if constexpr (S >= kStore) {
                if constexpr (O == RunOutput::packed) {
                    _mm512_mask_storeu_epi8(out + o, (1ull << lead_ascii) - 1, b);
                    o += lead_ascii;
                } else {
                    // Each step writes sixteen values even if fewer belong to the run. Only the
                    // real count is added to o, so the next store writes over the surplus.
                    for (std::size_t q = 0; q < lead_ascii; q += 16)
                        _mm512_storeu_si512(out + o + 4 * q,
                                            _mm512_cvtepu8_epi32(_mm_loadu_si128(
                                                reinterpret_cast<const __m128i *>(in + i + q))));
                    o += 4 * lead_ascii;
                }
            }
            i += lead_ascii;
            continue;
        }
        // The mask test is a cheap way to rule this road out before decoding; a failed decode
        // falls through to the mixed road. The levels below kDecode do not come here, yet advance
        // the same: with sixteen wide characters in front, the seventeenth first byte is at offset
        // 48.
        if (S >= kDecode && (ascii & kWideBytes) == 0) {
            __m512i code;
            if (all_wide<I>(in + i, code) == 0xFFFF) {
                if (roads) ++roads->wide;
                if constexpr (S >= kLookup) {
                    const __m512i e = gather16(0xFFFF, code, table);
                    if constexpr (S >= kStore)
                        store<O>(out, o, e, 16);
                    else
                        sink = _mm512_xor_si512(sink, e);
                } else {
                    sink = _mm512_xor_si512(sink, code);
                }
                i += 16 * kWide;
                continue;
            }
        }
        if (roads) ++roads->mixed;
        const std::uint64_t firsts = utf8_firsts(b, ascii);
        // The deposit puts a single bit on the seventeenth set bit of firsts, whose position is
        // where the next sixteen characters begin. With sixteen firsts or fewer the result is zero
        // and the step is the whole window.
        const std::uint64_t seventeenth = _pdep_u64(1ull << 16, firsts);
        std::size_t next =
            seventeenth == 0 ? 64 : static_cast<std::size_t>(__builtin_ctzll(seventeenth));
        if constexpr (S < kCompress) {
            i += next;
            continue;
        }
        // The compression moves the offsets of the first bytes to the front, and the lowest
        // sixteen are widened to one per lane. Firsts at 0, 1 and 4 give lanes 0, 1, 4; lanes
        // without a first byte are left at 0.
        const __m512i pos =
            _mm512_cvtepu8_epi32(_mm512_castsi512_si128(_mm512_maskz_compress_epi8(firsts, iota)));
        if constexpr (S < kDecode) {
            sink = _mm512_xor_si512(sink, pos);
            i += next;
            continue;
        }
        __m512i code, end;
        const __mmask16 decoded = utf8_lanes(b, pos, code, end);
        // Shifts the ends up one lane and puts 0 in lane 0, so each lane can be compared with the
        // end of the one before. Equality everywhere means the characters touch and start at
        // offset 0. A byte not covered by a character, or a lane left at 0 for want of first
        // bytes, breaks the chain.
        const __m512i prev_end = _mm512_alignr_epi32(end, _mm512_setzero_si512(), 15);
        const __mmask16 ok = decoded & _mm512_cmpeq_epi32_mask(pos, prev_end);
        if (ok != 0xFFFF) {
            // The kernel ends here; the fast road takes the character in
            // the way one at a time and calls it again.
            const auto k = static_cast<unsigned>(__builtin_ctz(~static_cast<unsigned>(ok)));
            if (roads) ++roads->fallback;
            // The obstacle begins where the last good lane ended, not at lane k's own offset,
            // which may lie past it. For 'a' C3 A9 'b' lane 1 has offset 3 but the chain ends at
            // 1; the two-byte character there is skipped and i moves by 3. At most fifteen lanes
            // of three bytes come before it, so at is at most 45.
            const std::size_t at =
                k == 0 ? 0
                       : static_cast<std::uint32_t>(_mm512_cvtsi512_si32(_mm512_permutexvar_epi32(
                             _mm512_set1_epi32(static_cast<int>(k - 1)), end)));
            i += at + plain_length(I, in + i + at, input.size() - i - at);
            continue;
        }
        if constexpr (S >= kLookup) {
            const __m512i e = gather16(ok, code, table);
            if constexpr (S >= kStore)
                store<O>(out, o, e, 16);
            else
                sink = _mm512_xor_si512(sink, e);
        } else {
            sink = _mm512_xor_si512(sink, code);
        }
        // As the kernel: bytes that are no first byte after the sixteenth
        // character make the next step begin right after it.
        const auto whole = static_cast<std::uint32_t>(
            _mm512_cvtsi512_si32(_mm512_permutexvar_epi32(_mm512_set1_epi32(15), end)));
        i += whole != next ? whole : next;
    }
    // Not a byte count: the positions and one bit of the sink are mixed so that the result depends
    // on the work of every level, and the compiler cannot drop the levels that store nothing.
    return (o ^ i) + static_cast<std::size_t>(_mm512_reduce_add_epi32(sink) & 1);
}

// eucJP and PCK as the kernel takes them: 64-byte blocks at constant
// offsets, the block's first bytes found once from the bytes that may lead
// a character and the one bit carried from the block before, sixteen lanes
// a step read from the block and the next; a block of ASCII, thirty-two
// wide characters end to end, and a block's ASCII before its first and
// after its last wide character taken by the short roads.
template <RunInput I>
STAGE_TARGET inline std::uint64_t leads_of(__m512i b, std::uint64_t ascii) {
    // Any byte above 0x7F may lead in eucJP, or be a second byte, which second_bytes sorts out.
    // For PCK two wrapped comparisons accept 0x81 to 0x9F and 0xE0 to 0xFC, leaving the single
    // bytes 0xA1 to 0xDF out.
    if constexpr (I == RunInput::euc)
        return ~ascii;
    else
        return _mm512_cmple_epu8_mask(_mm512_sub_epi8(b, _mm512_set1_epi8(static_cast<char>(0x81))),
                                      _mm512_set1_epi8(0x1E)) |
               _mm512_cmple_epu8_mask(_mm512_sub_epi8(b, _mm512_set1_epi8(static_cast<char>(0xE0))),
                                      _mm512_set1_epi8(0x1C));
}

template <RunOutput O>
STAGE_TARGET inline void store_ascii(char *out, std::size_t &o, __m512i b, std::size_t n) {
    if constexpr (O == RunOutput::packed) {
        // A full block needs its own mask, since a shift by 64 is undefined.
        _mm512_mask_storeu_epi8(out + o, n == 64 ? ~0ull : (1ull << n) - 1, b);
        o += n;
    } else {
        // The bytes go through memory so that sixteen at a time can be widened. The last step is
        // masked to what is left: for n = 20 the second step stores four values, with mask 0xF.
        alignas(64) unsigned char bytes[64];
        _mm512_store_si512(bytes, b);
        for (std::size_t q = 0; q < n; q += 16)
            _mm512_mask_storeu_epi32(
                out + o + 4 * q, static_cast<__mmask16>(n - q >= 16 ? 0xFFFF : (1u << (n - q)) - 1),
                _mm512_cvtepu8_epi32(_mm_load_si128(reinterpret_cast<const __m128i *>(bytes + q))));
        o += 4 * n;
    }
}

// Each block is read at a fixed step of 64, so a character may straddle two blocks; carry tells
// the next block about it. After a stop, i moves to the character behind the obstacle and the
// blocks are counted from there.
template <RunInput I, RunOutput O, int S>
STAGE_TARGET std::size_t block_stages(const Bytes &input, char *out, const std::uint32_t *table,
                                      Roads *roads) {
    const __m512i iota = byte_offsets();
    const auto *in = reinterpret_cast<const unsigned char *>(input.data());
    std::size_t i = 0, o = 0;
    // Either 0 or 1: 1 when the block before ended in a first byte, so that byte 0 of this block
    // is its second byte.
    std::uint64_t carry = 0;
    __m512i sink = _mm512_setzero_si512();
    // Two blocks must be left, because a lane at offset 63 takes its second byte from the next
    // block, and the wide road with a carry reads one byte into it.
    while (input.size() - i >= 128) {
        const __m512i b = _mm512_loadu_si512(in + i);
        const __m512i next = _mm512_loadu_si512(in + i + 64);
        const std::uint64_t ascii = ~_mm512_movepi8_mask(b);
        // With a carry, byte 0 is a second byte even when it looks like ASCII, as PCK's 0x40 to
        // 0x7E do, so such a block cannot be copied as it is.
        if (ascii == ~0ull && carry == 0) {
            if (roads) ++roads->ascii;
            if constexpr (S >= kStore) store_ascii<O>(out, o, b, 64);
            i += 64;
            continue;
        }
        // Checks that no byte in a first position is ASCII: the even offsets, or the odd ones with
        // a carry. Second positions are left out of the test, since in PCK they may hold ASCII
        // values.
        if (S >= kDecode && (ascii & (0x5555555555555555ull << carry)) == 0) {
            __m512i c0, c1;
            if ((all_wide<I>(in + i + carry, c0) & all_wide<I>(in + i + carry + 32, c1)) ==
                0xFFFF) {
                if (roads) ++roads->wide;
                if constexpr (S >= kLookup) {
                    const __m512i e0 = gather16(0xFFFF, c0, table);
                    const __m512i e1 = gather16(0xFFFF, c1, table);
                    if constexpr (S >= kStore) {
                        store<O>(out, o, e0, 16);
                        store<O>(out, o, e1, 16);
                    } else {
                        sink = _mm512_xor_si512(sink, _mm512_xor_si512(e0, e1));
                    }
                } else {
                    sink = _mm512_xor_si512(sink, _mm512_xor_si512(c0, c1));
                }
                // The carry stays as it was: thirty-two pairs starting at offset 1 end one byte
                // into the next block, and those starting at 0 end with this one.
                i += 64;
                continue;
            }
        }
        if (roads) ++roads->mixed;
        // A carried byte 0 already belongs to the character before, so it must not start a run in
        // second_bytes and turn the pairing round.
        const std::uint64_t lead = leads_of<I>(b, ascii) & ~carry;
        const std::uint64_t seconds = second_bytes(lead) | carry;
        std::uint64_t firsts = ~seconds;
        // Set when byte 63 leads a character and is not itself a second byte.
        const std::uint64_t carry_out = (lead & ~seconds) >> 63;
        const auto head = static_cast<std::size_t>(std::countr_one(ascii));
        // The leading ASCII is stored at once, before the lanes, which keeps the output in order,
        // and its bits are taken out of firsts. Here head is below 64, since a block of ASCII
        // without a carry has been handled above, so the shift is in range.
        if (head >= 16 && carry == 0) {
            if constexpr (S >= kStore) store_ascii<O>(out, o, b, head);
            firsts &= ~0ull << head;
        }
        // The ASCII run at the block's end is cut short at the last second byte, because a PCK
        // second byte can look like ASCII: 83 41 followed by twenty letters has a tail of 20, not
        // 21. A carry into a block of ASCII sets bit 0 of seconds, so tail is at most 63.
        const auto tail =
            static_cast<std::size_t>(std::min(std::countl_one(ascii), std::countl_zero(seconds)));
        if (tail >= 16) firsts &= ~0ull >> tail;
        // May be zero, when the carried byte and the tail make up the block; the lane loop then
        // runs once with no lane wanted and stores nothing.
        auto count = static_cast<std::size_t>(std::popcount(firsts));
        if constexpr (S < kCompress) {
            // The count goes into the sink so that finding the first bytes is not optimized away
            // at this level, where nothing else uses it.
            sink = _mm512_xor_si512(sink, _mm512_set1_epi64(static_cast<long long>(count)));
            i += 64;
            carry = carry_out;
            continue;
        }
        __m512i offsets = _mm512_maskz_compress_epi8(firsts, iota);
        bool stopped = false;
        for (;;) {
            const __m512i pos = _mm512_cvtepu8_epi32(_mm512_castsi512_si128(offsets));
            const std::size_t lanes = count < 16 ? count : 16;
            if constexpr (S < kDecode) {
                sink = _mm512_xor_si512(sink, pos);
            } else {
                // Bit 6 of an index selects the next block, so offset 63 finds its second byte at
                // index 64. Each lane gets the first byte above the second: A4 A2 gives 0xA4A2,
                // which is already the table's index.
                const __m512i v = _mm512_maskz_permutex2var_epi8(
                    0x3333333333333333ull, b,
                    _mm512_add_epi32(_mm512_or_si512(pos, _mm512_slli_epi32(pos, 8)), set1(1)),
                    next);
                const __m512i first = _mm512_srli_epi32(v, 8);
                const __m512i second = _mm512_and_si512(v, set1(0xFF));
                __mmask16 one, two;
                if constexpr (I == RunInput::euc) {
                    one = _mm512_cmplt_epu32_mask(first, set1(0x80));
                    two = within(first, 0xA1, 0xFE) & within(second, 0xA1, 0xFE);
                } else {
                    one = _mm512_cmplt_epu32_mask(first, set1(0x80)) | within(first, 0xA1, 0xDF);
                    two = (within(first, 0x81, 0x9F) | within(first, 0xE0, 0xFC)) &
                          (within(second, 0x40, 0x7E) | within(second, 0x80, 0xFC));
                }
                // Lanes beyond the count hold offset 0 and would decode byte 0 again, so only the
                // wanted lanes are judged and looked up.
                const auto want = static_cast<__mmask16>((1u << lanes) - 1);
                const __mmask16 ok = (one | two) & want;
                const __m512i code = _mm512_mask_blend_epi32(one, v, first);
                if (ok != want) {
                    // The kernel ends here; the fast road takes the character
                    // in the way one at a time and calls it again.
                    const auto k = static_cast<int>(std::countr_one(static_cast<unsigned>(ok)));
                    if (roads) ++roads->fallback;
                    // Here lane k's own offset is the obstacle's, unlike in window_stages: every
                    // byte that is no second byte has a lane, so nothing can lie hidden between
                    // two lanes.
                    const auto at = static_cast<std::uint32_t>(
                        _mm512_cvtsi512_si32(_mm512_permutexvar_epi32(_mm512_set1_epi32(k), pos)));
                    i += at + plain_length(I, in + i + at, input.size() - i - at);
                    // The new position is the start of a character, so nothing carried from the
                    // old blocks applies any more.
                    carry = 0;
                    stopped = true;
                    break;
                }
                if constexpr (S >= kLookup) {
                    const __m512i e = gather16(ok, code, table);
                    if constexpr (S >= kStore)
                        store<O>(out, o, e, lanes);
                    else
                        sink = _mm512_xor_si512(sink, e);
                } else {
                    sink = _mm512_xor_si512(sink, code);
                }
            }
            if (count <= 16) break;
            count -= 16;
            // Moves the offsets down by four 32-bit lanes, that is sixteen bytes, to bring the
            // next sixteen to the front. A count of 40 takes three steps, of 16, 16 and 8 lanes.
            offsets = _mm512_alignr_epi32(_mm512_setzero_si512(), offsets, 4);
        }
        if (stopped) continue;
        // The tail has to wait until the lanes are stored, as it comes after them in the text. The
        // compression moves it to the front of the register first: with tail = 20, bytes 44 to 63
        // become bytes 0 to 19.
        if (tail >= 16) {
            if constexpr (S >= kStore)
                store_ascii<O>(out, o, _mm512_maskz_compress_epi8(~0ull << (64 - tail), b), tail);
        }
        i += 64;
        carry = carry_out;
    }
    return (o ^ i) + static_cast<std::size_t>(_mm512_reduce_add_epi32(sink) & 1);
}

// The fixed-length shapes, sixteen characters a step: ISO-2022-JP's two
// bytes (32 bytes a step) and the 4-byte units (64).
template <RunInput I, RunOutput O, int S>
STAGE_TARGET std::size_t fixed_stages(const Bytes &input, char *out, const std::uint32_t *table,
                                      Roads *) {
    // Characters have one length here, so each step begins on a boundary without any search.
    // Unlike the other loops this one does not stop at a lane that fails to decode: ok masks the
    // lane out and the step stays the same. A last part shorter than a step is left out.
    constexpr std::size_t kStep = I == RunInput::iso_2 ? 32 : 64;
    const auto *in = reinterpret_cast<const unsigned char *>(input.data());
    std::size_t i = 0, o = 0;
    __m512i sink = _mm512_setzero_si512();
    for (; input.size() - i >= kStep; i += kStep) {
        __m512i code;
        __mmask16 ok;
        if constexpr (I == RunInput::iso_2) {
            const __m512i v = _mm512_cvtepu16_epi32(
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i)));
            // Below kDecode there is nothing to find, so the first column of these shapes is the
            // cost of loading the input.
            if constexpr (S < kDecode) {
                sink = _mm512_xor_si512(sink, v);
                continue;
            }
            const __m512i b0 = _mm512_and_si512(v, set1(0xFF)), b1 = _mm512_srli_epi32(v, 8);
            // Setting the high bits turns the pair into the code eucJP uses for the same
            // character: 24 22 becomes 0x2422 and then 0xA4A2, so both shapes index the table
            // alike.
            code = _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi32(b0, 8), b1), set1(0x8080));
            ok = within(b0, 0x21, 0x7E) & within(b1, 0x21, 0x7E);
        } else {
            const __m512i v = _mm512_loadu_si512(in + i);
            if constexpr (S < kDecode) {
                sink = _mm512_xor_si512(sink, v);
                continue;
            }
            if constexpr (I == RunInput::le32) {
                code = v;
                // Leaves out the surrogates, 0xFFFE, 0xFFFF and everything above, so that a 32-bit
                // unit with a larger value cannot index past the table.
                ok = within(v, 0, 0xD7FF) | within(v, 0xE000, 0xFFFD);
            } else {
                // eucJP wide characters of code sets 0 and 1.
                const __mmask16 asc = within(v, 0, 0x7F);
                // Row and cell are seven bits each, packed side by side: 0x30001222 gives row 0x24
                // and cell 0x22, and with the high bits set the code is 0xA4A2. The bits above
                // them must be exactly those of 0x30000000.
                const __m512i row = _mm512_and_si512(_mm512_srli_epi32(v, 7), set1(0x7F));
                const __m512i cell = _mm512_and_si512(v, set1(0x7F));
                const __mmask16 cs1 =
                    _mm512_cmpeq_epi32_mask(_mm512_and_si512(v, set1(0xFFFFC000u)),
                                            set1(0x30000000u)) &
                    within(row, 0x21, 0x7E) & within(cell, 0x21, 0x7E);
                code = _mm512_mask_blend_epi32(
                    asc,
                    _mm512_or_si512(set1(0x8080), _mm512_or_si512(_mm512_slli_epi32(row, 8), cell)),
                    v);
                ok = asc | cs1;
            }
        }
        if constexpr (S < kLookup) {
            // Failed lanes are cleared here so that ok is used at this level too, and its
            // computation is paid for in the decode column.
            sink = _mm512_xor_si512(sink, _mm512_maskz_mov_epi32(ok, code));
            continue;
        }
        const __m512i e = gather16(ok, code, table);
        if constexpr (S < kStore) {
            sink = _mm512_xor_si512(sink, e);
            continue;
        }
        // All sixteen lanes are passed on: in a packed table a masked lane's zero entry stores no
        // bytes, in a value table it stores a zero value.
        store<O>(out, o, e, 16);
    }
    return (o ^ i) + static_cast<std::size_t>(_mm512_reduce_add_epi32(sink) & 1);
}

// The lookup alone: the shape's codes, decoded beforehand, sixteen a gather.
STAGE_TARGET std::size_t lookup_only(const std::vector<std::uint32_t> &codes,
                                     const std::uint32_t *table) {
    __m512i sink = _mm512_setzero_si512();
    // i grows only while sixteen codes are left, so the unsigned difference does not wrap, even
    // for an empty list. Fewer than sixteen at the end are not looked up.
    for (std::size_t i = 0; codes.size() - i >= 16; i += 16)
        sink =
            _mm512_xor_si512(sink, gather16(0xFFFF, _mm512_loadu_si512(codes.data() + i), table));
    return static_cast<std::size_t>(_mm512_reduce_add_epi32(sink) & 1);
}

// The same with two 8-lane gathers, as the kernels do on other cores.
STAGE_TARGET std::size_t lookup_halves(const std::vector<std::uint32_t> &codes,
                                       const std::uint32_t *table) {
    __m256i sink = _mm256_setzero_si256();
    const auto *base = reinterpret_cast<const int *>(table);
    for (std::size_t i = 0; codes.size() - i >= 16; i += 16) {
        const __m256i lo = _mm256_i32gather_epi32(
            base, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(codes.data() + i)), 4);
        const __m256i hi = _mm256_i32gather_epi32(
            base, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(codes.data() + i + 8)), 4);
        // Both halves go into the sink, so neither gather can be dropped.
        sink = _mm256_xor_si256(sink, _mm256_xor_si256(lo, hi));
    }
    return static_cast<std::size_t>(_mm256_extract_epi32(sink, 0) & 1);
}
#endif

// The lookup one load at a time.
std::size_t lookup_scalar(const std::vector<std::uint32_t> &codes, const std::uint32_t *table,
                          std::uint32_t *out) {
    for (std::size_t i = 0; i < codes.size(); ++i)
        out[i] = table[codes[i]];
    // The caller's out must hold one element more than there are codes, so that this read is valid
    // for an empty list too.
    return out[codes.size() / 2];
}

// One line of the report. form picks the rendering of the corpus, in and out pick the kernel's
// shape, and module names the conversion timed in the module column. For value output table_for
// does not use the width.
struct Row {
    const char *label;
    Form form;
    RunInput in;
    RunOutput out;
    unsigned width; // packed output bytes of a wide character
    const char *module;
};

// The shapes, each with the output of a pair that misses its target.
constexpr Row kRows[] = {
    {"UTF-8 (1 and 3 bytes)", Form::Utf8, RunInput::utf8, RunOutput::packed, 2, "UTF-8_TO_PCK"},
    {"eucJP", Form::EucJp, RunInput::euc, RunOutput::value, 4, "eucJP_TO_UTF-32LE"},
    {"PCK", Form::Pck, RunInput::pck, RunOutput::value, 4, "PCK_TO_UTF-32LE"},
    {"ISO-2022-JP 2-byte", Form::Iso2022jp, RunInput::iso_2, RunOutput::packed, 3,
     "ISO-2022-JP_TO_UTF-8"},
    {"ISO-2022-JP, whole text", Form::Iso2022jp, RunInput::iso_1, RunOutput::packed, 3,
     "ISO-2022-JP_TO_UTF-8"},
    {"UTF-32LE", Form::Utf32le, RunInput::le32, RunOutput::packed, 2, "UTF-32LE_TO_PCK"},
    {"wchar_t-eucJP", Form::EucWchar, RunInput::eucwchar, RunOutput::value, 4,
     "wchar_t-eucJP_TO_UTF-32LE"},
};

// ISO-2022-JP's two-byte characters alone: the bytes between ESC $ B and
// the next escape sequence, end to end.
Bytes two_byte_segments(const Bytes &iso) {
    Bytes out;
    bool two = false;
    for (std::size_t i = 0; i < iso.size();) {
        // An escape beginning ESC $ opens a two-byte stretch and any other closes it; ESC $ ( is
        // four bytes long, the rest are taken as three. For ESC $ B 24 22 ESC ( B 41, only 24 22
        // is kept.
        if (iso[i] == '\x1B' && i + 2 < iso.size()) {
            two = iso[i + 1] == '$';
            i += iso[i + 1] == '$' && iso[i + 2] == '(' ? 4 : 3;
        } else if (two && i + 1 < iso.size()) {
            out += iso.substr(i, 2);
            i += 2;
        } else {
            // Single-byte text is dropped. Bytes are added in pairs only, so the result has an
            // even length and its size / 2 is the number of characters.
            ++i;
        }
    }
    return out;
}

} // namespace

// For each shape the corpus has, the contenders are put in one list, timed together and printed by
// walking that list again with the index c. The order of the push_back calls and the order of the
// columns must therefore change together. The result is false only if a module's conversion fails;
// the stages and kernels report success regardless.
bool run_stages(const Options &opt, const Family &family, const MatrixCorpus &prose) {
    bool ok = true;
    tov::MapRunVersion versions[tov::kMapRunVersions];
    const std::size_t nv = tov::map_run_versions(versions);
    std::printf("## Where the run kernels' time goes\n\n");
    std::printf("Corpus %s %s; million characters per second, median of %d rounds.\n\n",
                prose.tag.c_str(), prose.name.c_str(), opt.matrix_rounds);
    std::printf("| shape | chars | find firsts | + lanes | + decode | + lookup | + pack, store | "
                "kernel | plain kernel | lookup alone: 16 / 2x8 lanes / scalar | module | steps: "
                "ASCII / wide / mixed / "
                "stops |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
    for (const Row &r : kRows) {
        auto found = prose.rendered.find(r.form);
        // A shape whose form was not rendered gets no row, and that does not count as a failure.
        if (found == prose.rendered.end()) continue;
        const Bytes input =
            r.in == RunInput::iso_2 ? two_byte_segments(found->second) : found->second;
        const std::size_t unit = r.in == RunInput::utf8 ? 0 : r.in == RunInput::iso_2 ? 2 : 0;
        // Characters: for the 4-byte forms, bytes / 4; for ISO-2022-JP's
        // segments bytes / 2; for the others, those the corpus holds.
        std::size_t chars = prose.chars;
        if (r.in == RunInput::le32 || r.in == RunInput::eucwchar) chars = input.size() / 4;
        if (unit == 2) chars = input.size() / 2;
        const std::vector<std::uint32_t> table = table_for(r.out, r.width);
        // The largest growth is a one-byte character turned into a 4-byte value, so four times the
        // input bounds the output.
        const std::size_t room = 4 * input.size() + 64;
        Buffer out(room);
        const unsigned shape = tov::run_shape(r.in, r.out);
        std::vector<Competitor> comps;
        // What each run gives, kept so that none is optimized away.
        volatile std::size_t keep = 0;
#if defined(__x86_64__)
        // Looked up at run time, since the build may run on a processor without these
        // instructions. Everything marked STAGE_TARGET is called only under this flag.
        const bool avx512 =
            __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("avx512bw");
        using StageFn = std::size_t (*)(const Bytes &, char *, const std::uint32_t *, Roads *);
        // An entry left null is a column that does not apply; it is printed as a dash.
        StageFn stages[5] = {};
        auto fill = [&]<RunInput I, RunOutput O>() {
            if constexpr (I == RunInput::euc || I == RunInput::pck) {
                stages[0] = block_stages<I, O, kFind>;
                stages[1] = block_stages<I, O, kCompress>;
                stages[2] = block_stages<I, O, kDecode>;
                stages[3] = block_stages<I, O, kLookup>;
                stages[4] = block_stages<I, O, kStore>;
            } else if constexpr (I == RunInput::utf8) {
                stages[0] = window_stages<I, O, kFind>;
                stages[1] = window_stages<I, O, kCompress>;
                stages[2] = window_stages<I, O, kDecode>;
                stages[3] = window_stages<I, O, kLookup>;
                stages[4] = window_stages<I, O, kStore>;
            } else {
                stages[0] = fixed_stages<I, O, kFind>;
                stages[1] = nullptr; // no lanes to compress
                stages[2] = fixed_stages<I, O, kDecode>;
                stages[3] = fixed_stages<I, O, kLookup>;
                stages[4] = fixed_stages<I, O, kStore>;
            }
        };
        // The template arguments must be constants, so the output kind is written out again here.
        // It has to match the one in kRows, or the stages would read a packed table as values or
        // the other way round.
        switch (r.in) {
        case RunInput::utf8:
            fill.template operator()<RunInput::utf8, RunOutput::packed>();
            break;
        case RunInput::euc:
            fill.template operator()<RunInput::euc, RunOutput::value>();
            break;
        case RunInput::pck:
            fill.template operator()<RunInput::pck, RunOutput::value>();
            break;
        case RunInput::iso_2:
            fill.template operator()<RunInput::iso_2, RunOutput::packed>();
            break;
        case RunInput::iso_1:
            break; // the whole text: the kernel and the module only
        case RunInput::le32:
            fill.template operator()<RunInput::le32, RunOutput::packed>();
            break;
        default:
            fill.template operator()<RunInput::eucwchar, RunOutput::value>();
            break;
        }
        Roads roads;
        if (avx512) {
            // One run outside the timing counts the roads, and the timed runs pass null. The loops
            // for fixed-length shapes ignore the counts, so their rows show zeros.
            if (stages[4] != nullptr) stages[4](input, out.data(), table.data(), &roads);
            for (StageFn f : stages)
                comps.push_back({"stage", false, false, [&, f] {
                                     // Null stages are still in the list, as contenders that do
                                     // nothing, so that every row has five entries and stage s
                                     // stays at index s. f is captured by value because it changes
                                     // with each turn of the loop.
                                     if (f != nullptr)
                                         keep = f(input, out.data(), table.data(), nullptr);
                                     return true;
                                 }});
        }
#endif
        // The bound kernel is the row the modules take; the plain one row 0.
        const tov::MapRunKernel bound = tov::map_run;
        comps.push_back({"kernel", false, false, [&] {
                             keep =
                                 through(bound, shape, r.in, input, out.data(), room, table.data());
                             return true;
                         }});
        comps.push_back({"plain", false, false, [&] {
                             keep = through(versions[0].run, shape, r.in, input, out.data(), room,
                                            table.data());
                             return true;
                         }});
        // The codes the lookup alone is given: the table indices of the
        // shape's characters, from the plain kernel's rule (a value table
        // gives the code back in its low bits).
        std::vector<std::uint32_t> codes;
        {
            const std::vector<std::uint32_t> id = table_for(RunOutput::value, 4);
            Buffer vals(4 * input.size() + 64);
            const std::size_t n =
                through(versions[0].run, tov::run_shape(r.in, RunOutput::value), r.in, input,
                        vals.data(), 4 * input.size() + 64, id.data());
            for (std::size_t q = 0; q + 4 <= n; q += 4) {
                std::uint32_t v;
                std::memcpy(&v, vals.data() + q, 4);
                // The mask removes the bit that table_for sets for codes from 0x80 up: 0x1A4A2
                // goes back to 0xA4A2. Characters the plain kernel stopped at were skipped and are
                // missing here, so the lookup columns are worked out from codes.size() and not
                // from chars.
                codes.push_back(v & 0xFFFF);
            }
        }
#if defined(__x86_64__)
        if (avx512) {
            comps.push_back({"lookup", false, false, [&] {
                                 keep = lookup_only(codes, table.data());
                                 return true;
                             }});
            comps.push_back({"lookup 8", false, false, [&] {
                                 keep = lookup_halves(codes, table.data());
                                 return true;
                             }});
        }
#endif
        // The extra element keeps the read at the end of lookup_scalar valid when there are no
        // codes.
        std::vector<std::uint32_t> looked(codes.size() + 1);
        comps.push_back({"lookup scalar", false, false, [&] {
                             keep = lookup_scalar(codes, table.data(), looked.data());
                             return true;
                         }});
        const Module &m = module(family, r.module);
        // The module gets the text as rendered, escape sequences included, even in the row whose
        // kernel input is the two-byte segments alone.
        const Bytes &whole = found->second;
        Buffer mout(8 * whole.size() + 64);
        comps.push_back({"module", true, false, [&] {
                             return m
                                 .convert(0, whole.data(), whole.size(), mout.data(), mout.size(),
                                          whole.size())
                                 .ok;
                         }});
        std::vector<bool> good;
        const std::vector<double> t = time_rounds(comps, opt.matrix_rounds, opt.matrix_slice, good);
        // Turns a contender's time into million characters per second: 1,048,576 characters in
        // half a millisecond are about 2097. A time of zero prints as 0 and is not divided by.
        auto rate = [&](std::size_t c, std::size_t n) {
            return t[c] > 0 ? static_cast<double>(n) / t[c] / 1e6 : 0.0;
        };
        std::printf("| %s | %s |", r.label, with_commas(chars).c_str());
        std::size_t c = 0;
#if defined(__x86_64__)
        // Without AVX-512 the stages were not put in the list, so the dashes are printed and c
        // stays at 0, which is then the kernel's index.
        if (avx512) {
            for (int s = 0; s < 5; ++s, ++c)
                if (stages[s] == nullptr)
                    std::printf(" - |");
                else
                    std::printf(" %.0f |", rate(c, chars));
        } else
#endif
            std::printf(" - | - | - | - | - |");
        std::printf(" %.0f | %.0f |", rate(c, chars), rate(c + 1, chars));
        c += 2;
#if defined(__x86_64__)
        if (avx512) {
            std::printf(" %.0f / %.0f /", rate(c, codes.size()), rate(c + 1, codes.size()));
            c += 2;
        } else
#endif
            std::printf(" - / - /");
        std::printf(" %.0f |", rate(c, codes.size()));
        ++c;
        // The module converted the whole text, so its rate needs the corpus's characters and not
        // those of the segments; the note in the cell says so.
        const std::size_t mchars = r.in == RunInput::iso_2 ? prose.chars : chars;
        std::printf(" %.0f%s |", rate(c, mchars), r.in == RunInput::iso_2 ? " (whole text)" : "");
        if (!good[c]) ok = false;
#if defined(__x86_64__)
        if (avx512)
            std::printf(" %zu / %zu / %zu / %zu |\n", roads.ascii, roads.wide, roads.mixed,
                        roads.fallback);
        else
#endif
            std::printf(" |\n");
    }
    (void)nv;
    std::printf("\n");
    return ok;
}

} // namespace bench
