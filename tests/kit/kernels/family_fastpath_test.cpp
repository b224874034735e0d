// The fast road of every module against its plain road: the same module
// built with TOV_PLAIN_ROAD_ONLY (lib/icv-plain/) must agree with the real
// one in everything a caller sees, call after call, over random text with
// errors, every flag combination that matters, random call sizes and
// output room.
#include "family_list.h"
#include "loaded_module.h"

#include "../../support/stream_caller.h"
#include "../../support/units.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

using fasttest::Module;

// What a caller sees of one call.
struct Seen {
    std::size_t ret;
    int err;
    std::size_t inleft, outleft;
    std::uint32_t count;
    std::int32_t shift, aux;
    Bytes out;
    bool operator==(const Seen &o) const {
        return ret == o.ret && (ret != static_cast<std::size_t>(-1) || err == o.err) &&
               inleft == o.inleft && outleft == o.outleft && count == o.count && shift == o.shift &&
               aux == o.aux && out == o.out;
    }
};

std::string describe(const Seen &s) {
    return "ret=" + std::to_string(static_cast<long long>(s.ret)) +
           " errno=" + std::to_string(s.err) + " inleft=" + std::to_string(s.inleft) +
           " outleft=" + std::to_string(s.outleft) + " count=" + std::to_string(s.count) +
           " out=" + std::to_string(s.out.size()) + " bytes";
}

// The fast road's calls against the plain road's, call by call.
void expect_same_calls(const std::vector<Seen> &fast, const std::vector<Seen> &plain,
                       const std::string &what) {
    ASSERT_EQ(fast.size(), plain.size()) << what;
    for (std::size_t i = 0; i < fast.size(); ++i)
        ASSERT_TRUE(fast[i] == plain[i])
            << what << " call " << i << "\n fast:  " << describe(fast[i])
            << "\n plain: " << describe(plain[i]);
}

// A module's name as a test's: letters and digits, '_' for the rest.
std::string module_test_name(const ::testing::TestParamInfo<std::string> &param) {
    std::string s = param.param;
    for (char &ch : s)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return s;
}

// A session of calls as a streaming host makes them: input fed in chunks
// before every call (the unconsumed tail kept after EINVAL), output room
// given in pieces on top of what the last call left (more after E2BIG), an
// illegal unit skipped by one byte after EILSEQ, and a final reset with
// room.
std::vector<Seen> session(const Module &m, const Bytes &input, int flags, int str_mode,
                          const std::vector<std::size_t> &chunks,
                          const std::vector<std::size_t> &rooms) {
    namespace st = icvtest::streaming;
    icv_state_t *cd = m.open(flags, nullptr);
    cd->str_mode = str_mode;
    std::vector<Seen> seen;
    std::size_t chunk_i = 0, room_i = 0;
    st::Options opt;
    opt.feed_every_call = true;
    opt.piece = [&](std::size_t, std::size_t) {
        return chunk_i < chunks.size() ? chunks[chunk_i++] : 0;
    };
    opt.carry_room = true;
    opt.room = [&](const st::RoomAsk &a) {
        return a.reset ? std::size_t{64} : rooms[room_i++ % rooms.size()];
    };
    opt.on_call = [&](const st::CallView &c) {
        seen.push_back({c.ret, c.err, c.given - c.consumed, c.room - c.written, cd->nonident_count,
                        cd->shift_state, cd->aux_state, Bytes(c.out, c.out + c.written)});
        return true;
    };
    st::stream([&](char **in, std::size_t *inleft, char **out,
                   std::size_t *outleft) { return m.iconv(cd, in, inleft, out, outleft); },
               input, opt);
    m.close(cd);
    return seen;
}

// ---- Random text in each input form ------------------------------------------------

// Pieces every form can start from: ASCII runs, kana, kanji (some runs
// longer than a vector step), half-width katakana, two-byte UTF-8, hex
// text, NUL, unmapped characters, and bytes that are illegal in most forms.  Each module's input is made by converting the Unicode
// pieces through the family's own UTF-8 -> X module, then damaging it.
const char *const kPieces[] = {
    "Hello, world. ",
    "The quick brown fox ",
    "\n",
    "  ",
    "IL--41",
    "NI--A4",
    "IL--4a",
    "日本語のテキスト",
    "漢字かな交じり文",
    "ｶﾀｶﾅ",
    "①②",
    "髙",
    "～",
    "〜‖−¢£¬∥－￠￡￢№¦", // the cells PCK and CP932 map differently
    "¥",
    "‾",
    "€",
    "😀",
    "한국어",
    "\x01\x1b",
    "ESC",
    "INI--",
    "丂",
    "ⅰ",
    "∑",
    "é",
    "Ωα",
    "$",
    "一二三四五六七八九十百千万億兆京垓",
    "ｶﾞ", // half-width katakana and voiced marks, composed by transliteration
    "ﾊﾟｰﾄ",
    "ﾞ",
    "—½",
};

Bytes random_unicode_text(std::mt19937_64 &rng, std::size_t pieces) {
    Bytes text;
    const std::size_t n = sizeof kPieces / sizeof kPieces[0];
    for (std::size_t i = 0; i < pieces; ++i) {
        const char *p = kPieces[rng() % n];
        text.insert(text.end(), p, p + std::strlen(p));
        if (rng() % 40 == 0) text.push_back(0); // a NUL now and then
    }
    return text;
}

Bytes convert_whole(const Module &m, const Bytes &input, int flags) {
    Bytes out(input.size() * 32 + 64);
    icv_state_t *cd = m.open(flags, nullptr);
    Bytes copy = input;
    char *in = reinterpret_cast<char *>(copy.data());
    std::size_t inleft = copy.size();
    char *o = reinterpret_cast<char *>(out.data());
    std::size_t outleft = out.size();
    m.iconv(cd, &in, &inleft, &o, &outleft);
    m.iconv(cd, nullptr, nullptr, &o, &outleft);
    m.close(cd);
    out.resize(out.size() - outleft);
    return out;
}

const std::vector<std::string> kModules = icv::family::module_names();

std::string input_form(const std::string &module) { return module.substr(0, module.find("_TO_")); }

// Text in the module's input form, from Unicode text.
Bytes in_form(const std::string &form, const Bytes &utf8) {
    if (form == "UTF-8") return utf8;
    const std::string dir = ICV_MODULE_DIR;
    if (form == "UTF-32LE" || form == "UTF-32BE" || form == "UTF-32") {
        // UTF-32 straight from the UTF-8 bytes, so unmapped characters survive.
        Bytes u32;
        std::size_t i = 0;
        while (i < utf8.size()) {
            std::uint32_t cp = utf8[i];
            std::size_t len = cp < 0x80 ? 1 : cp < 0xE0 ? 2 : cp < 0xF0 ? 3 : 4;
            if (len > 1) cp &= 0x3Fu >> (len - 1);
            for (std::size_t k = 1; k < len && i + k < utf8.size(); ++k)
                cp = cp << 6 | (utf8[i + k] & 0x3Fu);
            i += len;
            if (form == "UTF-32LE")
                icvtest::put_le32(u32, cp);
            else
                icvtest::put_be32(u32, cp);
        }
        if (form == "UTF-32") u32.insert(u32.begin(), {0x00, 0x00, 0xFE, 0xFF});
        return u32;
    }
    Module to(dir + "/UTF-8_TO_" + form + ".so");
    if (to.handle == nullptr) {
        // A build of part of the family may lack the module that makes the text.
        ADD_FAILURE() << "no UTF-8_TO_" << form << " to make the input: " << dlerror();
        return {};
    }
    return convert_whole(to, utf8, BHV_NONID_DISCARD);
}

void damage(std::mt19937_64 &rng, Bytes &b) {
    const std::size_t n = rng() % 4;
    for (std::size_t i = 0; i < n && !b.empty(); ++i) {
        const std::size_t at = rng() % b.size();
        switch (rng() % 3) {
        case 0:
            b[at] = static_cast<unsigned char>(rng());
            break;
        case 1:
            b.erase(b.begin() + static_cast<std::ptrdiff_t>(at));
            break;
        default:
            b.insert(b.begin() + static_cast<std::ptrdiff_t>(at),
                     static_cast<unsigned char>(rng()));
            break;
        }
    }
}

const int kFlagSets[] = {
    0,
    BHV_ILSEQ_HEX | BHV_NONID_HEX,
    BHV_ILSEQ_DISCARD | BHV_NONID_DISCARD,
    BHV_REPLACE_INVALID,
    BHV_ILSEQ_UNHEX | BHV_NONID_UNHEX,
    BHV_ILSEQ_HEX | BHV_NONID_HEX | BHV_ILSEQ_UNHEX | BHV_NONID_UNHEX,
    BHV_NONID_TRANSLIT | BHV_IGNORE_NUL,
    BHV_NONID_TRANSLIT | BHV_NONID_DISCARD | BHV_ILSEQ_HEX,
    BHV_NONID_ESCAPE_U,
    BHV_NONID_ESCAPE_XML | BHV_ILSEQ_HEX | BHV_NONID_UNHEX,
    BHV_NONID_ESCAPE_CPOINT | BHV_NONID_TRANSLIT | BHV_REPLACE_INVALID,
};

class FastRoad : public ::testing::TestWithParam<std::string> {};

TEST_P(FastRoad, AgreesWithThePlainRoad) {
    const std::string name = GetParam();
    Module fast(std::string(ICV_MODULE_DIR) + "/" + name + ".so");
    Module plain(std::string(ICV_PLAIN_MODULE_DIR) + "/" + name + ".so");
    ASSERT_NE(fast.handle, nullptr) << dlerror();
    ASSERT_NE(plain.handle, nullptr) << dlerror();
    std::mt19937_64 rng(std::hash<std::string>{}(name));
    for (int trial = 0; trial < 72; ++trial) {
        // Every sixth text long, so that the run kernels take many steps.
        const bool long_text = trial % 6 == 5;
        Bytes input =
            in_form(input_form(name),
                    random_unicode_text(rng, long_text ? 300 + rng() % 300 : 1 + rng() % 40));
        if (input_form(name) == "UTF-32" && trial % 4 >= 2) {
            // The same text after a little-endian mark.
            for (std::size_t i = 0; i + 4 <= input.size(); i += 4)
                std::reverse(input.begin() + static_cast<std::ptrdiff_t>(i),
                             input.begin() + static_cast<std::ptrdiff_t>(i + 4));
        }
        if (input_form(name) == "UTF-16" && trial % 4 >= 2) {
            // The same text big-endian: after its mark, or every other
            // time without one, as UTF-16 is read when no mark says.
            for (std::size_t i = 0; i + 2 <= input.size(); i += 2)
                std::swap(input[i], input[i + 1]);
            if (trial % 8 >= 6 && input.size() >= 2) input.erase(input.begin(), input.begin() + 2);
        }
        if (trial % 2 == 1) damage(rng, input);
        const int flags = kFlagSets[rng() % (sizeof kFlagSets / sizeof kFlagSets[0])];
        const int str_mode = trial % 5 == 0 ? 1 : 0;
        std::vector<std::size_t> chunks, rooms;
        const bool whole = trial % 3 == 0;
        for (int k = 0; k < 8; ++k) {
            chunks.push_back(whole ? input.size() : 1 + rng() % (long_text ? 2000 : 40));
            rooms.push_back(whole ? input.size() * 32 + 64 : rng() % (long_text ? 3000 : 60));
        }
        const auto b = session(plain, input, flags, str_mode, chunks, rooms);
        expect_same_calls(session(fast, input, flags, str_mode, chunks, rooms), b,
                          name + " trial " + std::to_string(trial) + " flags " +
                              std::to_string(flags));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Family, FastRoad, ::testing::ValuesIn(kModules), module_test_name);

// ---- Dense errors ------------------------------------------------------------------

// The input form a marked Unicode form's text is written in after its mark.
std::string body_form(const std::string &form) {
    if (form == "UTF-16") return "UTF-16LE";
    if (form == "UTF-32") return "UTF-32BE";
    return form;
}

Bytes unit_bytes(const std::string &form, std::uint32_t v) {
    Bytes b;
    if (form == "UTF-32LE" || form.rfind("wchar_t-", 0) == 0)
        icvtest::put_le32(b, v);
    else if (form == "UTF-32BE")
        icvtest::put_be32(b, v);
    else if (form == "UTF-16LE")
        b = {static_cast<unsigned char>(v & 0xFF), static_cast<unsigned char>(v >> 8)};
    else
        b = {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v & 0xFF)};
    return b;
}

// Units of a (body) input form that take the policies: characters without
// a mapping into the other side (codes without a character in the
// Japanese forms, Hangul and emoji in Unicode), and illegal ones.
struct ErrorUnits {
    std::vector<Bytes> unmapped, illegal;
};

ErrorUnits error_units(const std::string &form) {
    using B = Bytes;
    if (form == "eucJP") return {{B{0xA9, 0xA1}, B{0xAC, 0xFE}}, {B{0xFF}, B{0xA1, 0x0A}}};
    if (form == "PCK" || form == "CP932")
        return {{B{0x85, 0x40}, B{0x86, 0x9F}}, {B{0xFD}, B{0x81, 0x7F}}};
    // Each leaves ASCII designated, as the text around it expects; with the
    // illegal ones, DEL and a space under JIS X 0208, which read as ASCII.
    if (form == "ISO-2022-JP")
        return {{B{0x1B, 0x24, 0x42, 0x29, 0x21, 0x1B, 0x28, 0x42}},
                {B{0x80}, B{0x1B, 0x24, 0x5A}, B{0x1B, 0x24, 0x42, 0x7F, 0x20, 0x1B, 0x28, 0x42}}};
    if (form == "wchar_t-eucJP")
        return {
            {unit_bytes(form, 0x30000000u | 0x29u << 7 | 0x21u)},
            {unit_bytes(form, 0x40000000u), unit_bytes(form, 0x30000000u | 0x20u << 7 | 0x21u)}};
    if (form == "wchar_t-PCK")
        return {{unit_bytes(form, 0x8540 - 0x8040)}, {unit_bytes(form, 0x110000u)}};
    ErrorUnits e;
    for (const char *u : {"한", "😀"})
        e.unmapped.push_back(in_form(form, Bytes(u, u + std::strlen(u))));
    if (form == "UTF-8")
        e.illegal = {B{0xFF}, B{0xE3, 0x81}, B{0xED, 0xA0, 0x80}};
    else if (form == "UTF-16LE" || form == "UTF-16BE")
        e.illegal = {unit_bytes(form, 0xD800), unit_bytes(form, 0xDC00)};
    else
        e.illegal = {unit_bytes(form, 0x110000), unit_bytes(form, 0xD800)};
    return e;
}

// Stretches long enough for the run kernels, and short ones between errors.
const char *const kCleanPieces[] = {
    "漢字かな交じり文の日本語のテキストです。漢字かな交じり文の日本語のテキストです。",
    "The quick brown fox jumps over the lazy dog; the quick brown fox jumps over it.",
    "abc日本語def",
    "ひらがなとカタカナ",
    "ｶﾀｶﾅ",
    "字",
    "x",
    "\n",
    "IL--41",
    "NI--A4",
};

// Text whose errors stand a character to a few dozen apart, now and then
// two in a row, and sometimes last.
Bytes dense_error_text(std::mt19937_64 &rng, const std::string &form, const ErrorUnits &e) {
    const std::string body = body_form(form);
    Bytes text;
    if (form == "UTF-16") text = {0xFF, 0xFE};
    if (form == "UTF-32") text = {0x00, 0x00, 0xFE, 0xFF};
    const std::size_t gap = 1 + rng() % 4;
    const std::size_t tokens = 20 + rng() % 40;
    const std::size_t pieces = sizeof kCleanPieces / sizeof kCleanPieces[0];
    for (std::size_t t = 0; t < tokens; ++t) {
        if (rng() % gap == 0) {
            const bool illegal = rng() % 5 == 0;
            const auto &from = illegal ? e.illegal : e.unmapped;
            const Bytes &u = from[rng() % from.size()];
            text.insert(text.end(), u.begin(), u.end());
            continue;
        }
        const char *piece = kCleanPieces[rng() % pieces];
        const Bytes clean = in_form(body, Bytes(piece, piece + std::strlen(piece)));
        text.insert(text.end(), clean.begin(), clean.end());
    }
    if (rng() % 2 == 0) text.insert(text.end(), e.unmapped[0].begin(), e.unmapped[0].end());
    if (form == "ISO-2022-JP") {
        // A designation of ASCII and at once of JIS X 0208 again is none:
        // dropped, so that an error stands inside a stretch of JIS X 0208.
        const Bytes both = {0x1B, 0x28, 0x42, 0x1B, 0x24, 0x42};
        for (auto at = std::search(text.begin(), text.end(), both.begin(), both.end());
             at != text.end(); at = std::search(at, text.end(), both.begin(), both.end()))
            at = text.erase(at, at + static_cast<std::ptrdiff_t>(both.size()));
    }
    return text;
}

const int kErrorPolicies[] = {
    0,
    BHV_NONID_DISCARD,
    BHV_ILSEQ_DISCARD | BHV_NONID_DISCARD,
    BHV_ILSEQ_DISCARD,
    BHV_REPLACE_INVALID,
    BHV_REPLACE_INVALID | BHV_NONID_DISCARD,
    BHV_ILSEQ_HEX | BHV_NONID_HEX,
    BHV_NONID_HEX,
    BHV_NONID_DISCARD | BHV_ILSEQ_HEX,
    BHV_ILSEQ_UNHEX | BHV_NONID_UNHEX,
    BHV_ILSEQ_UNHEX | BHV_NONID_UNHEX | BHV_NONID_DISCARD | BHV_ILSEQ_DISCARD,
    BHV_NONID_TRANSLIT | BHV_NONID_DISCARD,
    BHV_NONID_TRANSLIT,
    BHV_NONID_ESCAPE_U,
    BHV_NONID_ESCAPE_XML | BHV_NONID_DISCARD,
    BHV_NONID_DISCARD | BHV_IGNORE_NUL,
};

// One call over the whole input with room for all of it: what it returns
// and errno after it, which a success sets to EILSEQ when illegal input was
// dropped (the session above sees errno only after a failure).
struct OneCall {
    std::size_t ret, inleft;
    int err;
    Bytes out;
    bool operator==(const OneCall &) const = default;
};

OneCall one_call(const Module &m, const Bytes &input, int flags) {
    icv_state_t *cd = m.open(flags, nullptr);
    Bytes copy = input, out(input.size() * 32 + 64);
    char *in = reinterpret_cast<char *>(copy.data());
    char *o = reinterpret_cast<char *>(out.data());
    std::size_t inleft = copy.size(), outleft = out.size();
    errno = 0;
    const std::size_t ret = m.iconv(cd, &in, &inleft, &o, &outleft);
    const int err = errno;
    m.close(cd);
    out.resize(out.size() - outleft);
    return {ret, inleft, err, out};
}

class FastRoadDenseErrors : public ::testing::TestWithParam<std::string> {};

// Errors every few characters under every policy, with calls that end at
// and just after them, in input and in room: the fast road's own take of
// the errors it may take must leave what the plain road leaves, call by
// call (output, counts, where each call stopped and why).
TEST_P(FastRoadDenseErrors, AgreeWithThePlainRoad) {
    const std::string name = GetParam();
    const std::string form = input_form(name);
    Module fast(std::string(ICV_MODULE_DIR) + "/" + name + ".so");
    Module plain(std::string(ICV_PLAIN_MODULE_DIR) + "/" + name + ".so");
    ASSERT_NE(fast.handle, nullptr) << dlerror();
    ASSERT_NE(plain.handle, nullptr) << dlerror();
    const ErrorUnits e = error_units(body_form(form));
    const bool both_unicode =
        form.rfind("UTF-", 0) == 0 && name.substr(name.find("_TO_") + 4).rfind("UTF-", 0) == 0;
    std::mt19937_64 rng(std::hash<std::string>{}(name) ^ 0xE5505ull);
    for (const int flags : kErrorPolicies) {
        for (int trial = 0; trial < 6; ++trial) {
            const Bytes input = dense_error_text(rng, form, e);
            std::vector<std::size_t> chunks, rooms;
            const bool whole = trial % 3 == 0;
            for (int k = 0; k < 16; ++k) {
                chunks.push_back(whole ? input.size() : 1 + rng() % 48);
                rooms.push_back(whole ? input.size() * 32 + 64 : rng() % 72);
            }
            const int str_mode = (flags & BHV_IGNORE_NUL) != 0 || trial == 4 ? 1 : 0;
            const auto b = session(plain, input, flags, str_mode, chunks, rooms);
            expect_same_calls(session(fast, input, flags, str_mode, chunks, rooms), b,
                              name + " trial " + std::to_string(trial) + " flags " +
                                  std::to_string(flags));
            if (::testing::Test::HasFatalFailure()) return;
            EXPECT_TRUE(one_call(fast, input, flags) == one_call(plain, input, flags))
                << name << " trial " << trial << " flags " << flags << ": one call differs";
            // The text's errors are ones: discarding counts them.
            if (flags == (BHV_ILSEQ_DISCARD | BHV_NONID_DISCARD) && !both_unicode && whole) {
                EXPECT_GT(b.back().count, 0u) << name;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Family, FastRoadDenseErrors, ::testing::ValuesIn(kModules),
                         module_test_name);

// ISO-2022-JP input with the designations the run kernels follow between
// runs (ESC ( B, ESC $ B, ESC $ @) and those left to the reader, stretches
// longer than a vector step, illegal bytes right after a designation
// (whose hex text replays it from the history), and designations cut by
// the end of the input: each text fed in pieces of every size, so that a
// call ends at every place of every sequence.
TEST(FastRoadIso2022jp, DesignationsBetweenCallsAgreeWithThePlainRoad) {
    const std::string kLongAscii(70, 'a');
    const std::string kLongKanji = "$3$l$O4A;z$+$J:.$8$jJ8$G$9!#F|K\\8l$N%F%-%9%H$G$9!#";
    const std::string kTexts[] = {
        "\x1b$B$3$l$O\x1b(B ASCII \x1b$B4A;z\x1b(B\n",
        "\x1b$@$3$l\x1b(Babc\x1b$B$O\x1b(J\\~\x1b(B!",
        "\x1b(I12\x1b$B$\"\x1b(B x \x1b$(D0!\x1b(B",
        "\x1b&@\x1b$B$3\x1b(B\x1b$B\n$3\x1b(B",
        "\x1b$B\xff$3\x1b(B\x80"
        "a\x1b$B$3\x1b(BIL--41",
        kLongAscii + "\x1b$B" + kLongKanji + "\x1b(B" + kLongAscii + "\x1b$B" + kLongKanji,
        "\x1b$B$3$l\x1b(",
        "ab\x1b$B$3\x1b$",
        "\x1b$",
    };
    const int kFlags[] = {0, BHV_ILSEQ_HEX | BHV_NONID_HEX, BHV_ILSEQ_DISCARD};
    for (const std::string &name : kModules) {
        if (input_form(name) != "ISO-2022-JP") continue;
        Module fast(std::string(ICV_MODULE_DIR) + "/" + name + ".so");
        Module plain(std::string(ICV_PLAIN_MODULE_DIR) + "/" + name + ".so");
        ASSERT_NE(fast.handle, nullptr) << dlerror();
        ASSERT_NE(plain.handle, nullptr) << dlerror();
        for (const std::string &text : kTexts) {
            const Bytes input(text.begin(), text.end());
            for (std::size_t piece = 1; piece <= input.size(); ++piece) {
                for (const int flags : kFlags) {
                    const std::vector<std::size_t> chunks(input.size() / piece + 1, piece);
                    const std::vector<std::size_t> rooms = {input.size() * 8 + 64};
                    expect_same_calls(session(fast, input, flags, 0, chunks, rooms),
                                      session(plain, input, flags, 0, chunks, rooms),
                                      name + " text " + text + " piece " + std::to_string(piece) +
                                          " flags " + std::to_string(flags));
                    if (::testing::Test::HasFatalFailure()) return;
                }
            }
        }
    }
}

} // namespace
