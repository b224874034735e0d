// Streams: whatever the sizes of the calls, every module gives the same
// output bytes, the same count and its failures at the same input offsets
// as one call over the whole input.  The caller here is a streaming one: it
// keeps the unconsumed tail after EINVAL and puts it in front of the next
// input, makes more room after E2BIG, and steps over an illegal unit after
// EILSEQ.  Inputs are random texts of the module's input form, built from
// the family's own Unicode-to-X converters and fixed lists of characters,
// with unmapped characters, illegal units and hex texts mixed in.
#include "family_modules.h"

#include "../support/representative_modules.h"
#include "../support/stream_caller.h"

#include <algorithm>
#include <cstdlib>
#include <random>

namespace famtest {
namespace {

// ---- the texts ---------------------------------------------------------------------

// Characters of every area the tables cover, and some that no table has.
std::vector<char32_t> sample_code_points() {
    std::vector<char32_t> cps;
    auto range = [&](char32_t first, char32_t last, char32_t step = 1) {
        for (char32_t c = first; c <= last; c += step)
            cps.push_back(c);
    };
    range(0x20, 0x7E);
    cps.push_back(0x0A);
    range(0xA1, 0xFF, 3);      // Latin-1: JIS X 0208 and 0212 symbols and letters
    range(0x391, 0x3A9);       // Greek
    range(0x410, 0x44F, 2);    // Cyrillic
    range(0x2160, 0x2179);     // Roman numerals: NEC row 13, IBM extensions
    range(0x2460, 0x2473);     // circled digits: NEC row 13
    range(0x3041, 0x3093);     // hiragana
    range(0x30A1, 0x30F6);     // katakana
    range(0x4E00, 0x9FA0, 37); // ideographs of JIS X 0208, 0212 and none
    range(0xE000, 0xE757, 61); // the user-defined area
    range(0xFF01, 0xFF5E, 5);  // fullwidth forms
    range(0xFF61, 0xFF9F);     // halfwidth katakana
    for (char32_t c : {0xA5, 0x203E, 0x2016, 0x2212, 0xFFE4, 0x2116, 0x301C, 0x2015})
        cps.push_back(c);
    return cps;
}

// No family table maps these.
constexpr char32_t kUnmapped[] = {0x80, 0xE01, 0xFEFF, 0x1F600, 0x20BB7, 0x10FFFF, 0xFFFD};

// The bytes of one code point in a Japanese form through the family's own
// UTF-32LE converter, or nothing when it has no identical mapping there.
Bytes encode_with_family(Form to, char32_t cp) {
    const std::string name = std::string("UTF-32LE_TO_") + form_name(to);
    const Api *api = load(name);
    if (api == nullptr) {
        ADD_FAILURE() << "cannot load " << name;
        return {};
    }
    Cd cd(*api, 0);
    const Call c = convert(*api, cd.get(), unicode(Form::Utf32le, std::u32string(1, cp)), 64);
    if (c.result == kFailed || c.count != 0) return {};
    return c.out;
}

// Mapped characters of a Japanese form, as its bytes.
const std::vector<Bytes> &mapped_pool(Form f) {
    static std::map<Form, std::vector<Bytes>> pools;
    auto it = pools.find(f);
    if (it != pools.end()) return it->second;
    std::vector<Bytes> pool;
    for (char32_t cp : sample_code_points()) {
        Bytes b = encode_with_family(f, cp);
        if (!b.empty()) pool.push_back(std::move(b));
    }
    return pools.emplace(f, std::move(pool)).first->second;
}

// Well-formed codes with no character: JIS X 0208 row 9, JIS X 0212 row 1,
// 8-bit single bytes, Shift_JIS row 9 and the gap after the IBM rows.
std::vector<Bytes> unmapped_codes(Form f) {
    switch (f) {
    case Form::EucJp:
        return {{0xA9, 0xA1}, {0x8F, 0xA1, 0xA1}};
    case Form::Pck:
    case Form::Cp932:
        return {{0x85, 0x40}, {0xEF, 0x40}};
    case Form::EucWchar:
        return {units(f, {0x80}), units(f, {0xFF}), units(f, {0x300014A1})};
    case Form::PckWchar:
        return {units(f, {0x0500})};
    default:
        return {};
    }
}

std::vector<Bytes> illegal_units(Form f) {
    switch (f) {
    case Form::Utf8:
        return {{0x80},
                {0xBF},
                {0xC0, 0x80},
                {0xC1, 0xBF},
                {0xE0, 0x80, 0x80},
                {0xED, 0xA0, 0x80},
                {0xF0, 0x80, 0x80, 0x80},
                {0xF4, 0x90, 0x80, 0x80},
                {0xF5},
                {0xFF},
                {0xE3, 0x81},
                {0xF0, 0x9F, 0x98}};
    case Form::Utf32le:
    case Form::Utf32be:
    case Form::Utf32:
        return {units(f, {0xD800}), units(f, {0xDFFF}), units(f, {0x110000}), units(f, {0xFFFE}),
                units(f, {0xFFFFFFFF})};
    // A high surrogate here is followed by what cannot end a pair.
    case Form::Utf16le:
    case Form::Utf16be:
    case Form::Utf16:
        return {units(f, {0xDC00}), units(f, {0xDFFF}),      units(f, {0xFFFE}),
                units(f, {0xFFFF}), units(f, {0xD800, 'A'}), units(f, {0xDBFF, 0xD800, 0x3042})};
    case Form::EucJp:
        return {{0x80}, {0xA0}, {0xFF}, {0x8E}, {0x8F, 0xA1}, {0xA4}};
    case Form::Pck:
    case Form::Cp932:
        return {{0x80}, {0xA0}, {0xFD}, {0xFF}, {0x81}};
    case Form::EucWchar:
        return {units(f, {0x100}), units(f, {0x30000022}), units(f, {0x10000020}),
                units(f, {0x002000A4})};
    case Form::PckWchar:
        return {units(f, {0x80}), units(f, {0xA0}), units(f, {0x3C7A}), units(f, {0x013F}),
                units(f, {0x80001234})};
    case Form::Iso2022jp:
        return {{0x80}, {0xFF}, {0x1B, 0x28, 0x5A}, {0x1B, 0x5A}};
    }
    return {};
}

// A character cut by the end of the input.
Bytes truncated_tail(Form f) {
    switch (f) {
    case Form::Utf8:
        return {0xE3, 0x81};
    case Form::EucJp:
        return {0x8F, 0xB0};
    case Form::Pck:
    case Form::Cp932:
        return {0x82};
    case Form::Iso2022jp:
        return {0x1B, 0x24};
    case Form::Utf16le:
    case Form::Utf16be:
    case Form::Utf16:
        // A surrogate pair cut in its second unit.
        return cat({units(f, {0xD83D}), {0xDE}});
    default:
        return {0x41, 0x00, 0x00};
    }
}

// Hex texts, and near misses that must stay text.
std::string hex_piece(std::mt19937 &rng) {
    static const char *const kDecoys[] = {"IL--4a", "NI--G0", "IL-", "NI", "I", "IL--", "NI--F"};
    static const char kDigits[] = "0123456789ABCDEF";
    if (rng() % 4 == 0) return kDecoys[rng() % std::size(kDecoys)];
    std::string s = rng() % 2 ? "IL--" : "NI--";
    s += kDigits[rng() % 16];
    s += kDigits[rng() % 16];
    return s;
}

struct Mix {
    bool illegal; // illegal units and a truncated end
    bool hex;     // hex texts
};

template <typename T>
const T &pick(std::mt19937 &rng, const std::vector<T> &v) {
    return v[rng() % v.size()];
}

enum class Piece { mapped, unmapped, illegal, hex };

Piece pick_piece(std::mt19937 &rng, const Mix &mix) {
    for (;;) {
        const unsigned r = rng() % 100;
        if (r < 70) return Piece::mapped;
        if (r < 80) return Piece::unmapped;
        if (r < 88) {
            if (mix.illegal) return Piece::illegal;
        } else if (mix.hex) {
            return Piece::hex;
        }
    }
}

// Unicode input: sample characters; UTF-32 begins with a mark or not.
Bytes unicode_text(Form f, std::mt19937 &rng, size_t pieces, const Mix &mix) {
    static const std::vector<char32_t> sample = sample_code_points();
    static const std::vector<char32_t> unmapped(std::begin(kUnmapped), std::end(kUnmapped));
    Bytes text;
    Form order = f;
    if (f == Form::Utf16) {
        switch (rng() % 3) {
        case 0:
            order = Form::Utf16be;
            break;
        case 1:
            order = Form::Utf16be;
            append(text, {0xFE, 0xFF});
            break;
        default:
            order = Form::Utf16le;
            append(text, {0xFF, 0xFE});
            break;
        }
    }
    if (f == Form::Utf32) {
        switch (rng() % 3) {
        case 0:
            order = Form::Utf32be;
            break;
        case 1:
            order = Form::Utf32be;
            append(text, {0x00, 0x00, 0xFE, 0xFF});
            break;
        default:
            order = Form::Utf32le;
            append(text, {0xFF, 0xFE, 0x00, 0x00});
            break;
        }
    }
    const std::vector<Bytes> illegal = illegal_units(order);
    for (size_t i = 0; i < pieces; ++i) {
        switch (pick_piece(rng, mix)) {
        case Piece::mapped:
            append(text, unicode(order, std::u32string(1, pick(rng, sample))));
            break;
        case Piece::unmapped:
            append(text, unicode(order, std::u32string(1, pick(rng, unmapped))));
            break;
        case Piece::illegal:
            append(text, pick(rng, illegal));
            break;
        case Piece::hex:
            append(text, ascii(order, hex_piece(rng)));
            break;
        }
    }
    return text;
}

// eucJP, PCK and their wide characters.
Bytes japanese_text(Form f, std::mt19937 &rng, size_t pieces, const Mix &mix) {
    const std::vector<Bytes> &pool = mapped_pool(f);
    const std::vector<Bytes> unmapped = unmapped_codes(f);
    const std::vector<Bytes> illegal = illegal_units(f);
    Bytes text;
    for (size_t i = 0; i < pieces; ++i) {
        switch (pick_piece(rng, mix)) {
        case Piece::mapped:
            append(text, pick(rng, pool));
            break;
        case Piece::unmapped:
            append(text, pick(rng, unmapped));
            break;
        case Piece::illegal:
            append(text, pick(rng, illegal));
            break;
        case Piece::hex:
            append(text, ascii(f, hex_piece(rng)));
            break;
        }
    }
    return text;
}

// ISO-2022-JP: runs of each set after one of its designations, controls in
// any set, hex texts in a single-byte set.  The two-byte codes come from the
// family's eucJP converter.
Bytes iso2022jp_text(std::mt19937 &rng, size_t pieces, const Mix &mix) {
    enum Set { kAscii, kRoman, kKana, k0208, k0212, k0213, kSets };
    static const std::vector<std::vector<Bytes>> designations = {
        {{0x1B, 0x28, 0x42}},
        {{0x1B, 0x28, 0x4A}},
        {{0x1B, 0x28, 0x49}},
        {{0x1B, 0x24, 0x42},
         {0x1B, 0x24, 0x40},
         {0x1B, 0x24, 0x28, 0x42},
         {0x1B, 0x26, 0x40, 0x1B, 0x24, 0x42}},
        {{0x1B, 0x24, 0x28, 0x44}},
        {{0x1B, 0x24, 0x28, 0x4F}, {0x1B, 0x24, 0x28, 0x50}, {0x1B, 0x24, 0x28, 0x51}},
    };
    static const std::vector<std::vector<Bytes>> chars = [] {
        std::vector<std::vector<Bytes>> by_set(kSets);
        for (const Bytes &euc : mapped_pool(Form::EucJp)) {
            if (euc.size() == 1) {
                by_set[kAscii].push_back(euc);
            } else if (euc[0] == 0x8E) {
                by_set[kKana].push_back({static_cast<unsigned char>(euc[1] & 0x7F)});
            } else if (euc[0] == 0x8F) {
                by_set[k0212].push_back({static_cast<unsigned char>(euc[1] & 0x7F),
                                         static_cast<unsigned char>(euc[2] & 0x7F)});
            } else {
                by_set[k0208].push_back({static_cast<unsigned char>(euc[0] & 0x7F),
                                         static_cast<unsigned char>(euc[1] & 0x7F)});
            }
        }
        for (unsigned char c = 0x21; c <= 0x7E; c += 3)
            by_set[kRoman].push_back({c});
        by_set[kRoman].push_back({0x5C});
        by_set[kRoman].push_back({0x7E});
        by_set[k0213] = {{0x21, 0x21}, {0x30, 0x21}, {0x7E, 0x7E}};
        return by_set;
    }();
    // Row 9 of JIS X 0208 and row 1 of JIS X 0212 hold no character.
    static const std::vector<std::pair<Set, Bytes>> unmapped = {
        {k0208, {0x29, 0x21}}, {k0212, {0x21, 0x21}}, {k0213, {0x2E, 0x21}}};
    Bytes text;
    Set set = kAscii;
    auto enter = [&](Set want) {
        if (set != want) append(text, pick(rng, designations[want]));
        set = want;
    };
    const std::vector<Bytes> illegal = illegal_units(Form::Iso2022jp);
    for (size_t i = 0; i < pieces; ++i) {
        switch (pick_piece(rng, mix)) {
        case Piece::mapped:
            if (rng() % 10 == 0) {
                text.push_back(rng() % 2 ? 0x0A : 0x20); // read as ASCII in any set
            } else {
                const auto want = static_cast<Set>(rng() % 5);
                enter(want);
                append(text, pick(rng, chars[want]));
            }
            break;
        case Piece::unmapped: {
            const auto &[want, code] = pick(rng, unmapped);
            enter(want);
            append(text, code);
            break;
        }
        case Piece::illegal:
            if (set >= k0208 && rng() % 2) {
                append(text, {0x30, 0x20}); // a second byte outside 0x21-0x7E
            } else {
                append(text, pick(rng, illegal));
            }
            break;
        case Piece::hex:
            if (set != kAscii && set != kRoman) enter(kAscii);
            append(text, raw(hex_piece(rng)));
            break;
        }
    }
    if (set != kAscii && rng() % 2) enter(kAscii);
    return text;
}

// Positions where a call may end: not inside hex text that a restore flag
// would turn back into a byte, since that needs the whole text in one call.
// Wide units are looked at in both byte orders.
std::vector<bool> cuts_outside_hex(Form f, const Bytes &b) {
    std::vector<bool> ok(b.size() + 1, true);
    const size_t unit = unit_of(f);
    const size_t length = 6 * unit;
    auto char_at = [&](size_t pos, bool big_endian) -> unsigned {
        if (unit == 1) return b[pos];
        uint32_t v = 0;
        for (size_t k = 0; k < unit; ++k) {
            const unsigned byte = b[pos + k];
            v |= static_cast<uint32_t>(byte) << (big_endian ? 8 * (unit - 1 - k) : 8 * k);
        }
        return v < 0x80 ? v : 0;
    };
    auto is_digit = [](unsigned c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    for (size_t i = 0; i + length <= b.size(); ++i) {
        for (bool big_endian : {false, true}) {
            unsigned c[6];
            for (size_t k = 0; k < 6; ++k)
                c[k] = char_at(i + k * unit, big_endian);
            const bool prefix = ((c[0] == 'I' && c[1] == 'L') || (c[0] == 'N' && c[1] == 'I')) &&
                                c[2] == '-' && c[3] == '-';
            if (prefix && is_digit(c[4]) && is_digit(c[5]))
                for (size_t k = i + 1; k < i + length; ++k)
                    ok[k] = false;
        }
    }
    return ok;
}

struct Text {
    Bytes bytes;
    std::vector<bool> cut_ok;
};

Text random_text(Form f, std::mt19937 &rng, const Mix &mix) {
    const size_t pieces = 60 + rng() % 60;
    Text t;
    if (is_unicode(f))
        t.bytes = unicode_text(f, rng, pieces, mix);
    else if (f == Form::Iso2022jp)
        t.bytes = iso2022jp_text(rng, pieces, mix);
    else
        t.bytes = japanese_text(f, rng, pieces, mix);
    if (mix.illegal && rng() % 2) append(t.bytes, truncated_tail(f));
    t.cut_ok = cuts_outside_hex(f, t.bytes);
    return t;
}

// ---- the streaming caller ---------------------------------------------------------

using icvtest::streaming::Failure;

struct Outcome {
    Bytes out;
    size_t count = 0; // what a call without input bytes returns at the end
    uint32_t nonident = 0;
    std::vector<Failure> failures;
    size_t carries = 0;  // calls that ended inside a character
    bool broken = false; // the caller met something a module must not do
};

struct Plan {
    bool split_input;
    bool small_room;
    uint32_t seed;
};

std::string describe(const Plan &p) {
    return std::string(p.split_input ? "random input sizes" : "one input") + ", " +
           (p.small_room ? "random output room" : "ample room") + ", seed " +
           std::to_string(p.seed);
}

Outcome run(const Api &api, int flags, const Text &text, size_t unit, const Plan &plan) {
    namespace st = icvtest::streaming;
    std::mt19937 rng(plan.seed);
    static const size_t kChunkMax[] = {1, 2, 3, 5, 8, 13, 40};
    static const size_t kRoomMax[] = {1, 4, 9, 30};
    const size_t chunk_max = kChunkMax[rng() % std::size(kChunkMax)];
    const size_t room_max = kRoomMax[rng() % std::size(kRoomMax)];
    // Ample room for a call: no input byte writes more than five 24-byte
    // hex texts (its own after a replayed four-byte designation).
    auto ample = [](size_t input_bytes) { return 128 * input_bytes + 128; };
    auto fresh_room = [&] { return 1 + rng() % room_max; };
    const Bytes &input = text.bytes;

    Outcome o;
    Cd cd(api, flags);
    if (!cd.ok()) {
        ADD_FAILURE() << "open failed";
        o.broken = true;
        return o;
    }
    st::Options opt;
    opt.piece = [&](size_t fed, size_t left) {
        if (!plan.split_input) return left;
        size_t end = std::min(input.size(), fed + 1 + rng() % chunk_max);
        while (end < input.size() && !text.cut_ok[end])
            ++end;
        return end - fed;
    };
    size_t room = fresh_room();
    opt.room = [&](const st::RoomAsk &a) {
        // After E2BIG without progress the next unit needs more room than
        // this.
        if (a.last_err == E2BIG) room = a.stuck ? 2 * room + 1 : fresh_room();
        return plan.small_room || a.reset ? room : ample(a.pending);
    };
    opt.skip = unit;
    opt.on_call = [&](const st::CallView &c) {
        EXPECT_TRUE(c.cursors_agree && c.guard_intact && c.input_intact)
            << "call at offset " << c.offset;
        if (c.err == E2BIG && !plan.small_room && !c.reset) {
            ADD_FAILURE() << "E2BIG with ample room at offset " << c.offset + c.consumed;
            return false;
        }
        return true;
    };
    const st::Stream s = st::stream([&](char **ip, size_t *il, char **op,
                                        size_t *ol) { return api.iconv(cd.get(), ip, il, op, ol); },
                                    input, opt);
    o.out = s.out;
    o.failures = s.failures;
    o.carries = s.carries;
    if (s.early_success) ADD_FAILURE() << "success with " << s.tail << " bytes left";
    if (s.unexpected_err != 0) ADD_FAILURE() << "unexpected errno " << s.unexpected_err;
    if (!s.reset_ok) ADD_FAILURE() << "reset failed";
    if (!s.clean() || s.stopped) {
        o.broken = true;
        return o;
    }
    // A call with no input bytes returns the running count.
    Bytes none(1);
    char *ip = reinterpret_cast<char *>(none.data());
    size_t il = 0;
    Bytes sink(1);
    char *op = reinterpret_cast<char *>(sink.data());
    size_t ol = sink.size();
    o.count = api.iconv(cd.get(), &ip, &il, &op, &ol);
    o.nonident = cd->nonident_count;
    return o;
}

testing::AssertionResult same(const Outcome &want, const Outcome &got) {
    if (got.broken) return testing::AssertionFailure() << "the run broke off";
    if (got.out != want.out) {
        size_t i = 0;
        while (i < want.out.size() && i < got.out.size() && want.out[i] == got.out[i])
            ++i;
        auto around = [i](const Bytes &b) {
            const size_t from = i < 8 ? 0 : i - 8;
            const size_t to = std::min(b.size(), i + 16);
            return show(Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
                              b.begin() + static_cast<std::ptrdiff_t>(to)));
        };
        return testing::AssertionFailure()
               << "output differs at byte " << i << " (sizes " << want.out.size() << " and "
               << got.out.size() << ")\n  one call: " << around(want.out)
               << "\n  this run: " << around(got.out);
    }
    if (got.count != want.count || got.nonident != want.nonident)
        return testing::AssertionFailure() << "count " << got.count << "/" << got.nonident
                                           << ", one call " << want.count << "/" << want.nonident;
    if (got.failures != want.failures) {
        auto list = [](const std::vector<Failure> &fs) {
            std::string s;
            for (const Failure &f : fs)
                s += std::to_string(f.offset) + ":" + std::to_string(f.err) + " ";
            return s;
        };
        return testing::AssertionFailure()
               << "failures " << list(got.failures) << "\n  one call " << list(want.failures);
    }
    return testing::AssertionSuccess();
}

// ---- the table -----------------------------------------------------------------------

struct FlagSet {
    const char *label;
    int flags;
    Mix mix;
};

const FlagSet kFlagSets[] = {
    {"flags0", 0, {true, false}},
    {"hex", BHV_ILSEQ_HEX | BHV_NONID_HEX, {true, true}},
    {"discard", BHV_ILSEQ_DISCARD | BHV_NONID_DISCARD, {true, true}},
    {"restore", BHV_ILSEQ_UNHEX | BHV_NONID_UNHEX | BHV_ILSEQ_HEX, {true, true}},
};

struct StreamCase {
    ModuleSpec module;
    FlagSet set;
};

void PrintTo(const StreamCase &c, std::ostream *os) {
    *os << c.module.name() << ", " << c.set.label;
}

// Every module; under the sanitizers (ICV_TEST_REPRESENTATIVE=1) the
// representative ones, while valgrind and the unsanitized run take all.
std::vector<StreamCase> stream_cases() {
    std::vector<StreamCase> cases;
    for (const ModuleSpec &m : family())
        if (icvtest::module_taken(m.name()))
            for (const FlagSet &s : kFlagSets)
                cases.push_back({m, s});
    return cases;
}

uint32_t seed_of(const std::string &s) {
    uint32_t h = 2166136261u; // FNV-1a: the same seed on every platform
    for (unsigned char c : s)
        h = (h ^ c) * 16777619u;
    return h;
}

class FamilyStreams : public testing::TestWithParam<StreamCase> {};

constexpr int kTexts = 3;
constexpr int kRunsPerText = 80;

// The stages that run the modules under a checker of every access
// (valgrind, the sanitizers) set ICV_TEST_FEWER_STREAM_RUNS=1 and take the
// first 16 plans of each text, of all three kinds: the same texts and the
// first plans of the full run, which still cut the characters of every
// module's texts under every flag set.
int runs_per_text() {
    const char *v = std::getenv("ICV_TEST_FEWER_STREAM_RUNS");
    return v != nullptr && std::string(v) == "1" ? 16 : kRunsPerText;
}

TEST_P(FamilyStreams, CallSizesDoNotChangeTheResult) {
    const StreamCase &c = GetParam();
    std::string why;
    const Api *api = load(c.module.name(), &why);
    ASSERT_NE(api, nullptr) << why;
    const size_t unit = unit_of(c.module.from);
    std::mt19937 rng(seed_of(c.module.name() + c.set.label));
    size_t carries = 0;
    const int runs = runs_per_text();
    for (int t = 0; t < kTexts; ++t) {
        const Text text = random_text(c.module.from, rng, c.set.mix);
        SCOPED_TRACE("text " + std::to_string(t) + ": " + show(text.bytes));
        const Outcome whole = run(*api, c.set.flags, text, unit, {false, false, 0});
        ASSERT_FALSE(whole.broken);
        ASSERT_FALSE(whole.out.empty());
        if ((c.set.flags & BHV_RESTORE_FLAGS) != 0) {
            // The texts hold hex text to restore, so the restore flags matter.
            const Outcome plain =
                run(*api, c.set.flags & ~BHV_RESTORE_FLAGS, text, unit, {false, false, 0});
            EXPECT_NE(plain.out, whole.out);
        }
        for (int r = 0; r < kRunsPerText; ++r) {
            const Plan plan{r % 3 != 1, r % 3 != 0, static_cast<uint32_t>(rng())};
            if (r >= runs) continue; // drawn all the same, so that the texts stay the same
            const Outcome got = run(*api, c.set.flags, text, unit, plan);
            ASSERT_TRUE(same(whole, got)) << describe(plan);
            carries += got.carries;
        }
    }
    // The random sizes did cut characters, so joining split units was tested.
    EXPECT_GT(carries, 0u);
}

INSTANTIATE_TEST_SUITE_P(Family, FamilyStreams, testing::ValuesIn(stream_cases()),
                         [](const testing::TestParamInfo<StreamCase> &param) {
                             return identifier(param.param.module.name()) + "_" +
                                    param.param.set.label;
                         });

} // namespace
} // namespace famtest
