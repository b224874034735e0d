// What the two wide-character readers and the restoring helpers share:
// the illegal-value policies of both readers, and hex text restored into
// no output room, for every form that restores.
#include "family_fixture.h"

#include <ostream>
#include <string>

namespace famtest {
namespace {

using Reader = int (*)(uint16_t *, char **, size_t *, char **, size_t *, icv_state_t *);

// ---- illegal values handed by the wide-character readers to the policies

struct ReaderValue {
    const char *name;
    Reader reader;
    uint32_t value; // illegal in the reader's form
};

const ReaderValue kIllegalValues[] = {
    {"eucwchar_code_set_0_above_a_byte", __read_eucwchar, 0x00000100},
    {"pckwchar_single_byte_0x80", __read_pckwchar, 0x00000080},
    {"pckwchar_all_bits", __read_pckwchar, 0xFFFFFFFF},
    {"pckwchar_high_bit_noise", __read_pckwchar, 0x80001234},
};

void PrintTo(const ReaderValue &p, std::ostream *os) { *os << p.name; }

class WideIllegalPolicy : public ::testing::TestWithParam<ReaderValue> {};

TEST_P(WideIllegalPolicy, AppliesFlagsInOrder) {
    const ReaderValue &p = GetParam();
    for (const PolicyCase &c : policy_cases(p.value))
        run_policy(p.reader, p.value, c);
}

INSTANTIATE_TEST_SUITE_P(Readers, WideIllegalPolicy, ::testing::ValuesIn(kIllegalValues),
                         [](const auto &p) { return std::string(p.param.name); });

// ---- hex text restored into no output room ---------------------------------

// Each restoring path, called on "IL--41" with the first `skip` bytes
// already consumed by its caller.
struct NoRoomCase {
    const char *name;
    int (*restore)(In &, Out &, icv_state_t *, uint16_t &code);
    Bytes input;
    size_t skip;
};

const NoRoomCase kNoRoomCases[] = {
    {"eucwchar_reader",
     [](In &in, Out &out, icv_state_t *cd, uint16_t &code) {
         return __read_eucwchar(&code, &in.pos, &in.left, &out.pos, &out.left, cd);
     },
     wide("IL--41"), 0},
    {"pckwchar_reader",
     [](In &in, Out &out, icv_state_t *cd, uint16_t &code) {
         return __read_pckwchar(&code, &in.pos, &in.left, &out.pos, &out.left, cd);
     },
     wide("IL--41"), 0},
    {"restore_hex_wchar",
     [](In &in, Out &out, icv_state_t *cd, uint16_t &) {
         return __restore_hex_wchar(&in.pos, &in.left, &out.pos, &out.left, cd);
     },
     wide("IL--41"), 4},
    {"restore_hex_ascii",
     [](In &in, Out &out, icv_state_t *cd, uint16_t &) {
         return __restore_hex_ascii(&in.pos, &in.left, &out.pos, &out.left, cd);
     },
     ascii("IL--41"), 1},
};

void PrintTo(const NoRoomCase &c, std::ostream *os) { *os << c.name; }

class RestoreIntoNoRoom : public ::testing::TestWithParam<NoRoomCase> {};

TEST_P(RestoreIntoNoRoom, ConsumesAndWritesNothing) {
    const NoRoomCase &c = GetParam();
    Descriptor cd(BHV_ILSEQ_UNHEX | BHV_NONID_UNHEX);
    In in(c.input, c.skip);
    Out out(0);
    uint16_t code = 0xBEEF;
    errno = 0;
    EXPECT_EQ(c.restore(in, out, cd.get(), code), -1);
    EXPECT_EQ(errno, E2BIG);
    EXPECT_TRUE(in.untouched());
    EXPECT_TRUE(out.untouched());
    EXPECT_EQ(out.buf[0], Out::kFill);
    EXPECT_EQ(code, 0xBEEF);
}

INSTANTIATE_TEST_SUITE_P(Forms, RestoreIntoNoRoom, ::testing::ValuesIn(kNoRoomCases),
                         [](const auto &p) { return std::string(p.param.name); });

} // namespace
} // namespace famtest
