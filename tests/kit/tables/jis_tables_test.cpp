// The lookups of jis_tables.h: chosen cells of every area, the edges of
// each code form, inputs that are no code at all, and whole-range properties
// that tie the separately generated arrays together.  The comparison with
// the peer converters over every value is in family_tables_test.py.

#include "jis_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using tov::kNoChar;
// The encoders' answer for a code point without a code, as kNoChar is the decoders' for a code
// without a character. It can't be mistaken for a real code: high byte 0xFF lies outside both
// forms that euc16_form and pck_form accept.
constexpr unsigned kNone = 0xFFFF;

// Usable at compile time: the converters may build constant tables from it.
static_assert(tov::euc16_to_ucs(0xA4A2) == 0x3042);
// With the assertion above and the next two, this takes one hiragana through both encoders and
// both decoders, so a lookup that stops being constexpr breaks the build before a test runs.
static_assert(tov::ucs_to_sjis(0x3042) == 0x82A0);
static_assert(tov::sjis_to_ucs(0x82A0) == 0x3042);
static_assert(tov::ucs_to_euc16(0x3042) == 0xA4A2);
// The refusal path must work at compile time too, not just a successful lookup.
static_assert(tov::sjis_to_ucs(0x0080) == kNoChar);

// One row of a table test. `in` is a code for the decoders and a code point for the encoder;
// `want` is the opposite, or kNoChar or kNone where the lookup must refuse. `what` only appears in
// the failure message.
struct Case {
    std::uint32_t in;
    std::uint32_t want;
    const char *what;
};

// Pads to four digits, but longer values print in full, so 0x1A4A2 isn't shown as its low half.
std::string hex(std::uint32_t v) {
    // The longest result, "0xFFFFFFFF", takes 11 bytes with its terminator.
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(v));
    return buf;
}

// The accessors come wrapped in lambdas, so one body serves lookups in either direction. The
// lookup runs again to build the message, which relies on it giving the same answer for the same
// input.
template <typename Fn>
void run(const std::vector<Case> &cases, Fn fn) {
    // EXPECT rather than ASSERT, so a single run lists all the rows that disagree.
    for (const Case &c : cases)
        EXPECT_EQ(fn(c.in), c.want) << c.what << ": input " << hex(c.in) << ", got "
                                    << hex(fn(c.in)) << ", want " << hex(c.want);
}

// In EUC16 the high bit of the low byte picks the two-byte set: 0xA4A2 is in code set 1, while
// 0xA237 is in code set 3. The user-defined rows show how the sets join: ten rows of 94 cells from
// 0xF5A1 give 940 characters, U+E000 to U+E3AB, and code set 3 goes on at 0xF521 with U+E3AC.
// Inputs above 16 bits catch a lookup that masks its index instead of refusing.
TEST(JisTables, EucDecoding) {
    run(
        {
            {0x0000, 0x0000, "U+0000 is a character"},
            {0x005C, 0x005C, "0x5C is REVERSE SOLIDUS, not YEN SIGN"},
            {0x007E, 0x007E, "0x7E is TILDE, not OVERLINE"},
            {0x007F, 0x007F, "last of code set 0"},
            {0x0080, kNoChar, "no EUC16 form"},
            {0x00A0, kNoChar, "below the katakana"},
            {0x00A1, 0xFF61, "first katakana"},
            {0x00DF, 0xFF9F, "last katakana"},
            {0x00E0, kNoChar, "well-formed code set 2, no character"},
            {0x00FE, kNoChar, "last well-formed code set 2"},
            {0x1080, kNoChar, "an 8-bit single byte"},
            {0x10FF, kNoChar, "an 8-bit single byte"},
            {0xA1A1, 0x3000, "first cell of code set 1"},
            {0xA4A2, 0x3042, "hiragana"},
            {0xA1BD, 0x2015, "HORIZONTAL BAR, not EM DASH"},
            {0xA1C0, 0xFF3C, "FULLWIDTH REVERSE SOLIDUS"},
            {0xA1C1, 0x301C, "WAVE DASH"},
            {0xA1C2, 0x2016, "shared with U+2225: the charmap's choice"},
            {0xA1DD, 0x2212, "shared with U+FF0D"},
            {0xA1F1, 0x00A2, "shared with U+FFE0"},
            {0xA2CC, 0x00AC, "shared with U+FFE2"},
            {0xA2AF, kNoChar, "empty cell of row 2"},
            {0xA9A1, kNoChar, "row 9 is empty"},
            {0xADA1, 0x2460, "NEC row 13"},
            {0xADBF, kNoChar, "empty NEC row 13 cell"},
            {0xADE2, 0x2116, "NEC row 13 twin"},
            {0xADF0, 0x2252, "NEC row 13 twin"},
            {0xADFC, 0x222A, "last NEC row 13 twin"},
            {0xADFD, kNoChar, "past NEC row 13"},
            {0xB0EC, 0x4E00, "kanji"},
            {0xF4A6, 0x7199, "last JIS X 0208 character"},
            {0xF5A1, 0xE000, "first user-defined, code set 1"},
            {0xFEFE, 0xE3AB, "last user-defined, code set 1"},
            {0xA237, 0xFF5E, "JIS X 0212 TILDE"},
            {0xA243, 0x00A6, "shared with U+FFE4: the charmap's choice"},
            {0xA271, 0x2116, "NUMERO SIGN in JIS X 0212"},
            {0xB021, 0x4E02, "JIS X 0212 kanji"},
            {0xF373, 0x2170, "IBM extension area"},
            {0xF37D, 0x2160, "IBM cell that no code point reaches"},
            {0xF42C, 0x2116, "IBM cell that no code point reaches"},
            {0xF42E, 0x70BB, "first IBM kanji outside both JIS sets"},
            {0xF47E, 0x9ED1, "last IBM kanji"},
            {0xF521, 0xE3AC, "first user-defined, code set 3"},
            {0xFE7E, 0xE757, "last user-defined, code set 3"},
            {0xA121, kNoChar, "row 1 of JIS X 0212 is empty"},
            {0xA120, kNoChar, "low byte below the code set 3 range"},
            {0xA17F, kNoChar, "low byte between the ranges"},
            {0xA1A0, kNoChar, "low byte between the ranges"},
            {0xA1FF, kNoChar, "low byte above the code set 1 range"},
            {0xFFA1, kNoChar, "high byte 0xFF"},
            {0x2422, kNoChar, "7-bit JIS without the code set bits"},
            {0xFFFF, kNoChar, "the no-mapping code"},
            {0x1A4A2, kNoChar, "above 16 bits, though the low bits are a code"},
            {0xFFFFFFFF, kNoChar, "all bits"},
        },
        [](std::uint32_t v) { return tov::euc16_to_ucs(v); });
}

// Encoding is many to one: U+2016 and U+2225 both give 0x8161, so a row here need not hold in
// reverse under PckDecoding. The user-defined rows check the trail byte arithmetic. A lead byte
// has 188 trails, 0x40 to 0xFC without 0x7F, so U+E0BB, at offset 187, is the last under 0xF0 and
// gets 0xF0FC.
TEST(JisTables, PckEncoding) {
    run(
        {
            {0x0000, 0x00, "U+0000"},
            {0x005C, 0x5C, "REVERSE SOLIDUS"},
            {0x00A5, 0x5C, "YEN SIGN as in eucJP"},
            {0x203E, 0x7E, "OVERLINE as in eucJP"},
            {0x0080, kNone, "C1 control"},
            {0xFF61, 0xA1, "first katakana"},
            {0xFF9F, 0xDF, "last katakana"},
            {0x3000, 0x8140, "first JIS X 0208 cell"},
            {0x3042, 0x82A0, "hiragana, even row"},
            {0x30A2, 0x8341, "katakana, odd row"},
            {0x4E9C, 0x889F, "first kanji"},
            {0x7199, 0xEAA4, "last JIS X 0208 character"},
            {0x301C, 0x8160, "WAVE DASH"},
            {0x2016, 0x8161, "DOUBLE VERTICAL LINE"},
            {0x2225, 0x8161, "PARALLEL TO shares it"},
            {0xFF0D, 0x817C, "FULLWIDTH HYPHEN-MINUS shares MINUS SIGN's"},
            {0xFF5E, kNone, "JIS X 0212 TILDE has no PCK code"},
            {0x2014, kNone, "EM DASH"},
            {0x2460, 0x8740, "first NEC row 13"},
            {0x2160, 0x8754, "ROMAN NUMERAL ONE in NEC row 13"},
            {0x2252, 0x81E0, "row 2, not the NEC twin"},
            {0x22BF, 0x8799, "NEC row 13 only"},
            {0x2170, 0xFA40, "first IBM extension"},
            {0xFFE4, 0xFA55, "FULLWIDTH BROKEN BAR"},
            {0x00A6, 0xFA55, "BROKEN BAR shares JIS X 0212 0x2243 with it"},
            {0xFF07, 0xFA56, "FULLWIDTH APOSTROPHE"},
            {0x2116, 0xFA59, "NUMERO SIGN is JIS X 0212 and IBM"},
            {0x7E8A, 0xFA5C, "IBM kanji that is JIS X 0212"},
            {0x70BB, 0xFA62, "IBM kanji outside both JIS sets"},
            {0x9ED1, 0xFC4B, "last IBM extension"},
            {0x4E02, kNone, "JIS X 0212 kanji that is no IBM extension"},
            {0xE000, 0xF040, "first user-defined"},
            {0xE0BB, 0xF0FC, "end of the first user-defined lead byte"},
            {0xE3AB, 0xF4FC, "last user-defined of code set 1"},
            {0xE3AC, 0xF540, "first user-defined of code set 3"},
            {0xE757, 0xF9FC, "last user-defined"},
            {0xE758, kNone, "past the user-defined area"},
            {0xD800, kNone, "surrogate"},
            {0xFFFD, kNone, "REPLACEMENT CHARACTER"},
            {0x13042, kNone, "above U+FFFF, though the low bits map"},
            {0x1F600, kNone, "above U+FFFF"},
            {0x110000, kNone, "beyond Unicode"},
            {0xFFFFFFFF, kNone, "all bits"},
        },
        [](std::uint32_t v) { return tov::ucs_to_sjis(v); });
}

// Some codes only decode. 0x8782 gives U+2116, but PckEncoding expects 0xFA59 for that character;
// likewise 0x8790 gives U+2252, whose code is 0x81E0. As a worked cell, 0xF49E is four lead bytes
// of 188 past 0xF040, plus trail offset 93 with 0x7F skipped: 752 + 93 = 0x34D, hence U+E34D.
TEST(JisTables, PckDecoding) {
    run(
        {
            {0x00, 0x0000, "U+0000"},
            {0x5C, 0x005C, "REVERSE SOLIDUS"},
            {0x7F, 0x007F, "DELETE"},
            {0x80, kNoChar, "no single-byte character"},
            {0xA0, kNoChar, "no single-byte character"},
            {0xA1, 0xFF61, "first katakana"},
            {0xDF, 0xFF9F, "last katakana"},
            {0xE0, kNoChar, "a lead byte alone"},
            {0xFD, kNoChar, "no single-byte character"},
            {0x8140, 0x3000, "first two-byte code"},
            {0x82A0, 0x3042, "hiragana"},
            {0x815F, 0xFF3C, "FULLWIDTH REVERSE SOLIDUS"},
            {0x8160, 0x301C, "WAVE DASH"},
            {0x8161, 0x2016, "the charmap's choice"},
            {0x817C, 0x2212, "the charmap's choice"},
            {0x9FFC, 0x6ECC, "last code of lead byte 0x9F"},
            {0xE040, 0x6F3E, "first code of lead byte 0xE0"},
            {0xEAA4, 0x7199, "last JIS X 0208 character"},
            {0xEAA5, kNoChar, "past JIS X 0208"},
            {0x8740, 0x2460, "first NEC row 13"},
            {0x875E, kNoChar, "empty NEC row 13 cell"},
            {0x8782, 0x2116, "NEC row 13 twin"},
            {0x8790, 0x2252, "NEC row 13 twin"},
            {0x879C, 0x222A, "last NEC row 13 twin"},
            {0x879D, kNoChar, "past NEC row 13"},
            {0xED40, 0x7E8A, "first NEC-selected IBM code"},
            {0xEEEF, 0x2170, "NEC-selected small roman numeral"},
            {0xEEF9, 0xFFE2, "NEC-selected FULLWIDTH NOT SIGN"},
            {0xEEFC, 0xFF02, "last NEC-selected IBM code"},
            {0xEEED, kNoChar, "empty NEC-selected cell"},
            {0xEF40, kNoChar, "no character"},
            {0xF040, 0xE000, "first user-defined"},
            {0xF49E, 0xE34D, "user-defined, end of an odd row"},
            {0xF540, 0xE3AC, "first user-defined of code set 3"},
            {0xF9FC, 0xE757, "last user-defined"},
            {0xFA40, 0x2170, "first IBM extension"},
            {0xFA4A, 0x2160, "IBM ROMAN NUMERAL ONE, a NEC row 13 character"},
            {0xFA54, 0xFFE2, "IBM FULLWIDTH NOT SIGN"},
            {0xFA55, 0xFFE4, "the IBM extension's own character"},
            {0xFA59, 0x2116, "NUMERO SIGN"},
            {0xFC4B, 0x9ED1, "last IBM extension"},
            {0xFC4C, kNoChar, "past the IBM extensions"},
            {0x813F, kNoChar, "trail byte below 0x40"},
            {0x817F, kNoChar, "trail byte 0x7F"},
            {0x81FD, kNoChar, "trail byte above 0xFC"},
            {0x8040, kNoChar, "lead byte 0x80"},
            {0xA040, kNoChar, "lead byte 0xA0"},
            {0xA1A1, kNoChar, "a katakana byte is no lead byte"},
            {0xFD40, kNoChar, "lead byte 0xFD"},
            {0x0100, kNoChar, "no lead byte"},
            {0x182A0, kNoChar, "above 16 bits, though the low bits are a code"},
            {0xFFFFFFFF, kNoChar, "all bits"},
        },
        [](std::uint32_t v) { return tov::sjis_to_ucs(v); });
}

// Judges the shape of a code only, without consulting the tables, so an unassigned cell such as
// 0xA9A1 still passes.
bool euc16_form(std::uint32_t code) {
    const unsigned hi = code >> 8, lo = code & 0xFF;
    // Single bytes run to 0xFE although the katakana end at 0xDF; 0xE0 is well formed and merely
    // has no character.
    if (code <= 0x7F || (code >= 0xA1 && code <= 0xFE)) return true;
    // The low byte ranges leave out 0x7F to 0xA0 and 0xFF, so 0xA17F and 0xA1A0 fail whatever
    // their high byte.
    return code <= 0xFFFF && hi >= 0xA1 && hi <= 0xFE &&
           ((lo >= 0xA1 && lo <= 0xFE) || (lo >= 0x21 && lo <= 0x7E));
}

// The same kind of test for PCK. Single bytes must stop at 0xDF here, because 0xE0 and above are
// lead bytes.
bool pck_form(std::uint32_t code) {
    if (code <= 0x7F || (code >= 0xA1 && code <= 0xDF)) return true;
    const unsigned lead = code >> 8, trail = code & 0xFF;
    // Leads skip 0xA0 to 0xDF, where the katakana bytes lie, so 0xA1A1 is refused while 0x82A0
    // passes.
    return code <= 0xFFFF && ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) &&
           trail >= 0x40 && trail <= 0xFC && trail != 0x7F;
}

// Private-use code points pass, as they must: the user-defined codes decode to U+E000 onwards.
bool is_char(std::uint32_t cp) { return cp <= 0xFFFF && !(cp >= 0xD800 && cp <= 0xDFFF); }

// Only well-formed codes decode, only to BMP characters, and every code an
// encoder writes decodes again; the totals are those the generator counts.
TEST(JisTables, WholeRanges) {
    // The counts catch what the checks in the loop can't: a cell that wrongly became empty is just
    // skipped there.
    unsigned euc_chars = 0, pck_chars = 0, pck_encoded = 0;
    // `v` serves as a code for the two decoders and as a code point for the encoder. It is wider
    // than 16 bits so that the loop can pass 0xFFFF and end.
    for (std::uint32_t v = 0; v <= 0xFFFF; ++v) {
        if (const std::uint32_t cp = tov::euc16_to_ucs(v); cp != kNoChar) {
            ++euc_chars;
            EXPECT_TRUE(euc16_form(v)) << hex(v) << " decodes but is no EUC16 code";
            EXPECT_TRUE(is_char(cp)) << hex(v) << " decodes to " << hex(cp);
        }
        if (const std::uint32_t cp = tov::sjis_to_ucs(v); cp != kNoChar) {
            ++pck_chars;
            EXPECT_TRUE(pck_form(v)) << hex(v) << " decodes but is no PCK code";
            EXPECT_TRUE(is_char(cp)) << hex(v) << " decodes to " << hex(cp);
        }
        // This counts code points, not codes, so characters sharing a code are counted separately.
        if (const unsigned s = tov::ucs_to_sjis(v); s != kNone) {
            ++pck_encoded;
            EXPECT_TRUE(pck_form(s)) << "U+" << hex(v) << " encodes to " << hex(s);
            // Asks only that the code decodes, not that it gives `v` back: U+2225 encodes to
            // 0x8161, which decodes to U+2016.
            EXPECT_NE(tov::sjis_to_ucs(s), kNoChar) << "U+" << hex(v) << " -> " << hex(s);
            // Whatever PCK can encode, EUC must encode too; the reverse doesn't hold, as U+4E02
            // shows.
            EXPECT_NE(tov::ucs_to_euc16(v), kNone) << "U+" << hex(v) << " has a PCK code only";
        }
    }
    EXPECT_EQ(euc_chars, 15206u); // 128 + 63 + 7,902 + 7,113
    EXPECT_EQ(pck_chars, 9795u);  // 191 single bytes, 9,206 encoded, 398 decoded only
    // Eight more than the 191 + 9,206 = 9,397 codes that encoding reaches, because some code
    // points share a code, as U+00A5 does with U+005C.
    EXPECT_EQ(pck_encoded, 9405u);
}

// The EUC and PCK decoders are generated apart; through a character's two
// codes they must give the same character, except where a PCK code is in a
// vendor row that decodes to its own character.
TEST(JisTables, DecodersAgreeThroughBothCodes) {
    // Collecting the differences and comparing the whole list makes the test fail both for a new
    // disagreement and for an expected one that vanishes.
    std::vector<std::uint32_t> differ;
    for (std::uint32_t cp = 0; cp <= 0xFFFF; ++cp) {
        const unsigned e = tov::ucs_to_euc16(cp), s = tov::ucs_to_sjis(cp);
        // A code point lacking either code has nothing to compare, such as U+4E02 with no PCK
        // code.
        if (e == kNone || s == kNone) continue;
        // The decoders are compared with each other, not with `cp`. U+2225 therefore agrees, since
        // 0xA1C2 and 0x8161 both decode to U+2016.
        if (tov::euc16_to_ucs(e) != tov::sjis_to_ucs(s)) differ.push_back(cp);
    }
    // Both characters have the same pair of codes, and 0xA243 decodes to U+00A6 but 0xFA55 to
    // U+FFE4. The list must stay in ascending order, the order in which the loop finds them.
    const std::vector<std::uint32_t> want = {0x00A6, 0xFFE4}; // 0xA243 vs IBM 0xFA55
    EXPECT_EQ(differ, want);
}

// Guards against lookups that drop the high bits and answer for the low 16.
TEST(JisTables, NothingAboveTheBmp) {
    // An odd step varies the low byte from sample to sample, where 0x100 would keep it at zero.
    // The 4,113 samples all differ in their low 16 bits, so they are spread over the whole table.
    for (std::uint32_t cp = 0x10000; cp <= 0x10FFFF; cp += 0xFF) {
        // ASSERT stops at the first failure, since a lookup that masks its input would otherwise
        // report a flood of them.
        ASSERT_EQ(tov::ucs_to_euc16(cp), kNone) << hex(cp);
        ASSERT_EQ(tov::ucs_to_sjis(cp), kNone) << hex(cp);
        ASSERT_EQ(tov::euc16_to_ucs(cp), kNoChar) << hex(cp);
        ASSERT_EQ(tov::sjis_to_ucs(cp), kNoChar) << hex(cp);
    }
}

} // namespace
