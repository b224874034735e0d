// Opening, resetting and closing descriptors.
#include "support.h"

#include <gtest/gtest.h>

#include <climits>

using namespace modtest;

namespace {

using modtest::operator<<;

icv_state_t expected_after_open(int flags) {
    icv_state_t s{};
    s.bom_done = 1;
    s.little_endian = 1;
    s.flags = flags;
    s.replacement = 0x3F;
    return s;
}

class OpenFlags : public ::testing::TestWithParam<int> {};

// Flags are kept as given, including bits that mean nothing to the module.
TEST_P(OpenFlags, OpenAttrInitialisesEveryFieldAndKeepsFlags) {
    const int flags = GetParam();
    Descriptor d(flags);
    ASSERT_NE(d.get(), ICV_OPEN_FAILED);
    ASSERT_NE(d.get(), nullptr);
    EXPECT_EQ(state_str(*d.get()), state_str(expected_after_open(flags)));

    int arg = 0x5A5A5A5A;
    EXPECT_EQ(_icv_iconvctl(d.get(), CTL_GET_BEHAVIOR, &arg), flags);
    EXPECT_EQ(arg, flags);
}

INSTANTIATE_TEST_SUITE_P(Values, OpenFlags,
                         ::testing::Values(0, BHV_NONID_HEX | BHV_REPLACE_INVALID, 0x7FFF,
                                           0x00010000, INT_MIN, -1, 0x12340000 | BHV_ILSEQ_HEX));

TEST(Open, PlainOpenHasNoFlags) {
    icv_state_t *cd = _icv_open();
    ASSERT_NE(cd, ICV_OPEN_FAILED);
    ASSERT_NE(cd, nullptr);
    EXPECT_EQ(state_str(*cd), state_str(expected_after_open(0)));
    _icv_close(cd);
}

// The common allocator only stores the flags; the reset of the module's open
// is what sets byte order and the replacement character.
TEST(Open, CommonAllocatorZeroesAllButFlags) {
    for (int flags : {0, BHV_ILSEQ_HEX, INT_MIN}) {
        icv_state_t *cd = __icv_open_attr(flags);
        ASSERT_NE(cd, ICV_OPEN_FAILED);
        ASSERT_NE(cd, nullptr);
        icv_state_t want{};
        want.flags = flags;
        EXPECT_EQ(state_str(*cd), state_str(want));
        _icv_close(cd);
    }
}

TEST(Open, DescriptorsAreIndependent) {
    Descriptor a(BHV_NONID_DISCARD), b(0);
    ASSERT_NE(a.get(), b.get());
    auto oa = convert(a.get(), le32({0x1F600}), 16);
    EXPECT_EQ(oa.ret, 1u);
    EXPECT_TRUE(oa.out.empty());
    EXPECT_EQ(b->nonident_count, 0u);
    EXPECT_EQ(b->flags, 0);
}

TEST(Close, NullDescriptorSetsEbadf) {
    errno = 0;
    _icv_close(nullptr);
    EXPECT_EQ(errno, EBADF);
}

TEST(Version, IsOne) { EXPECT_EQ(_lib_version, 1); }

// Both forms of a reset request, with the output references left null or
// pointing at a buffer that must stay untouched.
struct ResetCase {
    const char *name;
    bool null_ref; // true: no input reference at all; false: reference to null
};

class Reset : public ::testing::TestWithParam<ResetCase> {};

TEST_P(Reset, RestoresByteOrderAndReplacementOnly) {
    Descriptor d(BHV_ILSEQ_HEX);
    int newflags = BHV_NONID_HEX | 0x00100000;
    ASSERT_EQ(_icv_iconvctl(d.get(), CTL_SET_BEHAVIOR, &newflags), 0);
    // A first conversion so the count is not zero, then disturb the fields
    // a reset is meant to restore and some it must leave alone.
    ASSERT_EQ(convert(d.get(), le32({0x0080}), 96).ret, 1u); // four NI texts, 96 bytes
    d->bom_done = 0;
    d->little_endian = 0;
    d->replacement = 0x2422;
    d->shift_state = 1;
    d->aux_state = 3;
    d->str_mode = 1;
    icv_state_t want = *d.get();
    want.bom_done = 1;
    want.little_endian = 1;
    want.replacement = 0x3F;

    size_t ret;
    OutBuf ob(16);
    size_t ol = 16;
    errno = 0;
    if (GetParam().null_ref) {
        ret = _icv_iconv(d.get(), nullptr, nullptr, nullptr, nullptr);
    } else {
        char *ip = nullptr;
        size_t il = 12;
        char *op = ob.data();
        ret = _icv_iconv(d.get(), &ip, &il, &op, &ol);
        EXPECT_EQ(ip, nullptr);
        EXPECT_EQ(il, 12u);
        EXPECT_EQ(op, ob.data());
    }
    EXPECT_EQ(ret, 0u);
    EXPECT_EQ(ol, 16u);
    EXPECT_EQ(ob.mem, Bytes(16 + kGuardLen, kGuard));
    EXPECT_EQ(state_str(*d.get()), state_str(want));
    EXPECT_EQ(d->nonident_count, 1u);
}

INSTANTIATE_TEST_SUITE_P(Forms, Reset,
                         ::testing::Values(ResetCase{"NullReference", true},
                                           ResetCase{"ReferenceToNull", false}),
                         ParamName{});

// The count is never cleared: conversions and resets in any order.
TEST(Reset, CountSurvivesRepeatedResets) {
    Descriptor d;
    for (uint32_t round = 1; round <= 3; ++round) {
        auto o = convert(d.get(), le32({0x41, 0xFEFF}), 16);
        EXPECT_EQ(o.ret, round);
        EXPECT_EQ(_icv_iconv(d.get(), nullptr, nullptr, nullptr, nullptr), 0u);
        EXPECT_EQ(d->nonident_count, round);
        EXPECT_EQ(d->replacement, 0x3Fu);
    }
}

} // namespace
