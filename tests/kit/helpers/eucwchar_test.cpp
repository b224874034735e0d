// eucJP wide characters: composing them from EUC bytes, reading them back
// into EUC16 codes, the failure policies the reader hands to, and hex text
// restoration called directly.
#include <gtest/gtest.h>

#include "family_fixture.h"

namespace famtest {
namespace {

// ---- composition ---------------------------------------------------------

struct EucCase {
    int codeset;
    int b1;
    int b2;
    uint32_t want;
};

const EucCase kEucCases[] = {
    {0, 0x41, 0x00, 0x00000041},   {0, 0x41, 0xFF, 0x00000041}, // second byte ignored
    {0, 0x3F, 0x00, 0x0000003F},   {0, 0xA4, 0x00, 0x000000A4}, // bit 7 kept in code set 0
    {0, 0x1A4, 0x00, 0x000000A4},  {0, 0x00, 0x00, 0x00000000},
    {1, 0xA4, 0xA2, 0x30001222},   {1, 0x24, 0x22, 0x30001222}, // with or without bit 7
    {1, 0xA1, 0xA1, 0x300010A1},   {1, 0xFE, 0xFE, 0x30003F7E},
    {1, 0x1A4, 0x2A2, 0x30001222}, {2, 0xB1, 0x00, 0x10000031},
    {2, 0xB1, 0xFE, 0x10000031},   {2, 0xA1, 0x00, 0x10000021},
    {2, 0xDF, 0x00, 0x1000005F},   {3, 0xB0, 0xA1, 0x20001821},
    {3, 0xB0, 0x21, 0x20001821},   {3, 0xA2, 0x37, 0x20001137},
    {3, 0xFE, 0xFE, 0x20003F7E},   {7, 0xB0, 0xA1, 0x20001821}, // any other code set behaves as 3
    {-1, 0xB0, 0xA1, 0x20001821},  {4, 0x30, 0x21, 0x20001821},
};

void PrintTo(const EucCase &c, std::ostream *os) {
    *os << "set " << c.codeset << " bytes " << std::hex << c.b1 << " " << c.b2;
}

class GetEucwchar : public ::testing::TestWithParam<EucCase> {};

TEST_P(GetEucwchar, Composes) {
    const EucCase &c = GetParam();
    EXPECT_EQ(static_cast<uint32_t>(__get_eucwchar(c.codeset, c.b1, c.b2)), c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, GetEucwchar, ::testing::ValuesIn(kEucCases));

// Every valid byte pair of the two-byte sets lands in its documented range
// with the code set in bits 28-29 and nothing in bits 14-27 or 30-31.
TEST(GetEucwchar, TwoByteSetsCoverTheirRanges) {
    for (int b1 = 0xA1; b1 <= 0xFE; ++b1) {
        for (int b2 = 0xA1; b2 <= 0xFE; ++b2) {
            const auto v1 = static_cast<uint32_t>(__get_eucwchar(1, b1, b2));
            const auto v3 = static_cast<uint32_t>(__get_eucwchar(3, b1, b2 & 0x7F));
            const uint32_t low = static_cast<uint32_t>((b1 & 0x7F) << 7 | (b2 & 0x7F));
            ASSERT_EQ(v1, 0x30000000u | low);
            ASSERT_EQ(v3, 0x20000000u | low);
            ASSERT_EQ(v1 & 0xCFFFC000u, 0u);
        }
    }
}

// ---- reading ---------------------------------------------------------------

struct ValueCase {
    uint32_t value;
    int code; // -1: illegal
};

// Legal values and the EUC16 code each must yield.  Bits 21-27 and 30-31
// are noise for every field test but the code set 0 range test.
const ValueCase kValues[] = {
    {0x00000041, 0x0041}, {0x00000000, 0x0000}, {0x0000007F, 0x007F},
    {0x80200041, 0x0041}, {0xC0000041, 0x0041}, {0x00200041, 0x0041},
    {0x0FE0007F, 0x007F}, {0x00000080, 0x1080}, {0x000000A4, 0x10A4},
    {0x000000FF, 0x10FF}, {0x00000100, -1},     {0x002000A4, -1}, // range test sees bit 21
    {0x80000080, -1},                                             // and bit 31
    {0x00004000, -1},                                             // top field in code set 0
    {0x30001222, 0xA4A2}, {0x300010A1, 0xA1A1}, {0x30003F7E, 0xFEFE},
    {0x3FE01222, 0xA4A2}, {0xF0001222, 0xA4A2}, {0x30000022, -1}, // high field 0
    {0x30005222, -1},                                             // top field 1
    {0x30001220, -1},                                             // low field 0x20
    {0x3000107F, -1},                                             // low field 0x7F
    {0x30003FA1, -1},                                             // high field 0x7F
    {0x10000031, 0x00B1}, {0x10000021, 0x00A1}, {0x1000007E, 0x00FE},
    {0x10000060, 0x00E0}, {0x1FE00031, 0x00B1}, {0xD0000031, 0x00B1},
    {0x10000020, -1},     {0x1000007F, -1},     {0x10000080, -1}, // high field in code set 2
    {0x10004031, -1},                                             // top field in code set 2
    {0x20001821, 0xB021}, {0x200010A1, 0xA121}, {0x20003F7E, 0xFE7E},
    {0xAFE01821, 0xB021}, {0x20000021, -1},     {0x2000507E, -1},
    {0x20001820, -1},
};

void PrintTo(const ValueCase &c, std::ostream *os) { *os << std::hex << "0x" << c.value; }

class EucValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(EucValue, YieldsCodeOrFailsIllegal) {
    const ValueCase c = GetParam();
    Descriptor cd;
    ASSERT_TRUE(cd.ok());
    In in(le32({c.value, 0x41}));
    Out out(16);
    uint16_t code = 0xBEEF;
    errno = 0;
    int r = __read_eucwchar(&code, &in.pos, &in.left, &out.pos, &out.left, cd.get());
    if (c.code < 0) {
        EXPECT_EQ(r, -1);
        EXPECT_EQ(errno, EILSEQ);
        EXPECT_TRUE(in.untouched());
        EXPECT_EQ(code, 0xBEEF);
    } else {
        EXPECT_EQ(r, 4);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(in.consumed(), 4u);
        EXPECT_EQ(in.left, 4u);
    }
    EXPECT_TRUE(out.untouched());
}

INSTANTIATE_TEST_SUITE_P(Table, EucValue, ::testing::ValuesIn(kValues));

// ---- incomplete input -------------------------------------------------

class EucIncomplete : public ::testing::TestWithParam<size_t> {};

TEST_P(EucIncomplete, FailsWithoutReplaceFlag) {
    Descriptor cd;
    In in(Bytes(GetParam(), 0x41));
    Out out(16);
    uint16_t code = 0xBEEF;
    errno = 0;
    EXPECT_EQ(__read_eucwchar(&code, &in.pos, &in.left, &out.pos, &out.left, cd.get()), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(in.untouched());
    EXPECT_TRUE(out.untouched());
    EXPECT_EQ(code, 0xBEEF);
}

TEST_P(EucIncomplete, ReplacesWholeTailWithReplaceFlag) {
    Descriptor cd(BHV_REPLACE_INVALID);
    In in(Bytes(GetParam(), 0x41));
    Out out(16);
    uint16_t code = 0xBEEF;
    EXPECT_EQ(__read_eucwchar(&code, &in.pos, &in.left, &out.pos, &out.left, cd.get()), 0);
    EXPECT_EQ(in.consumed(), GetParam());
    EXPECT_EQ(in.left, 0u);
    EXPECT_EQ(hex(out.written()), hex(le32({0x3F})));
    EXPECT_EQ(cd->nonident_count, 1u);
    EXPECT_EQ(code, 0xBEEF);
}

TEST_P(EucIncomplete, ReplacementThatDoesNotFitCommitsNothing) {
    Descriptor cd(BHV_REPLACE_INVALID);
    In in(Bytes(GetParam(), 0x41));
    Out out(3);
    uint16_t code = 0;
    errno = 0;
    EXPECT_EQ(__read_eucwchar(&code, &in.pos, &in.left, &out.pos, &out.left, cd.get()), -1);
    EXPECT_EQ(errno, E2BIG);
    EXPECT_TRUE(in.untouched());
    EXPECT_TRUE(out.untouched());
}

INSTANTIATE_TEST_SUITE_P(Lengths, EucIncomplete, ::testing::Values(0u, 1u, 2u, 3u));

// ---- hex text restoration -------------------------------------------------

// Called directly, the restoration ignores the descriptor's flags.
TEST(RestoreHexWchar, DirectCallIgnoresFlags) {
    struct Row {
        std::string_view text;
        int result;
        unsigned byte;
    };
    const Row rows[] = {
        {"IL--41", 1, 0x41}, {"NI--41", 1, 0x41}, {"NI--FF", 1, 0xFF}, {"IL--0A", 1, 0x0A},
        {"IL--4a", 0, 0},    {"IL-+41", 0, 0},    {"NL--41", 0, 0},    {"IL--4:", 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.text));
        Descriptor cd(0);
        In in(wide(row.text), 4); // the caller has consumed the first unit
        Out out(8);
        int r = __restore_hex_wchar(&in.pos, &in.left, &out.pos, &out.left, cd.get());
        EXPECT_EQ(r, row.result);
        if (row.result == 1) {
            EXPECT_EQ(in.consumed(), 20u);
            EXPECT_EQ(in.left, 0u);
            EXPECT_EQ(hex(out.written()), hex(Bytes{static_cast<unsigned char>(row.byte)}));
            EXPECT_EQ(out.left, 7u);
        } else {
            EXPECT_TRUE(in.untouched());
            EXPECT_TRUE(out.untouched());
        }
    }
}

} // namespace
} // namespace famtest
