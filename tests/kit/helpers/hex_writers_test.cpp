// The hex-text writers of every output form: one table of bytes and kinds,
// each written as its six characters in the form's own units (4-byte values,
// bytes, UTF-8, ISO-2022-JP after a return to a single-byte set), whole or,
// without the room for all of it, not at all.
#include <gtest/gtest.h>

#include "family_fixture.h"

#include <ostream>
#include <string>
#include <vector>

namespace famtest {
namespace {

using HexWriter = int (*)(int, char **, char **, size_t *, icv_state_t *, int);

struct HexCase {
    int byte;
    int kind;
    const char *text;
};

// HEX_NONID selects "NI--", and so does any other kind bit but HEX_CONT; the
// byte is reduced to its low 8 bits.
const HexCase kHexCases[] = {
    {0x00, 0, "IL--00"},
    {0xFF, 0, "IL--FF"},
    {0x0A, 0, "IL--0A"},
    {0xA4, 0, "IL--A4"},
    {0xA4, HEX_CONT, "IL--A4"},
    {0xA4, HEX_NONID, "NI--A4"},
    {0xA4, HEX_NONID | HEX_CONT, "NI--A4"},
    {0xFF, HEX_NONID, "NI--FF"},
    {0xFF, HEX_NONID | HEX_CONT, "NI--FF"},
    {0x7B, 0x02, "NI--7B"},
    {0x5B, 0x02, "NI--5B"},
    {0x00, 0x40, "NI--00"},
    {0x5C, 0x100, "NI--5C"},
    {0x5B, 0x100 | HEX_CONT, "NI--5B"},
    {0xC9, HEX_CONT | 0x20, "NI--C9"},
    {0x1A4, 0, "IL--A4"},
    {-1, HEX_NONID, "NI--FF"},
};

const Bytes kEscJ = {0x1B, 0x28, 0x4A};

struct FormWriter {
    const char *name;
    HexWriter write;
    std::vector<int> shifts; // shift states to write from
    Bytes (*expect)(const char *text, int shift);
};

void PrintTo(const FormWriter &w, std::ostream *os) { *os << w.name; }

Bytes as_bytes(const char *text, int) { return ascii(text); }
Bytes as_values(const char *text, int) { return wide(text); }
// Out of the initial set the text goes into JIS X 0201 Roman first.
Bytes as_iso2022jp(const char *text, int shift) {
    Bytes b = shift == 0 ? Bytes{} : kEscJ;
    append(b, ascii(text));
    return b;
}

const FormWriter kWriters[] = {
    {"binding", __replace_hex, {0}, as_values}, // the module's own output form
    {"wchar", __replace_hex_wchar, {0}, as_values},
    {"ascii", __replace_hex_ascii, {0}, as_bytes},
    {"utf32", __replace_hex_utf32, {0}, as_bytes},
    {"iso2022jp", __replace_hex_iso2022jp, {0, 1, 2, -1}, as_iso2022jp},
};

class HexWriters : public ::testing::TestWithParam<FormWriter> {};

TEST_P(HexWriters, TextsAndRoom) {
    const FormWriter &w = GetParam();
    for (const HexCase &c : kHexCases) {
        for (int shift : w.shifts) {
            const Bytes expect = w.expect(c.text, shift);
            const size_t need = expect.size();
            for (size_t room : {size_t{0}, size_t{1}, need - 1, need, need + 1, need + 6}) {
                for (int flags : {0, BHV_NONID_HEX | BHV_ILSEQ_HEX}) {
                    SCOPED_TRACE(::testing::Message()
                                 << c.text << " kind " << c.kind << " shift " << shift << " room "
                                 << room << " flags " << flags);
                    Descriptor cd(flags);
                    cd->shift_state = shift;
                    cd->nonident_count = 7;
                    In in(Bytes{0x41, 0x41}, 1);
                    Out out(room);
                    errno = 0;
                    const int r = w.write(c.byte, &in.pos, &out.pos, &out.left, cd.get(), c.kind);
                    EXPECT_TRUE(in.untouched());
                    EXPECT_EQ(cd->shift_state, shift);
                    EXPECT_EQ(cd->nonident_count, 7u); // a policy counts, not its writer
                    if (room < need) {
                        EXPECT_EQ(r, -1);
                        EXPECT_EQ(errno, E2BIG);
                        EXPECT_TRUE(out.untouched());
                    } else {
                        EXPECT_EQ(r, 0);
                        EXPECT_EQ(hex(out.written()), hex(expect));
                        EXPECT_EQ(out.left, room - need);
                    }
                    // A text that fits is all that is stored; one that does
                    // not may leave bytes within the room, none past it.
                    const size_t end = room < need ? room : need;
                    const Bytes all = out.raw(out.buf.size());
                    EXPECT_EQ(Bytes(all.begin() + static_cast<std::ptrdiff_t>(end), all.end()),
                              Bytes(all.size() - end, Out::kFill));
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, HexWriters, ::testing::ValuesIn(kWriters),
                         [](const auto &p) { return std::string(p.param.name); });

} // namespace
} // namespace famtest
