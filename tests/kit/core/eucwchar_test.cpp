// Composition of eucJP wide-character values.
#include "support.h"

#include <gtest/gtest.h>

namespace {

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

} // namespace
