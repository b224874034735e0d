// The guesser's validators against their plain forms, a character at a
// time: the vector paths must stop where those stop, for the same reason,
// with the same vendor flag, on random texts of legal characters with one
// byte changed at every place of a few windows, cut short at the end, and
// on all-ASCII and long runs.
#include "../../host/guess.h"

#include <gtest/gtest.h>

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

struct Form {
    Cand cand;
    const char *name;
    void (*character)(Rng &, unsigned, bool, Bytes &);
};

constexpr Form kForms[] = {
    {Cand::euc, "eucJP", euc_char},
    {Cand::pck, "PCK", pck_char},
    {Cand::utf8, "UTF-8", utf8_char},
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
    return "pos " + std::to_string(s.pos) + (s.bad ? " bad" : "") + (s.vendor ? " vendor" : "");
}

// Both ways over p[0, n), in one call and in two split at `split` (as the
// guesser does at the end of its window).
void same(const Form &f, const Bytes &b, std::size_t n, std::size_t split,
          const std::string &what) {
    Scan fast, plain;
    icvhost::guess::validate(f.cand, b.data(), n, fast);
    icvhost::guess::validate_plain(f.cand, b.data(), n, plain);
    ASSERT_EQ(show(fast), show(plain)) << f.name << " " << what << ", " << n << " bytes";
    Scan a, c;
    icvhost::guess::validate(f.cand, b.data(), split, a);
    icvhost::guess::validate(f.cand, b.data(), n, a);
    icvhost::guess::validate_plain(f.cand, b.data(), split, c);
    icvhost::guess::validate_plain(f.cand, b.data(), n, c);
    ASSERT_EQ(show(a), show(c)) << f.name << " " << what << ", split at " << split;
}

// Bytes that begin, end or break characters in one form or another.
constexpr std::uint8_t kFaults[] = {0x00, 0x3F, 0x40, 0x7E, 0x7F, 0x80, 0x81, 0x87, 0x8E, 0x8F,
                                    0x9F, 0xA0, 0xA1, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xED, 0xEF,
                                    0xF0, 0xF4, 0xF5, 0xFA, 0xFC, 0xFD, 0xFE, 0xFF};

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

} // namespace
