// Bad input: every illegal row of each reader, run through every module
// that reads that form.  Each row is a unit (or a run of units) of bad bytes
// between characters; the tests check where a call without a policy stops,
// and what each policy writes: nothing, the exact IL--XX texts of each
// maximal subpart, or one '?' per byte; and for input cut at the end, EINVAL
// or one '?' for the whole tail.
#include "family_modules.h"

#include <algorithm>
#include <ostream>

namespace famtest {
namespace {

struct BadRow {
    std::string name;
    Form in;
    Bytes before;              // characters in front of the bad bytes
    std::u32string before_out; // what they convert to
    Bytes bad;                 // illegal units, or a character cut by the end of the input
    std::vector<size_t> units; // lengths of the illegal units in `bad`; empty: cut at the end
    Bytes after;               // characters after them
    std::u32string after_out;
    Bytes hex = {};    // the bytes the IL-- texts name when a designation is replayed
    size_t silent = 0; // leading bytes of `after` that write nothing (a designation)

    bool cut() const { return units.empty(); }
    const Bytes &hex_bytes() const { return hex.empty() ? bad : hex; }
    // Texts of the first unit: its own bytes and any designation replayed before it.
    size_t first_texts() const { return hex_bytes().size() - (bad.size() - units.front()); }
};

// A row with ASCII around it: "A", the bad bytes, then "B" unless cut.
BadRow row(std::string name, Form f, Bytes bad, std::vector<size_t> units) {
    const bool cut = units.empty();
    return {std::move(name),
            f,
            ascii(f, "A"),
            U"A",
            std::move(bad),
            std::move(units),
            cut ? Bytes{} : ascii(f, "B"),
            cut ? U"" : U"B"};
}

// A row whose bad bytes come last but are complete illegal units.
BadRow at_end(std::string name, Form f, Bytes bad, std::vector<size_t> units) {
    BadRow r = row(std::move(name), f, std::move(bad), std::move(units));
    r.after.clear();
    r.after_out.clear();
    return r;
}

// A row whose bad bytes are followed by other text.
BadRow then(std::string name, Form f, Bytes bad, std::vector<size_t> units, std::string after) {
    BadRow r = row(std::move(name), f, std::move(bad), std::move(units));
    r.after = ascii(f, after);
    r.after_out = widen(after);
    return r;
}

std::vector<BadRow> utf8_rows() {
    const Form f = Form::Utf8;
    return {
        row("stray_trail_80", f, {0x80}, {1}),
        row("stray_trail_BF", f, {0xBF}, {1}),
        row("two_stray_trails", f, {0x80, 0x80}, {1, 1}),
        row("lead_C0", f, {0xC0, 0x80}, {1, 1}),
        row("lead_C1", f, {0xC1, 0xBF}, {1, 1}),
        row("lead_F5", f, {0xF5, 0x80, 0x80, 0x80}, {1, 1, 1, 1}),
        row("lead_F8", f, {0xF8, 0x88, 0x80, 0x80, 0x80}, {1, 1, 1, 1, 1}),
        row("lead_FE", f, {0xFE}, {1}),
        row("lead_FF", f, {0xFF}, {1}),
        row("overlong_E0_80_80", f, {0xE0, 0x80, 0x80}, {1, 1, 1}),
        row("overlong_E0_9F_BF", f, {0xE0, 0x9F, 0xBF}, {1, 1, 1}),
        row("overlong_F0_80_80_80", f, {0xF0, 0x80, 0x80, 0x80}, {1, 1, 1, 1}),
        row("overlong_F0_8F_BF_BF", f, {0xF0, 0x8F, 0xBF, 0xBF}, {1, 1, 1, 1}),
        row("surrogate_D800", f, {0xED, 0xA0, 0x80}, {1, 1, 1}),
        row("surrogate_DFFF", f, {0xED, 0xBF, 0xBF}, {1, 1, 1}),
        row("above_10FFFF", f, {0xF4, 0x90, 0x80, 0x80}, {1, 1, 1, 1}),
        row("above_10FFFF_F7", f, {0xF7, 0xBF, 0xBF, 0xBF}, {1, 1, 1, 1}),
        row("two_byte_cut_by_ascii", f, {0xC3}, {1}),
        row("three_byte_cut_after_one", f, {0xE3}, {1}),
        row("three_byte_cut_after_two", f, {0xE3, 0x81}, {2}),
        row("four_byte_cut_after_three", f, {0xF0, 0x9F, 0x98}, {3}),
        row("cut_then_cut", f, {0xE3, 0xE3, 0x81}, {1, 2}),
        row("cut_by_a_lead", f, {0xE3, 0x81, 0xC3}, {2, 1}),
        row("end_in_two_byte", f, {0xC3}, {}),
        row("end_in_three_byte_1", f, {0xE3}, {}),
        row("end_in_three_byte_2", f, {0xE3, 0x81}, {}),
        row("end_in_four_byte_1", f, {0xF0}, {}),
        row("end_in_four_byte_2", f, {0xF0, 0x9F}, {}),
        row("end_in_four_byte_3", f, {0xF4, 0x8F, 0xBF}, {}),
        at_end("ill_formed_at_end_E0_80", f, {0xE0, 0x80}, {1, 1}),
        at_end("ill_formed_at_end_ED_A0", f, {0xED, 0xA0}, {1, 1}),
        at_end("ill_formed_at_end_F4_90", f, {0xF4, 0x90}, {1, 1}),
    };
}

std::vector<BadRow> utf32_rows(Form f) {
    std::vector<BadRow> rows;
    for (uint32_t v : {0xD800u, 0xDBFFu, 0xDC00u, 0xDFFFu, 0xFFFEu, 0xFFFFu, 0x110000u, 0x7FFFFFFFu,
                       0xFFFFFFFFu}) {
        char name[24];
        std::snprintf(name, sizeof name, "unit_%X", v);
        rows.push_back(row(name, f, units(f, {v}), {4}));
    }
    rows.push_back(row("two_surrogates", f, units(f, {0xD83D, 0xDE00}), {4, 4}));
    rows.push_back(row("end_1_byte", f, {0x42}, {}));
    rows.push_back(row("end_2_bytes", f, {0x42, 0x00}, {}));
    rows.push_back(row("end_3_bytes", f, {0x00, 0x00, 0x00}, {}));
    if (f == Form::Utf32le) {
        // A big-endian mark read in little-endian order.
        rows.push_back(row("big_endian_mark", f, {0x00, 0x00, 0xFE, 0xFF}, {4}));
    }
    if (f == Form::Utf32) {
        // Without a mark the order is big-endian: little-endian units are illegal.
        rows.push_back(row("little_endian_without_mark", f, {0x41, 0x00, 0x00, 0x00}, {4}));
        BadRow marked = row("surrogate_after_little_endian_mark", f, {0x00, 0xD8, 0x00, 0x00}, {4});
        marked.before = {0xFF, 0xFE, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00};
        marked.after = {0x42, 0x00, 0x00, 0x00};
        rows.push_back(marked);
        BadRow cut = row("end_after_mark", f, {0x00, 0x00}, {});
        cut.before = {0x00, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x00, 0x41};
        rows.push_back(cut);
    }
    return rows;
}

std::vector<BadRow> eucjp_rows() {
    const Form f = Form::EucJp;
    return {
        row("lead_80", f, {0x80}, {1}),
        row("lead_8D", f, {0x8D}, {1}),
        row("lead_A0", f, {0xA0}, {1}),
        row("lead_FF", f, {0xFF}, {1}),
        row("ss2_then_ascii", f, {0x8E}, {1}),
        row("ss2_then_E0", f, {0x8E, 0xE0}, {1, 1}),
        row("ss2_then_80", f, {0x8E, 0x80}, {1, 1}),
        row("ss3_then_ascii", f, {0x8F}, {1}),
        row("ss3_then_FF", f, {0x8F, 0xFF}, {1, 1}),
        row("ss3_one_byte_then_ascii", f, {0x8F, 0xA1}, {2}),
        row("ss3_one_byte_then_A0", f, {0x8F, 0xA1, 0xA0}, {2, 1}),
        row("lead_then_ascii", f, {0xA4}, {1}),
        row("lead_then_80", f, {0xA4, 0x80}, {1, 1}),
        row("lead_then_FF", f, {0xA4, 0xFF}, {1, 1}),
        row("end_ss2", f, {0x8E}, {}),
        row("end_ss3", f, {0x8F}, {}),
        row("end_ss3_one_byte", f, {0x8F, 0xA1}, {}),
        row("end_lead", f, {0xA4}, {}),
    };
}

std::vector<BadRow> pck_rows() {
    const Form f = Form::Pck;
    return {
        row("single_80", f, {0x80}, {1}),
        row("single_A0", f, {0xA0}, {1}),
        row("single_FD", f, {0xFD}, {1}),
        row("single_FE", f, {0xFE}, {1}),
        row("single_FF", f, {0xFF}, {1}),
        then("lead_then_space", f, {0x81}, {1}, " B"),
        then("lead_then_3F_below_trails", f, {0x9F}, {1}, "0B"),
        then("lead_then_DEL", f, {0xE0}, {1},
             "\x7F"
             "B"),
        row("lead_then_FD", f, {0x81, 0xFD}, {1, 1}),
        row("lead_FC_then_FF", f, {0xFC, 0xFF}, {1, 1}),
        row("end_lead_81", f, {0x81}, {}),
        row("end_lead_E0", f, {0xE0}, {}),
        row("end_lead_FC", f, {0xFC}, {}),
    };
}

std::vector<BadRow> wide_rows(Form f, std::initializer_list<uint32_t> illegal) {
    std::vector<BadRow> rows;
    for (uint32_t v : illegal) {
        char name[24];
        std::snprintf(name, sizeof name, "value_%X", v);
        rows.push_back(row(name, f, units(f, {v}), {4}));
    }
    rows.push_back(row("end_1_byte", f, {0x42}, {}));
    rows.push_back(row("end_2_bytes", f, {0x22, 0x12}, {}));
    rows.push_back(row("end_3_bytes", f, {0x22, 0x12, 0x00}, {}));
    return rows;
}

std::vector<BadRow> iso2022jp_rows() {
    const Form f = Form::Iso2022jp;
    const Bytes esc_ascii = {0x1B, 0x28, 0x42};
    const Bytes esc_0208 = {0x1B, 0x24, 0x42};
    // A row inside a set: the designation in front, back to ASCII after.
    auto in_set = [&](std::string name, Bytes designation, Bytes bad, std::vector<size_t> units,
                      Bytes after, std::u32string after_out, Bytes hex) {
        const bool cut = units.empty();
        BadRow r = row(std::move(name), f, std::move(bad), std::move(units));
        r.before = cat({raw("A"), designation});
        r.after = cut ? Bytes{} : cat({after, esc_ascii, raw("B")});
        r.after_out = cut ? U"" : after_out + U"B";
        r.silent = after.empty() ? esc_ascii.size() : 0;
        r.hex = std::move(hex);
        return r;
    };
    std::vector<BadRow> rows = {
        row("byte_80", f, {0x80}, {1}),
        row("byte_FF", f, {0xFF}, {1}),
        row("two_high_bytes", f, {0xA4, 0xA2}, {1, 1}),
        then("unknown_escape_paren", f, {0x1B}, {1}, "(ZB"),
        then("unknown_escape_dollar", f, {0x1B}, {1}, "$ZB"),
        then("unknown_escape_dollar_paren", f, {0x1B}, {1}, "$(ZB"),
        then("escape_then_letter", f, {0x1B}, {1}, "ZB"),
        row("end_escape", f, {0x1B}, {}),
        row("end_escape_paren", f, {0x1B, 0x28}, {}),
        row("end_escape_dollar", f, {0x1B, 0x24}, {}),
        row("end_escape_dollar_paren", f, {0x1B, 0x24, 0x28}, {}),
        row("end_escape_ampersand", f, {0x1B, 0x26}, {}),
        // After a designation, hex text replays it first.
        in_set("high_byte_after_jisx0208", esc_0208, {0x80}, {1}, {}, U"",
               {0x1B, 0x24, 0x42, 0x80}),
        in_set("second_byte_space", esc_0208, {0x30}, {1}, {0x20}, U" ", {0x1B, 0x24, 0x42, 0x30}),
        in_set("second_byte_DEL", esc_0208, {0x30}, {1}, {0x7F}, U"\x7F", {0x1B, 0x24, 0x42, 0x30}),
        in_set("second_byte_high", esc_0208, {0x30, 0x80}, {1, 1}, {}, U"",
               {0x1B, 0x24, 0x42, 0x30, 0x80}),
        in_set("katakana_60", {0x1B, 0x28, 0x49}, {0x60}, {1}, {}, U"", {0x1B, 0x28, 0x49, 0x60}),
        in_set("high_byte_after_ascii_designation", esc_ascii, {0x80}, {1}, {}, U"",
               {0x1B, 0x28, 0x42, 0x80}),
        in_set("high_byte_after_jisx0212", {0x1B, 0x24, 0x28, 0x44}, {0x80}, {1}, {}, U"",
               {0x1B, 0x24, 0x28, 0x44, 0x80}),
        // ESC & @ ESC $ B: ESC $ B is the match, and the announcer is not replayed.
        in_set("high_byte_after_announcer", {0x1B, 0x26, 0x40, 0x1B, 0x24, 0x42}, {0x80}, {1}, {},
               U"", {0x1B, 0x24, 0x42, 0x80}),
        in_set("end_first_byte_of_pair", esc_0208, {0x30}, {}, {}, U"", {}),
    };
    // Not just after a designation: the byte alone.
    BadRow later = in_set("high_byte_after_a_kanji", esc_0208, {0x80}, {1}, {}, U"", {});
    later.before = cat({raw("A"), esc_0208, {0x30, 0x21}});
    later.before_out = U"A\u4E9C";
    rows.push_back(later);
    return rows;
}

// UTF-16: lone and reversed surrogates are illegal 2-byte units, and a pair
// cut anywhere by the end is incomplete.
std::vector<BadRow> utf16_rows(Form f) {
    std::vector<BadRow> rows = {
        row("lone_low_DC00", f, units(f, {0xDC00}), {2}),
        row("lone_low_DFFF", f, units(f, {0xDFFF}), {2}),
        row("unit_FFFE", f, units(f, {0xFFFE}), {2}),
        row("unit_FFFF", f, units(f, {0xFFFF}), {2}),
        row("reversed_pair", f, units(f, {0xDE00, 0xD83D}), {2, 2}),
        row("high_then_high", f, units(f, {0xD83D, 0xD83D}), {2, 2}),
        at_end("low_at_end", f, units(f, {0xDC00}), {2}),
        row("end_1_byte", f, {0x42}, {}),
        row("end_in_pair_2_bytes", f, units(f, {0xD83D}), {}),
        row("end_in_pair_3_bytes", f, cat({units(f, {0xD83D}), {0xDE}}), {}),
    };
    // The high half alone is the unit; the character after it is read.
    rows.push_back(then("high_then_ascii", f, units(f, {0xD800}), {2}, "BC"));
    if (f == Form::Utf16le) {
        // A big-endian mark read in little-endian order.
        rows.push_back(row("big_endian_mark", f, {0xFE, 0xFF}, {2}));
    }
    if (f == Form::Utf16) {
        BadRow marked = row("surrogate_after_little_endian_mark", f, {0x00, 0xDC}, {2});
        marked.before = {0xFF, 0xFE, 0x41, 0x00};
        marked.after = {0x42, 0x00};
        rows.push_back(marked);
        BadRow cut = row("end_after_mark", f, {0xD8, 0x3D, 0xDE}, {});
        cut.before = {0xFE, 0xFF, 0x00, 0x41};
        rows.push_back(cut);
    }
    return rows;
}

std::vector<BadRow> all_rows() {
    std::vector<BadRow> rows = utf8_rows();
    for (Form f : {Form::Utf32le, Form::Utf32be, Form::Utf32})
        for (BadRow &r : utf32_rows(f))
            rows.push_back(std::move(r));
    for (Form f : {Form::Utf16le, Form::Utf16be, Form::Utf16})
        for (BadRow &r : utf16_rows(f))
            rows.push_back(std::move(r));
    for (BadRow &r : eucjp_rows())
        rows.push_back(std::move(r));
    for (BadRow &r : pck_rows())
        rows.push_back(std::move(r));
    for (BadRow &r : wide_rows(Form::EucWchar,
                               {0x100, 0x002000A4, 0x30000022, 0x30005222, 0x300010FF, 0x10000020,
                                0x10000080, 0x1000007F, 0x20000021, 0x20005021, 0xFFFFFFFF}))
        rows.push_back(std::move(r));
    for (BadRow &r : wide_rows(Form::PckWchar, {0x80, 0xA0, 0xE0, 0xFF, 0x3C7A, 0x013F, 0x01BD,
                                                0x01C0, 0x10000, 0x80001234, 0xFFFFFFFF}))
        rows.push_back(std::move(r));
    for (BadRow &r : iso2022jp_rows())
        rows.push_back(std::move(r));
    return rows;
}

struct BadCase {
    ModuleSpec module;
    BadRow row;
};

void PrintTo(const BadCase &c, std::ostream *os) {
    *os << c.module.name() << " " << c.row.name << ": " << show(c.row.bad);
}

std::vector<BadCase> bad_cases() {
    std::vector<BadCase> cases;
    const auto ascii_only = [](const std::u32string &t) {
        return std::all_of(t.begin(), t.end(), [](char32_t c) { return c < 0x80; });
    };
    for (const BadRow &r : all_rows())
        for (const ModuleSpec &m : family())
            if (m.from == r.in &&
                (is_unicode(m.to) || (ascii_only(r.before_out) && ascii_only(r.after_out))))
                cases.push_back({m, r});
    return cases;
}

// The replacement '?' counts as a non-identical conversion in every output
// form but UTF-8, whose writer counts only U+FFFD.
uint32_t replacement_count(Form to, size_t n) {
    return to == Form::Utf8 ? 0 : static_cast<uint32_t>(n);
}

class BadInput : public testing::TestWithParam<BadCase> {
  protected:
    void SetUp() override {
        std::string why;
        api_ = load(GetParam().module.name(), &why);
        ASSERT_NE(api_, nullptr) << why;
    }

    Bytes input() const {
        const BadRow &r = GetParam().row;
        return cat({r.before, r.bad, r.after});
    }
    Bytes out(std::u32string_view text) const { return output_text(GetParam().module.to, text); }
    size_t ample() const { return 64 * input().size() + 64; }

    const Api *api_ = nullptr;
};

// Without a policy the call stops at the bad unit, having consumed nothing
// of it; what came before is converted and committed.
TEST_P(BadInput, FailsAtTheUnitWithoutAPolicy) {
    const BadRow &r = GetParam().row;
    for (int flags : {0, BHV_ILSEQ_UNHEX | BHV_NONID_UNHEX, BHV_NONID_HEX | BHV_NONID_DISCARD}) {
        SCOPED_TRACE(flags);
        Cd cd(*api_, flags);
        const Call c = convert(*api_, cd.get(), input(), ample());
        EXPECT_EQ(c.result, kFailed);
        EXPECT_EQ(c.err, r.cut() ? EINVAL : EILSEQ);
        EXPECT_EQ(c.consumed, r.before.size());
        EXPECT_EQ(show(c.out), show(out(r.before_out)));
        EXPECT_EQ(c.count, 0u);
    }
}

TEST_P(BadInput, DiscardDropsTheBadBytes) {
    const BadRow &r = GetParam().row;
    Cd cd(*api_, BHV_ILSEQ_DISCARD);
    const Call c = convert(*api_, cd.get(), input(), ample());
    if (r.cut()) {
        EXPECT_EQ(c.result, kFailed);
        EXPECT_EQ(c.err, EINVAL);
        EXPECT_EQ(c.consumed, r.before.size());
        EXPECT_EQ(show(c.out), show(out(r.before_out)));
        return;
    }
    EXPECT_EQ(c.result, 0u);
    EXPECT_EQ(c.consumed, input().size());
    EXPECT_EQ(show(c.out), show(out(r.before_out + r.after_out)));
}

TEST_P(BadInput, HexWritesEachByteOfTheSubparts) {
    const BadRow &r = GetParam().row;
    for (int flags : {BHV_ILSEQ_HEX, BHV_ILSEQ_HEX | BHV_NONID_HEX}) {
        SCOPED_TRACE(flags);
        Cd cd(*api_, flags);
        const Call c = convert(*api_, cd.get(), input(), ample());
        if (r.cut()) {
            EXPECT_EQ(c.result, kFailed);
            EXPECT_EQ(c.err, EINVAL);
            EXPECT_EQ(c.consumed, r.before.size());
            continue;
        }
        EXPECT_EQ(c.result, 0u);
        EXPECT_EQ(c.consumed, input().size());
        EXPECT_EQ(show(c.out),
                  show(out(r.before_out + widen(hex_texts(false, r.hex_bytes())) + r.after_out)));
        EXPECT_EQ(c.count, 0u);
    }
}

// Hex wins over replacement.
TEST_P(BadInput, HexWinsOverReplacement) {
    const BadRow &r = GetParam().row;
    if (r.cut()) return;
    Cd cd(*api_, BHV_ILSEQ_HEX | BHV_REPLACE_INVALID);
    const Call c = convert(*api_, cd.get(), input(), ample());
    EXPECT_EQ(c.result, 0u);
    EXPECT_EQ(show(c.out),
              show(out(r.before_out + widen(hex_texts(false, r.hex_bytes())) + r.after_out)));
    EXPECT_EQ(c.count, 0u);
}

// A unit is committed whole: with room for the texts of the first maximal
// subpart the call stops right after it, with one byte less before it.
TEST_P(BadInput, HexTextsCommitOneSubpartAtATime) {
    const BadRow &r = GetParam().row;
    if (r.cut()) return;
    const Bytes prefix = out(r.before_out);
    // One text, and the mark a UTF-16 or UTF-32 output begins with.
    const size_t text = out(U"IL--00IL--00").size() - out(U"IL--00").size();
    const size_t mark = prefix.empty() ? output_mark(GetParam().module.to).size() : 0;
    const Bytes first_texts(r.hex_bytes().begin(),
                            r.hex_bytes().begin() + static_cast<std::ptrdiff_t>(r.first_texts()));
    const Bytes expect = out(r.before_out + widen(hex_texts(false, first_texts)));
    ASSERT_EQ(expect.size(), prefix.size() + mark + text * r.first_texts());
    const bool more = r.units.size() > 1 || !r.after.empty();
    {
        Cd cd(*api_, BHV_ILSEQ_HEX);
        const Call c = convert(*api_, cd.get(), input(), expect.size());
        EXPECT_EQ(c.result, more ? kFailed : 0u);
        if (more) {
            EXPECT_EQ(c.err, E2BIG);
        }
        const size_t silent = r.units.size() == 1 ? r.silent : 0;
        EXPECT_EQ(c.consumed, r.before.size() + r.units.front() + silent);
        EXPECT_EQ(show(c.out), show(expect));
    }
    {
        Cd cd(*api_, BHV_ILSEQ_HEX);
        const Call c = convert(*api_, cd.get(), input(), expect.size() - 1);
        EXPECT_EQ(c.result, kFailed);
        EXPECT_EQ(c.err, E2BIG);
        EXPECT_EQ(c.consumed, r.before.size());
        EXPECT_EQ(show(c.out), show(prefix));
    }
}

TEST_P(BadInput, ReplacementIsOneQuestionMarkPerByteOrPerCutTail) {
    const BadRow &r = GetParam().row;
    const Form to = GetParam().module.to;
    Cd cd(*api_, BHV_REPLACE_INVALID);
    const Call c = convert(*api_, cd.get(), input(), ample());
    const size_t marks = r.cut() ? 1 : r.bad.size();
    EXPECT_EQ(c.result, replacement_count(to, marks));
    EXPECT_EQ(c.count, replacement_count(to, marks));
    EXPECT_EQ(c.consumed, input().size());
    EXPECT_EQ(show(c.out), show(out(r.before_out + std::u32string(marks, U'?') + r.after_out)));
}

// Split before the bad bytes, the second call meets them first: nothing of
// the unit is consumed and the count stays as it was.
TEST_P(BadInput, FailureLeavesTheCursorsOfTheCall) {
    const BadRow &r = GetParam().row;
    Cd cd(*api_, 0);
    const Call first = convert(*api_, cd.get(), r.before, ample());
    ASSERT_EQ(first.result, 0u);
    const Call second = convert(*api_, cd.get(), cat({r.bad, r.after}), ample());
    EXPECT_EQ(second.result, kFailed);
    EXPECT_EQ(second.err, r.cut() ? EINVAL : EILSEQ);
    EXPECT_EQ(second.consumed, 0u);
    EXPECT_TRUE(second.out.empty());
    EXPECT_EQ(second.count, 0u);
}

INSTANTIATE_TEST_SUITE_P(Family, BadInput, testing::ValuesIn(bad_cases()),
                         [](const testing::TestParamInfo<BadCase> &param) {
                             return identifier(param.param.module.name()) + "_" +
                                    param.param.row.name;
                         });

// ISO-2022-JP output: hex text stands in a single-byte set (after ESC ( J
// when JIS X 0208 is in force), so it reads back as the same letters.
TEST(Iso2022jpHexOutput, HexTextAfterAKanjiReadsBack) {
    const Api *to_jis = load("UTF-8_TO_ISO-2022-JP");
    const Api *back = load("ISO-2022-JP_TO_UTF-8");
    ASSERT_NE(to_jis, nullptr);
    ASSERT_NE(back, nullptr);
    const Bytes kDesignateAscii = {0x1B, 0x28, 0x42};
    struct Case {
        Bytes input;
        int flags;
        Bytes expect; // exactly, when given
        std::string reads_back;
    };
    const Case cases[] = {
        {cat({unicode(Form::Utf8, U"\u3042"), {0x80}, raw("B")}), BHV_ILSEQ_HEX,
         cat({{0x1B, 0x24, 0x42, 0x24, 0x22},
              {0x1B, 0x28, 0x4A},
              raw("IL--80"),
              {0x1B, 0x28, 0x42},
              raw("B")}),
         "\u3042IL--80B"},
        {cat({unicode(Form::Utf8, U"\u3042"), {0xED, 0xA0, 0x80}, unicode(Form::Utf8, U"\u3044")}),
         BHV_ILSEQ_HEX,
         {},
         "\u3042IL--EDIL--A0IL--80\u3044"},
        {unicode(Form::Utf8, U"\u3042\U0001F600\n\u3044"),
         BHV_NONID_HEX,
         {},
         "\u3042NI--F0NI--9FNI--98NI--80\n\u3044"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(show(c.input));
        Cd cd(*to_jis, c.flags);
        Call jis = convert(*to_jis, cd.get(), c.input, 256);
        ASSERT_NE(jis.result, kFailed) << jis.err;
        const Call end = reset(*to_jis, cd.get(), 16);
        ASSERT_EQ(end.result, 0u);
        append(jis.out, end.out);
        if (!c.expect.empty()) {
            EXPECT_EQ(show(jis.out), show(c.expect));
        }
        if (c.expect.empty()) {
            EXPECT_EQ(show(end.out), show(kDesignateAscii)); // the text ends in a kanji
        }
        Cd dec(*back, 0);
        const Call text = convert(*back, dec.get(), jis.out, 256);
        EXPECT_EQ(text.result, 0u);
        EXPECT_EQ(show(text.out), show(raw(c.reads_back)));
    }
}

} // namespace
} // namespace famtest
