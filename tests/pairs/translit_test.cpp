// Transliteration into ISO-2022-JP, which lacks the half-width katakana:
// each becomes the full-width one, composed with a voiced or semi-voiced
// mark that follows (nkf -j writes the same bytes), wherever the calls cut
// the input, with the katakana held between calls and written by the reset.
#include "family_modules.h"

namespace famtest {
namespace {

// A half-width katakana (U+FF61-U+FF9F) in an input form.
Bytes kana(Form f, std::u32string_view cps) {
    if (is_unicode(f)) return unicode(f, cps);
    Bytes b;
    for (char32_t cp : cps) {
        const unsigned byte = static_cast<unsigned>(cp - 0xFF61 + 0xA1);
        switch (f) {
        case Form::EucJp:
            append(b, {0x8E, static_cast<unsigned char>(byte)});
            break;
        case Form::Pck:
        case Form::Cp932:
            b.push_back(static_cast<unsigned char>(byte));
            break;
        case Form::EucWchar:
            append(b, units(f, {0x10000000u | (byte & 0x7Fu)}));
            break;
        case Form::PckWchar:
            append(b, units(f, {byte}));
            break;
        default: // a Japanese code this helper does not know yet
            ADD_FAILURE() << "no half-width katakana for code " << static_cast<int>(f);
            break;
        }
    }
    return b;
}

bool into_iso2022jp(const ModuleSpec &m) { return m.to == Form::Iso2022jp; }

class KanaIntoIso2022jp : public testing::TestWithParam<ModuleSpec> {
  protected:
    void SetUp() override {
        std::string why;
        api_ = load(GetParam().name(), &why);
        ASSERT_NE(api_, nullptr) << why;
    }
    Form from() const { return GetParam().from; }
    const Api *api_ = nullptr;
};

// Bytes as nkf -j writes them: ガ 0x252C, カ 0x252B, パ 0x2551, ア 0x2522,
// ゛ 0x212B.
const std::string kGa = "\x1B$B%,\x1B(B";
const std::string kKa = "\x1B$B%+\x1B(B";

TEST_P(KanaIntoIso2022jp, ComposesWithTheMarkThatFollows) {
    struct Case {
        std::u32string in;
        std::string out;
        uint32_t count;
    } cases[] = {
        {U"\uFF76\uFF9E", kGa, 1},
        {U"\uFF8A\uFF9F", "\x1B$B%Q\x1B(B", 1},
        {U"\uFF76", kKa, 1},
        {U"\uFF71\uFF9E", "\x1B$B%\"!+\x1B(B", 2}, // ア takes no mark
        {U"\uFF76\uFF76\uFF9E", "\x1B$B%+%,\x1B(B", 2},
    };
    for (const Case &c : cases) {
        const Bytes in = kana(from(), c.in);
        // Every cut of the input into two calls, the reset ending it.
        for (size_t cut = 0; cut <= in.size(); ++cut) {
            SCOPED_TRACE(show(in) + " cut at " + std::to_string(cut));
            Cd cd(*api_, BHV_NONID_TRANSLIT);
            Bytes out;
            size_t at = 0;
            for (size_t end : {cut, in.size()}) {
                const Call r = convert(*api_, cd.get(), in.data() + at, end - at, 64);
                append(out, r.out);
                at += r.consumed;
            }
            EXPECT_EQ(at, in.size());
            const Call end = reset(*api_, cd.get(), 64);
            EXPECT_EQ(end.result, 0u);
            append(out, end.out);
            EXPECT_EQ(show(out), show(raw(c.out)));
            EXPECT_EQ(cd->nonident_count, c.count);
        }
    }
}

// A katakana at the end of a call is consumed and held: nothing written nor
// counted yet.  A call without room gives E2BIG and keeps it; a reset
// without an output buffer drops it.
TEST_P(KanaIntoIso2022jp, HeldKatakanaWaitsForRoomAndResetWithoutRoomDropsIt) {
    const Bytes ka = kana(from(), U"\uFF76");
    const Bytes mark = kana(from(), U"\uFF9E");
    {
        Cd cd(*api_, BHV_NONID_TRANSLIT);
        const Call held = convert(*api_, cd.get(), ka, 64);
        EXPECT_EQ(held.result, 0u);
        EXPECT_EQ(held.consumed, ka.size());
        EXPECT_TRUE(held.out.empty());
        const Call tight = convert(*api_, cd.get(), mark, 4);
        EXPECT_EQ(tight.result, kFailed);
        EXPECT_EQ(tight.err, E2BIG);
        EXPECT_EQ(tight.consumed, 0u);
        EXPECT_EQ(tight.count, 0u);
        const Call roomy = convert(*api_, cd.get(), mark, 64);
        EXPECT_EQ(roomy.result, 1u);
        EXPECT_EQ(roomy.consumed, mark.size());
        Bytes out = roomy.out;
        append(out, reset(*api_, cd.get(), 8).out);
        EXPECT_EQ(show(out), show(raw(kGa)));
    }
    {
        Cd cd(*api_, BHV_NONID_TRANSLIT);
        convert(*api_, cd.get(), ka, 64);
        EXPECT_EQ(api_->iconv(cd.get(), nullptr, nullptr, nullptr, nullptr), 0u);
        const Call next = convert(*api_, cd.get(), ascii(from(), "A"), 64);
        EXPECT_EQ(next.result, 0u);
        EXPECT_EQ(show(next.out), show(raw("A")));
        EXPECT_EQ(cd->shift_state, 0);
    }
    {
        // The reset's output room must take the katakana and the ending.
        Cd cd(*api_, BHV_NONID_TRANSLIT);
        convert(*api_, cd.get(), ka, 64);
        const Call small = reset(*api_, cd.get(), 5);
        EXPECT_EQ(small.result, kFailed);
        EXPECT_EQ(small.err, E2BIG);
        const Call enough = reset(*api_, cd.get(), 8);
        EXPECT_EQ(enough.result, 0u);
        EXPECT_EQ(show(enough.out), show(raw(kKa)));
        EXPECT_EQ(enough.count, 1u);
    }
}

// Without BHV_NONID_TRANSLIT a half-width katakana is unmapped as before.
TEST_P(KanaIntoIso2022jp, OtherPoliciesDoNotCompose) {
    const Bytes in = kana(from(), U"\uFF76\uFF9E");
    Cd cd(*api_, 0);
    const Call r = convert(*api_, cd.get(), in, 64);
    EXPECT_EQ(r.result, 2u);
    EXPECT_EQ(show(r.out), show(raw("??")));
}

INSTANTIATE_TEST_SUITE_P(Family, KanaIntoIso2022jp, testing::ValuesIn(family_where(into_iso2022jp)),
                         [](const testing::TestParamInfo<ModuleSpec> &p) {
                             return identifier(p.param.name());
                         });

} // namespace
} // namespace famtest
