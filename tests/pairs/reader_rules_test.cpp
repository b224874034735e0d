// What each reader accepts, one table per input form, each row stated by
// hand from the form's rules: a legal sequence and the character it is (or,
// for one without a mapping or a code without a character, the NI--XX texts
// of its bytes), an illegal one and the IL--XX texts of its maximal
// subparts, and where a call without a policy stops; a sequence cut by the
// end of the input is EINVAL there.  Each row stands between ASCII letters,
// and again among long runs of kana, so that the fast road's kernels meet
// it too.
#include "family_modules.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace famtest {
namespace {

enum class Kind { legal, illegal, cut };

struct Rule {
    std::string what;
    Bytes seq;
    Kind kind;
    std::string out;   // with both hex policies: what `seq` becomes
    size_t stop = 0;   // illegal or cut: bytes of `seq` converted before the unit that fails
    bool last = false; // nothing follows `seq` (always so for a cut)
};

Rule legal(std::string what, Bytes seq, std::string out) {
    return {std::move(what), std::move(seq), Kind::legal, std::move(out)};
}
Rule illegal(std::string what, Bytes seq, std::string out, size_t stop = 0) {
    return {std::move(what), std::move(seq), Kind::illegal, std::move(out), stop};
}
// Illegal although the input ends right after it: not a cut.
Rule illegal_last(std::string what, Bytes seq, std::string out) {
    Rule r = illegal(std::move(what), std::move(seq), std::move(out));
    r.last = true;
    return r;
}
Rule cut(std::string what, Bytes seq, size_t stop = 0) {
    return {std::move(what), std::move(seq), Kind::cut, "", stop, true};
}

// What stands around a row, in the input form, and what it becomes.
struct Layout {
    const char *name;
    Bytes before, after;
    std::string before_out, after_out;
};

// Between "A" and "B"; the same inside runs of one kana, which the fast
// road takes in windows with ASCII in them; and right between two runs,
// where it decodes the kana at fixed offsets (not in ISO-2022-JP, whose
// run ends in ESC ( B: hex text right after it would replay it).  `pad` is
// the kana in the input form, `pad_out` in the output form; `lead` goes
// first (a byte-order mark).
std::vector<Layout> layouts(Form f, const Bytes &pad, const std::string &pad_out,
                            const Bytes &lead = {}) {
    Bytes run;
    std::string run_out;
    for (int i = 0; i < 24; ++i) {
        append(run, pad);
        run_out += pad_out;
    }
    std::vector<Layout> all = {{"short", cat({lead, ascii(f, "A")}), ascii(f, "B"), "A", "B"},
                               {"in a run", cat({lead, run, ascii(f, "A")}),
                                cat({ascii(f, "B"), run}), run_out + "A", "B" + run_out}};
    if (f != Form::Iso2022jp)
        all.push_back({"between runs", cat({lead, run}), run, run_out, run_out});
    return all;
}

void check(const std::string &module, const std::vector<Layout> &around, const Rule &r) {
    const Api *api = load(module);
    ASSERT_NE(api, nullptr) << module;
    for (const Layout &l : around) {
        SCOPED_TRACE(module + " " + r.what + " (" + show(r.seq) + "), " + l.name);
        const Bytes in = cat({l.before, r.seq, r.last ? Bytes{} : l.after});
        const size_t room = 64 * in.size() + 64;
        if (r.kind != Kind::cut) {
            Cd cd(*api, BHV_ILSEQ_HEX | BHV_NONID_HEX);
            const Call c = convert(*api, cd.get(), in, room);
            EXPECT_NE(c.result, kFailed) << "errno " << c.err;
            EXPECT_EQ(c.consumed, in.size());
            EXPECT_EQ(show(c.out),
                      show(raw(l.before_out + r.out + (r.last ? std::string() : l.after_out))));
        }
        if (r.kind == Kind::legal) continue;
        Cd cd(*api, 0);
        const Call c = convert(*api, cd.get(), in, room);
        EXPECT_EQ(c.result, kFailed);
        EXPECT_EQ(c.err, r.kind == Kind::cut ? EINVAL : EILSEQ);
        EXPECT_EQ(c.consumed, l.before.size() + r.stop);
    }
}

void check_all(const std::string &module, const std::vector<Layout> &around,
               const std::vector<Rule> &rules) {
    for (const Rule &r : rules)
        check(module, around, r);
}

// UTF-8 into eucJP: shortest form, no surrogates, nothing above U+10FFFF;
// the second byte's range carries each limit, so a bad one ends the
// subpart after the lead.
TEST(ReaderRules, Utf8) {
    const std::vector<Rule> rules = {
        legal("U+007F", {0x7F}, "\x7F"),
        legal("U+0080", {0xC2, 0x80}, "NI--C2NI--80"),
        legal("U+00A7", {0xC2, 0xA7}, "\xA1\xF8"),
        legal("U+07FF", {0xDF, 0xBF}, "NI--DFNI--BF"),
        legal("U+0800", {0xE0, 0xA0, 0x80}, "NI--E0NI--A0NI--80"),
        legal("U+3042", {0xE3, 0x81, 0x82}, "\xA4\xA2"),
        legal("U+4E02", {0xE4, 0xB8, 0x82}, "\x8F\xB0\xA1"),
        legal("U+D7FF", {0xED, 0x9F, 0xBF}, "NI--EDNI--9FNI--BF"),
        legal("U+E000", {0xEE, 0x80, 0x80}, "\xF5\xA1"),
        legal("U+FF61", {0xEF, 0xBD, 0xA1}, "\x8E\xA1"),
        legal("U+FFE5", {0xEF, 0xBF, 0xA5}, "\xA1\xEF"),
        legal("U+FFFF", {0xEF, 0xBF, 0xBF}, "NI--EFNI--BFNI--BF"),
        legal("U+10000", {0xF0, 0x90, 0x80, 0x80}, "NI--F0NI--90NI--80NI--80"),
        legal("U+10FFFF", {0xF4, 0x8F, 0xBF, 0xBF}, "NI--F4NI--8FNI--BFNI--BF"),
        illegal("lone continuation 80", {0x80}, "IL--80"),
        illegal("lone continuation BF", {0xBF}, "IL--BF"),
        illegal("overlong C0", {0xC0, 0x80}, "IL--C0IL--80"),
        illegal("overlong C1", {0xC1, 0xBF}, "IL--C1IL--BF"),
        illegal("overlong E0 80", {0xE0, 0x80, 0x80}, "IL--E0IL--80IL--80"),
        illegal("overlong E0 9F", {0xE0, 0x9F, 0xBF}, "IL--E0IL--9FIL--BF"),
        illegal("U+D800", {0xED, 0xA0, 0x80}, "IL--EDIL--A0IL--80"),
        illegal("U+DFFF", {0xED, 0xBF, 0xBF}, "IL--EDIL--BFIL--BF"),
        illegal("overlong F0 80", {0xF0, 0x80, 0x80, 0x80}, "IL--F0IL--80IL--80IL--80"),
        illegal("overlong F0 8F", {0xF0, 0x8F, 0xBF, 0xBF}, "IL--F0IL--8FIL--BFIL--BF"),
        illegal("U+110000", {0xF4, 0x90, 0x80, 0x80}, "IL--F4IL--90IL--80IL--80"),
        illegal("lead F5", {0xF5, 0x80, 0x80, 0x80}, "IL--F5IL--80IL--80IL--80"),
        illegal("lead F8", {0xF8, 0x88, 0x80, 0x80, 0x80}, "IL--F8IL--88IL--80IL--80IL--80"),
        illegal("byte FE", {0xFE}, "IL--FE"),
        illegal("byte FF", {0xFF}, "IL--FF"),
        illegal("two bytes of two, then ASCII", {0xC3, 0x41}, "IL--C3A"),
        illegal("two bytes of three, then ASCII", {0xE3, 0x81, 0x41}, "IL--E3IL--81A"),
        illegal("three bytes of four, then ASCII", {0xF0, 0x9F, 0x98, 0x41}, "IL--F0IL--9FIL--98A"),
        illegal("two bytes of three, then a character", {0xE3, 0x81, 0xE3, 0x81, 0x82},
                "IL--E3IL--81\xA4\xA2"),
        illegal("after a character", {0xC2, 0xA7, 0x80}, "\xA1\xF8IL--80", 2),
        illegal_last("C0 at the end", {0xC0}, "IL--C0"),
        illegal_last("E0 80 at the end", {0xE0, 0x80}, "IL--E0IL--80"),
        illegal_last("ED A0 at the end", {0xED, 0xA0}, "IL--EDIL--A0"),
        illegal_last("F4 90 at the end", {0xF4, 0x90}, "IL--F4IL--90"),
        cut("one byte of two", {0xC3}),
        cut("E0 A0 of three", {0xE0, 0xA0}),
        cut("ED 9F of three", {0xED, 0x9F}),
        cut("three bytes of four", {0xF0, 0x9F, 0x98}),
        cut("F4 8F BF of four", {0xF4, 0x8F, 0xBF}),
        cut("after a character", {0xC2, 0xA7, 0xE3, 0x81}, 2),
    };
    check_all("UTF-8_TO_eucJP", layouts(Form::Utf8, {0xE3, 0x81, 0x82}, "\xA4\xA2"), rules);
}

// eucJP into UTF-8: 8E takes A1-DF, 8F two bytes A1-FE, the leads A1-FE one.
TEST(ReaderRules, EucJP) {
    const std::vector<Rule> rules = {
        legal("DEL", {0x7F}, "\x7F"),
        legal("8E A1", {0x8E, 0xA1}, "\uFF61"),
        legal("8E DF", {0x8E, 0xDF}, "\uFF9F"),
        legal("A1 A1", {0xA1, 0xA1}, "\u3000"),
        legal("B0 A1", {0xB0, 0xA1}, "\u4E9C"),
        legal("NEC row 13", {0xAD, 0xA1}, "\u2460"),
        legal("row 9, no character", {0xA9, 0xA1}, "NI--A9NI--A1"),
        legal("F5 A1", {0xF5, 0xA1}, "\uE000"),
        legal("FE FE", {0xFE, 0xFE}, "\uE3AB"),
        legal("8F B0 A1", {0x8F, 0xB0, 0xA1}, "\u4E02"),
        legal("8F A2 B7", {0x8F, 0xA2, 0xB7}, "\uFF5E"),
        legal("8F A1 A1, no character", {0x8F, 0xA1, 0xA1}, "NI--8FNI--A1NI--A1"),
        legal("8F FE FE", {0x8F, 0xFE, 0xFE}, "\uE757"),
        illegal("byte 80", {0x80}, "IL--80"),
        illegal("byte 8D", {0x8D}, "IL--8D"),
        illegal("byte A0", {0xA0}, "IL--A0"),
        illegal("byte FF", {0xFF}, "IL--FF"),
        illegal("8E A0", {0x8E, 0xA0}, "IL--8EIL--A0"),
        illegal("8E E0", {0x8E, 0xE0, 0x41}, "IL--8EIL--E0A"),
        illegal("8E FE", {0x8E, 0xFE, 0x41}, "IL--8EIL--FEA"),
        illegal("8E, then ASCII", {0x8E, 0x41}, "IL--8EA"),
        illegal("8F A1 A0", {0x8F, 0xA1, 0xA0}, "IL--8FIL--A1IL--A0"),
        illegal("8F A1, then ASCII", {0x8F, 0xA1, 0x41}, "IL--8FIL--A1A"),
        illegal("8F FF", {0x8F, 0xFF}, "IL--8FIL--FF"),
        illegal("8F, then 8E A1", {0x8F, 0x8E, 0xA1}, "IL--8F\uFF61"),
        illegal("A4 80", {0xA4, 0x80}, "IL--A4IL--80"),
        illegal("A4 FF", {0xA4, 0xFF}, "IL--A4IL--FF"),
        illegal("A4, then ASCII", {0xA4, 0x41}, "IL--A4A"),
        illegal("after a character", {0xA4, 0xA2, 0x80}, "\u3042IL--80", 2),
        cut("8E", {0x8E}),
        cut("8F", {0x8F}),
        cut("8F A1", {0x8F, 0xA1}),
        cut("A4", {0xA4}),
        cut("FE", {0xFE}),
        cut("after a character", {0xA4, 0xA2, 0x8F, 0xB0}, 2),
    };
    check_all("eucJP_TO_UTF-8", layouts(Form::EucJp, {0xA4, 0xA2}, "\u3042"), rules);
}

// PCK into UTF-8: leads 81-9F and E0-FC, trails 40-7E and 80-FC (a bad
// trail leaves the lead alone illegal), single bytes A1-DF.
TEST(ReaderRules, Pck) {
    const std::vector<Rule> rules = {
        legal("5C", {0x5C}, "\\"),
        legal("7E", {0x7E}, "~"),
        legal("DEL", {0x7F}, "\x7F"),
        legal("A1", {0xA1}, "\uFF61"),
        legal("DF", {0xDF}, "\uFF9F"),
        legal("81 40", {0x81, 0x40}, "\u3000"),
        legal("81 7E", {0x81, 0x7E}, "\u00D7"),
        legal("81 80", {0x81, 0x80}, "\u00F7"),
        legal("81 FC", {0x81, 0xFC}, "\u25EF"),
        legal("NEC row 13", {0x87, 0x40}, "\u2460"),
        legal("85 40, no character", {0x85, 0x40}, "NI--85NI--40"),
        legal("9F FC", {0x9F, 0xFC}, "\u6ECC"),
        legal("E0 40", {0xE0, 0x40}, "\u6F3E"),
        legal("NEC-selected IBM row", {0xED, 0x40}, "\u7E8A"),
        legal("user-defined F0 40", {0xF0, 0x40}, "\uE000"),
        legal("user-defined F9 FC", {0xF9, 0xFC}, "\uE757"),
        legal("IBM FA 40", {0xFA, 0x40}, "\u2170"),
        legal("IBM FC 4B", {0xFC, 0x4B}, "\u9ED1"),
        legal("FC FC, no character", {0xFC, 0xFC}, "NI--FCNI--FC"),
        illegal("byte 80", {0x80}, "IL--80"),
        illegal("byte A0", {0xA0}, "IL--A0"),
        illegal("byte FD", {0xFD}, "IL--FD"),
        illegal("byte FE", {0xFE}, "IL--FE"),
        illegal("byte FF", {0xFF}, "IL--FF"),
        illegal("trail 3F", {0x81, 0x3F}, "IL--81?"),
        illegal("trail 7F", {0x81, 0x7F}, "IL--81\x7F"),
        illegal("trail FD", {0x81, 0xFD}, "IL--81IL--FD"),
        illegal("trail FF", {0xFC, 0xFF}, "IL--FCIL--FF"),
        illegal("trail space", {0xE0, 0x20}, "IL--E0 "),
        illegal("after a character", {0x82, 0xA0, 0x80}, "\u3042IL--80", 2),
        cut("lead 81", {0x81}),
        cut("lead 9F", {0x9F}),
        cut("lead E0", {0xE0}),
        cut("lead FC", {0xFC}),
        cut("after a character", {0x82, 0xA0, 0x81}, 2),
    };
    check_all("PCK_TO_UTF-8", layouts(Form::Pck, {0x82, 0xA0}, "\u3042"), rules);
}

// ISO-2022-JP into UTF-8: the designations read, controls and space as
// ASCII in any set, two-byte sets of 21-7E pairs; the hex text of a byte
// just after a designation replays it.
TEST(ReaderRules, Iso2022jp) {
    const std::vector<Rule> rules = {
        legal("ESC $ B", raw("\x1B$B0!\x1B(B"), "\u4E9C"),
        legal("ESC $ @", raw("\x1B$@0!\x1B(B"), "\u4E9C"),
        legal("ESC $ ( B", raw("\x1B$(B0!\x1B(B"), "\u4E9C"),
        legal("ESC & @ ESC $ B", raw("\x1B&@\x1B$B0!\x1B(B"), "\u4E9C"),
        legal("ESC $ ( D", raw("\x1B$(D0!\x1B(B"), "\u4E02"),
        legal("ESC ( J", raw("\x1B(J\\~\x1B(B"), "\u00A5\u203E"),
        legal("ESC ( I", raw("\x1B(I!_\x1B(B"), "\uFF61\uFF9F"),
        legal("row 94", raw("\x1B$B~~\x1B(B"), "\uE3AB"),
        legal("row 9, no character", raw("\x1B$B0!)!\x1B(B"), "\u4E9CNI--29NI--21"),
        legal("JIS X 0213", raw("\x1B$(Q0!!!\x1B(B"),
              "NI--1BNI--24NI--28NI--51NI--30NI--21NI--21NI--21"),
        legal("line feed in JIS X 0208", raw("\x1B$B\n0!\x1B(B"), "\n\u4E9C"),
        legal("space in JIS X 0208", raw("\x1B$B \x1B(B"), " "),
        illegal("byte 80", {0x80}, "IL--80"),
        illegal("byte FF", {0xFF}, "IL--FF"),
        illegal("ESC ( Z", raw("\x1B(Z"), "IL--1B(Z"),
        illegal("ESC $ Z", raw("\x1B$Z"), "IL--1B$Z"),
        illegal("ESC $ ( Z", raw("\x1B$(Z"), "IL--1B$(Z"),
        illegal("ESC & Z", raw("\x1B&Z"), "IL--1B&Z"),
        illegal("ESC Z", raw("\x1BZ"), "IL--1BZ"),
        illegal("80 in JIS X 0208", raw("\x1B$B\x80\x1B(B"), "IL--1BIL--24IL--42IL--80", 3),
        illegal("second byte 80", raw("\x1B$B0\x80\x1B(B"), "IL--1BIL--24IL--42IL--30IL--80", 3),
        illegal("second byte space", raw("\x1B$B0 \x1B(B"), "IL--1BIL--24IL--42IL--30 ", 3),
        illegal("second byte DEL", raw("\x1B$B0\x7F\x1B(B"), "IL--1BIL--24IL--42IL--30\x7F", 3),
        illegal("second byte 80 after a kanji", raw("\x1B$B0!0\x80\x1B(B"), "\u4E9CIL--30IL--80",
                5),
        illegal("second byte space in JIS X 0212", raw("\x1B$(D0 \x1B(B"),
                "IL--1BIL--24IL--28IL--44IL--30 ", 4),
        illegal("katakana 60", raw("\x1B(I`\x1B(B"), "IL--1BIL--28IL--49IL--60", 3),
        cut("ESC", raw("\x1B")),
        cut("ESC (", raw("\x1B(")),
        cut("ESC $", raw("\x1B$")),
        cut("ESC $ (", raw("\x1B$(")),
        cut("ESC &", raw("\x1B&")),
        cut("first byte of a pair", raw("\x1B$B0"), 3),
    };
    check_all("ISO-2022-JP_TO_UTF-8", layouts(Form::Iso2022jp, raw("\x1B$B$\"\x1B(B"), "\u3042"),
              rules);
}

// ---- 4-byte units --------------------------------------------------------------

// A unit and what it is: a character (`out`), legal without a mapping or
// without a character (NI--XX texts of its bytes), or illegal (IL--XX texts).
enum class Unit { character, no_mapping, illegal };

struct UnitRule {
    uint32_t value;
    Unit is;
    std::string out = {};
};

// The same rules in one byte order, with the cut units at the end.
std::vector<Rule> in_order(const std::vector<UnitRule> &table, bool big_endian) {
    std::vector<Rule> rules;
    for (const UnitRule &u : table) {
        char name[16];
        std::snprintf(name, sizeof name, "0x%08X", u.value);
        Bytes b;
        put_unit(b, u.value, big_endian);
        if (u.is == Unit::character)
            rules.push_back(legal(name, b, u.out));
        else if (u.is == Unit::no_mapping)
            rules.push_back(legal(name, b, hex_texts(true, b)));
        else
            rules.push_back(illegal(name, b, hex_texts(false, b)));
    }
    rules.push_back(cut("1 byte", {0x42}));
    rules.push_back(cut("2 bytes", {0x42, 0x30}));
    rules.push_back(cut("3 bytes", {0x00, 0x30, 0x00}));
    rules.push_back(cut(
        "after a unit",
        cat({units(big_endian ? Form::Utf32be : Form::Utf32le, {'x'}), {0x42, 0x30, 0x00}}), 4));
    return rules;
}

// UTF-32 into eucJP: at most U+10FFFF, no surrogates, not U+FFFE or U+FFFF;
// the same rules in either order, and after either byte-order mark.
TEST(ReaderRules, Utf32) {
    const std::vector<UnitRule> table = {
        {0x41, Unit::character, "A"},
        {0x7F, Unit::character, "\x7F"},
        {0x80, Unit::no_mapping},
        {0xA7, Unit::character, "\xA1\xF8"},
        {0x3042, Unit::character, "\xA4\xA2"},
        {0xD7FF, Unit::no_mapping},
        {0xD800, Unit::illegal},
        {0xDBFF, Unit::illegal},
        {0xDC00, Unit::illegal},
        {0xDFFF, Unit::illegal},
        {0xE000, Unit::character, "\xF5\xA1"},
        {0xFEFF, Unit::no_mapping},
        {0xFFE5, Unit::character, "\xA1\xEF"},
        {0xFFFD, Unit::no_mapping},
        {0xFFFE, Unit::illegal},
        {0xFFFF, Unit::illegal},
        {0x10000, Unit::no_mapping},
        {0x10FFFF, Unit::no_mapping},
        {0x110000, Unit::illegal},
        {0x41000000, Unit::illegal},
        {0x7FFFFFFF, Unit::illegal},
        {0x80000000, Unit::illegal},
        {0xFFFFFFFF, Unit::illegal},
    };
    const struct {
        const char *module;
        bool big_endian;
        Bytes mark;
    } orders[] = {
        {"UTF-32LE_TO_eucJP", false, {}},
        {"UTF-32BE_TO_eucJP", true, {}},
        {"UTF-32_TO_eucJP", true, {}},
        {"UTF-32_TO_eucJP", false, {0xFF, 0xFE, 0x00, 0x00}},
        {"UTF-32_TO_eucJP", true, {0x00, 0x00, 0xFE, 0xFF}},
    };
    for (const auto &o : orders) {
        SCOPED_TRACE("mark " + show(o.mark));
        const Form f = o.big_endian ? Form::Utf32be : Form::Utf32le;
        check_all(o.module, layouts(f, units(f, {0x3042}), "\xA4\xA2", o.mark),
                  in_order(table, o.big_endian));
    }
}

// A byte-order mark: UTF-32 takes its order from a leading one and drops
// it; anywhere else, and in UTF-32LE, UTF-32BE and UTF-8, it is U+FEFF.
TEST(ReaderRules, ByteOrderMarks) {
    const struct {
        const char *module;
        Bytes in;
        std::string out; // with both hex policies
    } cases[] = {
        {"UTF-32_TO_eucJP", {0xFF, 0xFE, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00}, "A"},
        {"UTF-32_TO_eucJP", {0x00, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x00, 0x41}, "A"},
        {"UTF-32_TO_eucJP", {0x00, 0x00, 0x00, 0x41}, "A"},
        {"UTF-32_TO_eucJP", {0x41, 0x00, 0x00, 0x00}, "IL--41IL--00IL--00IL--00"},
        {"UTF-32_TO_eucJP",
         {0xFF, 0xFE, 0x00, 0x00, 0xFF, 0xFE, 0x00, 0x00},
         "NI--FFNI--FENI--00NI--00"},
        {"UTF-32_TO_eucJP",
         {0xFF, 0xFE, 0x00, 0x00, 0x00, 0x00, 0xFE, 0xFF},
         "IL--00IL--00IL--FEIL--FF"},
        {"UTF-32LE_TO_eucJP",
         {0xFF, 0xFE, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00},
         "NI--FFNI--FENI--00NI--00A"},
        {"UTF-32LE_TO_eucJP", {0x00, 0x00, 0xFE, 0xFF}, "IL--00IL--00IL--FEIL--FF"},
        {"UTF-32BE_TO_eucJP",
         {0x00, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x00, 0x41},
         "NI--00NI--00NI--FENI--FFA"},
        {"UTF-8_TO_eucJP", {0xEF, 0xBB, 0xBF, 0x41}, "NI--EFNI--BBNI--BFA"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.module) + " " + show(c.in));
        const Api *api = load(c.module);
        ASSERT_NE(api, nullptr);
        Cd cd(*api, BHV_ILSEQ_HEX | BHV_NONID_HEX);
        const Call r = convert(*api, cd.get(), c.in, 256);
        EXPECT_NE(r.result, kFailed);
        EXPECT_EQ(r.consumed, c.in.size());
        EXPECT_EQ(show(r.out), show(raw(c.out)));
    }
}

// eucJP wide characters into UTF-8: code set 0 is the byte (bits 21-27 and
// 30-31 aside), or an 8-bit byte, a code without a character; code sets 1
// and 3 two fields of 21-7E, code set 2 one, nothing in the fields above.
TEST(ReaderRules, EucJPWideCharacters) {
    const std::vector<UnitRule> table = {
        {0x41, Unit::character, "A"},
        {0x7F, Unit::character, "\x7F"},
        {0x80200041, Unit::character, "A"},
        {0xC0000041, Unit::character, "A"},
        {0x000000A4, Unit::no_mapping},
        {0x000000FF, Unit::no_mapping},
        {0x00000100, Unit::illegal},
        {0x002000A4, Unit::illegal},
        {0x00004000, Unit::illegal},
        {0x300010A1, Unit::character, "\u3000"},
        {0x30001222, Unit::character, "\u3042"},
        {0x30001821, Unit::character, "\u4E9C"},
        {0x30003F7E, Unit::character, "\uE3AB"},
        {0x30000022, Unit::illegal},
        {0x300010A0, Unit::illegal},
        {0x300010FF, Unit::illegal},
        {0x30003FA1, Unit::illegal},
        {0x30005222, Unit::illegal},
        {0x10000021, Unit::character, "\uFF61"},
        {0x1000005F, Unit::character, "\uFF9F"},
        {0x10000060, Unit::no_mapping},
        {0x1000007E, Unit::no_mapping},
        {0x10000020, Unit::illegal},
        {0x1000007F, Unit::illegal},
        {0x10000080, Unit::illegal},
        {0x100000B1, Unit::illegal},
        {0x20001821, Unit::character, "\u4E02"},
        {0x20001137, Unit::character, "\uFF5E"},
        {0x20003F7E, Unit::character, "\uE757"},
        {0x200010A1, Unit::no_mapping},
        {0x20000021, Unit::illegal},
        {0x20005021, Unit::illegal},
        {0xFFFFFFFF, Unit::illegal},
    };
    check_all("wchar_t-eucJP_TO_UTF-8",
              layouts(Form::EucWchar, units(Form::EucWchar, {0x30001222}), "\u3042"),
              in_order(table, false));
}

// PCK wide characters into UTF-8: single bytes 00-7F and A1-DF, two-byte
// codes 8140-9FFC as code - 0x8040 and E040-FCFC as code - 0xC083 with a
// trail of 40-7E or 80-FC; a value with bit 31 set is none.
TEST(ReaderRules, PckWideCharacters) {
    const std::vector<UnitRule> table = {
        {0x41, Unit::character, "A"},
        {0x7F, Unit::character, "\x7F"},
        {0xA1, Unit::character, "\uFF61"},
        {0xDF, Unit::character, "\uFF9F"},
        {0x0100, Unit::character, "\u3000"},
        {0x013E, Unit::character, "\u00D7"},
        {0x0140, Unit::character, "\u00F7"},
        {0x01BC, Unit::character, "\u25EF"},
        {0x025F, Unit::character, "\u3041"},
        {0x0260, Unit::character, "\u3042"},
        {0x0500, Unit::no_mapping},
        {0x0700, Unit::character, "\u2460"},
        {0x1FBC, Unit::character, "\u6ECC"},
        {0x1FBD, Unit::character, "\u6F3E"},
        {0x3BC8, Unit::character, "\u9ED1"},
        {0x3C79, Unit::no_mapping},
        {0x80, Unit::illegal},
        {0xA0, Unit::illegal},
        {0xE0, Unit::illegal},
        {0xFF, Unit::illegal},
        {0x013F, Unit::illegal},
        {0x01BD, Unit::illegal},
        {0x01C0, Unit::illegal},
        {0x3C7A, Unit::illegal},
        {0x10000, Unit::illegal},
        {0x80000041, Unit::illegal},
        {0xFFFFFFFF, Unit::illegal},
    };
    check_all("wchar_t-PCK_TO_UTF-8",
              layouts(Form::PckWchar, units(Form::PckWchar, {0x0260}), "\u3042"),
              in_order(table, false));
}

} // namespace
} // namespace famtest
