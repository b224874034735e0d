// Replacement characters in byte and ISO-2022-JP output, and hex
// restoration in byte input (the hex texts they write: hex_writers_test).
#include <gtest/gtest.h>

#include "family_fixture.h"

namespace famtest {
namespace {

// In ISO-2022-JP, ESC ( J designates JIS X 0201 Roman and ESC $ B designates JIS X 0208, so these
// are the prefixes expected before one-byte and two-byte replacements.
const Bytes kEscJ = {0x1B, 0x28, 0x4A};
const Bytes kEscB = {0x1B, 0x24, 0x42};

Bytes cat(Bytes a, const Bytes &b) {
    append(a, b);
    return a;
}

// ---- replacement characters ----------------------------------------------

using InvalidWriter = int (*)(char **, size_t *, icv_state_t *);

struct InvalidCase {
    uint32_t replacement;
    int shift;
    Bytes bytes;
};

// Tries every room from zero to one byte more than the expected output needs, with a new
// descriptor each time, so the exact fit and both of its neighbours are covered. An expected
// output that is empty must succeed even with room 0, and it still raises the count.
void run_invalid(InvalidWriter write, const InvalidCase &c) {
    SCOPED_TRACE(::testing::Message()
                 << std::hex << "replacement " << c.replacement << " shift " << c.shift);
    for (size_t room = 0; room <= c.bytes.size() + 1; ++room) {
        Descriptor cd;
        cd->replacement = c.replacement;
        cd->shift_state = c.shift;
        // Starting from 7 rather than 0 tells a counter that is incremented apart from one that is
        // set or cleared.
        cd->nonident_count = 7;
        Out out(room);
        errno = 0;
        const int r = write(&out.pos, &out.left, cd.get());
        // Holds on success too: a writer that emits a designation leaves recording the new shift
        // state to others.
        EXPECT_EQ(cd->shift_state, c.shift);
        // Only a call that succeeds counts; one without room leaves the count.
        if (room < c.bytes.size()) {
            EXPECT_EQ(r, -1) << "room " << room;
            EXPECT_EQ(errno, E2BIG);
            EXPECT_TRUE(out.untouched());
            EXPECT_EQ(cd->nonident_count, 7u);
        } else {
            EXPECT_EQ(r, 0) << "room " << room;
            EXPECT_EQ(cd->nonident_count, 8u);
            EXPECT_EQ(hex(out.written()), hex(c.bytes));
            EXPECT_EQ(out.left, room - c.bytes.size());
        }
    }
}

TEST(ReplaceInvalidAscii, MostSignificantByteFirstWithoutLeadingZeros) {
    // Only the low 24 bits are output: 0x12345678 gives 34 56 78. Leading zero bytes are dropped
    // but inner ones stay, so 0x10000 gives 01 00 00, and zero itself still gives one byte.
    const InvalidCase cases[] = {
        {0x41, 0, {0x41}},
        {0x00, 0, {0x00}},
        {0xFF, 0, {0xFF}},
        {0x100, 0, {0x01, 0x00}},
        {0xA1A2, 0, {0xA1, 0xA2}},
        {0xFFFF, 0, {0xFF, 0xFF}},
        {0x10000, 0, {0x01, 0x00, 0x00}},
        {0x8FA2AF, 0, {0x8F, 0xA2, 0xAF}},
        {0x12345678, 0, {0x34, 0x56, 0x78}},
        {0xFFFFFFFF, 0, {0xFF, 0xFF, 0xFF}},
        {0x41, 1, {0x41}}, // shift_state plays no part
    };
    for (const InvalidCase &c : cases)
        run_invalid(__replace_invalid_ascii, c);
}

TEST(ReplaceInvalidIso2022jp, DesignationByValueAndShiftState) {
    // Values up to 0x7E are one byte and need ESC ( J unless the state is 0. Values 0x7F to 0xFF
    // give no output, not even a designation. From 0x100 up the low two bytes are used, with ESC $
    // B unless the state is 1, so 0x12422 in state 1 gives 24 22.
    const InvalidCase cases[] = {
        {0x3F, 0, {0x3F}},
        {0x3F, 1, cat(kEscJ, {0x3F})},
        {0x3F, 2, cat(kEscJ, {0x3F})},
        {0x00, 0, {0x00}},
        {0x7E, 0, {0x7E}},
        {0x7F, 0, {}},
        {0x80, 1, {}},
        {0xFF, 0, {}},
        {0x2422, 1, {0x24, 0x22}},
        {0x2422, 0, cat(kEscB, {0x24, 0x22})},
        {0x2422, 2, cat(kEscB, {0x24, 0x22})},
        {0x100, 1, {0x01, 0x00}},
        {0x12422, 1, {0x24, 0x22}},
        {0xFFFFFFFF, 1, {0xFF, 0xFF}}, // unsigned: a two-byte code
    };
    for (const InvalidCase &c : cases)
        run_invalid(__replace_invalid_iso2022jp, c);
}

// ---- hex restoration in byte input ----------------------------------------

TEST(RestoreHexAscii, EachTextPairedWithItsOwnFlag) {
    const int both = BHV_ILSEQ_UNHEX | BHV_NONID_UNHEX;
    struct Row {
        const char *text;
        int flags;
        int result;
        unsigned byte;
    };
    // The rejected digits sit on the edges of the accepted ranges: '@' is just before 'A' and 'G'
    // just after 'F'. Lower-case digits are refused as well.
    const Row rows[] = {
        {"IL--41", BHV_ILSEQ_UNHEX, 1, 0x41},
        {"IL--41", BHV_NONID_UNHEX, 0, 0},
        {"NI--FF", BHV_NONID_UNHEX, 1, 0xFF},
        {"NI--FF", BHV_ILSEQ_UNHEX, 0, 0},
        {"NI--A0", both, 1, 0xA0},
        {"IL--09", both, 1, 0x09},
        {"IL--41", 0, 0, 0},
        {"IL--41", BHV_ILSEQ_HEX, 0, 0},
        {"IL--4a", BHV_ILSEQ_UNHEX, 0, 0},
        {"IL--4G", BHV_ILSEQ_UNHEX, 0, 0},
        {"IL--@1", BHV_ILSEQ_UNHEX, 0, 0},
        {"IL-_41", BHV_ILSEQ_UNHEX, 0, 0},
        {"il--41", BHV_ILSEQ_UNHEX, 0, 0},
        {"NL--41", both, 0, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(::testing::Message() << r.text << " flags " << std::hex << r.flags);
        Descriptor cd(r.flags);
        // The cursor starts after the first letter, as if the caller had read it. A match
        // therefore consumes five bytes, and the added Z must be left over.
        In in(ascii(std::string(r.text) + "Z"), 1);
        Out out(4);
        EXPECT_EQ(__restore_hex_ascii(&in.pos, &in.left, &out.pos, &out.left, cd.get()), r.result);
        if (r.result == 1) {
            EXPECT_EQ(in.consumed(), 5u);
            EXPECT_EQ(in.left, 1u);
            EXPECT_EQ(hex(out.written()), hex(Bytes{static_cast<unsigned char>(r.byte)}));
            EXPECT_EQ(out.left, 3u);
        } else {
            EXPECT_TRUE(in.untouched());
            EXPECT_TRUE(out.untouched());
        }
    }
}

} // namespace
} // namespace famtest
