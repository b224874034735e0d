// What the command knows of a code from its name: unit widths and byte
// orders, hex text in each form, where a read may be cut when restoring,
// and the code point a step consumed.  These decide the streaming of input
// forms whose modules may not be built here.
#include "icvconv_codes.h"

#include <icv/icv_module.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace icvconv {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Each character of s as a 4-byte unit in the given order.
Bytes wide(const std::string &s, bool big_endian) {
    Bytes b;
    for (unsigned char c : s) {
        const unsigned char le[4] = {c, 0, 0, 0}, be[4] = {0, 0, 0, c};
        b.insert(b.end(), big_endian ? be : le, (big_endian ? be : le) + 4);
    }
    return b;
}

TEST(Codes, NamesGiveUnitsOrdersAndUnicode) {
    const struct {
        const char *name;
        Code code;
        size_t unit;
        bool big_endian, order_known, unicode;
    } cases[] = {
        {"UTF-32LE", Code::Utf32le, 4, false, true, true},
        {"UTF-32BE", Code::Utf32be, 4, true, true, true},
        {"UTF-32", Code::Utf32, 4, true, false, true},
        {"UTF-8", Code::Utf8, 1, false, true, true},
        {"wchar_t-eucJP", Code::EucWchar, 4, false, true, false},
        {"wchar_t-PCK", Code::PckWchar, 4, false, true, false},
        {"eucJP", Code::EucJp, 1, false, true, false},
        {"PCK", Code::Pck, 1, false, true, false},
        {"CP932", Code::Cp932, 1, false, true, false},
        {"ISO-2022-JP", Code::Iso2022jp, 1, false, true, false},
        {"utf-8", Code::Utf8, 1, false, true, true}, // any case
        {"UTF8", Code::Utf8, 1, false, true, true},  // aliases
        {"ucs-4le", Code::Utf32le, 4, false, true, true},
        {"UCS-4BE", Code::Utf32be, 4, true, true, true},
        {"utf32", Code::Utf32, 4, true, false, true},
        {"WCHAR_T-EUCJP", Code::EucWchar, 4, false, true, false},
        {"EUC-JP", Code::EucJp, 1, false, true, false},
        {"Shift_JIS", Code::Pck, 1, false, true, false},
        {"windows-31j", Code::Cp932, 1, false, true, false},
        {"jis", Code::Iso2022jp, 1, false, true, false},
        {"eucJP-ms", Code::other, 1, false, true, false}, // refused when opened
        {"iso2022jp", Code::Iso2022jp, 1, false, true, false},
        {"KOI8-R", Code::other, 1, false, true, false},
    };
    for (const auto &c : cases) {
        const Form f = form_of(c.name);
        EXPECT_EQ(f.code, c.code) << c.name;
        EXPECT_EQ(f.unit, c.unit) << c.name;
        EXPECT_EQ(f.big_endian, c.big_endian) << c.name;
        EXPECT_EQ(f.order_known, c.order_known) << c.name;
        EXPECT_EQ(f.unicode, c.unicode) << c.name;
        if (c.code != Code::other) {
            EXPECT_EQ(f.name, form_of(f.name).name) << c.name; // the canonical name
        }
    }
    EXPECT_EQ(form_of("eucjp").name, "eucJP");
    EXPECT_EQ(form_of("sjis").name, "PCK");
}

TEST(Codes, Utf32TakesItsOrderFromAMark) {
    const struct {
        Bytes first;
        bool big_endian;
        uint32_t unit; // the first unit in the order settled
    } cases[] = {
        {{0xFF, 0xFE, 0x00, 0x00}, false, 0xFEFF},
        {{0x00, 0x00, 0xFE, 0xFF}, true, 0xFEFF},
        {{0x00, 0x00, 0x30, 0x42}, true, 0x3042}, // no mark: big-endian
        {{0x42, 0x30, 0x00, 0x00}, true, 0x42300000},
    };
    for (const auto &c : cases) {
        Form f = form_of("UTF-32");
        settle_order(f, c.first.data(), c.first.size());
        EXPECT_TRUE(f.order_known);
        EXPECT_EQ(f.big_endian, c.big_endian);
        EXPECT_EQ(unit_value(f, c.first.data()), c.unit);
    }
    // Fewer than four bytes settle nothing; other forms keep their order.
    Form f = form_of("UTF-32");
    settle_order(f, Bytes{0xFF, 0xFE}.data(), 2);
    EXPECT_FALSE(f.order_known);
    Form le = form_of("UTF-32LE");
    settle_order(le, Bytes{0x00, 0x00, 0xFE, 0xFF}.data(), 4);
    EXPECT_FALSE(le.big_endian);
}

TEST(Codes, HexTextIsRecognisedAsEachFormRestoresIt) {
    const int il = BHV_ILSEQ_UNHEX, ni = BHV_NONID_UNHEX, both = BHV_RESTORE_FLAGS;
    const struct {
        const char *form;
        Bytes in;
        int flags;
        bool text;
    } cases[] = {
        {"UTF-32LE", wide("IL--4A", false), both, true},
        {"UTF-32LE", wide("NI--F6", false), il, true}, // 4-byte forms: either text, either flag
        {"UTF-32LE", wide("IL--4a", false), both, false},
        {"UTF-32LE", wide("IL--4G", false), both, false},
        {"UTF-32LE", wide("IL--4A", false), 0, false},
        {"UTF-32LE", wide("IL--4", false), both, false},
        {"UTF-32LE", wide("IL--4A", true), both, false},
        {"UTF-32BE", wide("IL--4A", true), both, true},
        {"wchar_t-eucJP", wide("NI--00", false), ni, true},
        {"UTF-8", bytes("IL--4A"), il, true},
        {"UTF-8", bytes("IL--4A"), ni, false}, // byte forms pair each text with its flag
        {"eucJP", bytes("NI--F6"), ni, true},
        {"PCK", bytes("NI--F6"), il, false},
        {"ISO-2022-JP", bytes("NI--ff"), both, false},
        {"ISO-2022-JP", bytes("IL-4A-"), both, false},
    };
    for (const auto &c : cases) {
        const Form f = form_of(c.form);
        EXPECT_EQ(is_hex_text(f, c.in.data(), c.in.size(), c.flags), c.text)
            << c.form << " " << std::string(c.in.begin(), c.in.end()) << " flags " << c.flags;
    }
    const Bytes text = wide("NI--F6", true);
    EXPECT_EQ(hex_text_byte(form_of("UTF-32BE"), text.data()), 0xF6u);
    EXPECT_EQ(hex_text_byte(form_of("PCK"), bytes("IL--0A").data()), 0x0Au);
}

TEST(Codes, AReadIsCutBeforeHexTextThatIsNotWhollyInHand) {
    const int restore = BHV_RESTORE_FLAGS;
    const struct {
        const char *form;
        std::string text; // characters; 4-byte forms get one unit each
        int flags;
        size_t cut;     // in characters
        size_t partial; // extra bytes of a cut unit at the end
    } cases[] = {
        {"UTF-8", "abcIL--4", restore, 3, 0},    {"UTF-8", "abcIL--4A", restore, 9, 0},
        {"UTF-8", "abcNI--4AI", restore, 9, 0}, // the whole text stays, the lone I waits
        {"UTF-8", "NIL--4A", restore, 7, 0},    // N, then a whole text
        {"UTF-8", "xNNI--0", restore, 2, 0},    // the first N could begin nothing longer
        {"UTF-8", "abcIL--4", 0, 8, 0},         // no restore: everything
        {"eucJP", "IL--4AIL", restore, 6, 0},    {"UTF-32LE", "abIL-", restore, 2, 0},
        {"UTF-32LE", "abIL--4A", restore, 8, 0}, {"UTF-32LE", "ab", 0, 2, 3}, // whole units only
        {"UTF-32BE", "aN", restore, 1, 2},
    };
    for (const auto &c : cases) {
        const Form f = form_of(c.form);
        Bytes in = f.wide() ? wide(c.text, f.big_endian) : bytes(c.text);
        in.insert(in.end(), c.partial, 0x00);
        EXPECT_EQ(convertible_prefix(f, in.data(), in.size(), c.flags), c.cut * f.unit)
            << c.form << " " << c.text << " flags " << c.flags;
    }
}

TEST(Codes, CodePointsOfWhatAStepConsumed) {
    const struct {
        const char *form;
        Bytes in;
        long cp;
    } cases[] = {
        {"UTF-8", {0x41}, 0x41},
        {"UTF-8", {0xE3, 0x81, 0x82}, 0x3042},
        {"UTF-8", {0xF0, 0x9F, 0x98, 0x80}, 0x1F600},
        {"UTF-8", {0xEF, 0xBF, 0xBE}, 0xFFFE},
        {"UTF-8", {0xC0, 0x80}, -1},             // overlong
        {"UTF-8", {0xED, 0xA0, 0x80}, -1},       // surrogate
        {"UTF-8", {0xF4, 0x90, 0x80, 0x80}, -1}, // above U+10FFFF
        {"UTF-8", {0xE3, 0x81}, -1},             // cut short
        {"UTF-8", {0x41, 0x42}, -1},             // two characters
        {"UTF-32LE", {0x42, 0x30, 0x00, 0x00}, 0x3042},
        {"UTF-32LE", {0x00, 0xD8, 0x00, 0x00}, -1},
        {"UTF-32BE", {0x00, 0x01, 0xF6, 0x00}, 0x1F600},
        {"UTF-32LE", {0x42, 0x30}, -1},
        {"wchar_t-eucJP", {0x41, 0x00, 0x00, 0x00}, -1}, // no Unicode form
        {"eucJP", {0xA4, 0xA2}, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(code_point_of(form_of(c.form), c.in.data(), c.in.size()), c.cp) << c.form;
}

} // namespace
} // namespace icvconv
