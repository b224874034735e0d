// The guesser's validators against their plain forms, a character at a
// time: the vector paths must stop where those stop, for the same reason,
// with the same vendor flag and ISO-2022-JP set, on random texts of legal
// characters with one byte changed at every place of a few windows, cut
// short at the end, and on all-ASCII and long runs.  The line ends, read
// 64 bytes a step, against the plain reading, with CR and LF at every
// place around the steps' boundaries.
#include "../../host/guess.h"

#include <icv/icvhost.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using icvhost::guess::Cand;
using icvhost::guess::Scan;
using Bytes = std::vector<std::uint8_t>;
using Rng = std::mt19937;

unsigned pick(Rng &r, unsigned lo, unsigned hi) {
    return std::uniform_int_distribution<unsigned>(lo, hi)(r);
}

// One legal character of each form; `kind` chooses among its shapes.
void euc_char(Rng &r, unsigned kind, bool, Bytes &out) {
    switch (kind % 4) {
    case 0:
        out.push_back(static_cast<std::uint8_t>(pick(r, 0x00, 0x7F)));
        break;
    case 1:
        out.push_back(static_cast<std::uint8_t>(pick(r, 0xA1, 0xFE)));
        out.push_back(static_cast<std::uint8_t>(pick(r, 0xA1, 0xFE)));
        break;
    case 2:
        out.push_back(0x8E);
        out.push_back(static_cast<std::uint8_t>(pick(r, 0xA1, 0xDF)));
        break;
    default:
        out.push_back(0x8F);
        out.push_back(static_cast<std::uint8_t>(pick(r, 0xA1, 0xFE)));
        out.push_back(static_cast<std::uint8_t>(pick(r, 0xA1, 0xFE)));
        break;
    }
}

bool pck_vendor_lead(unsigned b) { return b == 0x87 || b == 0xED || b == 0xEE || b >= 0xFA; }

void pck_char(Rng &r, unsigned kind, bool vendor, Bytes &out) {
    switch (kind % 4) {
    case 0:
        out.push_back(static_cast<std::uint8_t>(pick(r, 0x00, 0x7F)));
        break;
    case 1:
        out.push_back(static_cast<std::uint8_t>(pick(r, 0xA1, 0xDF)));
        break;
    default: {
        unsigned lead;
        do {
            lead = pick(r, 0x81, 0xFC);
        } while ((lead > 0x9F && lead < 0xE0) || (!vendor && pck_vendor_lead(lead)));
        unsigned trail;
        do { // kind 3: trails that could be leads too, making long runs of them
            trail = kind % 4 == 3 ? pick(r, 0x81, 0xFC) : pick(r, 0x40, 0xFC);
        } while (trail == 0x7F || (kind % 4 == 3 && trail > 0x9F && trail < 0xE0));
        out.push_back(static_cast<std::uint8_t>(lead));
        out.push_back(static_cast<std::uint8_t>(trail));
        break;
    }
    }
}

void utf8_char(Rng &r, unsigned kind, bool, Bytes &out) {
    static constexpr std::uint32_t kTop[] = {0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
    std::uint32_t u;
    do {
        u = pick(r, kind % 4 == 0 ? 0 : kTop[kind % 4 - 1] + 1, kTop[kind % 4]);
    } while (u >= 0xD800 && u <= 0xDFFF);
    if (u < 0x80) {
        out.push_back(static_cast<std::uint8_t>(u));
        return;
    }
    const int len = u < 0x800 ? 2 : u < 0x10000 ? 3 : 4;
    out.push_back(static_cast<std::uint8_t>((0xF00u >> len) | (u >> (6 * (len - 1)))));
    for (int i = len - 2; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(0x80 | ((u >> (6 * i)) & 0x3F)));
}

// ISO-2022-JP a designation at a time, each followed by characters of its
// set (a control byte now and then among the pairs and the katakana).
void jis_char(Rng &r, unsigned kind, bool, Bytes &out) {
    static const char *const kOthers[] = {"\x1b(J",  "\x1b$@",  "\x1b$(D",     "\x1b$(O",
                                          "\x1b$(Q", "\x1b$(P", "\x1b&@\x1b$B"};
    const auto add = [&out](const char *seq) {
        for (; *seq != 0; ++seq)
            out.push_back(static_cast<std::uint8_t>(*seq));
    };
    const unsigned count = pick(r, 1, 12);
    const char *seq = "\x1b(B";
    if (kind % 4 == 1) seq = pick(r, 0, 3) == 0 ? kOthers[pick(r, 1, 6)] : "\x1b$B";
    if (kind % 4 == 2) seq = "\x1b(I";
    if (kind % 4 == 3) seq = kOthers[pick(r, 0, 6)];
    add(seq);
    const bool kana = kind % 4 == 2;
    const bool pairs = kind % 4 != 0 && !kana && seq != kOthers[0];
    for (unsigned i = 0; i < count; ++i) {
        if (kind % 4 == 0) {
            unsigned b;
            do
                b = pick(r, 0x00, 0x7F);
            while (b == 0x1B);
            out.push_back(static_cast<std::uint8_t>(b));
        } else if (pick(r, 0, 7) == 0) {
            out.push_back(pick(r, 0, 1) == 0 ? '\n' : ' ');
        } else if (kana) {
            out.push_back(static_cast<std::uint8_t>(pick(r, 0x21, 0x5F)));
        } else {
            out.push_back(static_cast<std::uint8_t>(pick(r, 0x21, 0x7E)));
            if (pairs) out.push_back(static_cast<std::uint8_t>(pick(r, 0x21, 0x7E)));
        }
    }
}

// A code point of UTF-16 or UTF-32 text: ASCII, Japanese, any other of the
// BMP, or above it.
std::uint32_t ucs(Rng &r, unsigned kind) {
    std::uint32_t u;
    do {
        switch (kind % 4) {
        case 0:
            u = pick(r, 0x00, 0x7F);
            break;
        case 1:
            u = pick(r, 0x3000, 0x9FFF);
            break;
        case 2:
            u = pick(r, 0x80, 0xFFFF);
            break;
        default:
            u = pick(r, 0x10000, 0x10FFFF);
            break;
        }
    } while (u >= 0xD800 && u <= 0xDFFF);
    return u;
}

void put_unit(std::uint32_t u, unsigned size, bool be, Bytes &out) {
    for (unsigned i = 0; i < size; ++i)
        out.push_back(static_cast<std::uint8_t>(u >> (8 * (be ? size - 1 - i : i))));
}

template <bool Be>
void utf16_char(Rng &r, unsigned kind, bool, Bytes &out) {
    const std::uint32_t u = ucs(r, kind);
    if (u < 0x10000) return put_unit(u, 2, Be, out);
    put_unit(0xD800 + ((u - 0x10000) >> 10), 2, Be, out);
    put_unit(0xDC00 + ((u - 0x10000) & 0x3FF), 2, Be, out);
}

template <bool Be>
void utf32_char(Rng &r, unsigned kind, bool, Bytes &out) {
    put_unit(ucs(r, kind), 4, Be, out);
}

struct Form {
    Cand cand;
    const char *name;
    void (*character)(Rng &, unsigned, bool, Bytes &);
};

constexpr Form kForms[] = {
    {Cand::euc, "eucJP", euc_char},
    {Cand::pck, "PCK", pck_char},
    {Cand::utf8, "UTF-8", utf8_char},
    {Cand::jis, "ISO-2022-JP", jis_char},
    {Cand::utf16le, "UTF-16LE", utf16_char<false>},
    {Cand::utf16be, "UTF-16BE", utf16_char<true>},
    {Cand::utf32le, "UTF-32LE", utf32_char<false>},
    {Cand::utf32be, "UTF-32BE", utf32_char<true>},
};

// Mixes of the shapes, by weight: the first mostly ASCII, the second
// mostly two-byte characters, the last every shape alike.
constexpr unsigned kMixes[][4] = {{90, 8, 1, 1}, {5, 85, 5, 5}, {0, 0, 0, 1}, {25, 25, 25, 25}};

Bytes text(const Form &f, const unsigned (&mix)[4], bool vendor, std::size_t size, Rng &r) {
    std::discrete_distribution<unsigned> shape(std::begin(mix), std::end(mix));
    Bytes b;
    while (b.size() < size)
        f.character(r, shape(r), vendor, b);
    return b;
}

std::string show(const Scan &s) {
    return "pos " + std::to_string(s.pos) + (s.bad ? " bad" : "") + (s.vendor ? " vendor" : "") +
           " set " + std::to_string(s.mode) + (s.designated ? " designated" : "");
}

// Both ways over p[0, n), in one call and in two split at `split` (as the
// guesser does at the end of its window).
void same(const Form &f, const Bytes &b, std::size_t n, std::size_t split,
          const std::string &what) {
    using icvhost::guess::Road;
    Scan plain, c;
    icvhost::guess::validate_plain(f.cand, b.data(), n, plain);
    icvhost::guess::validate_plain(f.cand, b.data(), split, c);
    icvhost::guess::validate_plain(f.cand, b.data(), n, c);
    for (const Road road : {Road::avx2, Road::widest}) {
        const std::string how = std::string(f.name) + (road == Road::avx2 ? " AVX2 " : " ") + what;
        Scan fast;
        icvhost::guess::validate_on(road, f.cand, b.data(), n, fast);
        ASSERT_EQ(show(fast), show(plain)) << how << ", " << n << " bytes";
        Scan a;
        icvhost::guess::validate_on(road, f.cand, b.data(), split, a);
        icvhost::guess::validate_on(road, f.cand, b.data(), n, a);
        ASSERT_EQ(show(a), show(c)) << how << ", split at " << split;
    }
}

// Bytes that begin, end or break characters in one form or another.
constexpr std::uint8_t kFaults[] = {
    0x00, 0x0A, 0x10, 0x11, 0x1B, 0x20, 0x21, 0x24, 0x28, 0x3F, 0x40, 0x42, 0x5F, 0x60,
    0x7E, 0x7F, 0x80, 0x81, 0x87, 0x8E, 0x8F, 0x9F, 0xA0, 0xA1, 0xBF, 0xC0, 0xC2, 0xD8,
    0xDB, 0xDC, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFA, 0xFC, 0xFD, 0xFE, 0xFF};

TEST(GuessScan, OneByteChangedAtEveryPlaceOfTheWindows) {
    Rng r(20261221);
    for (const Form &f : kForms)
        for (const auto &mix : kMixes)
            for (const bool vendor : {false, true}) {
                const Bytes base = text(f, mix, vendor, 1500, r);
                same(f, base, base.size(), 700, "unchanged");
                // Across the first steps, a step boundary in the middle and
                // the end, where the plain rules take over.
                for (const std::size_t from : {std::size_t{0}, std::size_t{600}, base.size() - 140})
                    for (std::size_t at = from; at < from + 140 && at < base.size(); ++at)
                        for (const std::uint8_t v : kFaults) {
                            if (base[at] == v) continue;
                            Bytes b = base;
                            b[at] = v;
                            same(f, b, b.size(), at,
                                 std::to_string(at) + " made " + std::to_string(v));
                        }
            }
}

TEST(GuessScan, CutAtEveryPlaceNearTheEnd) {
    Rng r(7);
    for (const Form &f : kForms)
        for (const auto &mix : kMixes) {
            const Bytes b = text(f, mix, true, 1200, r);
            for (std::size_t n = b.size() - 200; n <= b.size(); ++n)
                same(f, b, n, n / 2, "cut");
        }
}

TEST(GuessScan, RandomTextsWithRandomFaults) {
    Rng r(12345);
    for (const Form &f : kForms)
        for (int k = 0; k < 400; ++k) {
            const unsigned mix[4] = {pick(r, 0, 9), pick(r, 0, 9), pick(r, 0, 3), pick(r, 0, 3)};
            if (mix[0] + mix[1] + mix[2] + mix[3] == 0) continue;
            Bytes b = text(f, mix, k % 2 == 0, pick(r, 257, 3000), r);
            for (unsigned faults = pick(r, 0, 2); faults > 0; --faults)
                b[pick(r, 0, static_cast<unsigned>(b.size() - 1))] =
                    static_cast<std::uint8_t>(pick(r, 0, 255));
            same(f, b, b.size(), pick(r, 0, static_cast<unsigned>(b.size())), "random");
        }
}

TEST(GuessScan, AsciiAndLongRuns) {
    const struct {
        const char *what;
        Bytes bytes;
    } cases[] = {
        {"ASCII", Bytes(4096, 'a')},
        {"ASCII, one high byte last",
         [] {
             Bytes b(4096, 'a');
             b.back() = 0xA4;
             return b;
         }()},
        {"A1 run", Bytes(4096, 0xA1)},
        {"A1 run, odd", Bytes(4097, 0xA1)},
        {"81 run", Bytes(4096, 0x81)},
        {"81 run, odd", Bytes(4095, 0x81)},
        {"FA run", Bytes(1024, 0xFA)},
        {"8E A1 repeated",
         [] {
             Bytes b;
             while (b.size() < 1024)
                 b.insert(b.end(), {0x8E, 0xA1});
             return b;
         }()},
        {"8F A1 A1 repeated",
         [] {
             Bytes b;
             while (b.size() < 1024)
                 b.insert(b.end(), {0x8F, 0xA1, 0xA1});
             return b;
         }()},
        {"E3 81 82 across every step's end, a stray 81 82 first",
         [] {
             Bytes b(1024, 'a');
             b[0] = 0x81;
             b[1] = 0x82;
             for (std::size_t k = 63; k + 2 < b.size(); k += 64) {
                 b[k] = 0xE3;
                 b[k + 1] = 0x81;
                 b[k + 2] = 0x82;
             }
             return b;
         }()},
        // ISO-2022-JP: one set from the start (or near it) to the end.
        {"ESC ( J, then ASCII",
         [] {
             Bytes b = {0x1B, 0x24, 0x42, 0x30, 0x21, 0x1B, 0x28, 0x4A};
             b.resize(1024, 'a');
             return b;
         }()},
        {"ESC $ B, then pairs",
         [] {
             Bytes b = {'a', 0x1B, 0x24, 0x42};
             b.resize(1025, 0x30);
             return b;
         }()},
        {"ESC ( I, then katakana",
         [] {
             Bytes b = {0x1B, 0x28, 0x49};
             b.resize(1024, 0x5F);
             return b;
         }()},
        {"82 A0 repeated, 87 40 last",
         [] {
             Bytes b;
             while (b.size() < 1024)
                 b.insert(b.end(), {0x82, 0xA0});
             b.insert(b.end(), {0x87, 0x40});
             return b;
         }()},
    };
    for (const Form &f : kForms)
        for (const auto &c : cases)
            for (std::size_t n : {c.bytes.size(), c.bytes.size() - 1, c.bytes.size() - 63})
                same(f, c.bytes, n, n / 3, c.what);
}

// One sequence at every place of ASCII text, with a character further on
// so that the step after it is not all ASCII: what a step hands the next
// (a character begun or cut at its end) must be read there alone, not
// hidden by faults elsewhere in the text.
TEST(GuessScan, OneSequenceAtEveryPlaceOfAsciiText) {
    const Bytes kSequences[] = {
        {0xE3, 0x81, 0x82},
        {0xE3, 0x81},
        {0xE3},
        {0x81},
        {0xF0, 0x9F, 0x98, 0x80},
        {0xF0, 0x9F, 0x98},
        {0xC3, 0xA9},
        {0x8E, 0xA1},
        {0x8F, 0xA1, 0xA1},
        {0x8F, 0xA1},
        {0x1B, 0x24, 0x42, 0x30},
    };
    for (const Form &f : kForms)
        for (const Bytes &seq : kSequences)
            for (std::size_t at = 0; at < 200; ++at) {
                Bytes b(600, 'a');
                std::copy(seq.begin(), seq.end(), b.begin() + at);
                b[at + 20] = 0xC3;
                b[at + 21] = 0xA9;
                same(f, b, b.size(), at, "sequence at " + std::to_string(at));
            }
}

// The line ends in each unit size, with fillers whose bytes hold CR and
// LF in other places of the unit (no line end there).
struct Units {
    Cand cand;
    unsigned size;
    bool be;
    std::uint32_t fill[4];
};

constexpr Units kUnits[] = {
    {Cand::utf8, 1, false, {'a', 0x0B, 0x85, 0x8D}},
    {Cand::utf16le, 2, false, {'a', 0x0D0A, 0x0A0D, 0x0D00}},
    {Cand::utf16be, 2, true, {'a', 0x0D0A, 0x0A0D, 0x0A00}},
    {Cand::utf32le, 4, false, {'a', 0x0D0A, 0x0A0D0000, 0x0D000A0D}},
    {Cand::utf32be, 4, true, {'a', 0x0A0D00, 0x0D000000, 0x0A0D0A0D}},
};

TEST(GuessScan, LineEndsAtEveryPlaceAroundTheSteps) {
    static const char *const kEnds[] = {"\r", "\n", "\r\n", "\n\r", "\r\r\n", "\r\n\n"};
    Rng r(99);
    for (const Units &u : kUnits) {
        Bytes base;
        for (int i = 0; i < 700; ++i)
            put_unit(u.fill[pick(r, 0, 3)], u.size, u.be, base);
        const std::size_t split = pick(r, 300, 400);
        std::vector<std::size_t> places;
        for (std::size_t i = 0; i < 140; ++i)
            places.insert(places.end(), {i, split - 70 + i});
        for (std::size_t i = 690; i < 700; ++i)
            places.push_back(i);
        for (const char *end : kEnds)
            for (const std::size_t at : places) {
                Bytes b = base;
                for (std::size_t k = 0; end[k] != 0 && at + k < 700; ++k) {
                    Bytes unit;
                    put_unit(static_cast<unsigned char>(end[k]), u.size, u.be, unit);
                    std::copy(unit.begin(), unit.end(), b.begin() + (at + k) * u.size);
                }
                // Whole, and with the last unit cut.
                for (const std::size_t n : {b.size(), b.size() - u.size + 1}) {
                    const int plain = icvhost::guess::line_ends_plain(u.cand, b.data(), n);
                    const std::size_t cut = split * u.size;
                    const std::string what = std::string(icvhost::guess::name_of(u.cand, false)) +
                                             " " + std::to_string(at) + ", " + std::to_string(n) +
                                             " bytes";
                    ASSERT_EQ(icvhost::guess::line_ends(u.cand, b.data(), n, 0, n), plain) << what;
                    ASSERT_EQ(icvhost::guess::line_ends(u.cand, b.data(), n, 0, cut) |
                                  icvhost::guess::line_ends(u.cand, b.data(), n, cut, n),
                              plain)
                        << what << ", split at " << cut;
                }
            }
    }
}

// The guess reads the line ends on its way through the input, a piece at
// a time: a CRLF across any place must still be one, a BOM not read as
// text.  Lines of a few lengths in texts of a few MiB put CRLFs across the
// pieces' ends.
TEST(GuessScan, LineEndsOfTheWholeGuess) {
    for (const Units &u : kUnits)
        for (const bool bom : {false, true})
            for (const std::size_t line : {std::size_t{7}, std::size_t{13}})
                for (std::size_t shift = 0; shift < line; shift += 3)
                    for (const char *end : {"\r\n", "\n"}) {
                        Bytes b;
                        if (bom && u.size == 1) b = {0xEF, 0xBB, 0xBF};
                        if (bom && u.size > 1) put_unit(0xFEFF, u.size, u.be, b);
                        for (std::size_t i = 0; i < shift; ++i)
                            put_unit('a', u.size, u.be, b);
                        while (b.size() < (std::size_t{3} << 20) / 2)
                            for (std::size_t i = 0; i <= line; ++i) {
                                const std::uint32_t c = i == line ? 0 : i == 0 ? 0x65E5 : 0x3042;
                                if (c == 0) {
                                    for (const char *e = end; *e != 0; ++e)
                                        put_unit(static_cast<unsigned char>(*e), u.size, u.be, b);
                                } else if (u.size == 1) {
                                    // 日 and あ in UTF-8
                                    const Bytes &ch = c == 0x65E5 ? Bytes{0xE6, 0x97, 0xA5}
                                                                  : Bytes{0xE3, 0x81, 0x82};
                                    b.insert(b.end(), ch.begin(), ch.end());
                                } else {
                                    put_unit(c, u.size, u.be, b);
                                }
                            }
                        const auto g = icvhost::guess::guess(b.data(), b.size(), false);
                        const std::string what =
                            std::string(icvhost::guess::name_of(u.cand, false)) +
                            (bom ? " BOM" : "") + " line " + std::to_string(line) + " shift " +
                            std::to_string(shift);
                        ASSERT_EQ(g.best, static_cast<int>(u.cand)) << what;
                        const std::size_t text = bom ? (u.size == 1 ? 3 : u.size) : 0;
                        EXPECT_EQ(g.line_ends, icvhost::guess::line_ends_plain(
                                                   u.cand, b.data() + text, b.size() - text))
                            << what;
                    }
}

// A long plain ASCII start, then あ (and a line end) over and over in
// one code: the code those are written in.
TEST(GuessScan, LongAsciiStartThenJapanese) {
    const struct {
        Cand cand;
        Bytes a;
    } cases[] = {
        {Cand::utf8, {0xE3, 0x81, 0x82}},
        {Cand::euc, {0xA4, 0xA2}},
        {Cand::pck, {0x82, 0xA0}},
        {Cand::jis, {0x1B, 0x24, 0x42, 0x24, 0x22, 0x1B, 0x28, 0x42}},
    };
    for (const auto &c : cases)
        for (const std::size_t start : {std::size_t{70001}, std::size_t{300000}}) {
            Bytes b(start, 'a');
            for (int i = 0; i < 3000; ++i) {
                b.insert(b.end(), c.a.begin(), c.a.end());
                if (i % 20 == 19) b.push_back('\n');
            }
            const auto g = icvhost::guess::guess(b.data(), b.size(), false);
            EXPECT_EQ(g.best, static_cast<int>(c.cand))
                << icvhost::guess::name_of(c.cand, false) << " after " << start;
            EXPECT_EQ(g.line_ends, ICV_GUESS_LF);
        }
}

// Four ASCII bytes are above U+10FFFF as a UTF-32 unit: UTF-32 text after
// an ASCII start is not UTF-32, however valid the rest.
TEST(GuessScan, AsciiStartBreaksUtf32) {
    for (const bool be : {false, true}) {
        Bytes b(8, 'a');
        for (int i = 0; i < 3000; ++i)
            put_unit(i % 20 == 19 ? '\n' : 0x3042, 4, be, b);
        const auto g = icvhost::guess::guess(b.data(), b.size(), false);
        EXPECT_NE(g.best, static_cast<int>(be ? Cand::utf32be : Cand::utf32le));
    }
}

std::string show(const icvhost::guess::Result &g) {
    return "best " + std::to_string(g.best) + (g.vendor ? " vendor" : "") + " also " +
           std::to_string(g.also) + (g.also_vendor ? " vendor" : "") + " bom " +
           std::to_string(g.bom) + " ends " + std::to_string(g.line_ends);
}

// The guess validated in small pieces on several threads against the one
// on the calling thread, on texts a little past the scoring window with
// one unit changed to CR, LF or a fault at every place of the first
// pieces past the window, whole or cut short.
TEST(GuessScan, SplitGuessIsTheOneThreadGuess) {
    using icvhost::guess::Split;
    Rng r(20261221);
    const Split one{1, 0, 0}, split{3, 48, 0};
    constexpr std::size_t kSweep = 256;
    for (const Form &f : kForms) {
        const unsigned size = f.cand == Cand::utf16le || f.cand == Cand::utf16be   ? 2
                              : f.cand == Cand::utf32le || f.cand == Cand::utf32be ? 4
                                                                                   : 1;
        const bool be = f.cand == Cand::utf16be || f.cand == Cand::utf32be;
        // For the wide forms whole units: a lone high and low surrogate, a
        // code point above U+10FFFF (too for UTF-16: its low half).
        const std::vector<std::uint32_t> faults =
            size == 1 ? std::vector<std::uint32_t>{0x00, 0x1B, 0x80, 0x8E, 0xFF}
                      : std::vector<std::uint32_t>{0xD800, 0xDC00, 0x110000};
        for (const char *end : {"\n", "\r\n"})
            for (const bool bom : {false, true}) {
                if (bom && (f.cand == Cand::euc || f.cand == Cand::pck || f.cand == Cand::jis))
                    continue;
                Bytes b;
                if (bom && size == 1) b = {0xEF, 0xBB, 0xBF};
                if (bom && size > 1) put_unit(0xFEFF, size, be, b);
                const std::size_t from = b.size() + 64 * 1024 - 64;
                // ISO-2022-JP: all its sets, and most line feeds inside a
                // run of one (its own), so that a piece begins in it.
                const bool jis = f.cand == Cand::jis;
                const auto &mix = kMixes[jis ? 3 : 1];
                std::discrete_distribution<unsigned> shape(std::begin(mix), std::end(mix));
                while (b.size() < from + kSweep + 200) {
                    for (unsigned i = pick(r, 1, 9); i > 0; --i)
                        f.character(r, shape(r), f.cand == Cand::pck, b);
                    if (jis && pick(r, 0, 3) != 0) continue;
                    for (const char *e = end; *e != 0; ++e)
                        put_unit(static_cast<unsigned char>(*e), size, be, b);
                }
                for (std::size_t at = from; at < from + kSweep; at += size) {
                    const std::size_t k = at / size;
                    for (const std::uint32_t u : {0x0Du, 0x0Au, faults[k % faults.size()]}) {
                        Bytes m = b;
                        Bytes unit;
                        put_unit(u, size, be, unit);
                        std::copy(unit.begin(), unit.end(), m.begin() + static_cast<long>(at));
                        const bool cut = k % 2 == 1;
                        const std::size_t n = cut ? m.size() - 1 : m.size();
                        ASSERT_EQ(show(icvhost::guess::guess(m.data(), n, cut, split)),
                                  show(icvhost::guess::guess(m.data(), n, cut, one)))
                            << f.name << (bom ? " BOM" : "") << " ends "
                            << (end[0] == '\r' ? "CRLF" : "LF") << ", unit " << u << " at " << at
                            << (cut ? ", cut" : "");
                    }
                }
            }
    }
}

} // namespace
