// Lookups between Unicode, EUC16 codes, PCK (Shift_JIS, code page 932
// layout) codes and CP932 (PCK's codes with the Microsoft mapping) for the
// family's converters.
//
// Everything here is constant data generated from ucs2_to_euc16.inc by
// tools/gen_family_tables.py, so it costs nothing at start-up and every
// lookup also works at compile time.  Each lookup is a range test and one or
// two array reads; CP932's first looks through its few differences from
// PCK.  A translation unit includes this header instead of
// ucs2_to_euc16.inc, whose arrays it defines.
//
// Codes: an EUC16 code is 0x00-0x7F (code set 0), 0xA1-0xDF (code set 2),
// 0xA1A1-0xFEFE (code set 1) or 0xA121-0xFE7E (code set 3); a PCK code is a
// single byte (0x00-0x7F, 0xA1-0xDF) or lead * 256 + trail.  0xFFFF is "no
// code" in both forms, kNoChar "no character".
#pragma once

#include <cstddef>
#include <cstdint>

#include "ucs2_to_euc16.inc"
#include "euc16_to_ucs.inc"
#include "euc16_to_sjis.inc"
#include "sjis_to_ucs.inc"
#include "cp932_diff.inc"

namespace tov {

inline constexpr std::uint32_t kNoChar = 0xFFFFFFFFu;
inline constexpr unsigned kNoCode = 0xFFFFu;

namespace detail {

// Generated cells hold 0xFFFF where there is nothing; U+FFFF is a
// noncharacter that no table maps, so it cannot be confused with one.
constexpr std::uint32_t char_or_none(std::uint16_t cell) {
    return cell == 0xFFFFu ? kNoChar : cell;
}

// Index of a code set 1 or 3 code in its 94 x 94 array, or -1 when the code
// is not of that set's form.
constexpr int cs1_index(unsigned code) {
    const unsigned hi = code >> 8, lo = code & 0xFFu;
    if (code > 0xFFFFu || hi < 0xA1 || hi > 0xFE || lo < 0xA1 || lo > 0xFE) return -1;
    return static_cast<int>((hi - 0xA1) * 94 + (lo - 0xA1));
}

constexpr int cs3_index(unsigned code) {
    const unsigned hi = code >> 8, lo = code & 0xFFu;
    if (code > 0xFFFFu || hi < 0xA1 || hi > 0xFE || lo < 0x21 || lo > 0x7E) return -1;
    return static_cast<int>((hi - 0xA1) * 94 + (lo - 0x21));
}

constexpr bool is_single(unsigned code) { return code <= 0x7F || (code >= 0xA1 && code <= 0xDF); }

// PCK code of an EUC16 code that some code point encodes to (the arrays
// hold nothing for the others), 0xFFFF when there is none.  Single-byte
// codes are the same in both forms; a code set 3 code has one only when it
// is an IBM extension or user-defined.
constexpr unsigned euc16_to_sjis(unsigned code) {
    if (code <= 0xFFu) return is_single(code) ? code : kNoCode;
    if (const int i = cs1_index(code); i >= 0) return _tov_tbl_euc16_to_sjis_cs1[i];
    if (const int i = cs3_index(code); i >= 0) return _tov_tbl_euc16_to_sjis_cs3[i];
    return kNoCode;
}

} // namespace detail

// EUC16 code of a code point, 0xFFFF when it has none (any cp above 0xFFFF
// too).  The same lookup the eucJP converters encode with.
constexpr unsigned ucs_to_euc16(std::uint32_t cp) {
    if (cp > 0xFFFFu) return kNoCode;
    const std::uint16_t *block = _tov_tbl_ucs2_to_euc16_index[cp >> 8];
    return block == nullptr ? kNoCode : block[cp & 0xFFu];
}

// Code point of an EUC16 code of any code set.  kNoChar for a well-formed
// code without a character and for anything that is no EUC16 code at all,
// such as the 0x1080-0x10FF a wide-character reader yields for 8-bit bytes.
constexpr std::uint32_t euc16_to_ucs(unsigned code) {
    if (code <= 0xFFu) return detail::char_or_none(_tov_tbl_euc16_to_ucs_single[code]);
    if (const int i = detail::cs1_index(code); i >= 0)
        return detail::char_or_none(_tov_tbl_euc16_to_ucs_cs1[i]);
    if (const int i = detail::cs3_index(code); i >= 0)
        return detail::char_or_none(_tov_tbl_euc16_to_ucs_cs3[i]);
    return kNoChar;
}

// PCK code of a code point: a single byte, or lead * 256 + trail; 0xFFFF
// when there is none.  A code point's PCK code always follows from its
// EUC16 code, so the two encoders agree on which characters are identical.
constexpr unsigned ucs_to_sjis(std::uint32_t cp) { return detail::euc16_to_sjis(ucs_to_euc16(cp)); }

// Code point of a PCK code: a single byte (0x00-0x7F, 0xA1-0xDF) or
// lead * 256 + trail with lead 0x81-0x9F or 0xE0-0xFC and trail 0x40-0x7E or
// 0x80-0xFC.  kNoChar when the code has no character or is not of that form.
constexpr std::uint32_t sjis_to_ucs(unsigned code) {
    if (code <= 0xFFu)
        return detail::is_single(code) ? detail::char_or_none(_tov_tbl_euc16_to_ucs_single[code])
                                       : kNoChar;
    if (code > 0xFFFFu) return kNoChar;
    const unsigned lead = code >> 8, trail = code & 0xFFu;
    unsigned li = 0;
    if (lead >= 0x81 && lead <= 0x9F)
        li = lead - 0x81;
    else if (lead >= 0xE0 && lead <= 0xFC)
        li = lead - 0xE0 + 31;
    else
        return kNoChar;
    unsigned ti = 0;
    if (trail >= 0x40 && trail <= 0x7E)
        ti = trail - 0x40;
    else if (trail >= 0x80 && trail <= 0xFC)
        ti = trail - 0x80 + 63;
    else
        return kNoChar;
    return detail::char_or_none(_tov_tbl_sjis_to_ucs[li * 188 + ti]);
}

namespace detail {

// The low six bits of the keys of a {key, value} list, one bit each: a key
// whose bit is clear is not in the list.  The fast road maps all 65,536
// codes at compile time, so this one test is what most lookups cost there.
template <std::size_t N>
constexpr std::uint64_t low_bits_of(const std::uint32_t (&list)[N][2]) {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < N; ++i)
        bits |= std::uint64_t{1} << (list[i][0] & 63u);
    return bits;
}

inline constexpr std::uint64_t kCp932DecodeLow = low_bits_of(_tov_tbl_cp932_decode_diff);
inline constexpr std::uint64_t kCp932EncodeLow = low_bits_of(_tov_tbl_cp932_encode_diff);

} // namespace detail

// Code point of a CP932 code: PCK's, but for the six JIS X 0208 cells that
// code page 932 decodes to its own code points (0x8160 is U+FF5E, ...).
constexpr std::uint32_t cp932_to_ucs(unsigned code) {
    if ((detail::kCp932DecodeLow >> (code & 63u) & 1u) != 0)
        for (const auto &entry : _tov_tbl_cp932_decode_diff)
            if (entry[0] == code) return detail::char_or_none(static_cast<std::uint16_t>(entry[1]));
    return sjis_to_ucs(code);
}

// CP932 code of a code point: PCK's, but for the few that code page 932
// encodes otherwise (U+FF5E is 0x8160, U+2116 its NEC row 13 cell, U+00A6
// has none); 0xFFFF when there is none.
constexpr unsigned ucs_to_cp932(std::uint32_t cp) {
    if ((detail::kCp932EncodeLow >> (cp & 63u) & 1u) != 0)
        for (const auto &entry : _tov_tbl_cp932_encode_diff)
            if (entry[0] == cp) return entry[1];
    return ucs_to_sjis(cp);
}

} // namespace tov
