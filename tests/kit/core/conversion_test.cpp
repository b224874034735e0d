// _icv_iconv: values, cursors, counting and out-of-room behaviour.
#include "support.h"

#include "../../support/stream_caller.h"

#include <gtest/gtest.h>

using namespace modtest;

namespace {

using modtest::operator<<;

// The stream 'A', U+3042, U+1F600 into 16 bytes of room.
const Bytes kExample = {0x41, 0x00, 0x00, 0x00, 0x42, 0x30, 0x00, 0x00, 0x00, 0xF6, 0x01, 0x00};

TEST(Example, FlagsZeroSubstitutesQuestionMark) {
    Descriptor d;
    auto o = convert(d.get(), kExample, 16);
    EXPECT_EQ(o.ret, 1u);
    EXPECT_EQ(o.out, Bytes({0x41, 0, 0, 0, 0x22, 0x12, 0x00, 0x30, 0x3F, 0, 0, 0}));
    EXPECT_EQ(o.consumed, 12u);
    EXPECT_EQ(o.outleft, 4u);
    EXPECT_TRUE(o.cursors_agree);
    EXPECT_TRUE(o.guard_intact);
    EXPECT_EQ(d->nonident_count, 1u);
}

TEST(Example, NonidHexRunsOutOfRoomThenCompletes) {
    Descriptor d(BHV_NONID_HEX);
    Bytes input = kExample;
    char *ip = reinterpret_cast<char *>(input.data());
    size_t il = input.size();

    OutBuf first(16);
    char *op = first.data();
    size_t ol = 16;
    errno = 0;
    EXPECT_EQ(_icv_iconv(d.get(), &ip, &il, &op, &ol), kFail);
    EXPECT_EQ(errno, E2BIG);
    EXPECT_EQ(ip, reinterpret_cast<char *>(input.data()) + 8); // at U+1F600
    EXPECT_EQ(il, 4u);
    EXPECT_EQ(op, first.data() + 8);
    EXPECT_EQ(ol, 8u);
    EXPECT_EQ(first.head(8), Bytes({0x41, 0, 0, 0, 0x22, 0x12, 0x00, 0x30}));
    EXPECT_TRUE(first.guard_intact());
    EXPECT_EQ(d->nonident_count, 0u); // the text was not written, so not counted

    OutBuf second(96);
    op = second.data();
    ol = 96;
    // Counted once, when the retry writes the text.
    EXPECT_EQ(_icv_iconv(d.get(), &ip, &il, &op, &ol), 1u);
    EXPECT_EQ(il, 0u);
    EXPECT_EQ(ol, 0u);
    EXPECT_EQ(values_of(second.mem.data(), 96),
              concat({hex_text("NI", 0x00), hex_text("NI", 0xF6), hex_text("NI", 0x01),
                      hex_text("NI", 0x00)}));
}

// One unit in, one value out, with flags 0. Expected values come from the
// EUC16 code of the character.
struct ValueCase {
    uint32_t unit;
    uint16_t euc16; // 0xFFFF: no mapping, the question mark is expected
};

const ValueCase kValueCases[] = {
    {0x0041, 0x0041},
    {0x0000, 0x0000},
    {0x007F, 0x007F},
    {0x005C, 0x005C},
    {0x00A5, 0x005C},
    {0x203E, 0x007E},
    {0x3042, 0xA4A2},
    {0x4E00, 0xB0EC},
    {0x00D7, 0xA1DF},
    {0xFF71, 0x00B1},
    {0xFF61, 0x00A1},
    {0xFF9F, 0x00DF},
    {0x4E02, 0xB021},
    {0xFF5E, 0xA237},
    {0x2116, 0xA271},
    {0x2460, 0xADA1},
    {0x2170, 0xF373},
    {0x9ED1, 0xF47E},
    {0xE000, 0xF5A1},
    {0xE3AB, 0xFEFE},
    {0xE3AC, 0xF521},
    {0xE757, 0xFE7E},
    {0xFF3C, 0xA1C0},
    {0x2015, 0xA1BD},
    // No identical mapping.
    {0x0080, 0xFFFF},
    {0x00A0, 0xFFFF},
    {0x2014, 0xFFFF},
    {0xFEFF, 0xFFFF},
    {0xFFFD, 0xFFFF},
    {0xAC00, 0xFFFF},
    {0x3400, 0xFFFF},
    {0xE758, 0xFFFF},
    {0xFDD0, 0xFFFF},
    {0x1F600, 0xFFFF},
    {0x1FFFE, 0xFFFF},
    {0x10FFFF, 0xFFFF},
};

void PrintTo(const ValueCase &c, std::ostream *os) { *os << "U+" << std::hex << c.unit; }

class SingleValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(SingleValue, StoredLeastSignificantByteFirst) {
    const ValueCase &c = GetParam();
    const bool unmapped = c.euc16 == 0xFFFF;
    const uint32_t want = unmapped ? 0x3Fu : wchar_of_euc16(c.euc16);
    Descriptor d;
    auto o = convert(d.get(), le32({c.unit}), 8);
    const uint32_t count = unmapped ? 1u : 0u;
    EXPECT_EQ(o.ret, count);
    EXPECT_EQ(d->nonident_count, count);
    EXPECT_EQ(o.out, le32({want}));
    EXPECT_EQ(o.consumed, 4u);
    EXPECT_EQ(o.outleft, 4u);
    EXPECT_TRUE(o.guard_intact);
}

INSTANTIATE_TEST_SUITE_P(Units, SingleValue, ::testing::ValuesIn(kValueCases), [](const auto &p) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U%04X", p.param.unit);
    return std::string(buf);
});

TEST(Conversion, CompositionMatchesDocumentedValues) {
    Descriptor d;
    auto o = convert(d.get(), le32({0x3042, 0xFF71, 0x4E02}), 12);
    EXPECT_EQ(o.values(), Values({0x30001222, 0x10000031, 0x20001821}));
}

TEST(Conversion, ByteOrderMarkIsAnOrdinaryCharacter) {
    Descriptor d;
    auto o = convert(d.get(), le32({0xFEFF, 0x41, 0xFEFF}), 12);
    EXPECT_EQ(o.ret, 2u);
    EXPECT_EQ(o.values(), Values({0x3F, 0x41, 0x3F}));
}

TEST(Conversion, EmptyInputReturnsCountAndTouchesNothing) {
    Descriptor d;
    d->nonident_count = 5;
    icv_state_t want = *d.get();
    auto o = convert(d.get(), Bytes{}, 8);
    EXPECT_EQ(o.ret, 5u);
    EXPECT_EQ(o.written, 0u);
    EXPECT_EQ(o.outleft, 8u);
    EXPECT_TRUE(o.guard_intact);
    EXPECT_EQ(state_str(*d.get()), state_str(want));
}

TEST(Conversion, ResultIsRunningCount) {
    Descriptor d;
    EXPECT_EQ(convert(d.get(), le32({0x0080}), 4).ret, 1u);
    EXPECT_EQ(convert(d.get(), le32({0x41}), 4).ret, 1u);
    EXPECT_EQ(convert(d.get(), le32({0x1F600}), 4).ret, 2u);
}

// A retry after E2BIG counts an unmapped character once in all, BMP or astral.
TEST(OutOfRoom, RetryCountsOnce) {
    for (uint32_t unit : {0x0080u, 0x1F600u}) {
        SCOPED_TRACE(unit);
        Descriptor d;
        Bytes in = le32({unit});
        ASSERT_EQ(convert(d.get(), in, 2).ret, kFail);
        auto o = convert(d.get(), in, 4);
        EXPECT_EQ(o.values(), Values{0x3F});
        EXPECT_EQ(o.ret, 1u);
    }
}

// A caller that retries after E2BIG with little room each time ends with the
// same bytes and the same count as one call with ample room. After every call,
// failed or not, the count is that of the units consumed so far: a unit that
// did not fit adds nothing, units committed before it in the call keep theirs.
// A call that cannot store a single unit is followed by one with more room,
// as a caller would grow its buffer.
struct RetryCase {
    const char *name;
    int flags;
    uint32_t unit;
};

const RetryCase kRetryCases[] = {
    {"NonidHex", BHV_NONID_HEX, 0x00A0},             // four NI texts, 96 bytes
    {"ReplaceInvalid", BHV_REPLACE_INVALID, 0xD800}, // four replacements
    {"QuestionMark", 0, 0x0080},                     // one substituted value
};

class RetryLoop : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RetryLoop, CountsAsAmpleRoom) {
    const RetryCase &c = GetParam();
    const Values units = {0x41, c.unit, 0x42, c.unit, 0x3042, c.unit};
    constexpr size_t kAmple = 1024;
    constexpr size_t kGrow = 96; // the largest output of one unit

    // Output and count of each prefix of the units, each in one call with ample room.
    std::vector<Outcome> prefix;
    for (size_t k = 0; k <= units.size(); ++k) {
        Descriptor ref(c.flags);
        prefix.push_back(convert(
            ref.get(), le32(Values(units.begin(), units.begin() + static_cast<long>(k))), kAmple));
        ASSERT_EQ(prefix.back().ret, ref->nonident_count);
        ASSERT_EQ(prefix.back().consumed, 4 * k);
    }
    const Outcome &whole = prefix.back();
    ASSERT_GT(whole.ret, 0u);

    // The streaming caller with `size` bytes of room, grown by the largest
    // output of one unit after a call that took nothing.  Every call is
    // checked as it returns; the first bad one ends that size's stream.
    namespace st = icvtest::streaming;
    for (size_t size = 0; size <= 100; ++size) {
        SCOPED_TRACE(size);
        Descriptor d(c.flags);
        Bytes out;
        st::Options opt;
        opt.room = [size](const st::RoomAsk &a) { return a.stuck ? size + kGrow : size; };
        opt.on_illegal = st::OnIllegal::Stop;
        opt.end_with_reset = false;
        opt.on_call = [&](const st::CallView &call) {
            out.insert(out.end(), call.out, call.out + call.written);
            const ::testing::AssertionResult ok = [&]() -> ::testing::AssertionResult {
                if (!call.guard_intact)
                    return ::testing::AssertionFailure() << "wrote past the room";
                if (!call.cursors_agree)
                    return ::testing::AssertionFailure() << "positions and counts disagree";
                if (call.failed() && call.err != E2BIG)
                    return ::testing::AssertionFailure() << "errno " << call.err;
                if (!call.failed() && call.ret != d->nonident_count)
                    return ::testing::AssertionFailure()
                           << "returned " << call.ret << ", count " << d->nonident_count;
                const size_t consumed = call.offset + call.consumed;
                if (consumed % 4 != 0)
                    return ::testing::AssertionFailure() << "stopped inside a unit: " << consumed;
                const Outcome &at = prefix[consumed / 4];
                if (d->nonident_count != at.ret)
                    return ::testing::AssertionFailure()
                           << "count " << d->nonident_count << " after " << consumed / 4
                           << " units, not " << at.ret;
                if (out != at.out)
                    return ::testing::AssertionFailure()
                           << "output after " << consumed / 4 << " units differs";
                return ::testing::AssertionSuccess();
            }();
            EXPECT_TRUE(ok);
            return static_cast<bool>(ok);
        };
        const st::Stream s =
            st::stream([&](char **ip, size_t *il, char **op,
                           size_t *ol) { return _icv_iconv(d.get(), ip, il, op, ol); },
                       le32(units), opt);
        EXPECT_TRUE(s.clean() && !s.stopped);
        EXPECT_LT(s.calls, 4 * units.size()) << "no progress";
        EXPECT_TRUE(s.converted);
        EXPECT_EQ(s.ret, whole.ret);
        EXPECT_EQ(d->nonident_count, whole.ret);
        EXPECT_EQ(out, whole.out);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RetryLoop, ::testing::ValuesIn(kRetryCases), ParamName{});

// U+0000 ends a one-shot string unless BHV_IGNORE_NUL; in a stream it is data.
struct NulCase {
    const char *name;
    int str_mode;
    int flags;
    size_t consumed;
    Values out;
};

const NulCase kNulCases[] = {
    {"StreamStoresNul", 0, 0, 12, {0x41, 0x00, 0x42}},
    {"StringStopsAtNul", 1, 0, 4, {0x41}},
    {"StringIgnoreNul", 1, BHV_IGNORE_NUL, 12, {0x41, 0x00, 0x42}},
    {"StreamIgnoreNulNoEffect", 0, BHV_IGNORE_NUL, 12, {0x41, 0x00, 0x42}},
};

class Nul : public ::testing::TestWithParam<NulCase> {};

TEST_P(Nul, EndOfString) {
    const NulCase &c = GetParam();
    Descriptor d(c.flags);
    d->str_mode = c.str_mode;
    d->nonident_count = 3;
    auto o = convert(d.get(), le32({0x41, 0x00, 0x42}), 16);
    EXPECT_EQ(o.ret, 3u);
    EXPECT_EQ(o.consumed, c.consumed);
    EXPECT_EQ(o.values(), c.out);
    EXPECT_TRUE(o.cursors_agree);
}

INSTANTIATE_TEST_SUITE_P(Cases, Nul, ::testing::ValuesIn(kNulCases), ParamName{});

TEST(Nul, StringStartingWithNulConsumesNothing) {
    Descriptor d;
    d->str_mode = 1;
    auto o = convert(d.get(), le32({0x00, 0x41}), 16);
    EXPECT_EQ(o.ret, 0u);
    EXPECT_EQ(o.consumed, 0u);
    EXPECT_EQ(o.written, 0u);
}

// Non-identical policies through the conversion: the character's four input
// bytes, least significant first, are what the hex text shows.
struct NonidCase {
    const char *name;
    int flags;
    Values out; // between 'A' and 'B'
};

const Values kNiSmile = concat(
    {hex_text("NI", 0x00), hex_text("NI", 0xF6), hex_text("NI", 0x01), hex_text("NI", 0x00)});
const Values kNi0080 = concat(
    {hex_text("NI", 0x80), hex_text("NI", 0x00), hex_text("NI", 0x00), hex_text("NI", 0x00)});

const NonidCase kNonidCases[] = {
    {"Discard", BHV_NONID_DISCARD, {}},
    {"TranslitAloneSubstitutes", BHV_NONID_TRANSLIT, {0x3F}},
    {"DiscardBeatsTranslit", BHV_NONID_DISCARD | BHV_NONID_TRANSLIT, {}},
    {"Hex", BHV_NONID_HEX, kNiSmile},
    {"DiscardBeatsHex", BHV_NONID_DISCARD | BHV_NONID_HEX, {}},
    {"ReplaceInvalidPlaysNoPart", BHV_REPLACE_INVALID, {0x3F}},
    {"IllegalPoliciesPlayNoPart", BHV_ILSEQ_HEX | BHV_ILSEQ_DISCARD, {0x3F}},
};

class NonIdentical : public ::testing::TestWithParam<NonidCase> {};

TEST_P(NonIdentical, AstralAndUnmappedBmp) {
    const NonidCase &c = GetParam();
    for (uint32_t unit : {0x1F600u, 0x0080u}) {
        SCOPED_TRACE(unit);
        Descriptor d(c.flags);
        Values mid = c.out;
        if (unit == 0x0080 && c.out == kNiSmile) mid = kNi0080;
        auto o = convert(d.get(), le32({0x41, unit, 0x42}), 200);
        EXPECT_EQ(o.ret, 1u);
        EXPECT_EQ(o.consumed, 12u);
        EXPECT_EQ(o.values(), concat({{0x41}, mid, {0x42}}));
        EXPECT_TRUE(o.cursors_agree);
    }
}

INSTANTIATE_TEST_SUITE_P(Policies, NonIdentical, ::testing::ValuesIn(kNonidCases), ParamName{});

// Room, under each policy that writes: a unit gets all the room its output
// takes or fails with E2BIG at its start, unconsumed and uncounted, the
// units before it committed; nothing is written past the room.
struct RoomCase {
    const char *name;
    int flags;
    Bytes in;
    size_t room;
    size_t ret; // kFail: E2BIG
    size_t consumed;
    Values out;
    uint32_t count_after; // nonident_count after the call
};

const Values kReplaced4 = {0x3F, 0x3F, 0x3F, 0x3F};

const RoomCase kRoomCases[] = {
    // A mapped or substituted value takes four bytes.
    {"NoRoom", 0, le32({0x41}), 0, kFail, 0, {}, 0},
    {"OneByte", 0, le32({0x3042}), 1, kFail, 0, {}, 0},
    {"ThreeBytes", 0, le32({0x4E02}), 3, kFail, 0, {}, 0},
    {"SecondOfTwo", 0, le32({0x41, 0x42}), 5, kFail, 4, {0x41}, 0},
    {"SecondOfTwoAtBoundary", 0, le32({0x41, 0x42}), 4, kFail, 4, {0x41}, 0},
    {"UnmappedBmpNotCounted", 0, le32({0x0080}), 3, kFail, 0, {}, 0},
    {"UnmappedBmpAfterOne", 0, le32({0x41, 0xFFFD}), 7, kFail, 4, {0x41}, 0},
    {"UnmappedAstralNotCounted", 0, le32({0x1F600}), 3, kFail, 0, {}, 0},
    {"UnmappedAstralAfterOne", 0, le32({0x41, 0x10FFFF}), 6, kFail, 4, {0x41}, 0},
    // Four NI texts of 24 bytes.
    {"NonidHexNoRoom", BHV_NONID_HEX, le32({0x1F600}), 0, kFail, 0, {}, 0},
    {"NonidHexOneText", BHV_NONID_HEX, le32({0x1F600}), 24, kFail, 0, {}, 0},
    {"NonidHexShortByOne", BHV_NONID_HEX, le32({0x1F600}), 95, kFail, 0, {}, 0},
    {"NonidHexExactRoom", BHV_NONID_HEX, le32({0x1F600}), 96, 1, 4, kNiSmile, 1},
    // Four IL texts, or four replacements, for an illegal unit; replacements
    // are counted only when written.
    {"IllegalHexNoRoom", BHV_ILSEQ_HEX, le32({0xD800}), 0, kFail, 0, {}, 0},
    {"IllegalHexOneTextShort", BHV_ILSEQ_HEX, le32({0xD800}), 95, kFail, 0, {}, 0},
    {"IllegalHexExactRoom", BHV_ILSEQ_HEX, le32({0xD800}), 96, 0, 4, unit_texts("IL", 0xD800), 0},
    {"ReplaceNoRoom", BHV_REPLACE_INVALID, le32({0xD800}), 0, kFail, 0, {}, 0},
    {"ReplaceThreeOfFour", BHV_REPLACE_INVALID, le32({0xD800}), 12, kFail, 0, {}, 0},
    {"ReplaceOneByteShort", BHV_REPLACE_INVALID, le32({0xD800}), 15, kFail, 0, {}, 0},
    {"ReplaceExactRoom", BHV_REPLACE_INVALID, le32({0xD800}), 16, 4, 4, kReplaced4, 4},
    // A restored byte is one 4-byte value.
    {"RestoreNoRoom", BHV_ILSEQ_UNHEX, ascii_units("zIL--4A"), 4, kFail, 4, {'z'}, 0},
    {"RestoreOneByte", BHV_ILSEQ_UNHEX, ascii_units("zIL--4A"), 5, kFail, 4, {'z'}, 0},
    {"RestoreThreeBytes", BHV_ILSEQ_UNHEX, ascii_units("zIL--4A"), 7, kFail, 4, {'z'}, 0},
};

class Room : public ::testing::TestWithParam<RoomCase> {};

TEST_P(Room, UnitFitsWholeOrFailsAtItsStart) {
    const RoomCase &c = GetParam();
    Descriptor d(c.flags);
    auto o = convert(d.get(), c.in, c.room);
    EXPECT_EQ(o.ret, c.ret);
    if (c.ret == kFail) {
        EXPECT_EQ(o.err, E2BIG);
    }
    EXPECT_EQ(o.consumed, c.consumed);
    EXPECT_EQ(o.values(), c.out);
    EXPECT_EQ(o.written, 4 * c.out.size());
    EXPECT_EQ(o.outleft, c.room - o.written);
    EXPECT_TRUE(o.cursors_agree);
    EXPECT_TRUE(o.guard_intact);
    EXPECT_EQ(d->nonident_count, c.count_after);
}

INSTANTIATE_TEST_SUITE_P(Policies, Room, ::testing::ValuesIn(kRoomCases), ParamName{});

} // namespace
