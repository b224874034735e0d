// What the converter writes, the family's eucJP reader must read back: every
// mapped BMP code point's eucwchar value yields the EUC16 code its fields
// describe, and that code composes into the same value again.
#include <gtest/gtest.h>

#include <array>

#include "family_fixture.h"

namespace famtest {
namespace {

// Converts one code point with flags 0.  Returns false for a unit that the
// converter refuses as illegal input.
bool convert(icv_state_t *cd, uint32_t cp, uint32_t *value) {
    Bytes in = le32({cp});
    Bytes out(4, 0);
    char *ip = reinterpret_cast<char *>(in.data());
    size_t il = in.size();
    char *op = reinterpret_cast<char *>(out.data());
    size_t ol = out.size();
    errno = 0;
    const size_t r = _icv_iconv(cd, &ip, &il, &op, &ol);
    if (r == static_cast<size_t>(-1)) {
        EXPECT_EQ(errno, EILSEQ) << std::hex << "U+" << cp;
        return false;
    }
    EXPECT_EQ(il, 0u);
    EXPECT_EQ(ol, 0u);
    *value = static_cast<uint32_t>(out[0]) | static_cast<uint32_t>(out[1]) << 8 |
             static_cast<uint32_t>(out[2]) << 16 | static_cast<uint32_t>(out[3]) << 24;
    return true;
}

TEST(EucRoundTrip, EveryMappedCodePointReadsBack) {
    Descriptor conv;
    Descriptor reader;
    ASSERT_TRUE(conv.ok());
    ASSERT_TRUE(reader.ok());
    std::array<int, 4> per_set{};
    int mapped = 0;
    for (uint32_t cp = 0; cp <= 0xFFFF; ++cp) {
        SCOPED_TRACE(::testing::Message() << std::hex << "U+" << cp);
        const uint32_t before = conv->nonident_count;
        uint32_t v = 0;
        if (!convert(conv.get(), cp, &v)) {
            // Only surrogates and the two noncharacters are illegal UTF-32.
            ASSERT_TRUE((cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF);
            continue;
        }
        if (conv->nonident_count != before) {
            ASSERT_EQ(conv->nonident_count, before + 1);
            ASSERT_EQ(v, 0x3Fu); // the question mark
            continue;
        }
        ++mapped;

        // Bits 29-28: 00 code set 0, 11 code set 1, 01 code set 2, 10 code set 3.
        static constexpr int kSetOfBits[4] = {0, 2, 3, 1};
        const int set = kSetOfBits[(v >> 28) & 3];
        ++per_set[static_cast<size_t>(set)];
        const unsigned b1 = (v >> 7) & 0x7F;
        const unsigned b2 = v & 0x7F;
        uint16_t expect = 0;
        switch (set) {
        case 0:
            expect = static_cast<uint16_t>(v & 0xFF);
            break;
        case 1:
            expect = static_cast<uint16_t>(0x8080 | b1 << 8 | b2);
            break;
        case 2:
            expect = static_cast<uint16_t>(0x80 | b2);
            break;
        default:
            expect = static_cast<uint16_t>(0x8000 | b1 << 8 | b2);
            break;
        }

        In in(le32({v}));
        Out out(8);
        uint16_t code = 0xBEEF;
        ASSERT_EQ(__read_eucwchar(&code, &in.pos, &in.left, &out.pos, &out.left, reader.get()), 4);
        ASSERT_EQ(code, expect);
        ASSERT_TRUE(out.untouched());

        const int first = set == 0 || set == 2 ? code & 0xFF : code >> 8;
        const int second = set == 0 || set == 2 ? 0 : code & 0xFF;
        ASSERT_EQ(static_cast<uint32_t>(__get_eucwchar(set, first, second)), v);
    }
    EXPECT_EQ(mapped, 15191);
    EXPECT_EQ(per_set[0], 130);
    EXPECT_EQ(per_set[1], 7897);
    EXPECT_EQ(per_set[2], 63);
    EXPECT_EQ(per_set[3], 7101);
}

} // namespace
} // namespace famtest
