// The table-driven run kernels: every version against an oracle built from
// the characters the test made (their bytes and the code each should give),
// over random runs with characters of other shapes, stop characters, entries
// without output, short input and short room.
#include "kernels/ascii_kernels.h"
#include "kernels/map_runs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using tov::RunInput;
using tov::RunOutput;

struct Item {
    Bytes bytes;
    bool shaped; // a character the kernel takes
    std::uint32_t code;
};

void put32(Bytes &b, std::uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (big ? 24 - 8 * i : 8 * i)));
}

Item unit(std::uint32_t v, bool shaped, std::uint32_t code, bool big = false) {
    Item it{{}, shaped, code};
    put32(it.bytes, v, big);
    return it;
}

// A 2-byte unit in either order.
Item unit16(std::uint32_t v, bool shaped, bool big) {
    const auto hi = static_cast<unsigned char>(v >> 8), lo = static_cast<unsigned char>(v);
    return {big ? Bytes{hi, lo} : Bytes{lo, hi}, shaped, v};
}

Item utf8_3(std::uint32_t cp) {
    return {{static_cast<unsigned char>(0xE0 | cp >> 12),
             static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F)),
             static_cast<unsigned char>(0x80 | (cp & 0x3F))},
            true,
            cp};
}

Item pair(unsigned b0, unsigned b1, bool shaped) {
    return {{static_cast<unsigned char>(b0), static_cast<unsigned char>(b1)}, shaped, b0 << 8 | b1};
}

bool sjis_trail(unsigned b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

// An ASCII character in a form whose codes include ASCII.
Item ascii_item(RunInput in, unsigned char b) {
    if (in == RunInput::utf8 || in == RunInput::euc || in == RunInput::pck) return {{b}, true, b};
    if (in == RunInput::le16 || in == RunInput::be16) return unit16(b, true, in == RunInput::be16);
    return unit(b, true, b, in == RunInput::be32);
}

// One character of the shape, or (one time in `odd`) one at or past its edges.
// `wide`: no single-byte characters, so that runs of multi-byte ones are long.
Item make(RunInput in, std::mt19937 &rng, bool wide) {
    const bool edge = rng() % 12 == 0;
    auto pick = [&](std::initializer_list<std::uint32_t> xs) {
        return *(xs.begin() + rng() % xs.size());
    };
    switch (in) {
    case RunInput::le32:
    case RunInput::be32: {
        const bool big = in == RunInput::be32;
        if (edge) {
            const std::uint32_t v = pick({0, 'I', 'N', 0x1B, 0xD7FF, 0xD800, 0xDFFF, 0xE000, 0xFFFD,
                                          0xFFFE, 0xFFFF, 0x10000, 0x80000041u, 0x00410000u});
            return unit(v, v < 0xD800 || (v >= 0xE000 && v <= 0xFFFD), v, big);
        }
        std::uint32_t v = rng() % 3 == 0 ? rng() % 0x80 : rng() % 0xFFFE;
        if (v >= 0xD800 && v <= 0xDFFF) v -= 0x800;
        return unit(v, true, v, big);
    }
    case RunInput::le16:
    case RunInput::be16: {
        const bool big = in == RunInput::be16;
        if (edge) {
            if (rng() % 4 == 0) {
                // A surrogate pair (U+1F600): one character, not of the shape.
                Item it = unit16(0xD83D, false, big);
                const Item low = unit16(0xDE00, false, big);
                it.bytes.insert(it.bytes.end(), low.bytes.begin(), low.bytes.end());
                return it;
            }
            const std::uint32_t v = pick({0, 'I', 'N', 0x1B, 0x7F, 0x80, 0xD7FF, 0xD800, 0xDBFF,
                                          0xDC00, 0xDFFF, 0xE000, 0xFEFF, 0xFFFD, 0xFFFE, 0xFFFF});
            return unit16(v, v < 0xD800 || (v >= 0xE000 && v <= 0xFFFD), big);
        }
        std::uint32_t v = rng() % 3 == 0 ? rng() % 0x80 : rng() % 0xFFFE;
        if (v >= 0xD800 && v <= 0xDFFF) v -= 0x800;
        return unit16(v, true, big);
    }
    case RunInput::eucwchar: {
        if (edge) {
            const unsigned row = pick({0x20, 0x21, 0x7E, 0x7F}),
                           cell = pick({0x20, 0x21, 0x7E, 0x7F});
            const std::uint32_t base = pick(
                {0x30000000u, 0x10000000u, 0x20000000u, 0x30004000u, 0x70000000u, 0xB0000000u});
            const std::uint32_t v =
                rng() % 4 == 0 ? pick({0x7F, 0x80, 0xFF, 0x100}) : base | row << 7 | cell;
            const bool cs1 = (v & 0xFFFFC000u) == 0x30000000u && row >= 0x21 && row <= 0x7E &&
                             cell >= 0x21 && cell <= 0x7E;
            return unit(v, v < 0x80 || cs1, v < 0x80 ? v : 0x8080 | row << 8 | cell);
        }
        if (rng() % 3 == 0) {
            const std::uint32_t v = rng() % 0x80;
            return unit(v, true, v);
        }
        const unsigned row = 0x21 + rng() % 94, cell = 0x21 + rng() % 94;
        return unit(0x30000000u | row << 7 | cell, true, 0x8080 | row << 8 | cell);
    }
    case RunInput::pckwchar: {
        std::uint32_t v;
        if (edge)
            v = pick({0x7F, 0x80, 0xA0, 0xA1, 0xDF, 0xE0, 0xFF, 0x100, 0x13F, 0x1FBC, 0x1FBD,
                      0x3C79, 0x3C7A, 0x1FBC - 0xC1, 0x0100 + 0x3F, 0x3C79 - 0x83 + 0x7F});
        else if (rng() % 3 == 0)
            v = rng() % 2 ? rng() % 0x80 : 0xA1 + rng() % 63;
        else
            v = 0x100 + rng() % (0x3C7A - 0x100);
        std::uint32_t code = v;
        bool shaped = v < 0x80 || (v >= 0xA1 && v <= 0xDF);
        if (!shaped && v >= 0x100 && v <= 0x3C79) {
            code = v <= 0x1FBC ? v + 0x8040 : v + 0xC083;
            shaped = sjis_trail(code & 0xFF);
        }
        return unit(v, shaped, code);
    }
    case RunInput::utf8: {
        if (edge) {
            switch (rng() % 7) {
            case 0:
                return {{0xE0, 0x9F, 0xBF}, false, 0}; // overlong
            case 1:
                return {{0xED, 0xA0, 0x80}, false, 0}; // surrogate
            case 2: {
                const unsigned char b = pick({0, 'I', 'N', 0x1B, 0x7F});
                return {{b}, true, b};
            }
            case 3:
                return {{0xC3, 0xA9}, false, 0}; // two bytes
            case 4:
                return {{0xF0, 0x9F, 0x98, 0x80}, false, 0}; // four bytes
            case 5:
                return {{0xE3, 0x81, 0x41}, false, 0}; // bad continuation
            default:
                return utf8_3(pick({0x800, 0xD7FF, 0xE000, 0xFFFF, 0xFFFE}));
            }
        }
        if (!wide && rng() % 3 == 0) {
            const auto b = static_cast<unsigned char>(rng() % 0x80);
            return {{b}, true, b};
        }
        std::uint32_t cp = 0x800 + rng() % (0x10000 - 0x800);
        if (cp >= 0xD800 && cp <= 0xDFFF) cp -= 0x1000;
        return utf8_3(cp);
    }
    case RunInput::euc: {
        if (edge) {
            const unsigned b0 = pick({0xA0, 0xA1, 0xFE, 0xFF, 0x8E, 0x8F});
            const unsigned b1 = pick({0xA0, 0xA1, 0xFE, 0xFF, 0x41});
            return pair(b0, b1, b0 >= 0xA1 && b0 <= 0xFE && b1 >= 0xA1 && b1 <= 0xFE);
        }
        if (!wide && rng() % 3 == 0)
            return ascii_item(in, static_cast<unsigned char>(rng() % 0x80));
        return pair(0xA1 + rng() % 94, 0xA1 + rng() % 94, true);
    }
    case RunInput::pck: {
        auto lead = [](unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); };
        if (edge) {
            const unsigned b0 = pick({0x80, 0x81, 0x9F, 0xA0, 0xE0, 0xFC, 0xFD});
            const unsigned b1 = pick({0x3F, 0x40, 0x7E, 0x7F, 0x80, 0xFC, 0xFD});
            return pair(b0, b1, lead(b0) && sjis_trail(b1));
        }
        if (!wide && rng() % 3 == 0) {
            const auto b = static_cast<unsigned char>(rng() % 2 ? rng() % 0x80 : 0xA1 + rng() % 63);
            return {{b}, true, b};
        }
        unsigned b0 = 0x81 + rng() % 60;
        if (b0 > 0x9F) b0 += 0x40;
        unsigned b1 = 0x40 + rng() % 188;
        if (b1 >= 0x7F) ++b1;
        return pair(b0, b1, true);
    }
    case RunInput::iso_1: // with designations: ISO-2022-JP's own test
        break;
    case RunInput::iso_2: {
        if (edge) {
            const unsigned b0 = pick({0x20, 0x21, 0x7E, 0x7F, 0x1B, 0xA1});
            const unsigned b1 = pick({0x20, 0x21, 0x7E, 0x7F, 0x0A});
            Item it = pair(b0, b1, b0 >= 0x21 && b0 <= 0x7E && b1 >= 0x21 && b1 <= 0x7E);
            it.code |= 0x8080;
            return it;
        }
        Item it = pair(0x21 + rng() % 94, 0x21 + rng() % 94, true);
        it.code |= 0x8080;
        return it;
    }
    }
    return {};
}

// Random entries, some without output; with `ascii_as_itself`, ASCII kept
// as itself, as the kernels are then told; with `ascii_units` 1 or 2,
// packed ASCII entries are 2-byte units of the codes, little- or
// big-endian, and with 3 ASCII values are big-endian.
struct Tables {
    std::vector<std::uint32_t> value, packed;
    Tables(std::mt19937 &rng, bool ascii_as_itself, unsigned ascii_units = 0)
        : value(0x10000), packed(0x10000) {
        for (std::uint32_t c = 0; c < 0x10000; ++c) {
            value[c] = rng() % 20 == 0 ? tov::kNoEntry : static_cast<std::uint32_t>(rng());
            packed[c] = rng() % 20 == 0 ? 0 : (1 + rng() % 3) << 24 | (rng() & 0xFFFFFF);
            if (ascii_as_itself && c < 0x80) {
                value[c] = c;
                packed[c] = 1u << 24 | c;
            }
            if (c < 0x80 && (ascii_units == 1 || ascii_units == 2))
                packed[c] = 2u << 24 | (ascii_units == 1 ? c : c << 8);
            if (c < 0x80 && ascii_units == 3) value[c] = c << 24;
        }
    }
};

bool is_stop(std::uint32_t code, unsigned stops) {
    return ((stops & tov::kStopNul) && code == 0) ||
           ((stops & tov::kStopHex) && (code == 'I' || code == 'N')) ||
           ((stops & tov::kStopEsc) && code == 0x1B);
}

// Every usable version on `input` (the items' bytes, perhaps cut) against
// the oracle: the items in order, while each is whole, shaped, no stop, has
// an entry and fits.  `in_place`: the output is the input itself (4-byte
// units, whose output is never longer), with the input's size for room.
void check_versions(unsigned shape, bool ascii_codes, const std::vector<Item> &items,
                    const Bytes &input, const std::vector<std::uint32_t> &table, unsigned stops,
                    std::size_t room, bool ascii_as_itself, std::size_t skew,
                    const std::string &what, bool in_place = false, unsigned ascii_units = 0) {
    if (in_place) room = input.size();
    const bool value = shape % 2 == 0;
    std::size_t want_in = 0;
    Bytes want_out;
    for (const Item &it : items) {
        if (want_in + it.bytes.size() > input.size() || !it.shaped) break;
        if (ascii_codes && is_stop(it.code, stops)) break;
        const std::uint32_t e = table[it.code];
        const std::size_t len = value ? 4 : e >> 24;
        if ((value ? e == tov::kNoEntry : len == 0) || want_out.size() + len > room) break;
        for (std::size_t b = 0; b < len; ++b)
            want_out.push_back(static_cast<unsigned char>(e >> (8 * b)));
        want_in += it.bytes.size();
    }
    tov::MapRunVersion versions[tov::kMapRunVersions];
    const std::size_t n = tov::map_run_versions(versions);
    for (std::size_t v = 0; v < n; ++v) {
        if (!versions[v].usable) continue;
        // At an odd address, so that no version leans on alignment.
        Bytes inbuf(skew + input.size());
        std::copy(input.begin(), input.end(), inbuf.begin() + static_cast<std::ptrdiff_t>(skew));
        Bytes outbuf(room + 80, 0xEE);
        unsigned char *const out = in_place ? inbuf.data() + skew : outbuf.data() + 1;
        const tov::MapRunDone d = versions[v].run(
            shape, {inbuf.data() + skew, input.size(), reinterpret_cast<char *>(out), room,
                    table.data(), stops, ascii_as_itself, static_cast<unsigned char>(ascii_units)});
        std::string hex;
        for (unsigned char c : input)
            hex += " " + std::to_string(c);
        const std::string where = std::string(versions[v].name) + " shape " +
                                  std::to_string(shape) + " " + what + " stops " +
                                  std::to_string(stops) + " room " + std::to_string(room);
        ASSERT_EQ(d.in, want_in) << where << " input" << hex;
        ASSERT_EQ(d.out, want_out.size()) << where;
        ASSERT_TRUE(std::equal(want_out.begin(), want_out.end(), out)) << where;
        // Not a byte outside the run's own: in place, the input past it is
        // as it was.
        if (in_place) {
            ASSERT_TRUE(std::equal(input.begin() + static_cast<std::ptrdiff_t>(d.out), input.end(),
                                   out + d.out))
                << where << " in place";
            continue;
        }
        ASSERT_EQ(outbuf[0], 0xEE) << where;
        for (std::size_t i = 1 + d.out; i < outbuf.size(); ++i)
            ASSERT_EQ(outbuf[i], 0xEE) << where << " byte " << i - 1;
    }
}

TEST(MapRuns, EveryVersionGivesTheLongestRunExactly) {
    tov::MapRunVersion versions[tov::kMapRunVersions];
    const std::size_t n = tov::map_run_versions(versions);
    ASSERT_GE(n, 1u);
    for (std::size_t v = 0; v < n; ++v)
        std::printf("map run kernel %s: %s\n", versions[v].name,
                    versions[v].usable ? "tested" : "not usable on this CPU");
    std::mt19937 rng(11);
    const Tables random_tables(rng, false), ascii_tables(rng, true);
    const Tables le16_tables(rng, false, 1), be16_tables(rng, false, 2), be32_tables(rng, false, 3);
    const bool ascii_codes[] = {true, true, true, true, true, true, true, false, true, true, true};
    static_assert(std::size(ascii_codes) == tov::kRunInputs);
    for (unsigned in = 0; in < tov::kRunInputs; ++in) {
        // ISO-2022-JP under ASCII has a test of its own, with designations.
        if (in == static_cast<unsigned>(RunInput::iso_1)) continue;
        for (unsigned out = 0; out < 2; ++out) {
            const unsigned shape =
                tov::run_shape(static_cast<RunInput>(in), static_cast<RunOutput>(out));
            for (int trial = 0; trial < 1500; ++trial) {
                const bool ascii_as_itself = trial % 8 < 4;
                const Tables &tables = ascii_as_itself ? ascii_tables : random_tables;
                const std::vector<std::uint32_t> &table = out == 0 ? tables.value : tables.packed;
                // Runs long enough for several vector steps, cut anywhere.
                std::vector<Item> items;
                const std::size_t count = rng() % 4 == 0 ? rng() % 8 : rng() % 90;
                Bytes input;
                // Every fourth trial mostly ASCII, in long stretches.
                const bool ascii_heavy = ascii_codes[in] && trial % 4 == 1;
                for (std::size_t i = 0; i < count + (ascii_heavy ? 200 : 0); ++i) {
                    if (ascii_heavy && rng() % 128 != 0) {
                        const unsigned char b =
                            rng() % 64 == 0 ? "\0INI\x1b"[rng() % 5]
                                            : static_cast<unsigned char>(0x20 + rng() % 0x5F);
                        items.push_back(ascii_item(static_cast<RunInput>(in), b));
                    } else {
                        items.push_back(make(static_cast<RunInput>(in), rng, trial % 4 == 3));
                    }
                    input.insert(input.end(), items.back().bytes.begin(), items.back().bytes.end());
                }
                if (!input.empty() && rng() % 5 == 0) input.resize(rng() % input.size());
                const unsigned stops = rng() % 8;
                const std::size_t room =
                    rng() % 2 ? 4 * items.size() + 8 : rng() % (4 * items.size() + 8);

                // The 4-byte units every third trial in place.
                const bool in_place =
                    in <= static_cast<unsigned>(RunInput::pckwchar) && trial % 3 == 2;
                check_versions(shape, ascii_codes[in], items, input, table, stops, room,
                               ascii_as_itself, rng() % 4, "trial " + std::to_string(trial),
                               in_place);
                if (::testing::Test::HasFatalFailure()) return;
                if (ascii_heavy) {
                    // The same input where ASCII entries are units of
                    // another form (2-byte packed ones, or big-endian
                    // values), the kernels told so.
                    const unsigned units = out == 0 ? 3 : 1 + trial / 4 % 2;
                    const Tables &t = units == 1   ? le16_tables
                                      : units == 2 ? be16_tables
                                                   : be32_tables;
                    check_versions(shape, ascii_codes[in], items, input,
                                   out == 0 ? t.value : t.packed, stops, room, false, rng() % 4,
                                   "trial " + std::to_string(trial), false, units);
                    if (::testing::Test::HasFatalFailure()) return;
                }
            }
        }
    }
}

// A step of sixteen evenly spaced first bytes whose last character is a
// single byte: the step must end after it, not where a wide one would.
TEST(MapRuns, AnEvenWindowEndingInASingleByteEndsThere) {
    std::mt19937 rng(5);
    const Tables tables(rng, true);
    for (unsigned out = 0; out < 2; ++out) {
        const unsigned shape = tov::run_shape(RunInput::utf8, static_cast<RunOutput>(out));
        for (std::size_t wide = 0; wide < 40; ++wide) {
            std::vector<Item> items;
            Bytes input;
            for (std::size_t i = 0; i < wide; ++i)
                items.push_back(utf8_3(0x4E00 + static_cast<std::uint32_t>(i)));
            items.push_back({{'$'}, true, '$'});
            items.push_back({{0xC3, 0xA9}, false, 0}); // two bytes: not a first, not taken
            items.push_back({{'_'}, true, '_'});
            for (int i = 0; i < 30; ++i)
                items.push_back(utf8_3(0x4ECF));
            for (const Item &it : items)
                input.insert(input.end(), it.bytes.begin(), it.bytes.end());
            check_versions(shape, true, items, input, out == 0 ? tables.value : tables.packed, 0,
                           4 * items.size(), true, 0, "wide " + std::to_string(wide));
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

// Windows of the mixed-length forms that hold several steps of sixteen
// characters: text of 1-15 ASCII bytes between wide characters (so that no
// window takes the ASCII road), shifted by a lead of 0-15 bytes so that a
// wide character straddles each window's end at every offset, with the run
// ended at every character by each thing that ends one: a character not of
// the shape, a stop, one without an entry, the end of the room, the end of
// the input inside it.
TEST(MapRuns, EveryStepOfAWindowEndsTheRunExactly) {
    struct Form {
        RunInput in;
        Item odd; // a character the kernel does not take
        Item wide(std::uint32_t n) const {
            if (in == RunInput::utf8) return utf8_3(0x4E00 + n);
            if (in == RunInput::euc) return pair(0xB0 + n / 94, 0xA1 + n % 94, true);
            return pair(0x88 + n / 188, 0x40 + n % 188 + (n % 188 >= 0x3F ? 1 : 0), true);
        }
    };
    const Form forms[] = {{RunInput::utf8, {{0xC3, 0xA9}, false, 0}},
                          {RunInput::euc, {{0x8E, 0xB1}, false, 0}},
                          {RunInput::pck, {{0x80}, false, 0}}};
    // Every code has output: the run ends only where a case ends it.
    std::vector<std::uint32_t> value(0x10000), packed(0x10000);
    for (std::uint32_t c = 0; c < 0x10000; ++c) {
        value[c] = c < 0x80 ? c : 0x10000 | c;
        packed[c] = c < 0x80 ? 1u << 24 | c : (2 + c % 2) << 24 | (c * 0x9E37u & 0xFFFFFF);
    }
    std::mt19937 rng(41);
    for (const Form &f : forms) {
        for (unsigned out = 0; out < 2; ++out) {
            const unsigned shape = tov::run_shape(f.in, static_cast<RunOutput>(out));
            std::vector<std::uint32_t> table = out == 0 ? value : packed;
            for (std::size_t lead = 0; lead < 16; ++lead) {
                // The text: the lead, then wide characters, each followed by
                // a few ASCII bytes (none now and then).
                std::vector<Item> base;
                for (std::size_t i = 0; i < lead; ++i)
                    base.push_back(ascii_item(f.in, static_cast<unsigned char>('a' + i)));
                std::uint32_t n = 0;
                while (base.size() < 110) {
                    base.push_back(f.wide(n++));
                    for (unsigned k = rng() % 3 == 0 ? 0 : rng() % 4; k > 0; --k)
                        base.push_back(ascii_item(f.in, 'x'));
                }
                for (std::size_t at = 0; at < 100; ++at) {
                    for (int end_kind = 0; end_kind < 5; ++end_kind) {
                        std::vector<Item> items = base;
                        unsigned stops = 0;
                        std::size_t cut = 0, room = 4 * items.size() + 8;
                        std::size_t offset = 0, written = 0;
                        for (std::size_t i = 0; i < at; ++i) {
                            offset += items[i].bytes.size();
                            written += out == 0 ? 4 : table[items[i].code] >> 24;
                        }
                        std::vector<std::uint32_t> t = table;
                        switch (end_kind) {
                        case 0:
                            items[at] = f.odd;
                            break;
                        case 1:
                            items[at] = {{0}, true, 0};
                            stops = tov::kStopNul;
                            break;
                        case 2:
                            t[items[at].code] = out == 0 ? tov::kNoEntry : 0;
                            break;
                        case 3:
                            room = written + rng() % (out == 0 ? 4 : table[items[at].code] >> 24);
                            break;
                        default:
                            if (items[at].bytes.size() == 1) continue;
                            cut = offset + 1 + rng() % (items[at].bytes.size() - 1);
                            break;
                        }
                        Bytes input;
                        for (const Item &it : items)
                            input.insert(input.end(), it.bytes.begin(), it.bytes.end());
                        if (cut != 0) input.resize(cut);
                        // A code without an entry ends the run only where it
                        // stands: the other characters are all distinct.
                        check_versions(shape, true, items, input, t, stops, room, true, at % 4,
                                       "lead " + std::to_string(lead) + " at " +
                                           std::to_string(at) + " end " + std::to_string(end_kind));
                        if (::testing::Test::HasFatalFailure()) return;
                    }
                }
            }
        }
    }
}

// A wide character at every offset around the ends of the first blocks of
// 64 bytes (eucJP and PCK; UTF-8 in its windows), so that its last bytes
// begin the next one, followed by what each road of a block takes: ASCII
// alone, wide characters end to end, the two mixed, and wide characters
// after a byte of no character of the shape (a stray UTF-8 continuation
// byte, an eucJP single shift, a PCK 0x80).  A PCK second byte may be
// ASCII: the block it begins is not all ASCII text.
TEST(MapRuns, ACharacterAcrossABlockEndIsTakenOnce) {
    struct Form {
        RunInput in;
        std::vector<Item> straddling;
        Item odd;
        Item wide(std::uint32_t n) const {
            if (in == RunInput::utf8) return utf8_3(0x4E00 + n);
            if (in == RunInput::euc) return pair(0xB0 + n / 94, 0xA1 + n % 94, true);
            return pair(0x88 + n / 188, 0x40 + n % 188 + (n % 188 >= 0x3F ? 1 : 0), true);
        }
    };
    const Form forms[] = {
        {RunInput::utf8, {utf8_3(0x3042), utf8_3(0xFF5E)}, {{0x80}, false, 0}},
        {RunInput::euc, {pair(0xB0, 0xA1, true), pair(0xA4, 0xA2, true)}, {{0x8E}, false, 0}},
        {RunInput::pck,
         {pair(0x81, 0x5D, true), pair(0x88, 0x9F, true), pair(0xE0, 0x40, true)},
         {{0x80}, false, 0}}};
    std::mt19937 rng(7);
    const Tables tables(rng, true);
    for (const Form &f : forms) {
        for (unsigned out = 0; out < 2; ++out) {
            const unsigned shape = tov::run_shape(f.in, static_cast<RunOutput>(out));
            for (const Item &across : f.straddling) {
                for (int follow = 0; follow < 4; ++follow) {
                    for (std::size_t lead = 0; lead < 140; ++lead) {
                        // Around the first two block ends, where the carry
                        // is 0 and 1 (and the windows' ends near them).
                        if ((lead > 4 && lead < 54) || (lead > 72 && lead < 116)) continue;
                        std::vector<Item> items;
                        for (std::size_t i = 0; i < lead; ++i)
                            items.push_back(ascii_item(f.in, 'a'));
                        items.push_back(across);
                        if (follow == 3) items.push_back(f.odd);
                        for (std::uint32_t n = 0; items.size() < lead + 200; ++n) {
                            if (follow == 0 || (follow == 2 && n % 5 == 0))
                                items.push_back(ascii_item(f.in, 'x'));
                            else
                                items.push_back(f.wide(n));
                        }
                        Bytes input;
                        for (const Item &it : items)
                            input.insert(input.end(), it.bytes.begin(), it.bytes.end());
                        check_versions(
                            shape, true, items, input, out == 0 ? tables.value : tables.packed, 0,
                            4 * items.size(), true, lead % 3,
                            "lead " + std::to_string(lead) + " follow " + std::to_string(follow));
                        if (::testing::Test::HasFatalFailure()) return;
                    }
                }
            }
        }
    }
}

// ISO-2022-JP: a designation and a two-byte character at every offset
// around the ends of the first steps and windows of 32 and 64 bytes, and a
// first byte under JIS X 0208 followed by a byte above 0x7F (which no
// character has: the run ends before the pair) there too.
TEST(MapRuns, IsoDesignationsAndPairsAcrossABlockEnd) {
    // Every code has an entry: the run ends only where the text ends it.
    std::vector<std::uint32_t> table(0x10000);
    for (std::uint32_t c = 0; c < 0x10000; ++c)
        table[c] = c < 0x80 ? c : 0x10000 | c;
    const Bytes to_jis = {0x1B, '$', 'B'}, to_ascii = {0x1B, '(', 'B'};
    tov::MapRunVersion versions[tov::kMapRunVersions];
    const std::size_t nv = tov::map_run_versions(versions);
    for (int ending = 0; ending < 2; ++ending) {
        for (std::size_t lead = 0; lead < 140; ++lead) {
            // ASCII, a designation of JIS X 0208, pairs, back to ASCII, more
            // text; `ending` 1 puts a first byte and 0xA1 after the pairs.
            Bytes input(lead, 'a');
            std::vector<std::uint32_t> codes(lead, 'a');
            input.insert(input.end(), to_jis.begin(), to_jis.end());
            for (unsigned n = 0; n < 40; ++n) {
                const unsigned b0 = 0x30 + n % 20, b1 = 0x21 + n;
                input.push_back(static_cast<unsigned char>(b0));
                input.push_back(static_cast<unsigned char>(b1));
                codes.push_back((b0 << 8 | b1) | 0x8080);
            }
            std::size_t want_in = input.size();
            bool want_two = true;
            if (ending == 1) {
                input.push_back(0x21);
                input.insert(input.end(), 130, 0xA1); // and more after the block
            } else {
                input.insert(input.end(), to_ascii.begin(), to_ascii.end());
                want_two = false;
                for (int n = 0; n < 150; ++n) {
                    input.push_back('x');
                    codes.push_back('x');
                }
                want_in = input.size();
            }
            Bytes want_out;
            for (std::uint32_t c : codes)
                for (int k = 0; k < 4; ++k)
                    want_out.push_back(static_cast<unsigned char>(table[c] >> (8 * k)));
            const unsigned shape = tov::run_shape(RunInput::iso_1, RunOutput::value);
            for (std::size_t v = 0; v < nv; ++v) {
                if (!versions[v].usable) continue;
                Bytes out(want_out.size() + 64, 0xEE);
                const tov::MapRunDone d = versions[v].run(
                    shape, {input.data(), input.size(), reinterpret_cast<char *>(out.data()),
                            out.size(), table.data(), 0, true, 0});
                const std::string where = std::string(versions[v].name) + " lead " +
                                          std::to_string(lead) + " ending " +
                                          std::to_string(ending);
                ASSERT_EQ(d.in, want_in) << where;
                ASSERT_EQ(d.out, want_out.size()) << where;
                ASSERT_EQ(d.two_byte, want_two) << where;
                ASSERT_TRUE(std::equal(want_out.begin(), want_out.end(), out.begin())) << where;
            }
        }
    }
}

// ISO-2022-JP's two shapes, from JIS X 0208 (iso_2) and from ASCII
// (iso_1), over text that switches between the two by ESC ( B, ESC $ B and
// ESC $ @, with what the kernels leave to the reader: other designations
// (ESC ( J, ESC $ ( D, the announcer ESC & @), a designation cut by the end
// of input, controls and bytes out of range under JIS X 0208, bytes above
// 0x7F.  The oracle follows the sets item by item; every version must also
// say which set the run ends under.
TEST(MapRuns, IsoRunsFollowTheirDesignations) {
    struct Piece {
        Bytes bytes;
        int sets; // 1: an ASCII character, 2: a JIS X 0208 one, 0: a switch, -1: ends a run
        bool two; // for a switch: what it designates
    };
    const Piece kSwitches[] = {
        {{0x1B, '(', 'B'}, 0, false},
        {{0x1B, '$', 'B'}, 0, true},
        {{0x1B, '$', '@'}, 0, true},
    };
    const Piece kEnds[] = {
        {{0x1B, '(', 'J'}, -1, false},
        {{0x1B, '$', '(', 'D'}, -1, false},
        {{0x1B, '&', '@'}, -1, false},
        {{0x1B, '(', 'I'}, -1, false},
        {{0x80}, -1, false},
        {{0xA4, 0xA2}, -1, false},
        {{0x1B, 0x1B, '$', 'B'}, -1, false},
    };
    std::mt19937 rng(29);
    const Tables random_tables(rng, false), ascii_tables(rng, true);
    // Tables that keep ASCII as units of a UTF-16 or UTF-32BE output.
    const Tables le16_tables(rng, false, 1), be16_tables(rng, false, 2), be32_tables(rng, false, 3);
    tov::MapRunVersion versions[tov::kMapRunVersions];
    const std::size_t nv = tov::map_run_versions(versions);
    for (int trial = 0; trial < 3000; ++trial) {
        const bool from_two = trial % 2 == 0;
        const bool value = trial % 4 < 2;
        const int kind = trial / 4 % 8;
        const bool ascii_as_itself = kind < 5;
        const unsigned ascii_units = kind < 6 ? 0 : value ? 3 : kind == 6 ? 1 : 2;
        const Tables &tables = ascii_as_itself    ? ascii_tables
                               : ascii_units == 0 ? random_tables
                               : ascii_units == 1 ? le16_tables
                               : ascii_units == 2 ? be16_tables
                                                  : be32_tables;
        const std::vector<std::uint32_t> &table = value ? tables.value : tables.packed;
        // Stretches of a few characters to more than a step, switched.
        std::vector<Piece> pieces;
        bool two = from_two;
        const std::size_t count = rng() % 4 == 0 ? rng() % 10 : rng() % 300;
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned r = rng() % 100;
            if (r < 8) {
                pieces.push_back(kSwitches[rng() % std::size(kSwitches)]);
                two = pieces.back().two;
            } else if (r < 9) {
                pieces.push_back(kEnds[rng() % std::size(kEnds)]);
            } else if (two) {
                // Under JIS X 0208 now and then a control, a space or a
                // byte at the edges of the range.
                const bool odd = rng() % 60 == 0;
                const unsigned b0 = odd ? "\x0a\x20\x7f\x21\x7e"[rng() % 5] : 0x21 + rng() % 94;
                const unsigned b1 = odd ? "\x0a\x20\x7f\x21\x7e"[rng() % 5] : 0x21 + rng() % 94;
                const bool in_range = b0 >= 0x21 && b0 <= 0x7E && b1 >= 0x21 && b1 <= 0x7E;
                pieces.push_back({{static_cast<unsigned char>(b0), static_cast<unsigned char>(b1)},
                                  in_range ? 2 : -1,
                                  false});
            } else {
                unsigned char b = static_cast<unsigned char>(0x20 + rng() % 0x5F);
                if (rng() % 40 == 0) b = "\0IN\n\x7f"[rng() % 5];
                pieces.push_back({{b}, 1, false});
            }
        }
        Bytes input;
        for (const Piece &p : pieces)
            input.insert(input.end(), p.bytes.begin(), p.bytes.end());
        if (!input.empty() && rng() % 4 == 0) input.resize(rng() % input.size());
        const unsigned stops = rng() % 8;
        const std::size_t room = rng() % 2 ? 4 * input.size() + 8 : rng() % (4 * input.size() + 8);

        // The oracle: the pieces in order while each is whole and taken
        // under the set in force, is no stop, has an entry and fits.
        std::size_t want_in = 0;
        Bytes want_out;
        bool want_two = from_two;
        for (const Piece &p : pieces) {
            if (want_in + p.bytes.size() > input.size() || p.sets < 0) break;
            if (p.sets == 0) {
                want_two = p.two;
                want_in += p.bytes.size();
                continue;
            }
            if ((p.sets == 2) != want_two) break;
            const std::uint32_t code =
                p.sets == 2 ? (p.bytes[0] << 8 | p.bytes[1] | 0x8080u) : p.bytes[0];
            if (p.sets == 1 && is_stop(code, stops)) break;
            const std::uint32_t e = table[code];
            const std::size_t len = value ? 4 : e >> 24;
            if ((value ? e == tov::kNoEntry : len == 0) || want_out.size() + len > room) break;
            for (std::size_t b = 0; b < len; ++b)
                want_out.push_back(static_cast<unsigned char>(e >> (8 * b)));
            want_in += p.bytes.size();
        }
        const unsigned shape = tov::run_shape(from_two ? RunInput::iso_2 : RunInput::iso_1,
                                              value ? RunOutput::value : RunOutput::packed);
        for (std::size_t v = 0; v < nv; ++v) {
            if (!versions[v].usable) continue;
            Bytes inbuf(1 + input.size());
            std::copy(input.begin(), input.end(), inbuf.begin() + 1);
            Bytes outbuf(room + 80, 0xEE);
            const tov::MapRunDone d = versions[v].run(
                shape,
                {inbuf.data() + 1, input.size(), reinterpret_cast<char *>(outbuf.data()), room,
                 table.data(), stops, ascii_as_itself, static_cast<unsigned char>(ascii_units)});
            const std::string where = std::string(versions[v].name) + " trial " +
                                      std::to_string(trial) + " stops " + std::to_string(stops);
            ASSERT_EQ(d.in, want_in) << where;
            ASSERT_EQ(d.out, want_out.size()) << where;
            ASSERT_EQ(d.two_byte, want_two) << where;
            ASSERT_TRUE(std::equal(want_out.begin(), want_out.end(), outbuf.begin())) << where;
            for (std::size_t i = d.out; i < outbuf.size(); ++i)
                ASSERT_EQ(outbuf[i], 0xEE) << where << " byte " << i;
        }
    }
}

} // namespace
