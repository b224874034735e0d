// Control requests on an open descriptor.
#include "support.h"

#include <gtest/gtest.h>

#include <climits>

using namespace modtest;

namespace {

using modtest::operator<<;

// Preset for arguments that a request should overwrite or leave alone. A row expecting it back
// shows that the call wrote nothing there, and a row expecting another value shows that the call
// stored one.
constexpr int kUntouched = 0x5A5A5A5A;

struct CtlCase {
    const char *name;
    int flags; // at open
    int request;
    int arg; // value the argument holds before the call
    // Return value of the call. For CTL_GET_BEHAVIOR this is the flag word itself, which also
    // lands in the argument, so a negative result need not mean an error.
    int result;
    int arg_after;
    // The whole flag word after the call, so a row also catches bits that were wrongly kept or
    // dropped.
    int flags_after;
    int err; // expected errno, or 0 when the call must not fail
};

// Expected words are mostly literals, which pins the numeric flag values as well as the behaviour.
// 0x76FF is 0x7FFF without the two discard bits (0x0900), so GetDiscardOff shows that none of the
// other low 15 bits reads as discarding.
const CtlCase kCtlCases[] = {
    {"GetBehaviorReturnsFlags", BHV_NONID_HEX | BHV_REPLACE_INVALID, CTL_GET_BEHAVIOR, kUntouched,
     0x1002, 0x1002, 0x1002, 0},
    {"GetBehaviorNoFlags", 0, CTL_GET_BEHAVIOR, kUntouched, 0, 0, 0, 0},
    {"GetBehaviorTopBit", INT_MIN | 1, CTL_GET_BEHAVIOR, kUntouched, INT_MIN | 1, INT_MIN | 1,
     INT_MIN | 1, 0},
    {"GetDiscardIlseq", BHV_ILSEQ_DISCARD, CTL_GET_DISCARD, kUntouched, 0, 1, 0x0100, 0},
    {"GetDiscardNonid", BHV_NONID_DISCARD | BHV_ILSEQ_HEX, CTL_GET_DISCARD, kUntouched, 0, 1,
     0x0A00, 0},
    {"GetDiscardBoth", 0x0900, CTL_GET_DISCARD, kUntouched, 0, 1, 0x0900, 0},
    {"GetDiscardOff", 0x76FF, CTL_GET_DISCARD, kUntouched, 0, 0, 0x76FF, 0},
    {"GetTranslitOn", BHV_NONID_TRANSLIT | BHV_IGNORE_NUL, CTL_GET_TRANSLIT, kUntouched, 0, 1,
     0x4001, 0},
    {"GetTranslitOff", 0x3FFF, CTL_GET_TRANSLIT, kUntouched, 0, 0, 0x3FFF, 0},
    {"SetBehavior", BHV_ILSEQ_HEX, CTL_SET_BEHAVIOR, 0x1234, 0, 0x1234, 0x1234, 0},
    {"SetBehaviorNegative", 0, CTL_SET_BEHAVIOR, -5, 0, -5, -5, 0},
    {"SetBehaviorZero", 0x7FFF, CTL_SET_BEHAVIOR, 0, 0, 0, 0, 0},
    // Switching discarding on replaces every flag, it does not add to them.
    {"SetDiscardOnReplaces", BHV_IGNORE_NUL | BHV_REPLACE_INVALID | BHV_NONID_HEX, CTL_SET_DISCARD,
     7, 0, 7, 0x0900, 0},
    {"SetDiscardOnNegative", 0x4000, CTL_SET_DISCARD, -1, 0, -1, 0x0900, 0},
    {"SetDiscardOffKeepsOthers", 0x0903, CTL_SET_DISCARD, 0, 0, 0, 0x0003, 0},
    {"SetDiscardOffOneBit", BHV_ILSEQ_DISCARD | BHV_NONID_HEX, CTL_SET_DISCARD, 0, 0, 0, 0x1000, 0},
    {"SetTranslitRefused", BHV_NONID_HEX, CTL_SET_TRANSLIT, 1, -1, 1, 0x1000, ENOTSUP},
    {"SetTranslitRefusedZero", BHV_NONID_TRANSLIT, CTL_SET_TRANSLIT, 0, -1, 0, 0x4000, ENOTSUP},
    {"GetTrivial", 0x0302, CTL_GET_TRIVIAL, kUntouched, 0, 0, 0x0302, 0},
    {"CodeZero", 0x1003, 0, kUntouched, 0, kUntouched, 0x1003, 0},
    {"CodeEight", 0x1003, 8, kUntouched, 0, kUntouched, 0x1003, 0},
    {"CodeMinusOne", 0x1003, -1, kUntouched, 0, kUntouched, 0x1003, 0},
    {"CodeMinusFour", 0x1003, -4, kUntouched, 0, kUntouched, 0x1003, 0},
    {"CodeIntMin", 0x1003, INT_MIN, kUntouched, 0, kUntouched, 0x1003, 0},
    {"CodeLarge", 0x1003, 0x104, kUntouched, 0, kUntouched, 0x1003, 0},
};

class Control : public ::testing::TestWithParam<CtlCase> {};

TEST_P(Control, ResultArgumentAndFlags) {
    const CtlCase &c = GetParam();
    Descriptor d(c.flags);
    // Copied before the call with only the flags replaced, so the final comparison also exposes a
    // stray write to another field.
    icv_state_t want = *d.get();
    want.flags = c.flags_after;

    int arg = c.arg;
    // Cleared so that a value left by earlier code cannot pass for the one a refused request must
    // set.
    errno = 0;
    EXPECT_EQ(_icv_iconvctl(d.get(), c.request, &arg), c.result);
    if (c.err != 0) {
        EXPECT_EQ(errno, c.err);
    }
    EXPECT_EQ(arg, c.arg_after);
    // Nothing but the flags may change, and only for requests 4 and 5.
    EXPECT_EQ(state_str(*d.get()), state_str(want));
}

INSTANTIATE_TEST_SUITE_P(Requests, Control, ::testing::ValuesIn(kCtlCases), ParamName{});

// Reports follow the flags as they stand after earlier requests.
TEST(ControlSequence, ReportsFollowEarlierChanges) {
    // Starts with 0x4000. Switching discarding on makes the word 0x0900, which is why
    // transliteration then reads 0.
    Descriptor d(BHV_NONID_TRANSLIT);
    int arg = 1;
    ASSERT_EQ(_icv_iconvctl(d.get(), CTL_SET_DISCARD, &arg), 0);
    EXPECT_EQ(_icv_iconvctl(d.get(), CTL_GET_DISCARD, &arg), 0);
    EXPECT_EQ(arg, 1);
    EXPECT_EQ(_icv_iconvctl(d.get(), CTL_GET_TRANSLIT, &arg), 0);
    EXPECT_EQ(arg, 0); // discarding on cleared the transliteration bit

    arg = 0;
    ASSERT_EQ(_icv_iconvctl(d.get(), CTL_SET_DISCARD, &arg), 0);
    // Overwrites the 0 just passed in, so the 0 expected below has to come from the report.
    arg = kUntouched;
    EXPECT_EQ(_icv_iconvctl(d.get(), CTL_GET_DISCARD, &arg), 0);
    EXPECT_EQ(arg, 0);

    // Setting the whole word stores both bits as given (0x4800), whereas CTL_SET_DISCARD would
    // have dropped the transliteration bit.
    arg = BHV_NONID_TRANSLIT | BHV_NONID_DISCARD;
    ASSERT_EQ(_icv_iconvctl(d.get(), CTL_SET_BEHAVIOR, &arg), 0);
    arg = kUntouched;
    EXPECT_EQ(_icv_iconvctl(d.get(), CTL_GET_TRANSLIT, &arg), 0);
    EXPECT_EQ(arg, 1);

    // -1 stored through request 4 comes back as a result that looks like failure.
    arg = -1;
    ASSERT_EQ(_icv_iconvctl(d.get(), CTL_SET_BEHAVIOR, &arg), 0);
    // Differs from -1, so the check on the argument proves that the request stored it.
    arg = 0;
    EXPECT_EQ(_icv_iconvctl(d.get(), CTL_GET_BEHAVIOR, &arg), -1);
    EXPECT_EQ(arg, -1);
}

// A change of flags governs the next conversion call on the descriptor.
TEST(ControlSequence, NewFlagsTakeEffectOnNextConversion) {
    // One descriptor serves both conversions because the count carries over between them.
    Descriptor d;
    const Bytes smile = le32({0x1F600});
    auto before = convert(d.get(), smile, 16);
    EXPECT_EQ(before.values(), Values{0x3F});

    int arg = 1;
    ASSERT_EQ(_icv_iconvctl(d.get(), CTL_SET_DISCARD, &arg), 0);
    auto after = convert(d.get(), smile, 16);
    // The running count: 1 from the earlier substitution plus 1 for this character, which is
    // counted and consumed although discarding writes nothing for it.
    EXPECT_EQ(after.ret, 2u);
    EXPECT_EQ(after.consumed, 4u);
    EXPECT_TRUE(after.out.empty());
}

} // namespace
