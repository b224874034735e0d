// What the two wide-character readers and the restoring helpers share:
// the illegal-value policies of both readers, hex text in the input of
// both readers, and hex text restored into no output room, for every form
// that restores.
#include "family_fixture.h"

#include <ostream>
#include <string>
#include <vector>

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

// ---- hex text in wide-character input --------------------------------------

// One reader call on the input: the text restored (0), the first unit
// delivered as a code (4), or a failure (-1).
struct RestoreRow {
    const char *name;
    int flags;
    Bytes input;
    size_t room;
    int result;
    int err;  // errno after -1
    int code; // delivered when result is 4
    size_t consumed;
    Bytes output;
};

// Both readers read these alike: plain ASCII values are the same unit in
// eucwchar and pckwchar.
const RestoreRow kRestoreRows[] = {
    {"il_under_ilseq", BHV_ILSEQ_UNHEX, wide("IL--41"), 16, 0, 0, 0, 24, {0x41}},
    {"il_under_nonid", BHV_NONID_UNHEX, wide("IL--41"), 16, 0, 0, 0, 24, {0x41}},
    {"ni_under_ilseq", BHV_ILSEQ_UNHEX, wide("NI--41"), 16, 0, 0, 0, 24, {0x41}},
    {"ni_high_byte_under_ilseq", BHV_ILSEQ_UNHEX, wide("NI--C3"), 8, 0, 0, 0, 24, {0xC3}},
    {"ni_under_nonid", BHV_NONID_UNHEX, wide("NI--FF"), 16, 0, 0, 0, 24, {0xFF}},
    {"digits_zero", BHV_ILSEQ_UNHEX, wide("IL--00"), 16, 0, 0, 0, 24, {0x00}},
    {"digits_mixed", BHV_ILSEQ_UNHEX, wide("NI--9A"), 16, 0, 0, 0, 24, {0x9A}},
    {"more_input_after", BHV_ILSEQ_UNHEX, wide("IL--A4B"), 16, 0, 0, 0, 24, {0xA4}},
    {"no_restore_flag", 0, wide("IL--41"), 16, 4, 0, 0x49, 4, {}},
    {"lowercase_digit", BHV_ILSEQ_UNHEX, wide("IL--4a"), 16, 4, 0, 0x49, 4, {}},
    {"lowercase_digit_under_nonid", BHV_NONID_UNHEX, wide("NI--c3"), 8, 4, 0, 0x4E, 4, {}},
    {"digit_past_F", BHV_ILSEQ_UNHEX, wide("IL--G1"), 16, 4, 0, 0x49, 4, {}},
    {"digit_below_0", BHV_ILSEQ_UNHEX, wide("IL--/1"), 16, 4, 0, 0x49, 4, {}},
    {"wrong_prefix", BHV_ILSEQ_UNHEX, wide("IN--41"), 16, 4, 0, 0x49, 4, {}},
    {"text_runs_past_end", BHV_ILSEQ_UNHEX, wide("IL--4"), 16, 4, 0, 0x49, 4, {}},
    {"text_runs_past_end_under_nonid", BHV_NONID_UNHEX, wide("IL--4"), 8, 4, 0, 0x49, 4, {}},
    {"n_starts_too", BHV_NONID_UNHEX, wide("NX--41"), 16, 4, 0, 0x4E, 4, {}},
    {"no_room", BHV_NONID_UNHEX, wide("IL--41"), 0, -1, E2BIG, 0, 0, {}},
    // Units are compared as whole values: a noisy 'L' is no 'L'.
    {"noisy_second_unit",
     BHV_ILSEQ_UNHEX,
     le32({0x49, 0x8000004C, 0x2D, 0x2D, 0x34, 0x31}),
     16,
     4,
     0,
     0x49,
     4,
     {}},
    {"noisy_digit",
     BHV_ILSEQ_UNHEX,
     le32({0x49, 0x4C, 0x2D, 0x2D, 0x34, 0x00200031}),
     16,
     4,
     0,
     0x49,
     4,
     {}},
};

// A noisy first unit: the readers part here, since eucwchar ignores bits
// 21-27 and 30-31 of a code set 0 value and pckwchar has no bits to spare.
const Bytes kNoisyI = le32({0x80000049, 0x4C, 0x2D, 0x2D, 0x34, 0x31});

// eucwchar reads it as 'I', but only the exact value starts a restore.
const RestoreRow kEucOnlyRows[] = {
    {"noisy_first_unit", BHV_ILSEQ_UNHEX | BHV_NONID_UNHEX, kNoisyI, 16, 4, 0, 0x49, 4, {}},
};

// For pckwchar it is an illegal value, and the restore flags are no policy.
const RestoreRow kPckOnlyRows[] = {
    {"noisy_first_unit", BHV_ILSEQ_UNHEX | BHV_NONID_UNHEX, kNoisyI, 16, -1, EILSEQ, 0, 0, {}},
};

struct RestoreCase {
    std::string name;
    Reader reader;
    RestoreRow row;
};

void PrintTo(const RestoreCase &c, std::ostream *os) { *os << c.name; }

std::vector<RestoreCase> restore_cases() {
    std::vector<RestoreCase> all;
    const struct {
        const char *name;
        Reader reader;
    } readers[] = {{"eucwchar", __read_eucwchar}, {"pckwchar", __read_pckwchar}};
    for (const auto &r : readers)
        for (const RestoreRow &row : kRestoreRows)
            all.push_back({std::string(r.name) + "_" + row.name, r.reader, row});
    for (const RestoreRow &row : kEucOnlyRows)
        all.push_back({std::string("eucwchar_") + row.name, __read_eucwchar, row});
    for (const RestoreRow &row : kPckOnlyRows)
        all.push_back({std::string("pckwchar_") + row.name, __read_pckwchar, row});
    return all;
}

class WideRestore : public ::testing::TestWithParam<RestoreCase> {};

TEST_P(WideRestore, RestoresOrDeliversFirstUnit) {
    const RestoreRow &c = GetParam().row;
    Descriptor cd(c.flags);
    In in(c.input);
    Out out(c.room);
    uint16_t code = 0xBEEF;
    errno = 0;
    const int r = GetParam().reader(&code, &in.pos, &in.left, &out.pos, &out.left, cd.get());
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(in.consumed(), c.consumed);
    EXPECT_EQ(in.left, c.input.size() - c.consumed);
    EXPECT_EQ(hex(out.written()), hex(c.output));
    EXPECT_EQ(out.left, c.room - c.output.size());
    EXPECT_EQ(code, c.result == 4 ? c.code : 0xBEEF);
    if (c.result == -1) {
        EXPECT_EQ(errno, c.err);
        EXPECT_TRUE(out.untouched());
    }
}

INSTANTIATE_TEST_SUITE_P(Readers, WideRestore, ::testing::ValuesIn(restore_cases()),
                         [](const auto &p) { return p.param.name; });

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
