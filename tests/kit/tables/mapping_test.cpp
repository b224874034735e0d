// The Unicode-to-EUC table as the module's API shows it: every BMP code
// point converted on its own and compared with glibc's EUC-JP converter for
// the two JIS sets and with hand-written rules for everything else.

#include <icv/tov_iconv.h>

#include <gtest/gtest.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_view_literals;

// One character as EUC-JP bytes; empty means "no mapping".
using Euc = std::string;

constexpr char32_t kCodePoints = 0x10000;

bool illegal(char32_t u) { return (u >= 0xD800 && u <= 0xDFFF) || u >= 0xFFFE; }

// EUC-JP bytes in hex; longer texts are diagnostics from Module::convert.
std::string show(std::string_view euc) {
    if (euc.empty()) return "(no mapping)";
    if (euc.size() > 3) return std::string(euc);
    std::string out;
    for (const char c : euc) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned char>(c));
        if (!out.empty()) out += ' ';
        out += buf;
    }
    return out;
}

std::string cp_name(char32_t u) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(u));
    return buf;
}

Euc bytes(std::initializer_list<unsigned> list) {
    Euc out;
    for (const unsigned b : list)
        out += static_cast<char>(b);
    return out;
}

Euc jis0208(unsigned row, unsigned cell) { return bytes({0xA0 + row, 0xA0 + cell}); }
Euc jis0212(unsigned row, unsigned cell) { return bytes({0x8F, 0xA0 + row, 0xA0 + cell}); }

// eucwchar value -> EUC-JP bytes.  A value with bits outside its code set's
// fields gives a text that no expectation equals, so it shows in the failure.
Euc euc_of_wchar(std::uint32_t v) {
    const unsigned first = ((v >> 7) & 0x7F) | 0x80;
    const unsigned last = (v & 0x7F) | 0x80;
    switch (v >> 28) {
    case 0x0:
        if (v <= 0xFF) return bytes({v});
        break;
    case 0x3:
        if ((v & 0x0FFFC000) == 0) return bytes({first, last});
        break;
    case 0x1:
        if ((v & 0x0FFFFF80) == 0) return bytes({0x8E, last});
        break;
    case 0x2:
        if ((v & 0x0FFFC000) == 0) return bytes({0x8F, first, last});
        break;
    default:
        break;
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "malformed value 0x%08X", static_cast<unsigned>(v));
    return buf;
}

// The module with unmapped characters discarded: a mapped character gives one
// value and leaves the count alone, an unmapped one gives nothing and counts.
class Module {
  public:
    Module() : cd_(_icv_open_attr(BHV_NONID_DISCARD, nullptr)) {}
    ~Module() {
        if (open()) _icv_close(cd_);
    }
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;

    bool open() const { return cd_ != nullptr && cd_ != ICV_OPEN_FAILED; }

    Euc convert(char32_t u) {
        unsigned char in[4];
        for (int i = 0; i < 4; ++i)
            in[i] = static_cast<unsigned char>(u >> (8 * i));
        unsigned char out[8];
        char *ip = reinterpret_cast<char *>(in);
        char *op = reinterpret_cast<char *>(out);
        std::size_t il = sizeof in, ol = sizeof out;
        const std::size_t r = _icv_iconv(cd_, &ip, &il, &op, &ol);
        if (r == static_cast<std::size_t>(-1))
            return "conversion failed: " + std::string(std::strerror(errno));
        const std::size_t written = sizeof out - ol;
        std::string result;
        if (il != 0) {
            result = "input not consumed";
        } else if (written == 0 && r == count_ + 1) {
            result = "";
        } else if (written == 4 && r == count_) {
            result = euc_of_wchar(static_cast<std::uint32_t>(out[0]) |
                                  static_cast<std::uint32_t>(out[1]) << 8 |
                                  static_cast<std::uint32_t>(out[2]) << 16 |
                                  static_cast<std::uint32_t>(out[3]) << 24);
        } else {
            result = std::to_string(written) + " bytes written, count " + std::to_string(count_) +
                     " -> " + std::to_string(r);
        }
        count_ = r;
        return result;
    }

  private:
    icv_state_t *cd_;
    std::size_t count_ = 0;
};

// glibc's UTF-32LE -> EUC-JP converter, one character per call.
class Glibc {
  public:
    Glibc() : cd_(iconv_open("EUC-JP", "UTF-32LE")) {}
    ~Glibc() {
        if (open()) iconv_close(cd_);
    }
    Glibc(const Glibc &) = delete;
    Glibc &operator=(const Glibc &) = delete;

    bool open() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    Euc convert(char32_t u) {
        char in[4];
        for (int i = 0; i < 4; ++i)
            in[i] = static_cast<char>(u >> (8 * i));
        char out[8];
        char *ip = in, *op = out;
        std::size_t il = sizeof in, ol = sizeof out;
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<std::size_t>(-1)) return {};
        return Euc(out, static_cast<std::size_t>(op - out));
    }

  private:
    iconv_t cd_;
};

// ---- Fixed rules: every source of the table but JIS X 0208 and 0212 ----

struct Fixed {
    char32_t cp;
    std::string_view euc;
};

// Duplicates of JIS characters under their CP932-style code points, and the
// two Latin-1/ASCII look-alikes that share code set 0.
constexpr Fixed kAdditions[] = {
    {0x00A5, "\x5C"sv},     {0x203E, "\x7E"sv},         {0x2225, "\xA1\xC2"sv},
    {0xFF0D, "\xA1\xDD"sv}, {0xFFE0, "\xA1\xF1"sv},     {0xFFE1, "\xA1\xF2"sv},
    {0xFFE2, "\xA2\xCC"sv}, {0xFFE4, "\x8F\xA2\xC3"sv}, {0xFF5E, "\x8F\xA2\xB7"sv},
};

struct Run {
    unsigned row, first_cell;
    std::vector<char32_t> cps;
};

std::vector<char32_t> range(char32_t first, char32_t last) {
    std::vector<char32_t> out;
    for (char32_t u = first; u <= last; ++u)
        out.push_back(u);
    return out;
}

// NEC special characters in JIS X 0208 row 13 that no JIS character shadows.
const std::vector<Run> &nec_row13() {
    static const std::vector<Run> runs = {
        {13, 1, range(0x2460, 0x2473)},
        {13, 21, range(0x2160, 0x2169)},
        {13, 32, {0x3349, 0x3314, 0x3322, 0x334D, 0x3318, 0x3327, 0x3303, 0x3336,
                  0x3351, 0x3357, 0x330D, 0x3326, 0x3323, 0x332B, 0x334A, 0x333B,
                  0x339C, 0x339D, 0x339E, 0x338E, 0x338F, 0x33C4, 0x33A1}},
        {13, 63, {0x337B, 0x301D, 0x301F}},
        {13,
         67,
         {0x33CD, 0x2121, 0x32A4, 0x32A5, 0x32A6, 0x32A7, 0x32A8, 0x3231, 0x3232, 0x3239, 0x337E,
          0x337D, 0x337C}},
        {13, 83, {0x222E, 0x2211}},
        {13, 88, {0x221F, 0x22BF}},
    };
    return runs;
}

// IBM extension characters in JIS X 0212 rows 83 and 84.
const std::vector<Run> &ibm_extension() {
    static const std::vector<Run> runs = {
        {83, 83, range(0x2170, 0x2179)},
        {84, 9, {0xFF07, 0xFF02}},
        {84, 14, {0x70BB, 0x4EFC, 0x50F4, 0x51EC, 0x5307, 0x5324, 0xFA0E, 0x548A, 0x5759,
                  0xFA0F, 0xFA10, 0x589E, 0x5BEC, 0x5CF5, 0x5D53, 0xFA11, 0x5FB7, 0x6085,
                  0x6120, 0x654E, 0x663B, 0x6665, 0xFA12, 0xF929, 0x6801, 0xFA13, 0xFA14,
                  0x6A6B, 0x6AE2, 0x6DF8, 0x6DF2, 0x7028, 0xFA15, 0xFA16, 0x7501, 0x7682,
                  0x769E, 0xFA17, 0x7930, 0xFA18, 0xFA19, 0xFA1A, 0xFA1B, 0x7AE7, 0xFA1C,
                  0xFA1D, 0x7DA0, 0x7DD6, 0xFA1E, 0x8362, 0xFA1F, 0x85B0, 0xFA20, 0xFA21,
                  0x8807, 0xFA22, 0x8B7F, 0x8CF4, 0x8D76, 0xFA23, 0xFA24, 0xFA25, 0x90DE,
                  0xFA26, 0x9115, 0xFA27, 0xFA28, 0x9592, 0xF9DC, 0xFA29, 0x973B, 0x974D,
                  0x9751, 0xFA2A, 0xFA2B, 0xFA2C, 0x999E, 0x9AD9, 0x9B72, 0xFA2D, 0x9ED1}},
    };
    return runs;
}

// Code point -> EUC-JP for every code point that a fixed rule names.
const std::map<char32_t, Euc> &fixed_rules() {
    static const std::map<char32_t, Euc> rules = [] {
        std::map<char32_t, Euc> m;
        for (char32_t u = 0; u < 0x80; ++u)
            m[u] = bytes({static_cast<unsigned>(u)});
        for (const Fixed &f : kAdditions)
            m[f.cp] = Euc(f.euc);
        for (unsigned i = 0; i < 63; ++i)
            m[0xFF61 + i] = bytes({0x8E, 0xA1 + i});
        for (const Run &run : nec_row13())
            for (std::size_t i = 0; i < run.cps.size(); ++i)
                m[run.cps[i]] = jis0208(run.row, run.first_cell + static_cast<unsigned>(i));
        for (const Run &run : ibm_extension())
            for (std::size_t i = 0; i < run.cps.size(); ++i)
                m[run.cps[i]] = jis0212(run.row, run.first_cell + static_cast<unsigned>(i));
        // User-defined area: 940 cells of JIS X 0208 rows 85-94, then the
        // same rows of JIS X 0212.
        for (unsigned n = 0; n < 1880; ++n) {
            const unsigned k = n % 940, row = 85 + k / 94, cell = 1 + k % 94;
            m[0xE000 + n] = n < 940 ? jis0208(row, cell) : jis0212(row, cell);
        }
        return m;
    }();
    return rules;
}

// Where glibc maps a code point that our table leaves unmapped.  Each range
// must still differ in every code point, so a stale entry fails the test.
struct GlibcExtra {
    char32_t first, last;
};
constexpr GlibcExtra kGlibcOnly[] = {
    // C1 controls: glibc passes them through as single bytes (all but SS2
    // and SS3, which it leaves unmapped).  Code set 0 of eucJP is ASCII only,
    // and no source of our table names a C1 control.
    {0x0080, 0x008D},
    {0x0090, 0x009F},
};
// glibc lacks the CP932-style additions U+2225, U+FF0D, U+FFE0-U+FFE2 and
// U+FFE4, NEC row 13, the IBM extension area and the user-defined area; those
// come from the fixed rules above, never from glibc.

bool glibc_only(char32_t u) {
    return std::any_of(std::begin(kGlibcOnly), std::end(kGlibcOnly),
                       [u](const GlibcExtra &r) { return u >= r.first && u <= r.last; });
}

// The module's result for every code point, illegal ones left empty.
const std::vector<Euc> &module_table() {
    static const std::vector<Euc> table = [] {
        std::vector<Euc> t(kCodePoints);
        Module module;
        if (!module.open()) return t;
        for (char32_t u = 0; u < kCodePoints; ++u)
            if (!illegal(u)) t[u] = module.convert(u);
        return t;
    }();
    return table;
}

TEST(MappingTable, EveryCodePointMatchesGlibcAndFixedRules) {
    ASSERT_TRUE(Module().open());
    Glibc glibc;
    if (!glibc.open()) GTEST_SKIP() << "glibc has no UTF-32LE -> EUC-JP converter";

    const auto &rules = fixed_rules();
    const auto &ours = module_table();
    int reported = 0;
    auto report = [&reported](char32_t u, const std::string &what) {
        if (++reported <= 25) ADD_FAILURE() << cp_name(u) << ": " << what;
    };
    for (char32_t u = 0; u < kCodePoints; ++u) {
        if (illegal(u)) continue;
        const Euc theirs = glibc.convert(u);
        Euc want;
        if (const auto rule = rules.find(u); rule != rules.end()) {
            want = rule->second;
            // A fixed rule may only name what glibc leaves alone or agrees on.
            if (!theirs.empty() && theirs != want)
                report(u, "fixed rule " + show(want) + " contradicts glibc " + show(theirs));
        } else if (glibc_only(u)) {
            if (theirs.empty()) report(u, "listed as mapped by glibc, but glibc has no mapping");
        } else {
            want = theirs;
        }
        if (ours[u] != want)
            report(u, "module gives " + show(ours[u]) + ", expected " + show(want));
    }
    EXPECT_EQ(reported, 0) << "code points in error (first 25 shown)";
}

TEST(MappingTable, Totals) {
    ASSERT_TRUE(Module().open());
    const auto &ours = module_table();

    std::map<int, int> per_codeset;
    std::map<Euc, std::vector<char32_t>> users;
    for (char32_t u = 0; u < kCodePoints; ++u) {
        const Euc &e = ours[u];
        if (e.empty()) continue;
        const auto lead = static_cast<unsigned char>(e[0]);
        per_codeset[e.size() == 1 ? 0 : lead == 0x8E ? 2 : lead == 0x8F ? 3 : 1]++;
        users[e].push_back(u);
    }
    int mapped = 0;
    for (const auto &[cs, n] : per_codeset)
        mapped += n;
    EXPECT_EQ(mapped, 15191);
    EXPECT_EQ(per_codeset, (std::map<int, int>{{0, 130}, {1, 7897}, {2, 63}, {3, 7101}}));

    // The only codes reached twice are the compatibility duplicates.
    std::map<Euc, std::vector<char32_t>> shared;
    for (const auto &[e, cps] : users)
        if (cps.size() > 1) shared[e] = cps;
    const std::map<Euc, std::vector<char32_t>> want = {
        {"\x5C", {0x005C, 0x00A5}},     {"\x7E", {0x007E, 0x203E}},
        {"\xA1\xC2", {0x2016, 0x2225}}, {"\xA1\xDD", {0x2212, 0xFF0D}},
        {"\xA1\xF1", {0x00A2, 0xFFE0}}, {"\xA1\xF2", {0x00A3, 0xFFE1}},
        {"\xA2\xCC", {0x00AC, 0xFFE2}}, {"\x8F\xA2\xC3", {0x00A6, 0xFFE4}},
    };
    EXPECT_EQ(shared, want);
}

struct EdgeCase {
    char32_t cp;
    std::string_view euc; // empty: no mapping
    const char *why;
};

constexpr EdgeCase kEdgeCases[] = {
    {0x0000, "\0"sv, "U+0000 is a mapping, not its absence"},
    {0x005C, "\x5C"sv, "reverse solidus stays ASCII"},
    {0x00A5, "\x5C"sv, "yen sign shares 0x5C"},
    {0x203E, "\x7E"sv, "overline shares 0x7E"},
    {0xFF5E, "\x8F\xA2\xB7"sv, "fullwidth tilde takes JIS X 0212 TILDE"},
    {0xFF3C, "\xA1\xC0"sv, "JIS X 0208 reverse solidus under its fullwidth form"},
    {0x301C, "\xA1\xC1"sv, "wave dash keeps the published code point"},
    {0x2225, "\xA1\xC2"sv, "parallel to shares double vertical line"},
    {0xFFE4, "\x8F\xA2\xC3"sv, "fullwidth broken bar shares JIS X 0212 broken bar"},
    {0x2015, "\xA1\xBD"sv, "horizontal bar"},
    {0x2014, ""sv, "em dash has no mapping"},
    {0x0080, ""sv, "C1 control"},
    {0x009F, ""sv, "C1 control"},
    {0x00A0, ""sv, "no-break space"},
    {0x00D7, "\xA1\xDF"sv, "multiplication sign"},
    {0xFF61, "\x8E\xA1"sv, "first half-width katakana"},
    {0xFF9F, "\x8E\xDF"sv, "last half-width katakana"},
    {0xFF60, ""sv, "just before the katakana"},
    {0x3042, "\xA4\xA2"sv, "hiragana a"},
    {0x4E02, "\x8F\xB0\xA1"sv, "first JIS X 0212 kanji"},
    {0x4E00, "\xB0\xEC"sv, "JIS X 0208 kanji"},
    {0x2116, "\x8F\xA2\xF1"sv, "numero sign stays JIS X 0212, not row 13"},
    {0x2252, "\xA2\xE2"sv, "NEC duplicate keeps its row 2 code"},
    {0x2121, "\xAD\xE4"sv, "telephone sign in row 13"},
    {0x2211, "\xAD\xF4"sv, "n-ary summation in row 13"},
    {0x2179, "\x8F\xF3\xFC"sv, "last small roman numeral"},
    {0xFF07, "\x8F\xF4\xA9"sv, "fullwidth apostrophe in the IBM area"},
    {0xFA0E, "\x8F\xF4\xB4"sv, "compatibility ideograph in the IBM area"},
    {0x9ED1, "\x8F\xF4\xFE"sv, "last IBM extension kanji"},
    {0xE000, "\xF5\xA1"sv, "first user-defined character"},
    {0xE05E, "\xF6\xA1"sv, "user-defined area wraps to the next row"},
    {0xE3AB, "\xFE\xFE"sv, "last JIS X 0208 user-defined cell"},
    {0xE3AC, "\x8F\xF5\xA1"sv, "first JIS X 0212 user-defined cell"},
    {0xE757, "\x8F\xFE\xFE"sv, "last user-defined character"},
    {0xE758, ""sv, "past the user-defined area"},
    {0xFEFF, ""sv, "byte order mark is an unmapped character"},
    {0xFFFD, ""sv, "replacement character"},
    {0x3400, ""sv, "CJK Extension A"},
    {0xAC00, ""sv, "Hangul"},
};

TEST(MappingTable, EdgeCases) {
    Module module;
    ASSERT_TRUE(module.open());
    for (const EdgeCase &c : kEdgeCases)
        EXPECT_EQ(show(module.convert(c.cp)), show(c.euc)) << cp_name(c.cp) << ": " << c.why;
}

} // namespace
