// One-shot conversion of a whole string.
#include "support.h"

#include <gtest/gtest.h>

using namespace modtest;

namespace {

using modtest::operator<<;

// One input string with the expected outcome of a single call. Room and inlen count bytes, while
// out lists whole four-byte units.
struct StrCase {
    const char *name;
    Bytes in;
    int flags;
    size_t room;
    // Number of units replaced, or kFail. In Counts, 0x1F600 and 0x0080 each become 0x3F, giving
    // 2; in IllegalReplaced a single bad unit yields four 0x3F and counts 4.
    size_t ret;
    int err;      // checked when ret is -1
    // Bytes left unread. StopsAtNul passes 12 bytes and expects 8, because the terminating unit
    // itself is not consumed.
    size_t inlen; // on return
    Values out;
};

const StrCase kStrCases[] = {
    {"StopsAtNul", le32({0x41, 0x00, 0x42}), 0, 64, 0, 0, 8, {0x41}},
    {"IgnoreNul", le32({0x41, 0x00, 0x42}), BHV_IGNORE_NUL, 64, 0, 0, 0, {0x41, 0x00, 0x42}},
    {"NulFirst", le32({0x00, 0x41}), 0, 64, 0, 0, 8, {}},
    {"Counts", le32({0x41, 0x1F600, 0x0080}), 0, 64, 2, 0, 0, {0x41, 0x3F, 0x3F}},
    // Only the two low flags reach the descriptor.
    {"NonidDiscardDropped", le32({0x1F600}), BHV_NONID_DISCARD, 64, 1, 0, 0, {0x3F}},
    {"NonidHexDropped", le32({0x1F600}), BHV_NONID_HEX | BHV_IGNORE_NUL, 64, 1, 0, 0, {0x3F}},
    {"UnhexDropped", ascii_units("IL--4A"), BHV_ILSEQ_UNHEX | BHV_NONID_UNHEX, 64, 0, 0, 0,
     ascii_values("IL--4A")},
    {"IlseqHexDropped",
     le32({0x41, 0xD800, 0x42}),
     BHV_ILSEQ_HEX | BHV_ILSEQ_DISCARD,
     64,
     kFail,
     EILSEQ,
     8,
     {0x41}},
    {"IllegalInMiddle", le32({0x41, 0x42, 0xFFFE, 0x43}), 0, 64, kFail, EILSEQ, 8, {0x41, 0x42}},
    {"IllegalReplaced",
     le32({0x41, 0xDFFF, 0x42}),
     BHV_REPLACE_INVALID,
     64,
     4,
     0,
     0,
     {0x41, 0x3F, 0x3F, 0x3F, 0x3F, 0x42}},
    {"StrayTail", cat({le32({0x41}), Bytes{0x42, 0x00}}), 0, 64, kFail, EINVAL, 2, {0x41}},
    {"StrayTailReplaced",
     cat({le32({0x41}), Bytes{0x42, 0x00}}),
     BHV_REPLACE_INVALID,
     64,
     1,
     0,
     0,
     {0x41, 0x3F}},
    {"TooSmall", le32({0x41, 0x3042, 0x42}), 0, 7, kFail, E2BIG, 8, {0x41}},
    {"TooSmallForTailReplacement",
     cat({le32({0x41}), Bytes{0x42}}),
     BHV_REPLACE_INVALID,
     4,
     kFail,
     E2BIG,
     1,
     {0x41}},
    {"Empty", Bytes{}, 0, 16, 0, 0, 0, {}},
};

class Iconvstr : public ::testing::TestWithParam<StrCase> {};

TEST_P(Iconvstr, Converts) {
    const StrCase &c = GetParam();
    // The call takes a non-const pointer, so it works on a copy and c.in stays available for the
    // final comparison.
    Bytes in = c.in;
    in.reserve(4); // a real pointer even for the empty string
    size_t inlen = in.size();
    OutBuf ob(c.room);
    size_t outlen = c.room;
    // Cleared so that a value left by an earlier case cannot satisfy the errno check.
    errno = 0;
    const size_t ret =
        _icv_iconvstr(reinterpret_cast<char *>(in.data()), &inlen, ob.data(), &outlen, c.flags);
    EXPECT_EQ(ret, c.ret);
    if (c.ret == kFail) {
        EXPECT_EQ(errno, c.err);
    }
    EXPECT_EQ(inlen, c.inlen);
    // Must stop the test here: both lengths are unsigned, so a larger outlen would wrap the
    // subtraction below into a huge byte count.
    ASSERT_LE(outlen, c.room);
    EXPECT_EQ(values_of(ob.mem.data(), c.room - outlen), c.out);
    // Pins the byte count too: TooSmall has room for 7, writes one unit and leaves 3, so 4 bytes
    // match one value.
    EXPECT_EQ(c.room - outlen, 4 * c.out.size());
    EXPECT_TRUE(ob.guard_intact());
    EXPECT_EQ(in, c.in);
}

INSTANTIATE_TEST_SUITE_P(Cases, Iconvstr, ::testing::ValuesIn(kStrCases), ParamName{});

TEST(Iconvstr, NullInputIsAReset) {
    // Deliberately nonzero with no buffer behind it, to show that the length is neither used nor
    // changed.
    size_t inlen = 8;
    OutBuf ob(16);
    size_t outlen = 16;
    EXPECT_EQ(_icv_iconvstr(nullptr, &inlen, ob.data(), &outlen, 0), 0u);
    EXPECT_EQ(inlen, 8u);
    EXPECT_EQ(outlen, 16u);
    EXPECT_EQ(ob.mem, Bytes(16 + kGuardLen, kGuard));
}

// Each call counts in a descriptor of its own.
TEST(Iconvstr, CountIsPerString) {
    // A count carried over between calls would make the second round return 2.
    for (int round = 0; round < 2; ++round) {
        Bytes in = le32({0xFFFD});
        size_t inlen = in.size();
        OutBuf ob(4);
        size_t outlen = 4;
        EXPECT_EQ(_icv_iconvstr(reinterpret_cast<char *>(in.data()), &inlen, ob.data(), &outlen, 0),
                  1u);
    }
}

} // namespace
