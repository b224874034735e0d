// PCK wide characters: composing them from Shift_JIS bytes and reading
// them back into Shift_JIS codes.
#include <gtest/gtest.h>

#include <set>

#include "family_fixture.h"

namespace famtest {
namespace {

// Composes Shift_JIS bytes into wide values and reads them back, checking both directions against
// fixed tables and an independent formula. The exhaustive test collects the value of each valid
// character in a set, then requires the reader to refuse whatever else lies up to 0xFFFF. The byte
// predicates decide which pairs count as characters, and read_one wraps the reader with cursor and
// errno checks. Truncated input is tested separately, with and without replacement.
bool sjis_lead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
// 0x7F is left out although the composer accepts it (0x82 0x7F gives 0x023F), so such values stay
// out of the round trip's legal set.
bool sjis_trail(unsigned b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

TEST(GetPckwchar, Table) {
    struct Row {
        uint32_t length;
        int b1, b2;
        int32_t value;
    };
    // Lengths 0 and 1 return the low byte of b1 unchecked, so 0x1A4 gives 0xA4. Longer ones test
    // the pair as one code against 0x8140-0x9FFC and 0xE040-0xFCFC: 0x82 0x00 passes as 0x8200 -
    // 0x8040 = 0x01C0, while 0x9F 0xFD falls just outside.
    const Row
        rows[] =
            {
                {1, 0x41, 0x99, 0x41},
                {1, 0xB1, 0, 0xB1},
                {1, 0x80, 0, 0x80},
                {1, 0xFF, 0, 0xFF},
                {0, 0x41, 0x42, 0x41},
                {1, 0x1A4, 0, 0xA4},
                {2, 0x81, 0x40, 0x0100},
                {2, 0x9F, 0xFC, 0x1FBC},
                {2, 0xE0, 0x40, 0x1FBD},
                {2, 0xFC, 0xFC, 0x3C79},
                {2, 0x82, 0xA0, 0x0260},
                {2, 0x82, 0x00, 0x01C0},
                {2, 0x82, 0x7F, 0x023F},
                {3, 0x81, 0x40, 0x0100},
                {0xFFFFFFFFu, 0x81, 0x40, 0x0100},
                {2, 0x181, 0x140, 0x0100},
                {2, 0xA0, 0x40, -1},
                {2, 0x81, 0x3F, -1},
                {2, 0xFC, 0xFD, -1},
                {2, 0x81, 0xFF, 0x01BF}, // the trail byte is not tested inside a range
                {2, 0x9F, 0xFD, -1},
                {2, 0xE0, 0x3F, -1},
                {2, 0xDF, 0xFF, -1},
                {2, 0x00, 0x41, -1},
                {2, 0xFD, 0x40, -1},
            };
    for (const Row &r : rows) {
        EXPECT_EQ(__get_pckwchar(r.length, r.b1, r.b2), r.value)
            << std::hex << "length " << r.length << " bytes " << r.b1 << " " << r.b2;
    }
}

// Expects a valid pair, as it checks no range. The two offsets make the lead ranges join without a
// hole: 0x9FFC - 0x8040 = 0x1FBC and 0xE040 - 0xC083 = 0x1FBD.
uint32_t pck_formula(unsigned lead, unsigned trail) {
    const unsigned code = lead << 8 | trail;
    return lead <= 0x9F ? code - 0x8040 : code - 0xC083;
}

// Leaves comparing the code to the caller. The checks are EXPECTs because gtest's ASSERT macros
// need a function returning void.
int read_one(uint32_t value, uint16_t *code, int flags = 0) {
    Descriptor cd(flags);
    In in(le32({value}));
    Out out(16);
    errno = 0;
    int r = __read_pckwchar(code, &in.pos, &in.left, &out.pos, &out.left, cd.get());
    if (r == 4) {
        EXPECT_EQ(in.consumed(), 4u);
        EXPECT_EQ(in.left, 0u);
    } else {
        EXPECT_EQ(r, -1);
        EXPECT_EQ(errno, EILSEQ);
        EXPECT_TRUE(in.untouched());
    }
    // The character is delivered through code, so even a successful read must not move the output
    // cursor.
    EXPECT_TRUE(out.untouched());
    return r;
}

// Every Shift_JIS character composes to the formula's value and reads back
// to its own code; every other value up to 0xFFFF is illegal.
TEST(PckRoundTrip, EveryCodeAndEveryOtherValue) {
    std::set<uint32_t> legal;
    for (unsigned b = 0; b <= 0xFF; ++b) {
        if (b <= 0x7F || (b >= 0xA1 && b <= 0xDF)) {
            ASSERT_EQ(__get_pckwchar(1, static_cast<int>(b), 0), static_cast<int32_t>(b));
            legal.insert(b);
        }
    }
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if (!sjis_lead(lead)) continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            if (!sjis_trail(trail)) continue;
            const int32_t v = __get_pckwchar(2, static_cast<int>(lead), static_cast<int>(trail));
            ASSERT_EQ(v, static_cast<int32_t>(pck_formula(lead, trail)))
                << std::hex << lead << trail;
            legal.insert(static_cast<uint32_t>(v));
            uint16_t code = 0;
            ASSERT_EQ(read_one(static_cast<uint32_t>(v), &code), 4) << std::hex << lead << trail;
            ASSERT_EQ(code, lead << 8 | trail);
        }
    }
    for (uint32_t v = 0; v <= 0xFFFF; ++v) {
        if (legal.count(v) != 0) {
            // Two-byte values start at 0x0100 and were read back in the loop above, so only single
            // bytes remain to be read here.
            if (v <= 0xFF) {
                uint16_t code = 0;
                ASSERT_EQ(read_one(v, &code), 4) << std::hex << v;
                ASSERT_EQ(code, v);
            }
            continue;
        }
        uint16_t code = 0xBEEF;
        ASSERT_EQ(read_one(v, &code), -1) << std::hex << v;
        ASSERT_EQ(code, 0xBEEF);
    }
}

TEST(ReadPckwchar, Table) {
    struct Row {
        uint32_t value;
        int code; // -1: illegal
    };
    // 0x013F, 0x01BD and 0x01C0 would map back to 0x817F, 0x81FD and 0x8200, whose trail bytes are
    // invalid; the reader refuses them although the composer can produce 0x01C0.
    const Row rows[] = {
        {0x41, 0x0041},
        {0xA1, 0x00A1},
        {0xDF, 0x00DF},
        {0x80, -1},
        {0xA0, -1},
        {0xE0, -1},
        {0x0100, 0x8140},
        {0x0260, 0x82A0},
        {0x1FBC, 0x9FFC},
        {0x1FBD, 0xE040},
        {0x3C79, 0xFCFC},
        {0x3C7A, -1},
        {0x013F, -1},
        {0x01BD, -1},
        {0x01C0, -1},
        {0x00010041, -1},
        {0x7FFFFFFF, -1},
        // Bit 31 set: no character, whatever the low bits hold.
        {0xFFFFFFFF, -1},
        {0x80001234, -1},
        {0x80000000, -1},
        {0x80000041, -1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(::testing::Message() << std::hex << "value " << r.value);
        uint16_t code = 0xBEEF;
        const int res = read_one(r.value, &code);
        EXPECT_EQ(res, r.code < 0 ? -1 : 4);
        EXPECT_EQ(code, r.code < 0 ? 0xBEEF : r.code);
    }
}

TEST(PckIncomplete, TailWithAndWithoutReplaceFlag) {
    // Zero bytes count as a truncated unit too: with the replace flag, even empty input yields one
    // four-byte question mark and a count of 1. The result is then 0, not 4, because no code was
    // delivered.
    for (size_t n : {0u, 2u, 3u}) {
        SCOPED_TRACE(n);
        {
            Descriptor cd;
            In in(Bytes(n, 0x41));
            Out out(8);
            uint16_t code = 0xBEEF;
            errno = 0;
            EXPECT_EQ(__read_pckwchar(&code, &in.pos, &in.left, &out.pos, &out.left, cd.get()), -1);
            EXPECT_EQ(errno, EINVAL);
            EXPECT_TRUE(in.untouched());
            EXPECT_TRUE(out.untouched());
        }
        {
            Descriptor cd(BHV_REPLACE_INVALID);
            In in(Bytes(n, 0x41));
            Out out(8);
            uint16_t code = 0xBEEF;
            EXPECT_EQ(__read_pckwchar(&code, &in.pos, &in.left, &out.pos, &out.left, cd.get()), 0);
            EXPECT_EQ(in.consumed(), n);
            EXPECT_EQ(in.left, 0u);
            EXPECT_EQ(hex(out.written()), hex(le32({0x3F})));
            EXPECT_EQ(cd->nonident_count, 1u);
            EXPECT_EQ(code, 0xBEEF);
        }
    }
}

} // namespace
} // namespace famtest
