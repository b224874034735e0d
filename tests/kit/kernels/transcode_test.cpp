// The transcoding kernels: every version, the plain one included, against an
// oracle built from the characters the test made (their bytes in the input
// form, whether the form's reader takes them, and the code point), for
// every pair of forms: illegal characters of every kind at every offset of
// a window, surrogate pairs and characters cut by the window and by the
// end, stop characters, room ending inside a character, conversions in
// place, and random text.
#include "kernels/ascii_kernels.h"
#include "kernels/transcode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using tov::UnicodeShape;

constexpr UnicodeShape kShapes[] = {UnicodeShape::utf8, UnicodeShape::utf16le,
                                    UnicodeShape::utf16be, UnicodeShape::utf32le,
                                    UnicodeShape::utf32be};
const char *const kShapeNames[] = {"utf8", "utf16le", "utf16be", "utf32le", "utf32be"};

bool big(UnicodeShape s) { return s == UnicodeShape::utf16be || s == UnicodeShape::utf32be; }
std::size_t width(UnicodeShape s) {
    return s == UnicodeShape::utf8                                    ? 1
           : s == UnicodeShape::utf16le || s == UnicodeShape::utf16be ? 2
                                                                      : 4;
}

void put_unit(Bytes &b, std::uint32_t u, std::size_t w, bool be) {
    for (std::size_t k = 0; k < w; ++k)
        b.push_back(static_cast<unsigned char>(u >> (8 * (be ? w - 1 - k : k))));
}

// The encoding of a scalar value as the standard gives it.
Bytes encode(UnicodeShape s, std::uint32_t cp) {
    Bytes b;
    if (s == UnicodeShape::utf8) {
        if (cp < 0x80) {
            b = {static_cast<unsigned char>(cp)};
        } else if (cp < 0x800) {
            b = {static_cast<unsigned char>(0xC0 | cp >> 6),
                 static_cast<unsigned char>(0x80 | (cp & 0x3F))};
        } else if (cp < 0x10000) {
            b = {static_cast<unsigned char>(0xE0 | cp >> 12),
                 static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F)),
                 static_cast<unsigned char>(0x80 | (cp & 0x3F))};
        } else {
            b = {static_cast<unsigned char>(0xF0 | cp >> 18),
                 static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F)),
                 static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F)),
                 static_cast<unsigned char>(0x80 | (cp & 0x3F))};
        }
    } else if (width(s) == 2 && cp > 0xFFFF) {
        put_unit(b, 0xD800 | ((cp - 0x10000) >> 10), 2, big(s));
        put_unit(b, 0xDC00 | ((cp - 0x10000) & 0x3FF), 2, big(s));
    } else {
        put_unit(b, cp, width(s), big(s));
    }
    return b;
}

// One character of the test's text: its bytes, and whether the reader
// takes it as the code point `cp` (else it is illegal, whatever follows).
struct Item {
    Bytes bytes;
    bool legal;
    std::uint32_t cp;
};

Item legal(UnicodeShape s, std::uint32_t cp) { return {encode(s, cp), true, cp}; }

// Every kind of illegal input of the form.
std::vector<Item> illegal_items(UnicodeShape s) {
    std::vector<Item> v;
    const auto bad = [&v](Bytes b) { v.push_back({std::move(b), false, 0}); };
    if (s == UnicodeShape::utf8) {
        bad({0x80});                   // a continuation byte alone
        bad({0xBF, 0x41});             // another
        bad({0xC0, 0x81});             // an overlong ASCII
        bad({0xC1, 0xBF});             // another
        bad({0xE0, 0x9F, 0xBF});       // an overlong 3-byte form
        bad({0xED, 0xA0, 0x80});       // a high surrogate
        bad({0xED, 0xBF, 0xBF});       // a low one
        bad({0xF0, 0x8F, 0xBF, 0xBF}); // an overlong 4-byte form
        bad({0xF4, 0x90, 0x80, 0x80}); // above U+10FFFF
        bad({0xF5, 0x80, 0x80, 0x80}); // leads that never begin a character
        bad({0xFF});
        bad({0xE3, 0x81, 0x41}); // cut by ASCII
        bad({0xC3, 0xE3});       // cut by a lead
        bad({0xF0, 0x9F, 0x98}); // a 4-byte character cut by the next one
    } else if (width(s) == 2) {
        const auto units = [&](std::initializer_list<std::uint32_t> us) {
            Bytes b;
            for (const std::uint32_t u : us)
                put_unit(b, u, 2, big(s));
            bad(b);
        };
        units({0xDC00});         // a low surrogate alone
        units({0xDFFF});         // another
        units({0xD800, 0x0041}); // a high surrogate without its low one
        units({0xDBFF, 0xD800, 0x0041});
        units({0xFFFE});
        units({0xFFFF});
    } else {
        for (const std::uint32_t u : {0xD800u, 0xDFFFu, 0xFFFEu, 0xFFFFu, 0x110000u, 0x80000041u})
            bad(encode(s, u));
    }
    return v;
}

// Legal characters of every length in every form, and the edges of the ranges.
const std::uint32_t kLegal[] = {0x41,   0x7F,   0x80,   0x7FF,  0x800,   0x3042,  0x6F22,
                                0xD7FF, 0xE000, 0xFFFD, 0xFF9E, 0x10000, 0x1F600, 0x10FFFF,
                                0x20,   0x0A,   0xE9,   0x3002, 0x30AB,  0x4E00,  0x9FA0};
const std::uint32_t kStops[] = {0x00, 'I', 'N', 0x1B};

Item random_item(UnicodeShape s, std::mt19937 &rng) {
    const unsigned r = rng() % 100;
    if (r < 30) return legal(s, 0x20 + rng() % 0x5F);
    if (r < 60) return legal(s, 0x3041 + rng() % 0x60); // kana
    if (r < 75) return legal(s, 0x4E00 + rng() % 0x5000);
    if (r < 82) return legal(s, 0x80 + rng() % 0x780);
    if (r < 88) return legal(s, kLegal[rng() % std::size(kLegal)]);
    if (r < 91) return legal(s, kStops[rng() % std::size(kStops)]);
    if (r < 94) {
        // U+FFFE and U+FFFF: characters in UTF-8, illegal units elsewhere.
        const std::uint32_t cp = 0xFFFE + rng() % 2;
        return {encode(s, cp), s == UnicodeShape::utf8, cp};
    }
    if (r < 97) return legal(s, 0x10000 + rng() % 0x100000);
    const std::vector<Item> bad = illegal_items(s);
    return bad[rng() % bad.size()];
}

struct Case {
    std::vector<Item> items;
    std::size_t cut = ~std::size_t{0}; // input bytes given, all when larger
};

struct Expected {
    std::size_t in = 0;
    Bytes out;
};

bool is_stop(std::uint32_t cp, unsigned stops) {
    return ((stops & tov::kStopNul) != 0 && cp == 0) ||
           ((stops & tov::kStopHex) != 0 && (cp == 'I' || cp == 'N')) ||
           ((stops & tov::kStopEsc) != 0 && cp == 0x1B);
}

Expected oracle(const Case &c, UnicodeShape out, std::size_t room, unsigned stops) {
    Expected e;
    for (const Item &it : c.items) {
        if (!it.legal || is_stop(it.cp, stops) || e.in + it.bytes.size() > c.cut) break;
        const Bytes b = encode(out, it.cp);
        if (e.out.size() + b.size() > room) break;
        e.in += it.bytes.size();
        e.out.insert(e.out.end(), b.begin(), b.end());
    }
    return e;
}

Bytes input_of(const Case &c) {
    Bytes b;
    for (const Item &it : c.items)
        b.insert(b.end(), it.bytes.begin(), it.bytes.end());
    if (b.size() > c.cut) b.resize(c.cut);
    return b;
}

std::vector<tov::TranscodeVersion> versions() {
    std::vector<tov::TranscodeVersion> v(tov::kTranscodeVersions);
    v.resize(tov::transcode_versions(v.data()));
    return v;
}

constexpr unsigned char kUntouched = 0xA5;

// Runs every usable version on the case, out of place and (when each
// character's output is no longer than its input) in place; false after
// the first disagreement with the oracle, which it reports.
bool check(const Case &c, UnicodeShape in, UnicodeShape out, std::size_t room, unsigned stops,
           const std::string &what) {
    const Bytes input = input_of(c);
    const Expected e = oracle(c, out, room, stops);
    bool shrinks = true;
    for (const Item &it : c.items)
        if (it.legal && encode(out, it.cp).size() > it.bytes.size()) shrinks = false;
    const unsigned shape = tov::transcode_shape(in, out);
    for (const tov::TranscodeVersion &v : versions()) {
        if (!v.usable) continue;
        const std::string where =
            std::string(v.name) + " " + kShapeNames[static_cast<unsigned>(in)] + " to " +
            kShapeNames[static_cast<unsigned>(out)] + ", " + what + ", room " +
            std::to_string(room) + ", stops " + std::to_string(stops);
        // Room past what the kernel is given must stay as it was.
        Bytes copy = input;
        Bytes buf(room + 80, kUntouched);
        const tov::TranscodeDone d = v.run(
            shape, {copy.data(), copy.size(), reinterpret_cast<char *>(buf.data()), room, stops});
        Bytes want(room + 80, kUntouched);
        std::copy(e.out.begin(), e.out.end(), want.begin());
        EXPECT_EQ(d.in, e.in) << where;
        EXPECT_EQ(d.out, e.out.size()) << where;
        EXPECT_EQ(buf, want) << where;
        if (d.in != e.in || d.out != e.out.size() || buf != want) return false;
        if (!shrinks || room < input.size()) continue;
        Bytes place = input;
        place.resize(input.size() + 80, kUntouched);
        const tov::TranscodeDone p =
            v.run(shape, {place.data(), input.size(), reinterpret_cast<char *>(place.data()),
                          input.size(), stops});
        const Bytes got(place.begin(), place.begin() + static_cast<std::ptrdiff_t>(p.out));
        EXPECT_EQ(p.in, e.in) << where << ", in place";
        EXPECT_EQ(got, e.out) << where << ", in place";
        if (p.in != e.in || got != e.out) return false;
    }
    return true;
}

template <class F>
void for_each_shape(F f) {
    for (const UnicodeShape in : kShapes)
        for (const UnicodeShape out : kShapes)
            f(in, out);
}

// Fillers that put what follows at every offset of a window: ASCII (one
// byte or unit each), kana (three bytes of UTF-8), two-byte UTF-8.
const std::uint32_t kFillers[] = {0x61, 0x3042, 0x3B1};

TEST(TranscodeKernels, IllegalAndCutCharactersAtEveryOffset) {
    for_each_shape([](UnicodeShape in, UnicodeShape out) {
        std::vector<Item> odd = illegal_items(in);
        odd.push_back(legal(in, 0x1F600)); // a pair or 4-byte form across the window's edge
        odd.push_back(legal(in, 0x10FFFF));
        for (const std::uint32_t filler : kFillers)
            for (std::size_t k = 0; k < 70; ++k)
                for (std::size_t o = 0; o < odd.size(); ++o) {
                    Case c;
                    c.items.assign(k, legal(in, filler));
                    c.items.push_back(odd[o]);
                    for (int t = 0; t < 20; ++t)
                        c.items.push_back(legal(in, filler));
                    const std::string what = "filler " + std::to_string(filler) + " x" +
                                             std::to_string(k) + ", odd " + std::to_string(o);
                    if (!check(c, in, out, 4096, 0, what)) return;
                }
    });
}

TEST(TranscodeKernels, InputCutAtEveryLength) {
    std::mt19937 rng(7);
    for_each_shape([&rng](UnicodeShape in, UnicodeShape out) {
        Case c;
        for (int t = 0; t < 40; ++t) {
            c.items.push_back(legal(in, kLegal[rng() % std::size(kLegal)]));
            c.items.push_back(legal(in, 0x3041 + rng() % 0x50));
        }
        const std::size_t total = input_of(c).size();
        for (c.cut = 0; c.cut <= total; ++c.cut)
            if (!check(c, in, out, 4096, 0, "cut at " + std::to_string(c.cut))) return;
    });
}

TEST(TranscodeKernels, RoomEndingAtEveryByte) {
    std::mt19937 rng(11);
    for_each_shape([&rng](UnicodeShape in, UnicodeShape out) {
        Case c;
        for (int t = 0; t < 60; ++t)
            c.items.push_back(legal(in, kLegal[rng() % std::size(kLegal)]));
        for (std::size_t room = 0; room <= 4 * 60 + 4; ++room)
            if (!check(c, in, out, room, 0, "legal text")) return;
    });
}

TEST(TranscodeKernels, StopCharactersEndTheRunWhenAsked) {
    for_each_shape([](UnicodeShape in, UnicodeShape out) {
        for (const std::uint32_t stop : kStops)
            for (std::size_t k = 0; k < 70; k += 3)
                for (const unsigned stops :
                     {0u, unsigned{tov::kStopNul}, unsigned{tov::kStopHex}, unsigned{tov::kStopEsc},
                      tov::kStopNul | tov::kStopHex | tov::kStopEsc}) {
                    Case c;
                    c.items.assign(k, legal(in, 0x30AB));
                    c.items.push_back(legal(in, stop));
                    c.items.resize(k + 40, legal(in, 0x41));
                    if (!check(c, in, out, 4096, stops,
                               "stop " + std::to_string(stop) + " at " + std::to_string(k)))
                        return;
                }
    });
}

TEST(TranscodeKernels, RandomText) {
    std::mt19937 rng(3);
    for_each_shape([&rng](UnicodeShape in, UnicodeShape out) {
        for (int trial = 0; trial < 300; ++trial) {
            Case c;
            const std::size_t n = rng() % (trial % 4 == 0 ? 400 : 60);
            for (std::size_t t = 0; t < n; ++t)
                c.items.push_back(random_item(in, rng));
            const std::size_t total = input_of(c).size();
            if (trial % 3 == 1) c.cut = rng() % (total + 1);
            const std::size_t room = trial % 2 == 0 ? 4 * total + 8 : rng() % (4 * total + 8);
            const unsigned stops = rng() % 8;
            if (!check(c, in, out, room, stops, "random text " + std::to_string(trial))) return;
        }
    });
}

// What the readers take and refuse, from their rules, without the oracle's
// encoder: the bytes converted of each input.
struct Fact {
    UnicodeShape in, out;
    Bytes input;
    std::size_t read, written;
};

TEST(TranscodeKernels, ReadersRulesAtTheEdges) {
    using enum UnicodeShape;
    const Fact facts[] = {
        {utf8, utf16le, {0xEF, 0xBF, 0xBE, 0x41}, 4, 4}, // U+FFFE is a character in UTF-8
        {utf8, utf16le, {0xE0, 0xA0, 0x80, 0xE0, 0x9F, 0xBF}, 3, 2}, // U+0800, then overlong
        {utf8, utf32le, {0xF4, 0x8F, 0xBF, 0xBF, 0xF4, 0x90, 0x80, 0x80}, 4, 4},
        {utf8, utf8, {0xED, 0x9F, 0xBF, 0xED, 0xA0, 0x80}, 3, 3}, // U+D7FF, then a surrogate
        {utf8, utf16be, {0xF0, 0x9F, 0x98, 0x80}, 4, 4},          // a pair
        {utf8, utf16le, {0xF0, 0x9F, 0x98}, 0, 0},                // cut
        {utf16le, utf8, {0xFE, 0xFF, 0x41, 0x00}, 0, 0},          // U+FFFE is illegal
        {utf16le, utf8, {0x3D, 0xD8, 0x00, 0xDE, 0x41, 0x00}, 6, 5},
        {utf16be, utf32le, {0xD8, 0x3D, 0x00, 0x41}, 0, 0}, // a high surrogate alone
        {utf32le, utf16le, {0x00, 0xD8, 0x00, 0x00}, 0, 0},
        {utf32be, utf8, {0x00, 0x10, 0xFF, 0xFF, 0x00, 0x11, 0x00, 0x00}, 4, 4},
    };
    for (const Fact &f : facts)
        for (const tov::TranscodeVersion &v : versions()) {
            if (!v.usable) continue;
            Bytes in = f.input;
            char out[64];
            const tov::TranscodeDone d = v.run(tov::transcode_shape(f.in, f.out),
                                               {in.data(), in.size(), out, sizeof out, 0});
            EXPECT_EQ(d.in, f.read) << v.name << " " << kShapeNames[static_cast<unsigned>(f.in)];
            EXPECT_EQ(d.out, f.written)
                << v.name << " " << kShapeNames[static_cast<unsigned>(f.in)];
        }
}

} // namespace
