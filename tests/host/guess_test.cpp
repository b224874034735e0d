// icv_host_guess: the code of small texts made here, in every candidate,
// by byte-order mark and without; bytes invalid in a code never get its
// name; line ends; and ICV_HOST_DROP_BOM on open.
#include <icv/icvhost.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

// "日本語のテキストです。ひらがなとカタカナ、漢字。" and a line end.
const std::u32string kText = U"日本語のテキストです。ひらがなとカタカナ、漢字。\n";

Bytes utf8_of(const std::u32string &s) {
    Bytes b;
    for (const char32_t c : s) {
        if (c < 0x80) {
            b += static_cast<char>(c);
        } else if (c < 0x800) {
            b += static_cast<char>(0xC0 | c >> 6);
            b += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            b += static_cast<char>(0xE0 | c >> 12);
            b += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            b += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return b;
}

Bytes wide_of(const std::u32string &s, int unit, bool be) {
    Bytes b;
    for (const char32_t c : s)
        for (int i = 0; i < unit; ++i) {
            const int shift = 8 * (be ? unit - 1 - i : i);
            b += static_cast<char>(c >> shift & 0xFF);
        }
    return b;
}

// The family's own conversion of the UTF-8 text.
Bytes converted(const char *to, const Bytes &utf8) {
    Bytes in = utf8, out(utf8.size() * 4 + 16, '\0');
    size_t il = in.size(), ol = out.size();
    const size_t r =
        icv_host_iconvstr(to, "UTF-8", BUILD_MODULE_DIR, in.data(), &il, out.data(), &ol, 0);
    EXPECT_NE(r, static_cast<size_t>(-1)) << to << ": " << icv_host_error();
    out.resize(out.size() - ol);
    return out;
}

icv_host_guess_t guess(const Bytes &b, int flags = 0) {
    icv_host_guess_t g{};
    EXPECT_EQ(icv_host_guess(b.data(), b.size(), flags, &g), 0);
    return g;
}

std::string name(const char *s) { return s == nullptr ? "(none)" : s; }

TEST(Guess, EveryCandidateByItsBytes) {
    const Bytes utf8 = utf8_of(kText);
    const struct {
        Bytes bytes;
        std::string code;
        size_t bom;
    } cases[] = {
        {utf8, "UTF-8", 0},
        {"\xEF\xBB\xBF" + utf8, "UTF-8", 3},
        {converted("eucJP", utf8), "eucJP", 0},
        {converted("PCK", utf8), "PCK", 0},
        {converted("ISO-2022-JP", utf8), "ISO-2022-JP", 0},
        {wide_of(kText, 2, false), "UTF-16LE", 0},
        {wide_of(kText, 2, true), "UTF-16BE", 0},
        {"\xFF\xFE" + wide_of(kText, 2, false), "UTF-16LE", 2},
        {"\xFE\xFF" + wide_of(kText, 2, true), "UTF-16BE", 2},
        {wide_of(kText, 4, false), "UTF-32LE", 0},
        {wide_of(kText, 4, true), "UTF-32BE", 0},
        {wide_of(U"\uFEFF", 4, false) + wide_of(kText, 4, false), "UTF-32LE", 4},
        {wide_of(U"\uFEFF", 4, true) + wide_of(kText, 4, true), "UTF-32BE", 4},
        {"plain text\n", "ASCII", 0},
        {"", "ASCII", 0},
        // Code page 932's vendor rows (NEC row 13: ①, the IBM extensions)
        // make PCK's bytes CP932, as nkf names them; あい alone is PCK.
        {"\x87\x40\x82\xA0\x82\xA2\x82\xA4\n", "CP932", 0},
        {"\xFA\x40\x82\xA0\x82\xA2\x82\xA4\n", "CP932", 0},
        {"\x82\xA0\x82\xA2\x82\xA4\n", "PCK", 0},
    };
    for (const auto &c : cases) {
        const icv_host_guess_t g = guess(c.bytes);
        EXPECT_EQ(name(g.code), c.code) << c.code << " " << c.bytes.size() << " bytes";
        EXPECT_EQ(g.bom, c.bom) << c.code;
        EXPECT_EQ(name(g.also), "(none)") << c.code;
    }
}

// The text repeated, long enough for the fast validity check of UTF-8,
// with one sequence that breaks UTF-8's rules put at several places.
TEST(Guess, BytesInvalidInACodeNeverGetItsName) {
    Bytes text;
    while (text.size() < 4000)
        text += utf8_of(kText);
    const Bytes broken[] = {
        "\xC0\x80",         "\xC1\xBF",         "\xE0\x80\x80", "\xED\xA0\x80", "\xF0\x80\x80\x80",
        "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\x80",         "\xBF",         "\xFF",
        "\xE3\x81",         "\xE3\x81\xE3",     "\xC3",         "\xF0\x9F\x98",
    };
    for (const Bytes &b : broken)
        for (const size_t at : {size_t{0}, size_t{31}, size_t{32}, size_t{33}, size_t{1000},
                                size_t{2047}, text.size() - 70, text.size() - 1}) {
            // At a character boundary of the text.
            size_t cut = at;
            while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
                --cut;
            const Bytes in = text.substr(0, cut) + b + text.substr(cut);
            EXPECT_NE(name(guess(in).code), "UTF-8") << "at " << cut << ": " << b.size();
            EXPECT_NE(name(guess(in).also), "UTF-8") << "at " << cut;
        }
    EXPECT_EQ(name(guess(text).code), "UTF-8");
    // Cut in a character at the end: wrong for a whole input, not for a head.
    const Bytes cut = text + "\xE6\x97";
    EXPECT_NE(name(guess(cut).code), "UTF-8");
    EXPECT_EQ(name(guess(cut, ICV_GUESS_HEAD).code), "UTF-8");
    // A mark whose rest is not its code's names no code by the mark.
    EXPECT_EQ(guess("\xEF\xBB\xBF\xFF\xFF").bom, 0u);
}

// What a short text is, two codes can both read: the guess says so.
TEST(Guess, ShortTextsValidTwiceAreWeak) {
    const icv_host_guess_t g = guess("\xA4\xA2"); // あ in eucJP, two half-width kana in PCK
    EXPECT_EQ(name(g.code), "eucJP");
    EXPECT_EQ(name(g.also), "PCK");
}

TEST(Guess, LineEnds) {
    const struct {
        Bytes bytes;
        int ends;
        std::string name;
    } cases[] = {
        {"a\nb\n", ICV_GUESS_LF, "LF"},
        {"a\r\nb\r\n", ICV_GUESS_CRLF, "CRLF"},
        {"a\rb\r", ICV_GUESS_CR, "CR"},
        {"a\r\nb\n", ICV_GUESS_CRLF | ICV_GUESS_LF, "mixed"},
        {"a\rb\n", ICV_GUESS_CR | ICV_GUESS_LF, "mixed"},
        {"ab", 0, "none"},
        {wide_of(U"あ\r\nい\r\n", 2, false), ICV_GUESS_CRLF, "CRLF"},
        {wide_of(U"あ\nい\r", 4, true), ICV_GUESS_LF | ICV_GUESS_CR, "mixed"},
        // U+0A0D is no line end, whatever its bytes.
        {"\xFF\xFE" + wide_of(U"あい\u0A0Dう", 2, false), 0, "none"},
    };
    for (const auto &c : cases) {
        const icv_host_guess_t g = guess(c.bytes);
        EXPECT_EQ(g.line_ends, c.ends) << c.name;
        EXPECT_EQ(name(g.line_end_name), c.name);
    }
}

TEST(Guess, RefusesWhatItCannotRead) {
    icv_host_guess_t g{};
    const struct {
        const void *buf;
        size_t len;
        int flags;
        icv_host_guess_t *g;
    } cases[] = {
        {"a", 1, 0, nullptr},
        {nullptr, 1, 0, &g},
        {"a", 1, 0x100, &g},
    };
    for (const auto &c : cases) {
        errno = 0;
        EXPECT_EQ(icv_host_guess(c.buf, c.len, c.flags, c.g), -1);
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_EQ(icv_host_guess(nullptr, 0, 0, &g), 0);
    EXPECT_STREQ(g.code, "ASCII");
}

Bytes convert(icv_host_t *h, const std::vector<Bytes> &pieces) {
    Bytes out;
    Bytes pending;
    for (const Bytes &p : pieces) {
        pending += p;
        char buf[64];
        char *ip = pending.data(), *op = buf;
        size_t il = pending.size(), ol = sizeof buf;
        const size_t r = icv_host_convert(h, &ip, &il, &op, &ol);
        if (r == static_cast<size_t>(-1)) {
            EXPECT_EQ(errno, EINVAL);
        }
        out.append(buf, sizeof buf - ol);
        pending.erase(0, pending.size() - il);
    }
    return out;
}

// The host drops a leading mark on request, however the bytes arrive, and
// once per stream; the module alone keeps it as a character.
TEST(Guess, HostDropsALeadingMarkOnRequest) {
    icv_host_t *plain = icv_host_open_flags("eucJP", "UTF-8", BUILD_MODULE_DIR, 0);
    icv_host_t *drop =
        icv_host_open_options("eucJP", "UTF-8", BUILD_MODULE_DIR, 0, ICV_HOST_DROP_BOM);
    ASSERT_NE(plain, nullptr) << icv_host_error();
    ASSERT_NE(drop, nullptr) << icv_host_error();
    EXPECT_EQ(convert(plain, {"\xEF\xBB\xBF"
                              "A"}),
              "?A");
    EXPECT_EQ(convert(drop, {"\xEF\xBB\xBF"
                             "A"}),
              "A");
    icv_host_convert(drop, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(convert(drop, {"\xEF", "\xBB",
                             "\xBF"
                             "A\xEF\xBB\xBF"}),
              "A?");
    icv_host_convert(drop, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(convert(drop, {"\xEF\xBF\xBF"
                             "A"}),
              "?A"); // not the mark: converted
    EXPECT_EQ(icv_host_open_options("eucJP", "UTF-8", BUILD_MODULE_DIR, 0, 0x2), nullptr);
    EXPECT_EQ(errno, EINVAL);
    icv_host_close(plain);
    icv_host_close(drop);
}

} // namespace
