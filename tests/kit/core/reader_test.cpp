// Illegal units, incomplete tails and hex text in the input, as seen through
// _icv_iconv.
#include "support.h"

#include <gtest/gtest.h>

using namespace modtest;

namespace {

using modtest::operator<<;

// Each illegal value between 'A' and 'B'. 0xFFFE0000 is a big-endian
// byte-order mark (00 00 FE FF) read least significant byte first.
const uint32_t kIllegalUnits[] = {0xD800, 0xDBFF,   0xDC00,     0xDFFF,     0xFFFE,
                                  0xFFFF, 0x110000, 0xFFFE0000, 0x80000000, 0xFFFFFFFF};

enum class Expect { Fail, Nothing, Hex, Replace };

struct PolicyCase {
    const char *name;
    int flags;
    Expect expect;
};

const PolicyCase kPolicyCases[] = {
    {"NoFlags", 0, Expect::Fail},
    {"NonidFlagsAreNoIllegalPolicy", BHV_NONID_HEX | BHV_NONID_DISCARD | BHV_NONID_TRANSLIT,
     Expect::Fail},
    {"UnhexIsNoPolicy", BHV_ILSEQ_UNHEX | BHV_NONID_UNHEX | BHV_IGNORE_NUL, Expect::Fail},
    {"Discard", BHV_ILSEQ_DISCARD, Expect::Nothing},
    {"Hex", BHV_ILSEQ_HEX, Expect::Hex},
    {"Replace", BHV_REPLACE_INVALID, Expect::Replace},
    {"DiscardBeatsHex", BHV_ILSEQ_DISCARD | BHV_ILSEQ_HEX, Expect::Nothing},
    {"DiscardBeatsReplace", BHV_ILSEQ_DISCARD | BHV_REPLACE_INVALID, Expect::Nothing},
    {"HexBeatsReplace", BHV_ILSEQ_HEX | BHV_REPLACE_INVALID, Expect::Hex},
};

class Illegal : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(Illegal, EachIllegalValueUnderPolicy) {
    const PolicyCase &c = GetParam();
    for (uint32_t unit : kIllegalUnits) {
        SCOPED_TRACE(::testing::Message() << std::hex << unit);
        Descriptor d(c.flags);
        auto o = convert(d.get(), le32({0x41, unit, 0x42}), 256);
        EXPECT_TRUE(o.cursors_agree);
        EXPECT_TRUE(o.guard_intact);
        // A policy that handles the unit still leaves EILSEQ behind.
        EXPECT_EQ(o.err, EILSEQ);
        switch (c.expect) {
        case Expect::Fail:
            EXPECT_EQ(o.ret, kFail);
            EXPECT_EQ(o.consumed, 4u);
            EXPECT_EQ(o.values(), Values{0x41});
            break;
        case Expect::Nothing:
            EXPECT_EQ(o.ret, 0u);
            EXPECT_EQ(o.values(), Values({0x41, 0x42}));
            break;
        case Expect::Hex:
            EXPECT_EQ(o.ret, 0u);
            EXPECT_EQ(o.values(), concat({{0x41}, unit_texts("IL", unit), {0x42}}));
            break;
        case Expect::Replace:
            EXPECT_EQ(o.ret, 4u); // one per byte of the unit
            EXPECT_EQ(o.values(), Values({0x41, 0x3F, 0x3F, 0x3F, 0x3F, 0x42}));
            break;
        }
        if (c.expect != Expect::Fail) {
            EXPECT_EQ(o.consumed, 12u);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Policies, Illegal, ::testing::ValuesIn(kPolicyCases), ParamName{});

TEST(Illegal, BoundaryValuesAreLegal) {
    Descriptor d;
    auto o = convert(d.get(), le32({0xD7FF, 0xE000, 0xFFFD, 0x10000, 0x10FFFF}), 64);
    EXPECT_EQ(o.ret, 4u);
    EXPECT_EQ(o.consumed, 20u);
    EXPECT_EQ(o.values(), Values({0x3F, wchar_of_euc16(0xF5A1), 0x3F, 0x3F, 0x3F}));
}

// One to three bytes after a complete unit.
struct TailCase {
    const char *name;
    int flags;
    size_t room;
    size_t ret;
    int err;
    size_t consumed_tail; // bytes of the tail consumed
    Values out;
    uint32_t count_after;
};

const TailCase kTailCases[] = {
    {"NoFlags", 0, 16, kFail, EINVAL, 0, {0x41}, 0},
    {"IllegalPoliciesDoNotApply",
     BHV_ILSEQ_HEX | BHV_ILSEQ_DISCARD,
     16,
     kFail,
     EINVAL,
     0,
     {0x41},
     0},
    {"Replaced", BHV_REPLACE_INVALID, 16, 1, 0, 99, {0x41, 0x3F}, 1},
    {"ReplacedWithHexFlags",
     BHV_REPLACE_INVALID | BHV_ILSEQ_HEX | BHV_NONID_HEX,
     16,
     1,
     0,
     99,
     {0x41, 0x3F},
     1},
    // The replacement that did not fit is not counted.
    {"ReplacementNoRoom", BHV_REPLACE_INVALID, 7, kFail, E2BIG, 0, {0x41}, 0},
};

class Tail : public ::testing::TestWithParam<TailCase> {};

TEST_P(Tail, OneToThreeBytes) {
    const TailCase &c = GetParam();
    for (size_t n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        Descriptor d(c.flags);
        Bytes in = le32({0x41});
        for (size_t i = 0; i < n; ++i)
            in.push_back(0x30);
        auto o = convert(d.get(), in, c.room);
        EXPECT_EQ(o.ret, c.ret);
        if (c.ret == kFail) {
            EXPECT_EQ(o.err, c.err);
        }
        const size_t tail = c.consumed_tail == 99 ? n : c.consumed_tail;
        EXPECT_EQ(o.consumed, 4 + tail);
        EXPECT_EQ(o.values(), c.out);
        EXPECT_TRUE(o.cursors_agree);
        EXPECT_TRUE(o.guard_intact);
        EXPECT_EQ(d->nonident_count, c.count_after);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Tail, ::testing::ValuesIn(kTailCases), ParamName{});

// A tail that stays in the caller's buffer converts once the rest arrives.
TEST(Tail, CompletedByLaterInput) {
    Descriptor d;
    Bytes in = le32({0x41, 0x3042});
    in.pop_back();
    auto first = convert(d.get(), in, 16);
    ASSERT_EQ(first.ret, kFail);
    ASSERT_EQ(first.err, EINVAL);
    Bytes rest(in.begin() + static_cast<long>(first.consumed), in.end());
    rest.push_back(0x00);
    auto second = convert(d.get(), rest, 16);
    EXPECT_EQ(second.ret, 0u);
    EXPECT_EQ(second.values(), Values{wchar_of_euc16(0xA4A2)});
}

// Hex text in the input. A restored byte is stored as one value equal to the
// byte, so every value after it stays aligned.
struct UnhexCase {
    const char *name;
    int flags;
    std::string text; // ASCII, converted unit by unit
    size_t room;
    size_t ret;
    Values out;
};

const UnhexCase kUnhexCases[] = {
    {"IlUnderIlseq", BHV_ILSEQ_UNHEX, "IL--4A", 64, 0, {0x4A}},
    {"NiUnderIlseq", BHV_ILSEQ_UNHEX, "NI--4A", 64, 0, {0x4A}},
    {"IlUnderNonid", BHV_NONID_UNHEX, "IL--4A", 64, 0, {0x4A}},
    {"NiUnderNonid", BHV_NONID_UNHEX, "NI--4A", 64, 0, {0x4A}},
    {"HighByte", BHV_ILSEQ_UNHEX, "IL--F0", 64, 0, {0xF0}},
    {"ZeroByte", BHV_NONID_UNHEX, "NI--00", 64, 0, {0x00}},
    {"AllDigits", BHV_ILSEQ_UNHEX, "IL--9FNI--E1", 64, 0, {0x9F, 0xE1}},
    {"BetweenCharacters", BHV_ILSEQ_UNHEX, "xIL--4Ay", 64, 0, {'x', 0x4A, 'y'}},
    {"RoomForExactlyOne", BHV_ILSEQ_UNHEX, "IL--4A", 4, 0, {0x4A}},
    {"NoRestoreFlag", BHV_ILSEQ_HEX | BHV_NONID_HEX, "IL--4A", 64, 0, ascii_values("IL--4A")},
    {"LowerCaseDigit", BHV_ILSEQ_UNHEX, "IL--4a", 64, 0, ascii_values("IL--4a")},
    {"DigitOutOfRange", BHV_ILSEQ_UNHEX, "IL--G0", 64, 0, ascii_values("IL--G0")},
    {"LowerCasePrefix", BHV_ILSEQ_UNHEX, "il--4A", 64, 0, ascii_values("il--4A")},
    {"WrongPrefix", BHV_ILSEQ_UNHEX, "IX--4A", 64, 0, ascii_values("IX--4A")},
    {"OneHyphen", BHV_ILSEQ_UNHEX, "IL-4A-", 64, 0, ascii_values("IL-4A-")},
    {"CutShort", BHV_ILSEQ_UNHEX, "IL--4", 64, 0, ascii_values("IL--4")},
    // The I of a failed match is delivered as a character; the search then
    // goes on at the next unit and finds the text there.
    {"TextAfterFalseStart", BHV_ILSEQ_UNHEX, "NIL--4A", 64, 0, {'N', 0x4A}},
};

class Unhex : public ::testing::TestWithParam<UnhexCase> {};

TEST_P(Unhex, Restores) {
    const UnhexCase &c = GetParam();
    Descriptor d(c.flags);
    const Bytes in = ascii_units(c.text);
    auto o = convert(d.get(), in, c.room);
    EXPECT_EQ(o.ret, c.ret);
    EXPECT_EQ(o.consumed, in.size());
    EXPECT_EQ(o.values(), c.out);
    EXPECT_EQ(o.written, 4 * c.out.size());
    EXPECT_TRUE(o.guard_intact);
    EXPECT_EQ(d->nonident_count, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Unhex, ::testing::ValuesIn(kUnhexCases), ParamName{});

// The text is looked for only when all 24 bytes are in this call's input.
TEST(Unhex, TextRunningPastBufferIsNotRestored) {
    Descriptor d(BHV_ILSEQ_UNHEX);
    Bytes in = ascii_units("IL--4A");
    in.pop_back(); // 23 bytes from the I on
    auto o = convert(d.get(), in, 64);
    EXPECT_EQ(o.ret, kFail);
    EXPECT_EQ(o.err, EINVAL);
    EXPECT_EQ(o.values(), ascii_values("IL--4"));
    EXPECT_EQ(o.consumed, 20u);
}

// __restore_hex_ucs called directly writes the byte itself, not a value.
struct RestoreCase {
    const char *name;
    std::string text;
    size_t room;
    int ret;
    int err;
    int byte;
};

const RestoreCase kRestoreCases[] = {
    {"Il", "IL--4A", 8, 1, 0, 0x4A},
    {"Ni", "NI--C3", 8, 1, 0, 0xC3},
    {"OneByteOfRoom", "IL--00", 1, 1, 0, 0x00},
    {"LowerCaseDigit", "IL--4a", 8, 0, 0, -1},
    {"NotAPrefix", "NL--4A", 8, 0, 0, -1},
    {"MixedPrefix", "IL-+4A", 8, 0, 0, -1},
    {"BadSecondDigit", "NI--4:", 8, 0, 0, -1},
    {"BadFirstDigit", "NI--@0", 8, 0, 0, -1},
    {"NoRoom", "IL--4A", 0, -1, E2BIG, -1},
};

class RestoreHexUcs : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(RestoreHexUcs, Direct) {
    const RestoreCase &c = GetParam();
    Descriptor d(0); // the function does not consult the flags
    Bytes in = cat({ascii_units(c.text), ascii_units("QR")});
    char *ip = reinterpret_cast<char *>(in.data()) + 4; // the caller consumed the first unit
    size_t il = in.size() - 4;
    OutBuf ob(c.room);
    char *op = ob.data();
    size_t ol = c.room;
    errno = 0;
    EXPECT_EQ(__restore_hex_ucs(&ip, &il, &op, &ol, d.get()), c.ret);
    if (c.err) {
        EXPECT_EQ(errno, c.err);
    }
    if (c.ret == 1) {
        EXPECT_EQ(ip, reinterpret_cast<char *>(in.data()) + 24);
        EXPECT_EQ(il, in.size() - 24);
        EXPECT_EQ(op, ob.data() + 1);
        EXPECT_EQ(ol, c.room - 1);
        EXPECT_EQ(ob.mem[0], c.byte);
        if (c.room > 1) {
            EXPECT_EQ(ob.mem[1], kGuard);
        }
    } else {
        EXPECT_EQ(ip, reinterpret_cast<char *>(in.data()) + 4);
        EXPECT_EQ(il, in.size() - 4);
        EXPECT_EQ(op, ob.data());
        EXPECT_EQ(ol, c.room);
        EXPECT_EQ(ob.mem[0], kGuard);
    }
    EXPECT_TRUE(ob.guard_intact());
}

INSTANTIATE_TEST_SUITE_P(Cases, RestoreHexUcs, ::testing::ValuesIn(kRestoreCases), ParamName{});

} // namespace
