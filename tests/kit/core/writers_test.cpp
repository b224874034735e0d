// The wide-character replacement writer and the module's binding of it
// (the hex writers of every form: tests/kit/helpers/hex_writers_test).
#include "support.h"

#include <gtest/gtest.h>

using namespace modtest;

namespace {

using modtest::operator<<;

// Replacement characters: the binding ignores its input cursor and forwards
// to the wide-character writer, which counts only a replacement it wrote.
struct ReplCase {
    const char *name;
    uint32_t replacement;
    size_t room;
    int ret;
    // Empty for a failing case, so its size is also the number of bytes the cursors should move.
    Bytes out;
};

// Each value is stored whole, low byte first: 0x30001222 becomes 22 12 00 30. Rooms of 3, 1 and 0
// bytes must fail without a partial write.
const ReplCase kReplCases[] = {
    {"QuestionMark", 0x3F, 8, 0, {0x3F, 0, 0, 0}},
    {"ExactRoom", 0x3F, 4, 0, {0x3F, 0, 0, 0}},
    {"ThreeBytes", 0xA1B2C3, 4, 0, {0xC3, 0xB2, 0xA1, 0x00}},
    {"AllBits", 0xFFFFFFFF, 4, 0, {0xFF, 0xFF, 0xFF, 0xFF}},
    {"EucwcharValue", 0x30001222, 4, 0, {0x22, 0x12, 0x00, 0x30}},
    {"ThreeBytesOfRoom", 0x3F, 3, -1, {}},
    {"OneByteOfRoom", 0xA1B2C3, 1, -1, {}},
    {"NoRoom", 0x3F, 0, -1, {}},
};

enum class Repl { Binding, Wchar };

class ReplWriters : public ::testing::TestWithParam<std::tuple<Repl, ReplCase>> {};

TEST_P(ReplWriters, WritesFourBytesLittleEndian) {
    const auto &[which, c] = GetParam();
    Descriptor d;
    d->replacement = c.replacement;
    // Starting above zero tells an increment (4 to 5) from a plain store of 1, and shows that a
    // failure keeps the old count.
    d->nonident_count = 4;
    char inmem[4] = {};
    char *ip = inmem + 1;
    OutBuf ob(c.room);
    char *op = ob.data();
    size_t ol = c.room;
    errno = 0;
    const int ret = which == Repl::Binding ? __replace_invalid(&ip, &op, &ol, d.get())
                                           : __replace_invalid_wchar(&op, &ol, d.get());
    EXPECT_EQ(ret, c.ret);
    if (c.ret == -1) {
        EXPECT_EQ(errno, E2BIG);
    }
    // Measured by how far op moved, so a failed call must leave it at the start to match the empty
    // list.
    EXPECT_EQ(ob.head(static_cast<size_t>(op - ob.data())), c.out);
    EXPECT_EQ(ol, c.room - c.out.size());
    EXPECT_TRUE(ob.guard_intact());
    // Only the binding receives ip; for the direct call this holds trivially.
    EXPECT_EQ(ip, inmem + 1);
    EXPECT_EQ(d->nonident_count, c.ret == -1 ? 4u : 5u);
    EXPECT_EQ(d->replacement, c.replacement);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplWriters,
                         ::testing::Combine(::testing::Values(Repl::Binding, Repl::Wchar),
                                            ::testing::ValuesIn(kReplCases)),
                         [](const auto &p) {
                             // The parameter is a tuple without a name member, so ParamName does
                             // not fit. The prefix keeps names unique, since every case runs once
                             // per writer.
                             return std::string(std::get<0>(p.param) == Repl::Binding ? "Binding_"
                                                                                      : "Wchar_") +
                                    std::get<1>(p.param).name;
                         });

} // namespace
