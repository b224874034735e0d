// Each module's entry points: open and close, the interface version, the
// reset, the one-shot conversion and its stop at NUL; the return to ASCII of
// ISO-2022-JP output, the reset of ISO-2022-JP input, the byte-order mark of
// UTF-16 and UTF-32 input and the one UTF-16 and UTF-32 output begin with.
#include "family_modules.h"

#include "../support/representative_modules.h"
#include "../support/stream_caller.h"

#include <dirent.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <set>

namespace famtest {
namespace {

TEST(FamilyModules, DirectoryHoldsExactlyTheFamily) {
    std::set<std::string> want;
    for (const ModuleSpec &m : family())
        want.insert(m.name() + ".so");
    // Every pair of the 6 Japanese codes, the 7 Unicode forms to and from
    // each of them, and every Unicode form to every other and itself.
    ASSERT_EQ(want.size(), 6u * 5u + 7u * 6u * 2u + 7u * 7u);
    std::set<std::string> found;
    DIR *dir = opendir(FAMILY_MODULE_DIR);
    ASSERT_NE(dir, nullptr) << FAMILY_MODULE_DIR;
    while (const dirent *e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) found.insert(name);
    }
    closedir(dir);
    EXPECT_EQ(found, want);
}

// The representative modules that the sanitized stage streams through the
// command and compares with the peers: each a module of the family, and
// every code of the family read and written by them both on the road
// between two Unicode forms and on a road through a Japanese code, where
// the family has that module.
TEST(FamilyModules, RepresentativeModulesTakeEveryReaderAndWriterOnEveryRoad) {
    std::set<std::string> names;
    for (const ModuleSpec &m : family())
        names.insert(m.name());
    const std::set<std::string> &chosen = icvtest::representative_modules();
    ASSERT_FALSE(chosen.empty());
    for (const std::string &c : chosen)
        EXPECT_EQ(names.count(c), 1u) << c << " is not a module of the family";
    // [code][as reader 0, writer 1][other end Unicode]: in the family, chosen.
    std::map<Form, bool[2][2][2]> seen;
    for (const ModuleSpec &m : family()) {
        const bool taken = chosen.count(m.name()) != 0;
        for (bool mark : {false, taken}) {
            seen[m.from][0][is_unicode(m.to)][mark] = true;
            seen[m.to][1][is_unicode(m.from)][mark] = true;
        }
    }
    for (const auto &[form, ends] : seen)
        for (int role = 0; role < 2; ++role)
            for (int other = 0; other < 2; ++other)
                EXPECT_EQ(ends[role][other][1], ends[role][other][0])
                    << form_name(form) << (role == 0 ? " read into " : " written from ")
                    << (other ? "a Unicode form" : "a Japanese code") << " by none of them";
}

// One unmapped character in each input form, and what it becomes.
Bytes unmapped_input(Form f) {
    switch (f) {
    case Form::EucJp:
        return {0xA9, 0xA1}; // JIS X 0208 row 9
    case Form::Pck:
    case Form::Cp932:
        return {0x85, 0x40}; // the same cell
    case Form::EucWchar:
        return units(f, {0x80}); // an 8-bit single byte
    case Form::PckWchar:
        return units(f, {0x0500}); // 0x8540
    case Form::Iso2022jp:
        return {0x1B, 0x24, 0x42, 0x29, 0x21, 0x1B, 0x28, 0x42};
    default:
        return unicode(f, U"\U0001F600");
    }
}

std::u32string substitute(Form to) { return is_unicode(to) ? U"\uFFFD" : U"?"; }

// Between two Unicode forms every character is mapped.
bool has_unmapped(const ModuleSpec &m) { return !is_unicode(m.from) || !is_unicode(m.to); }

class EveryModule : public testing::TestWithParam<ModuleSpec> {
  protected:
    void SetUp() override {
        std::string why;
        api_ = load(GetParam().name(), &why);
        ASSERT_NE(api_, nullptr) << why;
    }
    Form from() const { return GetParam().from; }
    Form to() const { return GetParam().to; }
    const Api *api_ = nullptr;
};

std::string module_label(const testing::TestParamInfo<ModuleSpec> &param) {
    return identifier(param.param.name());
}

TEST_P(EveryModule, VersionIsOne) { EXPECT_EQ(*api_->version, 1); }

TEST_P(EveryModule, OpensWithTheFlagsAndCloses) {
    icv_state_t *plain = api_->open();
    ASSERT_NE(plain, ICV_OPEN_FAILED);
    ASSERT_NE(plain, nullptr);
    int32_t got = -1;
    EXPECT_EQ(api_->ctl(plain, CTL_GET_BEHAVIOR, &got), 0);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(plain->nonident_count, 0u);
    api_->close(plain);

    for (int flags : {BHV_ILSEQ_HEX | BHV_NONID_DISCARD, BHV_REPLACE_INVALID | BHV_IGNORE_NUL,
                      static_cast<int>(0x80000000u | BHV_ILSEQ_UNHEX)}) {
        icv_state_t *cd = api_->open_attr(flags, nullptr);
        ASSERT_NE(cd, ICV_OPEN_FAILED);
        got = 0;
        EXPECT_EQ(api_->ctl(cd, CTL_GET_BEHAVIOR, &got), flags);
        EXPECT_EQ(got, flags);
        api_->close(cd);
    }
    errno = 0;
    api_->close(nullptr);
    EXPECT_EQ(errno, EBADF);
}

// A call without input returns 0, whichever way it is asked for, and
// keeps the count; the stream then converts as a new one.
// The modules that have characters without an identical mapping.
class WithUnmapped : public EveryModule {};

TEST_P(WithUnmapped, ResetReturnsZeroAndKeepsTheCount) {
    const Bytes text = cat({ascii(from(), "A"), unmapped_input(from()), ascii(from(), "B")});
    const Bytes want = output_text(to(), U"A" + substitute(to()) + U"B");
    Cd cd(*api_, 0);
    const Call first = convert(*api_, cd.get(), text, 64);
    ASSERT_EQ(first.result, 1u);
    EXPECT_EQ(show(first.out), show(want));

    EXPECT_EQ(api_->iconv(cd.get(), nullptr, nullptr, nullptr, nullptr), 0u);
    char *none = nullptr;
    size_t left = 5;
    EXPECT_EQ(api_->iconv(cd.get(), &none, &left, nullptr, nullptr), 0u);
    EXPECT_EQ(left, 5u);
    const Call with_room = reset(*api_, cd.get(), 16);
    EXPECT_EQ(with_room.result, 0u);
    EXPECT_TRUE(with_room.out.empty()); // the text ended in the initial state
    EXPECT_EQ(cd->nonident_count, 1u);

    const Call again = convert(*api_, cd.get(), text, 64);
    EXPECT_EQ(again.result, 2u);
    EXPECT_EQ(show(again.out), show(want));
    const Call empty = convert(*api_, cd.get(), {}, 8);
    EXPECT_EQ(empty.result, 2u);
    EXPECT_TRUE(empty.out.empty());
}

struct StrResult {
    size_t result;
    int err;
    size_t inleft;
    Bytes out;
};

StrResult iconvstr(const Api &api, const Bytes &input, size_t room, int flags) {
    Bytes in = input;
    in.push_back(0xEE); // never read: inlen stops short of it
    Bytes out(room);
    size_t inlen = input.size();
    size_t outlen = room;
    errno = 0;
    StrResult r;
    r.result = api.iconvstr(reinterpret_cast<char *>(in.data()), &inlen,
                            reinterpret_cast<char *>(out.data()), &outlen, flags);
    r.err = errno;
    r.inleft = inlen;
    out.resize(room - outlen);
    r.out = std::move(out);
    return r;
}

TEST_P(EveryModule, IconvstrStopsAtNulUnlessAsked) {
    const Bytes text = ascii(from(), std::string("A\0B", 3));
    const size_t tail = ascii(from(), std::string("\0B", 2)).size();
    struct Case {
        int flags;
        size_t inleft;
        std::u32string out;
    };
    const Case cases[] = {
        {0, tail, U"A"},
        {BHV_REPLACE_INVALID, tail, U"A"},
        {BHV_IGNORE_NUL, 0, std::u32string(U"A\0B", 3)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        const StrResult r = iconvstr(*api_, text, 64, c.flags);
        EXPECT_EQ(r.result, 0u);
        EXPECT_EQ(r.inleft, c.inleft);
        EXPECT_EQ(show(r.out), show(output_text(to(), c.out)));
    }
}

// Only BHV_IGNORE_NUL and BHV_REPLACE_INVALID reach the string's descriptor.
TEST_P(WithUnmapped, IconvstrIgnoresThePolicyFlags) {
    const Bytes text = cat({unmapped_input(from()), ascii(from(), "B")});
    const StrResult r = iconvstr(*api_, text, 64, BHV_NONID_HEX | BHV_NONID_DISCARD);
    EXPECT_EQ(r.result, 1u);
    EXPECT_EQ(r.inleft, 0u);
    EXPECT_EQ(show(r.out), show(output_text(to(), substitute(to()) + U"B")));
}

// Hiragana and ASCII written out by encode in the input form come out
// as encode writes them in the output form: the suites' text builder
// agrees with every module.
TEST_P(EveryModule, ConvertsTextAsTheSuitesBuildIt) {
    const std::u32string text = U"\u3041A\u3042\u3093\u3093B";
    Cd cd(*api_, 0);
    Call r = convert(*api_, cd.get(), encode(from(), text), 256);
    EXPECT_EQ(r.result, 0u);
    append(r.out, reset(*api_, cd.get(), 16).out);
    EXPECT_EQ(show(r.out), show(is_unicode(to()) ? output_text(to(), text) : encode(to(), text)));
}

// U+1F600 and a code without a character have no transliteration: under
// BHV_NONID_TRANSLIT they get the output's usual substitute, counted once;
// with discard or hex besides, those act as they do alone.
TEST_P(WithUnmapped, TranslitWritesTheSubstituteAndLeavesOtherPoliciesAlone) {
    const Bytes text = cat({ascii(from(), "A"), unmapped_input(from()), ascii(from(), "B")});
    const auto converted = [&](int flags) {
        Cd cd(*api_, flags);
        Call r = convert(*api_, cd.get(), text, 256);
        append(r.out, reset(*api_, cd.get(), 16).out);
        EXPECT_EQ(r.result, 1u) << "flags " << flags;
        return r.out;
    };
    const Bytes hex = converted(BHV_NONID_HEX);
    struct Case {
        int flags;
        Bytes out;
    };
    const Case cases[] = {
        {BHV_NONID_TRANSLIT, output_text(to(), U"A" + substitute(to()) + U"B")},
        {BHV_NONID_TRANSLIT | BHV_ILSEQ_HEX, output_text(to(), U"A" + substitute(to()) + U"B")},
        {BHV_NONID_TRANSLIT | BHV_NONID_DISCARD, output_text(to(), U"AB")},
        {BHV_NONID_TRANSLIT | BHV_NONID_DISCARD | BHV_NONID_HEX, output_text(to(), U"AB")},
        {BHV_NONID_TRANSLIT | BHV_NONID_HEX, hex},
    };
    EXPECT_NE(show(hex), show(cases[0].out));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(show(converted(c.flags)), show(c.out));
    }
}

// An escape names the input's code point in ASCII in the output form; a
// code without a character has none and gets the substitute.  Discard and
// hex win over an escape.  Each counts once.
TEST_P(WithUnmapped, EscapesNameTheCodePointOrSubstitute) {
    const Bytes text = cat({ascii(from(), "A"), unmapped_input(from()), ascii(from(), "B")});
    const bool named = is_unicode(from());
    const auto converted = [&](int flags) {
        Cd cd(*api_, flags);
        Call r = convert(*api_, cd.get(), text, 256);
        append(r.out, reset(*api_, cd.get(), 16).out);
        EXPECT_EQ(r.result, 1u) << "flags " << flags;
        return r.out;
    };
    struct Case {
        int flags;
        std::u32string escape; // for U+1F600
    };
    const Case cases[] = {
        {BHV_NONID_ESCAPE_U, U"\\U0001F600"},
        {BHV_NONID_ESCAPE_XML, U"&#x1F600;"},
        {BHV_NONID_ESCAPE_XML_DEC, U"&#128512;"},
        {BHV_NONID_ESCAPE_CPOINT, U"{U+1F600}"},
        {BHV_NONID_ESCAPE_U | BHV_NONID_ESCAPE_CPOINT, U"\\U0001F600"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        const std::u32string mid = named ? c.escape : substitute(to());
        EXPECT_EQ(show(converted(c.flags)), show(output_text(to(), U"A" + mid + U"B")));
        EXPECT_EQ(show(converted(c.flags | BHV_NONID_DISCARD)), show(output_text(to(), U"AB")));
        EXPECT_EQ(show(converted(c.flags | BHV_NONID_HEX)), show(converted(BHV_NONID_HEX)));
    }
}

// The exported policy has no writer in hand, yet writes the substitute the
// module's own conversion writes, with the same room and count rules.
TEST_P(EveryModule, ExportedNonIdenticalPolicyWritesTheModulesSubstitute) {
    struct Case {
        int flags;
        size_t room;
        int result;
        Bytes out;
        uint32_t count;
    };
    const Bytes sub = output_text(to(), substitute(to()));
    const Case cases[] = {
        {BHV_NONID_TRANSLIT, 16, 0, sub, 1},
        {0, 16, 0, sub, 1},
        {BHV_NONID_TRANSLIT, sub.size(), 0, sub, 1},
        {BHV_NONID_TRANSLIT, sub.size() - 1, -1, {}, 0},
        {BHV_NONID_TRANSLIT | BHV_NONID_DISCARD, 0, 0, {}, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " room " << c.room);
        Cd cd(*api_, c.flags);
        Bytes in = {0x41};
        char *ip = reinterpret_cast<char *>(in.data()) + 1;
        Bytes out(c.room);
        char *op = reinterpret_cast<char *>(out.data());
        size_t ol = c.room;
        errno = 0;
        EXPECT_EQ(api_->non_identical(&ip, &op, &ol, cd.get(), 1), c.result);
        if (c.result == -1) {
            EXPECT_EQ(errno, E2BIG);
        }
        out.resize(c.room - ol);
        EXPECT_EQ(show(out), show(c.out));
        EXPECT_EQ(cd->nonident_count, c.count);
    }
}

// The byte a restored hex text names: itself in byte outputs, one unit in
// unit outputs (2-byte units in UTF-16, 4-byte values in the 4-byte forms).
Bytes restored(Form to, unsigned char b) {
    if (to == Form::Utf16) return units(Form::Utf16le, {b});
    if (to == Form::Utf32) return units(Form::Utf32le, {b});
    if (unit_of(to) > 1) return units(to, {b});
    return {b};
}

// Byte inputs restore each prefix under its own flag only; unit inputs
// restore either prefix under either flag.  Lower-case digits are text.
TEST_P(EveryModule, RestoresHexTextOfTheInput) {
    const bool wide_in = unit_of(from()) > 1;
    struct Case {
        const char *name;
        int flags;
        std::string text;
        bool restores;
    };
    const Case cases[] = {
        {"il_under_ilseq", BHV_ILSEQ_UNHEX, "IL--E3", true},
        {"ni_under_nonid", BHV_NONID_UNHEX, "NI--E3", true},
        {"ni_under_ilseq", BHV_ILSEQ_UNHEX, "NI--E3", wide_in},
        {"il_under_nonid", BHV_NONID_UNHEX, "IL--E3", wide_in},
        {"both_flags", BHV_ILSEQ_UNHEX | BHV_NONID_UNHEX, "NI--0A", true},
        {"lower_case_digit", BHV_ILSEQ_UNHEX | BHV_NONID_UNHEX, "IL--e3", false},
        {"no_flag", BHV_ILSEQ_HEX | BHV_NONID_HEX, "IL--E3", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const unsigned char byte = c.text == "NI--0A" ? 0x0A : 0xE3;
        Cd cd(*api_, c.flags);
        const Call r = convert(*api_, cd.get(), ascii(from(), "A" + c.text + "B"), 256);
        EXPECT_EQ(r.result, 0u);
        const Bytes middle = c.restores ? restored(to(), byte) : output_more(to(), widen(c.text));
        EXPECT_EQ(show(r.out),
                  show(cat({output_text(to(), U"A"), middle, output_more(to(), U"B")})));
    }
}

INSTANTIATE_TEST_SUITE_P(Family, EveryModule, testing::ValuesIn(family()), module_label);
INSTANTIATE_TEST_SUITE_P(Family, WithUnmapped, testing::ValuesIn(family_where(has_unmapped)),
                         module_label);

// ---- ISO-2022-JP output ------------------------------------------------------------

class Iso2022jpOutput : public EveryModule {};

const Bytes kToAscii = {0x1B, 0x28, 0x42};
const Bytes kToJis = {0x1B, 0x24, 0x42};

TEST_P(Iso2022jpOutput, ResetWritesTheReturnToAscii) {
    Cd cd(*api_, 0);
    const Call a = convert(*api_, cd.get(), encode(from(), U"\u3042"), 64);
    ASSERT_EQ(a.result, 0u);
    EXPECT_EQ(show(a.out), show(cat({kToJis, {0x24, 0x22}})));
    const Call short_room = reset(*api_, cd.get(), 2);
    EXPECT_EQ(short_room.result, kFailed);
    EXPECT_EQ(short_room.err, E2BIG);
    EXPECT_TRUE(short_room.out.empty());
    const Call end = reset(*api_, cd.get(), 3);
    EXPECT_EQ(end.result, 0u);
    EXPECT_EQ(show(end.out), show(kToAscii));
    const Call again = reset(*api_, cd.get(), 16);
    EXPECT_EQ(again.result, 0u);
    EXPECT_TRUE(again.out.empty());
    // The next stream designates JIS X 0208 again.
    const Call b = convert(*api_, cd.get(), encode(from(), U"\u3044"), 64);
    EXPECT_EQ(show(b.out), show(cat({kToJis, {0x24, 0x24}})));
}

TEST_P(Iso2022jpOutput, EveryLineEndsInAscii) {
    struct Case {
        std::u32string text;
        Bytes want; // with the reset's bytes
    };
    const Case cases[] = {
        {U"\u3042\n\u3044",
         cat({kToJis, {0x24, 0x22}, kToAscii, {0x0A}, kToJis, {0x24, 0x24}, kToAscii})},
        {U"\n\u3042\n\n", cat({{0x0A}, kToJis, {0x24, 0x22}, kToAscii, {0x0A, 0x0A}})},
        {U"A\u3042B", cat({{0x41}, kToJis, {0x24, 0x22}, kToAscii, {0x42}})},
    };
    for (const Case &c : cases) {
        Cd cd(*api_, 0);
        Call r = convert(*api_, cd.get(), encode(from(), c.text), 64);
        ASSERT_EQ(r.result, 0u);
        const Call end = reset(*api_, cd.get(), 16);
        ASSERT_EQ(end.result, 0u);
        append(r.out, end.out);
        EXPECT_EQ(show(r.out), show(c.want));
    }
}

TEST_P(Iso2022jpOutput, IconvstrEndsInAscii) {
    struct Case {
        std::u32string text;
        size_t room;
        size_t result;
        int err;
        size_t inleft_units; // characters of the input not converted
        Bytes out;
    };
    const Case cases[] = {
        {U"\u3042", 64, 0, 0, 0, cat({kToJis, {0x24, 0x22}, kToAscii})},
        {std::u32string(U"\u3042\0\u3044", 3), 64, 0, 0, 2, cat({kToJis, {0x24, 0x22}, kToAscii})},
        // The kana fits, its return to ASCII does not: it is given back.
        {U"\u3042", 7, kFailed, E2BIG, 1, {}},
        {std::u32string(U"\u3042\0\u3044", 3), 7, kFailed, E2BIG, 3, {}},
        {U"\u3042\u3044", 6, kFailed, E2BIG, 2, {}}, // not even the kana fit
    };
    for (const Case &c : cases) {
        const Bytes text = encode(from(), c.text);
        const StrResult r = iconvstr(*api_, text, c.room, 0);
        EXPECT_EQ(r.result, c.result);
        if (c.result == kFailed) {
            EXPECT_EQ(r.err, c.err);
        }
        EXPECT_EQ(r.inleft, encode(from(), c.text.substr(c.text.size() - c.inleft_units)).size());
        EXPECT_EQ(show(r.out), show(c.out));
    }
}

// An illegal unit or a cut one ends the string, and the string still ends
// in ASCII; when the return to ASCII does not fit, the kana before is given
// back as at the end of any text.
// A character without a transliteration becomes '?' in ASCII.
// Only ASCII and JIS X 0208 rows 1-8 and 16-84 go out; every other
// character is non-identical.
// A restored byte goes out in ASCII, so no two-byte set takes it in.
TEST_P(Iso2022jpOutput, RestoredByteAfterAKanjiIsInAscii) {
    Cd cd(*api_, BHV_ILSEQ_UNHEX);
    Call r = convert(*api_, cd.get(), encode(from(), U"\u3042IL--41\u3044"), 64);
    EXPECT_EQ(r.result, 0u);
    append(r.out, reset(*api_, cd.get(), 16).out);
    EXPECT_EQ(show(r.out),
              show(cat({kToJis, {0x24, 0x22}, kToAscii, {0x41}, kToJis, {0x24, 0x24}, kToAscii})));
}

INSTANTIATE_TEST_SUITE_P(Family, Iso2022jpOutput,
                         testing::ValuesIn(family_where([](const ModuleSpec &m) {
                             return m.to == Form::Iso2022jp;
                         })),
                         module_label);

// What only Unicode input can hold: ill-formed units, characters above the
// BMP and the sets ISO-2022-JP output does not carry.
class Iso2022jpFromUnicode : public EveryModule {};

TEST_P(Iso2022jpFromUnicode, IconvstrEndsInAsciiAtABadUnit) {
    const Bytes kana = unicode(from(), U"\u3042");
    const Bytes illegal = from() == Form::Utf8 ? Bytes{0x80} : units(from(), {0xDC00});
    const Bytes next = unicode(from(), U"\u3044");
    const Bytes cut(next.begin(), next.end() - 1);
    struct Case {
        Bytes tail;
        size_t room;
        int err;
        bool kept; // the kana
    };
    const Case cases[] = {
        {cat({illegal, unicode(from(), U"A")}), 64, EILSEQ, true},
        {cut, 64, EINVAL, true},
        {illegal, 8, EILSEQ, true},
        {illegal, 7, E2BIG, false},
        {cut, 7, E2BIG, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << show(c.tail) << " room " << c.room);
        const Bytes text = cat({kana, c.tail});
        const StrResult r = iconvstr(*api_, text, c.room, 0);
        EXPECT_EQ(r.result, kFailed);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.inleft, c.kept ? c.tail.size() : text.size());
        EXPECT_EQ(show(r.out), show(c.kept ? cat({kToJis, {0x24, 0x22}, kToAscii}) : Bytes{}));
    }
}

TEST_P(Iso2022jpFromUnicode, TranslitSubstituteIsInAscii) {
    Cd cd(*api_, BHV_NONID_TRANSLIT);
    Call r = convert(*api_, cd.get(), unicode(from(), U"\u3042\U0001F600"), 64);
    EXPECT_EQ(r.result, 1u);
    append(r.out, reset(*api_, cd.get(), 16).out);
    EXPECT_EQ(show(r.out), show(cat({kToJis, {0x24, 0x22}, kToAscii, {0x3F}})));
}

TEST_P(Iso2022jpFromUnicode, CarriesAsciiAndJisX0208Only) {
    struct Case {
        char32_t cp;
        Bytes out; // empty: the question mark, counted
    };
    const Case cases[] = {
        {U'A', {0x41}},
        {0x00A5, {0x5C}},                      // shares 0x5C in the table
        {0x3000, cat({kToJis, {0x21, 0x21}})}, // row 1
        {0x2500, cat({kToJis, {0x28, 0x21}})}, // row 8
        {0x4E9C, cat({kToJis, {0x30, 0x21}})}, // row 16
        {0x7199, cat({kToJis, {0x74, 0x26}})}, // row 84
        {0x2460, {}},                          // NEC row 13
        {0xE000, {}},                          // user-defined rows
        {0x4E02, {}},                          // JIS X 0212
        {0xFF71, {}},                          // halfwidth katakana
        {0x2170, {}},                          // IBM extension
        {0x1F600, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.cp));
        Cd cd(*api_, 0);
        Call r = convert(*api_, cd.get(), unicode(from(), std::u32string(1, c.cp)), 64);
        const Call end = reset(*api_, cd.get(), 16);
        append(r.out, end.out);
        const bool unmapped = c.out.empty();
        EXPECT_EQ(r.result, unmapped ? 1u : 0u);
        const Bytes want = unmapped           ? Bytes{0x3F}
                           : c.out.size() > 1 ? cat({c.out, kToAscii})
                                              : c.out;
        EXPECT_EQ(show(r.out), show(want));
    }
}

INSTANTIATE_TEST_SUITE_P(Family, Iso2022jpFromUnicode,
                         testing::ValuesIn(family_where([](const ModuleSpec &m) {
                             return m.to == Form::Iso2022jp && is_unicode(m.from);
                         })),
                         module_label);

// Into ISO-2022-JP from any input form without a shift state of its own:
// the texts are written out by encode.
class Iso2022jpStringEnd : public EveryModule {};

// When the text fits but its return to ASCII does not, the characters at the
// end whose output no longer fits together with it are given back: E2BIG,
// a complete text written (what a call with that much less room would have
// written, and its ending), *inlen from the first character given back, so
// that a second call converts the rest.  A text that does not fit ends in
// ASCII all the same.
TEST_P(Iso2022jpStringEnd, WhatDoesNotFitWithTheReturnToAsciiIsGivenBack) {
    struct Case {
        std::u32string text;
        size_t room;
        size_t kept; // characters converted
    };
    const Case cases[] = {
        {U"\u3042\u3044", 10, 2}, // ESC $ B, two kana, ESC ( B
        {U"\u3042\u3044", 9, 1},
        {U"\u3042\u3044", 8, 1},
        {U"\u3042\u3044", 7, 0}, // both kana fit, and nothing else
        {U"\u3042\u3044", 4, 0}, // not even a kana fits
        {U"\u3042\u3044", 0, 0},
        {U"\u3042A\u3044", 16, 2}, // the text fits; after A no ending is due
        {U"\u3042A\u3044", 12, 2}, // it does not fit; after A no ending is due
        {U"\u3042\u3044\u3046", 11, 2},
        {U"\u3042\u3044\u3046", 8, 1}, // \u3046 does not fit either
        {U"A\u3042", 8, 1},
        {U"A", 1, 1},
    };
    for (const Case &c : cases) {
        const std::u32string rest = c.text.substr(c.kept);
        SCOPED_TRACE(testing::Message() << show(encode(from(), c.text)) << " room " << c.room);
        const StrResult r = iconvstr(*api_, encode(from(), c.text), c.room, 0);
        EXPECT_EQ(r.result, rest.empty() ? 0u : kFailed);
        if (!rest.empty()) {
            EXPECT_EQ(r.err, E2BIG);
        }
        EXPECT_EQ(show(r.out), show(encode(Form::Iso2022jp, c.text.substr(0, c.kept))));
        EXPECT_EQ(r.inleft, encode(from(), rest).size());
        const StrResult more = iconvstr(*api_, encode(from(), rest), 64, 0);
        EXPECT_EQ(more.result, 0u);
        EXPECT_EQ(show(more.out), show(encode(Form::Iso2022jp, rest)));
    }
}

INSTANTIATE_TEST_SUITE_P(Family, Iso2022jpStringEnd,
                         testing::ValuesIn(family_where([](const ModuleSpec &m) {
                             return m.to == Form::Iso2022jp && m.from != Form::Iso2022jp;
                         })),
                         module_label);

// ---- ISO-2022-JP input -------------------------------------------------------------

class Iso2022jpInput : public EveryModule {};

// The designation in force and the escape history carry over between
// calls, and a reset clears both.
TEST_P(Iso2022jpInput, ResetReturnsToAsciiAndForgetsTheHistory) {
    const Bytes kanji = {0x30, 0x21}; // 亜 in JIS X 0208, "0!" in ASCII
    struct Case {
        const char *name;
        bool reset_between;
        int flags;
        Bytes second;
        std::u32string out;
    };
    const Case cases[] = {
        {"set_kept", false, 0, kanji, U"\u4E9C"},
        {"set_reset", true, 0, kanji, U"0!"},
        {"history_kept", false, BHV_ILSEQ_HEX, {0x80}, U"IL--1BIL--24IL--42IL--80"},
        {"history_reset", true, BHV_ILSEQ_HEX, {0x80}, U"IL--80"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Cd cd(*api_, c.flags);
        const Call first = convert(*api_, cd.get(), kToJis, 64);
        ASSERT_EQ(first.result, 0u);
        EXPECT_EQ(first.consumed, 3u);
        EXPECT_TRUE(first.out.empty());
        if (c.reset_between) {
            ASSERT_EQ(reset(*api_, cd.get(), 16).result, 0u);
        }
        const Call second = convert(*api_, cd.get(), c.second, 256);
        EXPECT_EQ(second.result, 0u);
        EXPECT_EQ(show(second.out), show(output_text(to(), c.out)));
    }
}

INSTANTIATE_TEST_SUITE_P(Family, Iso2022jpInput,
                         testing::ValuesIn(family_where([](const ModuleSpec &m) {
                             return m.from == Form::Iso2022jp;
                         })),
                         module_label);

// ---- UTF-32 byte order -----------------------------------------------

// UTF-16 and UTF-32 input: a leading mark chooses the order.
class UnitMarks : public EveryModule {
  protected:
    Form be() const { return unit_of(from()) == 2 ? Form::Utf16be : Form::Utf32be; }
    Form le() const { return unit_of(from()) == 2 ? Form::Utf16le : Form::Utf32le; }
    Bytes be(char32_t c) const { return units(be(), {static_cast<uint32_t>(c)}); }
    Bytes le(char32_t c) const { return units(le(), {static_cast<uint32_t>(c)}); }
    // U+FEFF read as a character: a character without a mapping in
    // Japanese output, itself in Unicode output.
    std::u32string feff() const { return is_unicode(to()) ? U"\uFEFF" : U"?"; }
    uint32_t feff_count(uint32_t n) const { return is_unicode(to()) ? 0 : n; }
};

// A stream of pieces through the streaming caller; an empty step is a
// reset between two pieces.  A tail left after EINVAL goes in front of the
// next piece.
struct MarkCase {
    const char *name;
    std::vector<Bytes> steps;
    std::vector<std::u32string> out; // of each stream, between resets
    uint32_t count;
};

TEST_P(UnitMarks, MarkChoosesTheOrderOfEachStream) {
    namespace st = icvtest::streaming;
    const Bytes mark_le_a = cat({le(0xFEFF), le('A')});
    const Bytes split_first(mark_le_a.begin(), mark_le_a.begin() + 1);
    const Bytes split_rest(mark_le_a.begin() + 1, mark_le_a.end());
    const MarkCase cases[] = {
        {"big_endian_mark", {cat({be(0xFEFF), be('A')})}, {U"A"}, 0},
        {"little_endian_mark", {mark_le_a}, {U"A"}, 0},
        {"no_mark_is_big_endian", {be('A')}, {U"A"}, 0},
        {"second_mark_is_a_character",
         {cat({be(0xFEFF), be(0xFEFF), be('A')})},
         {feff() + U"A"},
         feff_count(1)},
        {"mark_alone_in_a_call", {le(0xFEFF), le('A')}, {U"A"}, 0},
        {"mark_split_between_calls", {split_first, split_rest}, {U"A"}, 0},
        {"reset_back_to_big_endian", {mark_le_a, {}, be('B')}, {U"A", U"B"}, 0},
        {"reset_then_a_new_mark", {mark_le_a, {}, cat({le(0xFEFF), le('B')})}, {U"A", U"B"}, 0},
        {"big_endian_then_reset_and_mark",
         {be('A'), {}, cat({le(0xFEFF), le('B')})},
         {U"A", U"B"},
         0},
        {"no_reset_no_new_mark",
         {mark_le_a, cat({le(0xFEFF), le('B')})},
         {U"A" + feff() + U"B"},
         feff_count(1)},
        {"mark_after_a_character",
         {cat({be('A'), be(0xFEFF), be('B')})},
         {U"A" + feff() + U"B"},
         feff_count(1)},
    };
    for (const MarkCase &c : cases) {
        SCOPED_TRACE(c.name);
        Cd cd(*api_, 0);
        Bytes input;
        std::vector<size_t> ends;   // where each piece ends
        std::vector<size_t> resets; // offsets a reset comes before
        for (const Bytes &step : c.steps) {
            if (step.empty()) {
                resets.push_back(input.size());
                continue;
            }
            append(input, step);
            ends.push_back(input.size());
        }
        size_t tail = 0; // bytes the last call left
        st::Options opt;
        opt.piece = [&](size_t fed, size_t) {
            for (size_t end : ends)
                if (end > fed) return end - fed;
            return size_t{0};
        };
        opt.before_piece = [&](size_t fed, st::Stream &s) {
            if (std::find(resets.begin(), resets.end(), fed) == resets.end()) return;
            EXPECT_EQ(tail, 0u) << "a reset inside a character";
            const Call r = reset(*api_, cd.get(), 16);
            EXPECT_EQ(r.result, 0u);
            append(s.out, r.out);
        };
        opt.room = [](const st::RoomAsk &) { return size_t{64}; };
        opt.on_illegal = st::OnIllegal::Stop;
        opt.end_with_reset = false;
        opt.on_call = [&](const st::CallView &call) {
            tail = call.given - call.consumed;
            EXPECT_TRUE(!call.failed() || call.err == EINVAL) << "errno " << call.err;
            return !call.failed() || call.err == EINVAL;
        };
        const st::Stream s =
            st::stream([&](char **ip, size_t *il, char **op,
                           size_t *ol) { return api_->iconv(cd.get(), ip, il, op, ol); },
                       input, opt);
        EXPECT_TRUE(s.clean() && !s.stopped);
        EXPECT_TRUE(s.failures.empty());
        EXPECT_EQ(s.tail, 0u);
        // A stream after a reset is a new one: UTF-16 and UTF-32 output
        // mark it again.
        Bytes want;
        for (const std::u32string &stream : c.out)
            append(want, output_text(to(), stream));
        EXPECT_EQ(show(s.out), show(want));
        EXPECT_EQ(cd->nonident_count, c.count);
    }
}

// Each string of the one-shot conversion is a stream of its own.
TEST_P(UnitMarks, IconvstrLooksForAMarkInEachString) {
    for (int i = 0; i < 2; ++i) {
        const StrResult r = iconvstr(*api_, cat({le(0xFEFF), le('A'), le('B')}), 64, 0);
        EXPECT_EQ(r.result, 0u);
        EXPECT_EQ(r.inleft, 0u);
        EXPECT_EQ(show(r.out), show(output_text(to(), U"AB")));
    }
}

INSTANTIATE_TEST_SUITE_P(Family, UnitMarks, testing::ValuesIn(family_where([](const ModuleSpec &m) {
                             return m.from == Form::Utf32 || m.from == Form::Utf16;
                         })),
                         module_label);

// UTF-16 input: a surrogate pair cut at any of its bytes by the end of a
// call is incomplete input, and joined whole when the call is given the
// rest.
class Utf16Input : public EveryModule {};

TEST_P(Utf16Input, PairCutAtEveryByteIsJoined) {
    const Bytes a = ascii(from(), "A");
    const Bytes text = cat({a, unicode(from(), U"\U0001F600"), ascii(from(), "B")});
    const bool mapped = is_unicode(to());
    const Bytes want = output_text(to(), mapped ? U"A\U0001F600B" : U"A?B");
    for (size_t cut = a.size() + 1; cut < a.size() + 4; ++cut) {
        SCOPED_TRACE(cut);
        Cd cd(*api_, 0);
        const Call first = convert(*api_, cd.get(), text.data(), cut, 256);
        EXPECT_EQ(first.result, kFailed);
        EXPECT_EQ(first.err, EINVAL);
        EXPECT_EQ(first.consumed, a.size());
        const Call rest =
            convert(*api_, cd.get(), text.data() + a.size(), text.size() - a.size(), 256);
        EXPECT_EQ(rest.result, mapped ? 0u : 1u);
        EXPECT_EQ(show(cat({first.out, rest.out})), show(want));
    }
}

INSTANTIATE_TEST_SUITE_P(Family, Utf16Input,
                         testing::ValuesIn(family_where([](const ModuleSpec &m) {
                             return unit_of(m.from) == 2;
                         })),
                         module_label);

// UTF-16 output: a character above U+FFFF is one surrogate pair, written
// whole or not at all.
class Utf16Output : public EveryModule {};

TEST_P(Utf16Output, PairIsWrittenOnlyWithRoomForBoth) {
    const Bytes text = unicode(from(), U"A\U0001F600");
    const Bytes want = output_text(to(), U"A\U0001F600");
    const Bytes before = output_text(to(), U"A");
    for (size_t room = before.size(); room < want.size(); ++room) {
        SCOPED_TRACE(room);
        Cd cd(*api_, 0);
        const Call r = convert(*api_, cd.get(), text, room);
        EXPECT_EQ(r.result, kFailed);
        EXPECT_EQ(r.err, E2BIG);
        EXPECT_EQ(r.consumed, unicode(from(), U"A").size());
        EXPECT_EQ(show(r.out), show(before));
    }
    Cd cd(*api_, 0);
    const Call r = convert(*api_, cd.get(), text, want.size());
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(show(r.out), show(want));
}

INSTANTIATE_TEST_SUITE_P(Family, Utf16Output,
                         testing::ValuesIn(family_where([](const ModuleSpec &m) {
                             return unit_of(m.to) == 2 && is_unicode(m.from);
                         })),
                         module_label);

// UTF-16LE, UTF-16BE, UTF-32LE and UTF-32BE look for no mark: U+FEFF in
// their order is a character (without a mapping in Japanese output), the
// other order's mark an illegal unit.
class FixedOrder : public EveryModule {};

TEST_P(FixedOrder, ReadsNoMark) {
    const Bytes own = unicode(from(), U"\uFEFF");
    const Bytes other(own.rbegin(), own.rend());
    {
        Cd cd(*api_, 0);
        const Call r = convert(*api_, cd.get(), cat({own, ascii(from(), "A")}), 64);
        EXPECT_EQ(r.result, is_unicode(to()) ? 0u : 1u);
        EXPECT_EQ(show(r.out), show(output_text(to(), is_unicode(to()) ? U"\uFEFFA" : U"?A")));
    }
    {
        Cd cd(*api_, 0);
        const Call r = convert(*api_, cd.get(), cat({other, ascii(from(), "A")}), 64);
        EXPECT_EQ(r.result, kFailed);
        EXPECT_EQ(r.err, EILSEQ);
        EXPECT_EQ(r.consumed, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Family, FixedOrder,
                         testing::ValuesIn(family_where([](const ModuleSpec &m) {
                             return m.from == Form::Utf32le || m.from == Form::Utf32be ||
                                    m.from == Form::Utf16le || m.from == Form::Utf16be;
                         })),
                         module_label);

} // namespace
} // namespace famtest
