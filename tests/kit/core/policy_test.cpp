// The failure policies called directly: what they write, what they count,
// and that they never move the input.
#include "support.h"

#include <gtest/gtest.h>

#include <array>

using namespace modtest;

namespace {

using modtest::operator<<;

// The offending bytes sit just before the input position; distinct values
// show the order in which they are written.
struct PolicyInput {
    std::array<unsigned char, 7> mem{0x11, 0xAB, 0xCD, 0xEF, 0x01, 0x22, 0x33};
    char *pos() { return reinterpret_cast<char *>(mem.data()) + 5; } // after AB CD EF 01
};

Values texts(const char *prefix, std::initializer_list<unsigned> bytes) {
    Values v;
    for (unsigned b : bytes) {
        Values t = hex_text(prefix, b);
        v.insert(v.end(), t.begin(), t.end());
    }
    return v;
}

struct IllegalCase {
    const char *name;
    int flags;
    int count;
    size_t room;
    int ret;
    Values out;
    uint32_t count_delta;
};

const IllegalCase kIllegalCases[] = {
    {"Discard", BHV_ILSEQ_DISCARD, 4, 128, 0, {}, 0},
    {"Hex", BHV_ILSEQ_HEX, 4, 128, 0, texts("IL", {0xAB, 0xCD, 0xEF, 0x01}), 0},
    {"HexOneByte", BHV_ILSEQ_HEX, 1, 128, 0, texts("IL", {0x01}), 0},
    {"HexExactRoom", BHV_ILSEQ_HEX, 2, 48, 0, texts("IL", {0xEF, 0x01}), 0},
    {"Replace", BHV_REPLACE_INVALID, 4, 128, 0, {0x3F, 0x3F, 0x3F, 0x3F}, 4},
    {"ReplaceExactRoom", BHV_REPLACE_INVALID, 3, 12, 0, {0x3F, 0x3F, 0x3F}, 3},
    {"DiscardBeatsHex", BHV_ILSEQ_DISCARD | BHV_ILSEQ_HEX, 4, 128, 0, {}, 0},
    {"DiscardBeatsReplace", BHV_ILSEQ_DISCARD | BHV_REPLACE_INVALID, 4, 128, 0, {}, 0},
    {"HexBeatsReplace", BHV_ILSEQ_HEX | BHV_REPLACE_INVALID, 4, 128, 0,
     texts("IL", {0xAB, 0xCD, 0xEF, 0x01}), 0},
    {"NoPolicy", BHV_NONID_HEX | BHV_ILSEQ_UNHEX, 4, 128, 0, {}, 0},
    {"CountZero", BHV_ILSEQ_HEX | BHV_REPLACE_INVALID, 0, 128, 0, {}, 0},
    {"CountNegative", BHV_REPLACE_INVALID, -2, 128, 0, {}, 0},
    // Out of room: -1 whatever call of the loop failed, nothing written, so
    // no replacement is counted either.
    {"HexShortByOne", BHV_ILSEQ_HEX, 4, 95, -1, {}, 0},
    {"HexNoRoom", BHV_ILSEQ_HEX, 4, 0, -1, {}, 0},
    {"ReplaceShortByOne", BHV_REPLACE_INVALID, 4, 15, -1, {}, 0},
    {"ReplaceHalfRoom", BHV_REPLACE_INVALID, 4, 8, -1, {}, 0},
    {"ReplaceNoRoom", BHV_REPLACE_INVALID, 4, 0, -1, {}, 0},
};

class IllegalPolicy : public ::testing::TestWithParam<IllegalCase> {};

TEST_P(IllegalPolicy, Dispatch) {
    const IllegalCase &c = GetParam();
    Descriptor d(c.flags);
    d->nonident_count = 10;
    PolicyInput in;
    char *ip = in.pos();
    size_t il = 2;
    OutBuf ob(c.room);
    char *op = ob.data();
    size_t ol = c.room;
    errno = EILSEQ; // as the readers leave it before the call
    const int ret = __icv_illegal(&ip, &il, &op, &ol, d.get(), c.count);
    EXPECT_EQ(ret, c.ret);
    if (c.ret == -1) {
        EXPECT_EQ(errno, E2BIG);
        EXPECT_EQ(op, ob.data());
        EXPECT_EQ(ol, c.room);
    } else {
        const size_t used = static_cast<size_t>(op - ob.data());
        EXPECT_EQ(used + ol, c.room);
        EXPECT_EQ(values_of(ob.mem.data(), used), c.out);
        EXPECT_EQ(used, 4 * c.out.size());
    }
    EXPECT_EQ(ip, in.pos());
    EXPECT_EQ(il, 2u);
    EXPECT_TRUE(ob.guard_intact());
    EXPECT_EQ(d->nonident_count, 10 + c.count_delta);
}

INSTANTIATE_TEST_SUITE_P(Cases, IllegalPolicy, ::testing::ValuesIn(kIllegalCases), ParamName{});

struct NonidCase {
    const char *name;
    int flags;
    int count;
    size_t room;
    int ret;
    Values out;
};

const NonidCase kNonidCases[] = {
    {"Discard", BHV_NONID_DISCARD, 4, 128, 0, {}},
    {"Hex", BHV_NONID_HEX, 4, 128, 0, texts("NI", {0xAB, 0xCD, 0xEF, 0x01})},
    {"HexOneByte", BHV_NONID_HEX, 1, 24, 0, texts("NI", {0x01})},
    {"DiscardBeatsHex", BHV_NONID_DISCARD | BHV_NONID_HEX, 4, 128, 0, {}},
    // No transliteration table: the module's substitute, as without a policy.
    {"TranslitAlone", BHV_NONID_TRANSLIT, 4, 128, 0, {0x3F}},
    {"TranslitExactRoom", BHV_NONID_TRANSLIT, 4, 4, 0, {0x3F}},
    {"TranslitNoRoom", BHV_NONID_TRANSLIT, 4, 3, -1, {}},
    {"DiscardBeatsTranslit", BHV_NONID_DISCARD | BHV_NONID_TRANSLIT, 4, 128, 0, {}},
    {"HexBeatsTranslit", BHV_NONID_HEX | BHV_NONID_TRANSLIT, 1, 24, 0, texts("NI", {0x01})},
    {"NoFlags", 0, 4, 128, 0, {0x3F}},
    {"ReplaceInvalidPlaysNoPart", BHV_REPLACE_INVALID | BHV_ILSEQ_HEX, 4, 128, 0, {0x3F}},
    {"CountZero", BHV_NONID_HEX, 0, 128, 0, {}},
    {"HexShortByOne", BHV_NONID_HEX, 4, 95, -1, {}},
    {"HexRoomForOneText", BHV_NONID_HEX, 2, 24, -1, {}},
    {"HexNoRoom", BHV_NONID_HEX, 1, 0, -1, {}},
    {"DiscardNoRoom", BHV_NONID_DISCARD, 4, 0, 0, {}},
};

class NonIdenticalPolicy : public ::testing::TestWithParam<NonidCase> {};

// The character is counted once per call that succeeds; a call that fails
// leaves the count as it found it.
TEST_P(NonIdenticalPolicy, Dispatch) {
    const NonidCase &c = GetParam();
    Descriptor d(c.flags);
    d->nonident_count = 10;
    PolicyInput in;
    char *ip = in.pos();
    OutBuf ob(c.room);
    char *op = ob.data();
    size_t ol = c.room;
    errno = 0;
    EXPECT_EQ(__icv_non_identical(&ip, &op, &ol, d.get(), c.count), c.ret);
    if (c.ret == -1) {
        EXPECT_EQ(errno, E2BIG);
        EXPECT_EQ(op, ob.data());
        EXPECT_EQ(ol, c.room);
    } else {
        const size_t used = static_cast<size_t>(op - ob.data());
        EXPECT_EQ(used + ol, c.room);
        EXPECT_EQ(values_of(ob.mem.data(), used), c.out);
        EXPECT_EQ(used, 4 * c.out.size());
    }
    EXPECT_EQ(ip, in.pos());
    EXPECT_TRUE(ob.guard_intact());
    EXPECT_EQ(d->nonident_count, c.ret == -1 ? 10u : 11u);
}

INSTANTIATE_TEST_SUITE_P(Cases, NonIdenticalPolicy, ::testing::ValuesIn(kNonidCases), ParamName{});

// With an escape history attached only the first byte of a non-identical
// character replays the sequence, so it alone can run out of room while the
// later, shorter texts still fit. That must fail the whole character, not
// commit the texts of its later bytes.
TEST(NonIdenticalPolicy, FailedFirstTextIsNotHiddenByLaterOnes) {
    esc_hist_t hist;
    __clearbuf(&hist);
    for (int b : {0x1B, 0x24, 0x42, 0xAB})
        __putbuf(&hist, b); // ESC $ B, then the byte
    const Values full = texts("NI", {0x1B, 0x24, 0x42, 0xAB, 0xCD, 0xEF, 0x01});

    for (size_t room : {72u, 96u, 167u}) { // room for the three later texts, not the first
        SCOPED_TRACE(room);
        Descriptor d(BHV_NONID_HEX);
        d->esc_hist = &hist;
        PolicyInput in;
        char *ip = in.pos();
        OutBuf ob(room);
        char *op = ob.data();
        size_t ol = room;
        errno = 0;
        EXPECT_EQ(__icv_non_identical(&ip, &op, &ol, d.get(), 4), -1);
        EXPECT_EQ(errno, E2BIG);
        EXPECT_EQ(op, ob.data());
        EXPECT_EQ(ol, room);
        EXPECT_TRUE(ob.guard_intact());
        EXPECT_EQ(d->nonident_count, 0u); // the failed character is not counted
    }

    Descriptor d(BHV_NONID_HEX);
    d->esc_hist = &hist;
    PolicyInput in;
    char *ip = in.pos();
    OutBuf ob(4 * 6 * 7);
    char *op = ob.data();
    size_t ol = ob.room;
    EXPECT_EQ(__icv_non_identical(&ip, &op, &ol, d.get(), 4), 0);
    EXPECT_EQ(ol, 0u);
    EXPECT_EQ(values_of(ob.mem.data(), ob.room), full);
}

struct InvalidCase {
    const char *name;
    int flags;
    uint32_t replacement;
    size_t room;
    int ret;
    Bytes out;
};

const InvalidCase kInvalidCases[] = {
    {"QuestionMark", BHV_REPLACE_INVALID, 0x3F, 8, 0, {0x3F, 0, 0, 0}},
    {"WhateverTheFlags", 0, 0x3F, 4, 0, {0x3F, 0, 0, 0}},
    {"OtherPoliciesIgnored", BHV_ILSEQ_DISCARD | BHV_NONID_DISCARD, 0x3F, 4, 0, {0x3F, 0, 0, 0}},
    {"WideReplacement", BHV_REPLACE_INVALID, 0xA1B2C3, 4, 0, {0xC3, 0xB2, 0xA1, 0x00}},
    {"ThreeBytesOfRoom", BHV_REPLACE_INVALID, 0x3F, 3, -1, {}},
    {"NoRoom", BHV_REPLACE_INVALID, 0x3F, 0, -1, {}},
};

class InvalidPolicy : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(InvalidPolicy, WritesOneReplacement) {
    const InvalidCase &c = GetParam();
    Descriptor d(c.flags);
    d->replacement = c.replacement;
    PolicyInput in;
    char *ip = in.pos();
    OutBuf ob(c.room);
    char *op = ob.data();
    size_t ol = c.room;
    errno = 0;
    EXPECT_EQ(__icv_invalid(&ip, &op, &ol, d.get()), c.ret);
    if (c.ret == -1) {
        EXPECT_EQ(errno, E2BIG);
    }
    EXPECT_EQ(ob.head(static_cast<size_t>(op - ob.data())), c.out);
    EXPECT_EQ(ol, c.room - c.out.size());
    EXPECT_EQ(ip, in.pos());
    EXPECT_TRUE(ob.guard_intact());
    // Counted only once the replacement is written.
    EXPECT_EQ(d->nonident_count, c.ret == -1 ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, InvalidPolicy, ::testing::ValuesIn(kInvalidCases), ParamName{});

} // namespace
