// Wide-character hex and replacement writers and their module bindings.
#include "support.h"

#include <gtest/gtest.h>

using namespace modtest;

namespace {

using modtest::operator<<;

using HexWriter = int (*)(int, char **, char **, size_t *, icv_state_t *, int);

struct HexCase {
    const char *name;
    int byte;
    int kind;
    const char *prefix;
    unsigned shown; // the byte the text names
};

const HexCase kHexCases[] = {
    {"ZeroIllegal", 0x00, 0, "IL", 0x00},
    {"FfNonid", 0xFF, HEX_NONID, "NI", 0xFF},
    {"FfNonidCont", 0xFF, HEX_NONID | HEX_CONT, "NI", 0xFF},
    {"UpperCaseDigit", 0x0A, 0, "IL", 0x0A},
    {"ContAloneIsIllegal", 0xA4, HEX_CONT, "IL", 0xA4},
    {"AnyOtherKindBitIsNonid", 0x5B, 0x02, "NI", 0x5B},
    {"HighKindBitIsNonid", 0x5B, 0x100 | HEX_CONT, "NI", 0x5B},
    {"ByteReducedTo8Bits", 0x1A4, 0, "IL", 0xA4},
    {"NegativeByte", -1, HEX_NONID, "NI", 0xFF},
};

struct HexWriterParam {
    const char *name;
    HexWriter fn;
};

class HexWriters : public ::testing::TestWithParam<std::tuple<HexWriterParam, HexCase>> {};

TEST_P(HexWriters, WritesSixWideCharacters) {
    const auto &[w, c] = GetParam();
    Descriptor d;
    d->nonident_count = 7;
    char inmem[4] = {};
    char *ip = inmem + 2;
    OutBuf ob(30);
    char *op = ob.data();
    size_t ol = 30;
    EXPECT_EQ(w.fn(c.byte, &ip, &op, &ol, d.get(), c.kind), 0);
    EXPECT_EQ(op, ob.data() + 24);
    EXPECT_EQ(ol, 6u);
    EXPECT_EQ(ob.head(24), le32(hex_text(c.prefix, c.shown)));
    EXPECT_EQ(ob.mem[24], kGuard);
    EXPECT_EQ(ip, inmem + 2);
    EXPECT_EQ(d->nonident_count, 7u);
}

const HexWriterParam kHexWriters[] = {{"Binding", __replace_hex}, {"Wchar", __replace_hex_wchar}};

INSTANTIATE_TEST_SUITE_P(Cases, HexWriters,
                         ::testing::Combine(::testing::ValuesIn(kHexWriters),
                                            ::testing::ValuesIn(kHexCases)),
                         [](const auto &p) {
                             return std::string(std::get<0>(p.param).name) + "_" +
                                    std::get<1>(p.param).name;
                         });

class HexWriterRoom : public ::testing::TestWithParam<HexWriterParam> {};

TEST_P(HexWriterRoom, NeedsTwentyFourBytes) {
    for (size_t room : {0u, 1u, 4u, 23u}) {
        SCOPED_TRACE(room);
        Descriptor d;
        char *ip = nullptr;
        OutBuf ob(room);
        char *op = ob.data();
        size_t ol = room;
        errno = 0;
        EXPECT_EQ(GetParam().fn(0x41, &ip, &op, &ol, d.get(), HEX_NONID), -1);
        EXPECT_EQ(errno, E2BIG);
        EXPECT_EQ(op, ob.data());
        EXPECT_EQ(ol, room);
        EXPECT_TRUE(ob.guard_intact());
        EXPECT_EQ(d->nonident_count, 0u);
    }
    Descriptor d;
    char *ip = nullptr;
    OutBuf ob(24);
    char *op = ob.data();
    size_t ol = 24;
    EXPECT_EQ(GetParam().fn(0x41, &ip, &op, &ol, d.get(), 0), 0);
    EXPECT_EQ(ol, 0u);
    EXPECT_EQ(ob.head(24), le32(hex_text("IL", 0x41)));
    EXPECT_TRUE(ob.guard_intact());
}

INSTANTIATE_TEST_SUITE_P(Writers, HexWriterRoom, ::testing::ValuesIn(kHexWriters), ParamName{});

// Replacement characters: the binding ignores its input cursor and forwards
// to the wide-character writer, which counts only a replacement it wrote.
struct ReplCase {
    const char *name;
    uint32_t replacement;
    size_t room;
    int ret;
    Bytes out;
};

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
    EXPECT_EQ(ob.head(static_cast<size_t>(op - ob.data())), c.out);
    EXPECT_EQ(ol, c.room - c.out.size());
    EXPECT_TRUE(ob.guard_intact());
    EXPECT_EQ(ip, inmem + 1);
    EXPECT_EQ(d->nonident_count, c.ret == -1 ? 4u : 5u);
    EXPECT_EQ(d->replacement, c.replacement);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplWriters,
                         ::testing::Combine(::testing::Values(Repl::Binding, Repl::Wchar),
                                            ::testing::ValuesIn(kReplCases)),
                         [](const auto &p) {
                             return std::string(std::get<0>(p.param) == Repl::Binding ? "Binding_"
                                                                                      : "Wchar_") +
                                    std::get<1>(p.param).name;
                         });

} // namespace
