// Realistic mixed Japanese text, checked against glibc's EUC-JP converter:
// the expected wide characters are composed from the EUC-JP bytes that glibc
// produces, not from the module's table.
#include "support.h"

#include "../../support/stream_caller.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <algorithm>
#include <array>

using namespace modtest;

namespace {

using modtest::operator<<;

// Kanji, hiragana, katakana, half-width katakana, ASCII, full-width forms,
// punctuation and JIS X 0212 kanji (丂, 鷗). It avoids the characters where
// glibc's EUC-JP and this converter are known to part ways (C1 controls,
// YEN SIGN, OVERLINE, the full-width tilde, minus and reverse solidus).
const char kText[] =
    "昨日、東京の丸の内で森鷗外の展覧会を見ました。入場料は１２００円（税込）でした！\n"
    "ｶﾌｪでｺｰﾋｰを飲み、「また来たい」と思う。ABC-123 test; x+y=z.\n"
    "「丂」は補助漢字で、ひらがな・カタカナ・漢字が混ざった文章です。";

Bytes glibc_convert(const char *to, const char *from, const std::string &in) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string src = in;
    Bytes out(in.size() * 4 + 16);
    char *ip = src.data();
    size_t il = src.size();
    char *op = reinterpret_cast<char *>(out.data());
    size_t ol = out.size();
    const size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r != 0 || il != 0) return {}; // any failure or approximation disqualifies
    out.resize(out.size() - ol);
    return out;
}

struct Expected {
    Values values;
    std::array<int, 4> per_set{}; // characters seen in code sets 0..3
};

// EUC-JP bytes to eucwchar values, by the layout of the process code.
Expected from_eucjp(const Bytes &e) {
    Expected x;
    for (size_t i = 0; i < e.size();) {
        const uint32_t b = e[i];
        if (b < 0x80) {
            x.values.push_back(b);
            ++x.per_set[0];
            i += 1;
        } else if (b == 0x8E) {
            x.values.push_back(0x10000000u | (e.at(i + 1) & 0x7Fu));
            ++x.per_set[2];
            i += 2;
        } else if (b == 0x8F) {
            x.values.push_back(0x20000000u | (e.at(i + 1) & 0x7Fu) << 7 | (e.at(i + 2) & 0x7Fu));
            ++x.per_set[3];
            i += 3;
        } else {
            x.values.push_back(0x30000000u | (b & 0x7Fu) << 7 | (e.at(i + 1) & 0x7Fu));
            ++x.per_set[1];
            i += 2;
        }
    }
    return x;
}

class RealText : public ::testing::Test {
  protected:
    void SetUp() override {
        input = glibc_convert("UTF-32LE", "UTF-8", kText);
        const Bytes euc = glibc_convert("EUC-JP", "UTF-8", kText);
        ASSERT_FALSE(input.empty()) << "glibc cannot convert UTF-8 to UTF-32LE";
        ASSERT_FALSE(euc.empty()) << "glibc cannot convert the text to EUC-JP";
        want = from_eucjp(euc);
        ASSERT_EQ(want.values.size() * 4, input.size());
        // The text has to exercise every code set to be worth its name.
        for (int n : want.per_set)
            ASSERT_GT(n, 0);
    }
    Bytes input;
    Expected want;
};

TEST_F(RealText, MatchesGlibcEucJp) {
    Descriptor d;
    auto o = convert(d.get(), input, input.size() + 8);
    EXPECT_EQ(o.ret, 0u);
    EXPECT_EQ(o.consumed, input.size());
    EXPECT_EQ(o.outleft, 8u);
    EXPECT_EQ(o.values(), want.values);
}

TEST_F(RealText, IconvstrMatchesGlibcEucJp) {
    Bytes in = input;
    size_t inlen = in.size();
    Bytes out(in.size());
    size_t outlen = out.size();
    EXPECT_EQ(_icv_iconvstr(reinterpret_cast<char *>(in.data()), &inlen,
                            reinterpret_cast<char *>(out.data()), &outlen, 0),
              0u);
    EXPECT_EQ(inlen, 0u);
    EXPECT_EQ(outlen, 0u);
    EXPECT_EQ(values_of(out.data(), out.size()), want.values);
}

// The same text fed a few bytes at a time into a small output buffer, as a
// streaming caller would: units split across calls and full output must
// leave the stream exactly as one call would.
TEST_F(RealText, StreamedInPiecesGivesSameOutput) {
    namespace st = icvtest::streaming;
    Descriptor d;
    st::Options opt;
    opt.feed_every_call = true;
    opt.piece = [](size_t, size_t) { return size_t{7}; };
    opt.room = [](const st::RoomAsk &) { return size_t{10}; };
    opt.on_illegal = st::OnIllegal::Stop;
    opt.end_with_reset = false;
    opt.on_call = [](const st::CallView &c) {
        EXPECT_TRUE(!c.failed() || c.err == EINVAL || c.err == E2BIG) << c.err;
        EXPECT_TRUE(c.guard_intact);
        EXPECT_TRUE(c.cursors_agree);
        return !c.failed() || c.err == EINVAL || c.err == E2BIG;
    };
    const st::Stream s = st::stream([&](char **ip, size_t *il, char **op,
                                        size_t *ol) { return _icv_iconv(d.get(), ip, il, op, ol); },
                                    input, opt);
    EXPECT_TRUE(s.clean() && !s.stopped);
    EXPECT_EQ(s.tail, 0u);
    EXPECT_EQ(values_of(s.out.data(), s.out.size()), want.values);
    EXPECT_EQ(d->nonident_count, 0u);
}

} // namespace
