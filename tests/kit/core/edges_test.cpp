// The library's edges: restorations given fewer bytes than a text, bad
// descriptors, and the contracts that only show across calls (flags that act
// on the end of each call's input, counts that wrap, in-place conversion).
#include "support.h"

#include "../../support/stream_caller.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

using namespace modtest;

namespace {

using modtest::operator<<;

// A heap block of exactly the bytes given, so that AddressSanitizer reports
// any read past them.
class ExactBlock {
  public:
    explicit ExactBlock(const Bytes &bytes)
        : size_(bytes.size()), data_(new unsigned char[bytes.size()]) {
        if (!bytes.empty()) std::memcpy(data_.get(), bytes.data(), bytes.size());
    }
    char *at(size_t offset) const { return reinterpret_cast<char *>(data_.get()) + offset; }
    Bytes bytes() const { return Bytes(data_.get(), data_.get() + size_); }

  private:
    size_t size_;
    std::unique_ptr<unsigned char[]> data_;
};

Bytes be32(const std::string &s) {
    Bytes b;
    for (unsigned char c : s)
        b.insert(b.end(), {0, 0, 0, c});
    return b;
}

Bytes bytes_of(const std::string &s) { return Bytes(s.begin(), s.end()); }

// ---- Restorations given fewer bytes than the rest of a text ----------------

using RestoreFn = int (*)(char **, size_t *, char **, size_t *, icv_state_t *);

struct Restorer {
    const char *name;
    RestoreFn fn;
    size_t unit; // bytes per character of the text
    int flags;
    int little_endian; // byte order the descriptor holds
    Bytes (*encode)(const std::string &);
};

const Restorer kRestorers[] = {
    {"Ucs", __restore_hex_ucs, 4, 0, 1, ascii_units},
    {"UcsBigEndian", __restore_hex_ucs, 4, 0, 0, be32},
    {"Wchar", __restore_hex_wchar, 4, 0, 1, ascii_units},
    {"Ascii", __restore_hex_ascii, 1, BHV_ILSEQ_UNHEX, 1, bytes_of},
};

// Amounts in terms of the restorer: `need` is the rest of a text after its
// first character (20 bytes wide, 5 as bytes).
enum class Amount { none, one_unit, need_less_one, need, need_plus_unit };

size_t amount(Amount a, const Restorer &r) {
    const size_t need = 5 * r.unit;
    switch (a) {
    case Amount::none:
        return 0;
    case Amount::one_unit:
        return r.unit;
    case Amount::need_less_one:
        return need - 1;
    case Amount::need:
        return need;
    case Amount::need_plus_unit:
        return need + r.unit;
    }
    return 0;
}

struct Shape {
    const char *name;
    Amount behind; // bytes of text in memory after the consumed first character
    Amount count;  // what *inbytesleft says
    bool restored;
};

const Shape kShapes[] = {
    {"NothingBehind", Amount::none, Amount::none, false},
    {"OneCharacterBehind", Amount::one_unit, Amount::one_unit, false},
    {"OneByteShortAtEnd", Amount::need_less_one, Amount::need_less_one, false},
    // The text is all there in memory, but the count does not reach it.
    {"TextFollowsCountZero", Amount::need, Amount::none, false},
    {"TextFollowsCountOneCharacter", Amount::need, Amount::one_unit, false},
    {"TextFollowsCountOneByteShort", Amount::need, Amount::need_less_one, false},
    {"ExactlyEnoughAtEnd", Amount::need, Amount::need, true},
    {"MoreThanEnough", Amount::need_plus_unit, Amount::need_plus_unit, true},
};

class ShortRestore : public ::testing::TestWithParam<std::tuple<Restorer, Shape>> {};

TEST_P(ShortRestore, ReadsOnlyWhatIsCounted) {
    const auto &[r, shape] = GetParam();
    const size_t behind = amount(shape.behind, r);
    const size_t count = amount(shape.count, r);
    const Bytes text = r.encode("IL--4AZ");
    const Bytes held(text.begin(), text.begin() + static_cast<long>(r.unit + behind));
    const ExactBlock block(held);
    Descriptor d(r.flags);
    d->little_endian = r.little_endian;
    d->nonident_count = 9;
    const icv_state_t before = *d.get();

    char *const ip0 = block.at(r.unit); // the caller has consumed the first character
    char *ip = ip0;
    size_t il = count;
    OutBuf ob(8);
    char *op = ob.data();
    size_t ol = 8;
    errno = 0;
    const int ret = r.fn(&ip, &il, &op, &ol, d.get());
    const size_t need = 5 * r.unit;
    if (shape.restored) {
        EXPECT_EQ(ret, 1);
        EXPECT_EQ(ip, ip0 + need);
        EXPECT_EQ(il, count - need);
        EXPECT_EQ(op, ob.data() + 1);
        EXPECT_EQ(ol, 7u);
        EXPECT_EQ(ob.mem[0], 0x4A);
        EXPECT_EQ(ob.mem[1], kGuard);
    } else {
        EXPECT_EQ(ret, 0);
        EXPECT_EQ(ip, ip0);
        EXPECT_EQ(il, count);
        EXPECT_EQ(op, ob.data());
        EXPECT_EQ(ol, 8u);
        EXPECT_EQ(ob.mem[0], kGuard);
    }
    EXPECT_TRUE(ob.guard_intact());
    EXPECT_EQ(state_str(*d.get()), state_str(before));
    EXPECT_EQ(block.bytes(), held);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShortRestore,
                         ::testing::Combine(::testing::ValuesIn(kRestorers),
                                            ::testing::ValuesIn(kShapes)),
                         [](const ::testing::TestParamInfo<std::tuple<Restorer, Shape>> &p) {
                             return std::string(std::get<0>(p.param).name) + "_" +
                                    std::get<1>(p.param).name;
                         });

// ---- Bad descriptors ----------------------------------------------------------

// What one call may touch: input and output buffers, their cursors and a
// control argument.  A call on a bad descriptor must leave all of it.
struct Frame {
    Bytes in = ascii_units("AB");
    OutBuf out{16};
    char *ip = reinterpret_cast<char *>(in.data());
    size_t il = in.size();
    char *op = out.data();
    size_t ol = 16;
    int arg = 0x5A5A5A5A;
};

struct BadCall {
    const char *name;
    std::optional<long> (*call)(icv_state_t *, Frame &); // nullopt: returns nothing
};

long as_long(size_t r) { return r == kFail ? -1L : static_cast<long>(r); }

const BadCall kBadCalls[] = {
    {"Iconv",
     [](icv_state_t *cd, Frame &f) -> std::optional<long> {
         return as_long(_icv_iconv(cd, &f.ip, &f.il, &f.op, &f.ol));
     }},
    {"IconvEmptyInput",
     [](icv_state_t *cd, Frame &f) -> std::optional<long> {
         f.il = 0;
         return as_long(_icv_iconv(cd, &f.ip, &f.il, &f.op, &f.ol));
     }},
    {"ResetAllNull",
     [](icv_state_t *cd, Frame &) -> std::optional<long> {
         return as_long(_icv_iconv(cd, nullptr, nullptr, nullptr, nullptr));
     }},
    {"ResetWithOutput",
     [](icv_state_t *cd, Frame &f) -> std::optional<long> {
         f.ip = nullptr;
         return as_long(_icv_iconv(cd, &f.ip, &f.il, &f.op, &f.ol));
     }},
    {"CtlGetBehavior",
     [](icv_state_t *cd, Frame &f) -> std::optional<long> {
         return _icv_iconvctl(cd, CTL_GET_BEHAVIOR, &f.arg);
     }},
    {"CtlSetBehavior",
     [](icv_state_t *cd, Frame &f) -> std::optional<long> {
         return _icv_iconvctl(cd, CTL_SET_BEHAVIOR, &f.arg);
     }},
    {"CtlSetTranslit",
     [](icv_state_t *cd, Frame &f) -> std::optional<long> {
         return _icv_iconvctl(cd, CTL_SET_TRANSLIT, &f.arg);
     }},
    {"CtlUnknownRequest",
     [](icv_state_t *cd, Frame &f) -> std::optional<long> {
         return _icv_iconvctl(cd, 99, &f.arg);
     }},
    {"CtlNullArgument",
     [](icv_state_t *cd, Frame &) -> std::optional<long> {
         return _icv_iconvctl(cd, CTL_GET_DISCARD, nullptr);
     }},
    {"Close",
     [](icv_state_t *cd, Frame &) -> std::optional<long> {
         _icv_close(cd);
         return std::nullopt;
     }},
};

struct BadDescriptorValue {
    const char *name;
    icv_state_t *cd;
};

const BadDescriptorValue kBadDescriptors[] = {
    {"OpenFailed", ICV_OPEN_FAILED},
    {"Null", nullptr},
};

class BadDescriptor : public ::testing::TestWithParam<std::tuple<BadDescriptorValue, BadCall>> {};

TEST_P(BadDescriptor, EbadfAndNothingTouched) {
    const auto &[bad, call] = GetParam();
    Frame f;
    Frame untouched;
    const Bytes in0 = f.in;
    char *const ip0 = f.ip;
    char *const op0 = f.op;
    errno = 0;
    const std::optional<long> ret = call.call(bad.cd, f);
    EXPECT_EQ(errno, EBADF);
    if (ret.has_value()) {
        EXPECT_EQ(*ret, -1);
    }
    EXPECT_EQ(f.in, in0);
    EXPECT_TRUE(f.ip == ip0 || f.ip == nullptr);  // a reset row sets it to null itself
    EXPECT_TRUE(f.il == in0.size() || f.il == 0); // the empty-input row sets 0 itself
    EXPECT_EQ(f.op, op0);
    EXPECT_EQ(f.ol, 16u);
    EXPECT_EQ(f.out.mem, untouched.out.mem);
    EXPECT_EQ(f.arg, untouched.arg);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, BadDescriptor,
    ::testing::Combine(::testing::ValuesIn(kBadDescriptors), ::testing::ValuesIn(kBadCalls)),
    [](const ::testing::TestParamInfo<std::tuple<BadDescriptorValue, BadCall>> &p) {
        return std::string(std::get<0>(p.param).name) + "_" + std::get<1>(p.param).name;
    });

// ---- Streams split between calls ------------------------------------------------

// The streaming caller feeding `in` in pieces cut at `cuts`, as a reader of
// a file would: what a call leaves unconsumed after EINVAL goes in front of
// the next piece.  The flags become `last_flags` just before the last piece
// is fed; an illegal unit, or a tail at the end, fails the stream.
struct Streamed {
    Values out;
    size_t ret = 0;
    bool ok = true;
};

Streamed stream(int flags, int last_flags, const Bytes &in, const std::vector<size_t> &cuts) {
    namespace st = icvtest::streaming;
    Descriptor d(flags);
    // The end of the piece that starts at `fed`: an empty piece makes no call.
    auto piece_end = [&](size_t fed) {
        for (size_t cut : cuts)
            if (cut > fed && cut < in.size()) return cut;
        return in.size();
    };
    st::Options opt;
    opt.piece = [&](size_t fed, size_t) { return piece_end(fed) - fed; };
    opt.before_piece = [&](size_t fed, st::Stream &) {
        if (piece_end(fed) != in.size()) return;
        int f = last_flags;
        EXPECT_EQ(_icv_iconvctl(d.get(), CTL_SET_BEHAVIOR, &f), 0);
    };
    opt.room = [](const st::RoomAsk &) { return size_t{4096}; };
    opt.on_illegal = st::OnIllegal::Stop;
    opt.end_with_reset = false;
    const st::Stream s = st::stream([&](char **ip, size_t *il, char **op,
                                        size_t *ol) { return _icv_iconv(d.get(), ip, il, op, ol); },
                                    in, opt);
    Streamed r;
    r.out = values_of(s.out.data(), s.out.size());
    r.ret = s.ret;
    r.ok = s.clean() && !s.stopped && s.failures.empty() && s.converted;
    return r;
}

struct SplitCase {
    const char *name;
    int flags; // on every call; BHV_REPLACE_INVALID is added for the last
    Bytes in;
};

const SplitCase kSplitCases[] = {
    {"MappedAndUnmappedWithTail", 0,
     cat({le32({0x3042, 0x41, 0x1F600, 0x4E02}), Bytes{0x42, 0x00}})},
    {"IllegalAsHexWithTail", BHV_ILSEQ_HEX, cat({le32({0x41, 0xD800, 0xFF71}), Bytes{0x43}})},
    {"UnmappedAsHexWithTail", BHV_NONID_HEX,
     cat({le32({0x30A2, 0x00A0, 0x42}), Bytes{0x44, 0x00, 0x00}})},
    {"NoTail", BHV_ILSEQ_DISCARD, le32({0x3042, 0xDFFF, 0x41, 0x80})},
};

class ReplaceInvalidOnLastCall : public ::testing::TestWithParam<SplitCase> {};

// The flag on the last call only: every split into three pieces gives what
// one call over the whole input gives.
TEST_P(ReplaceInvalidOnLastCall, AnySplitGivesTheWholeCallsOutput) {
    const SplitCase &c = GetParam();
    const int last = c.flags | BHV_REPLACE_INVALID;
    Descriptor whole_d(last);
    const Outcome whole = convert(whole_d.get(), c.in, 4096);
    ASSERT_NE(whole.ret, kFail);
    ASSERT_EQ(whole.consumed, c.in.size());
    for (size_t a = 0; a <= c.in.size(); ++a) {
        for (size_t b = a; b <= c.in.size(); ++b) {
            SCOPED_TRACE(::testing::Message() << "cuts " << a << ", " << b);
            const Streamed s = stream(c.flags, last, c.in, {a, b});
            ASSERT_TRUE(s.ok);
            ASSERT_EQ(s.out, whole.values());
            ASSERT_EQ(s.ret, whole.ret);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceInvalidOnLastCall, ::testing::ValuesIn(kSplitCases),
                         ParamName{});

// The flag on every call: the unit cut by the first call's end is replaced
// there, and every later unit is read out of line.  "あIL--41" in calls of 6
// and 22 bytes: あ, then ? for its two stray bytes; the second call starts
// two bytes into a unit, so its five units are values above U+10FFFF (four
// replacements each) and its last two bytes one more.
TEST(ReplaceInvalidOnEveryCall, SplitUnitIsReplacedAndLaterUnitsMisalign) {
    const Bytes in = cat({le32({0x3042}), ascii_units("IL--41")});
    ASSERT_EQ(in.size(), 28u);
    Descriptor d(BHV_REPLACE_INVALID);
    const Outcome first = convert(d.get(), Bytes(in.begin(), in.begin() + 6), 4096);
    EXPECT_EQ(first.ret, 1u);
    EXPECT_EQ(first.consumed, 6u);
    EXPECT_EQ(first.values(), Values({0x30001222, 0x3F}));
    const Outcome second = convert(d.get(), Bytes(in.begin() + 6, in.end()), 4096);
    EXPECT_EQ(second.ret, 22u);
    EXPECT_EQ(second.consumed, 22u);
    EXPECT_EQ(second.values(), Values(21, 0x3F));

    Descriptor one(BHV_REPLACE_INVALID);
    EXPECT_EQ(convert(one.get(), in, 4096).values(),
              concat({{0x30001222}, ascii_values("IL--41")}));
}

// Hex text is restored only from one call's input: split anywhere inside it,
// it comes out as text, unless the caller's carried remainder brings the
// whole text into the next call (a cut inside the first unit of the text).
TEST(HexTextSplitBetweenCalls, IsRestoredOnlyWhenOneCallHasAllOfIt) {
    const Bytes in = ascii_units("AIL--4AB"); // the text at bytes 4-27
    for (size_t cut = 0; cut <= in.size(); ++cut) {
        SCOPED_TRACE(cut);
        const bool whole_in_one_call = cut < 8 || cut >= 28;
        const Streamed s = stream(BHV_ILSEQ_UNHEX, BHV_ILSEQ_UNHEX, in, {cut});
        ASSERT_TRUE(s.ok);
        EXPECT_EQ(s.out, whole_in_one_call ? Values({0x41, 0x4A, 0x42}) : ascii_values("AIL--4AB"));
        EXPECT_EQ(s.ret, 0u);
    }
}

// ---- One-shot conversion keeps only two flags -------------------------------

struct StrInput {
    const char *name;
    Bytes in;
};

const StrInput kStrInputs[] = {
    {"Unmapped", le32({0x41, 0x1F600, 0x00A0, 0x42})},
    {"HexText", ascii_units("NI--C3IL--4A")},
    {"Illegal", le32({0x41, 0xD800, 0x42})},
    {"Tail", cat({le32({0x41}), Bytes{0x42, 0x00}})},
    {"Nul", le32({0x41, 0x00, 0x42})},
};

struct StrResult {
    size_t ret;
    int err;
    size_t inlen;
    Bytes out;
};

StrResult iconvstr(const Bytes &input, int flags) {
    Bytes in = input;
    size_t inlen = in.size();
    OutBuf ob(512);
    size_t outlen = 512;
    errno = 0;
    StrResult r;
    r.ret = _icv_iconvstr(reinterpret_cast<char *>(in.data()), &inlen, ob.data(), &outlen, flags);
    r.err = r.ret == kFail ? errno : 0;
    r.inlen = inlen;
    r.out = ob.head(512 - outlen);
    return r;
}

bool same(const StrResult &a, const StrResult &b) {
    return a.ret == b.ret && a.err == b.err && a.inlen == b.inlen && a.out == b.out;
}

class IconvstrFlags : public ::testing::TestWithParam<StrInput> {};

// Each other bit alone, and all of them together, changes nothing.
TEST_P(IconvstrFlags, OnlyIgnoreNulAndReplaceInvalidCount) {
    const Bytes &in = GetParam().in;
    const int kept = BHV_IGNORE_NUL | BHV_REPLACE_INVALID;
    const StrResult plain = iconvstr(in, 0);
    for (int bit = 0; bit < 32; ++bit) {
        const int flag = static_cast<int>(1u << bit);
        if ((flag & kept) != 0) continue;
        SCOPED_TRACE(::testing::Message() << "flag " << std::hex << flag);
        EXPECT_TRUE(same(iconvstr(in, flag), plain));
    }
    EXPECT_TRUE(same(iconvstr(in, ~kept), plain));
    EXPECT_TRUE(same(iconvstr(in, -1), iconvstr(in, kept)));
}

INSTANTIATE_TEST_SUITE_P(Inputs, IconvstrFlags, ::testing::ValuesIn(kStrInputs), ParamName{});

// The inputs above are ones that the two kept flags do change.
TEST(IconvstrKeptFlags, ChangeTheInputsAbove) {
    const struct {
        const StrInput &input;
        int flag;
    } kept[] = {{kStrInputs[2], BHV_REPLACE_INVALID},
                {kStrInputs[3], BHV_REPLACE_INVALID},
                {kStrInputs[4], BHV_IGNORE_NUL}};
    for (const auto &k : kept) {
        SCOPED_TRACE(k.input.name);
        EXPECT_FALSE(same(iconvstr(k.input.in, k.flag), iconvstr(k.input.in, 0)));
    }
}

// ---- The count is 32 bits wide ------------------------------------------------

struct WrapCase {
    const char *name;
    int flags;
    uint32_t start;
    Values units;
    uint32_t added;
};

const WrapCase kWrapCases[] = {
    {"OneQuestionMark", 0, 0xFFFFFFFF, {0x1F600}, 1},
    {"ThreeUnmapped", 0, 0xFFFFFFFE, {0x80, 0xFFFD, 0x10FFFF}, 3},
    {"NonidHex", BHV_NONID_HEX, 0xFFFFFFFF, {0x00A0}, 1},
    {"NonidDiscard", BHV_NONID_DISCARD, 0xFFFFFFFF, {0x41, 0x80}, 1},
    {"ReplacedIllegal", BHV_REPLACE_INVALID, 0xFFFFFFFD, {0xD800}, 4},
    // At the top without wrapping: the result is 2^32 - 1, not a failure.
    {"TopWithoutWrap", 0, 0xFFFFFFFE, {0x41, 0x80}, 1},
    {"MappedOnlyAtTop", 0, 0xFFFFFFFF, {0x3042}, 0},
};

class CountWidth : public ::testing::TestWithParam<WrapCase> {};

TEST_P(CountWidth, WrapsAfterTwoToTheThirtyTwo) {
    const WrapCase &c = GetParam();
    Descriptor d(c.flags);
    d->nonident_count = c.start;
    const auto want = static_cast<uint32_t>(c.start + c.added);
    const Outcome o = convert(d.get(), le32(c.units), 4096);
    EXPECT_EQ(o.ret, size_t{want});
    EXPECT_EQ(d->nonident_count, want);
    EXPECT_EQ(o.consumed, 4 * c.units.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, CountWidth, ::testing::ValuesIn(kWrapCases), ParamName{});

// ---- Control requests leave errno alone ------------------------------------------

struct QuietCtl {
    const char *name;
    int flags;
    int request;
    int result;
    int arg_after; // argument starts as kArg
    bool null_arg;
};

constexpr int kArg = 0x5A5A5A5A;

const QuietCtl kQuietCtls[] = {
    {"UnknownZero", BHV_NONID_HEX, 0, 0, kArg, false},
    {"UnknownEight", BHV_NONID_HEX, 8, 0, kArg, false},
    {"UnknownNegative", BHV_NONID_HEX, -1, 0, kArg, false},
    {"UnknownIntMax", BHV_NONID_HEX, INT_MAX, 0, kArg, false},
    {"UnknownNullArgument", BHV_NONID_HEX, 42, 0, kArg, true},
    // The flag word itself is the result: with bit 31 set it looks like -1.
    {"GetBehaviorAllBits", -1, CTL_GET_BEHAVIOR, -1, -1, false},
    {"GetBehaviorTopBit", INT_MIN, CTL_GET_BEHAVIOR, INT_MIN, INT_MIN, false},
};

class QuietControl : public ::testing::TestWithParam<QuietCtl> {};

TEST_P(QuietControl, ResultWithErrnoUnchanged) {
    const QuietCtl &c = GetParam();
    Descriptor d(c.flags);
    const icv_state_t before = *d.get();
    int arg = kArg;
    errno = EDOM;
    EXPECT_EQ(_icv_iconvctl(d.get(), c.request, c.null_arg ? nullptr : &arg), c.result);
    EXPECT_EQ(errno, EDOM);
    EXPECT_EQ(arg, c.arg_after);
    EXPECT_EQ(state_str(*d.get()), state_str(before));
}

INSTANTIATE_TEST_SUITE_P(Requests, QuietControl, ::testing::ValuesIn(kQuietCtls), ParamName{});

// ---- In-place conversion --------------------------------------------------------

// Output never longer than the input unit by unit: converting in place gives
// what a separate output buffer gets.
struct InPlaceCase {
    const char *name;
    int flags;
    Bytes in;
};

Bytes long_text() {
    Values v;
    for (int i = 0; i < 40; ++i)
        for (uint32_t u : {0x41u + static_cast<uint32_t>(i % 26), 0x3042u, 0x6F22u, 0x20u, 0xFF71u})
            v.push_back(u);
    return le32(v);
}

const InPlaceCase kInPlaceCases[] = {
    {"MappedRun", 0, long_text()},
    {"Unmapped", 0, cat({long_text(), le32({0x1F600, 0x80}), long_text()})},
    {"NonidDiscard", BHV_NONID_DISCARD, cat({le32({0x41, 0x1F600, 0x42}), long_text()})},
    {"IllegalDiscarded", BHV_ILSEQ_DISCARD, cat({le32({0xD800, 0x41, 0xFFFE}), long_text()})},
    {"HexRestored", BHV_ILSEQ_UNHEX | BHV_NONID_UNHEX,
     cat({ascii_units("xIL--4ANI--C3y"), long_text(), ascii_units("IL--00")})},
};

class InPlace : public ::testing::TestWithParam<InPlaceCase> {};

TEST_P(InPlace, SameAsSeparateBuffers) {
    const InPlaceCase &c = GetParam();
    Descriptor sep_d(c.flags);
    const Outcome sep = convert(sep_d.get(), c.in, c.in.size());

    Descriptor d(c.flags);
    Bytes buf = c.in;
    char *ip = reinterpret_cast<char *>(buf.data());
    size_t il = buf.size();
    char *op = ip;
    size_t ol = buf.size();
    errno = 0;
    const size_t ret = _icv_iconv(d.get(), &ip, &il, &op, &ol);
    EXPECT_EQ(ret, sep.ret);
    EXPECT_EQ(il, sep.inleft);
    EXPECT_EQ(ol, sep.outleft);
    const size_t written = buf.size() - ol;
    EXPECT_EQ(values_of(buf.data(), written), sep.values());
    EXPECT_EQ(d->nonident_count, sep_d->nonident_count);
}

INSTANTIATE_TEST_SUITE_P(Cases, InPlace, ::testing::ValuesIn(kInPlaceCases), ParamName{});

// ---- A call that fails counts nothing of its own ------------------------------

using Call = int (*)(icv_state_t *, char **, size_t *, char **, size_t *);

struct FailCount {
    const char *name;
    int flags;
    Bytes in;
    size_t in_offset; // the caller's position; helpers look at bytes before it
    size_t room;
    Call call;
    int err;
    size_t consumed;  // _icv_iconv keeps the units it committed before failing
    uint32_t counted; // ... and their counts
};

int iconv_call(icv_state_t *cd, char **ip, size_t *il, char **op, size_t *ol) {
    return static_cast<int>(as_long(_icv_iconv(cd, ip, il, op, ol)));
}

const FailCount kFailCounts[] = {
    {"IconvUnmappedNoRoom", 0, le32({0x1F600}), 0, 3, iconv_call, E2BIG, 0, 0},
    {"IconvSecondUnmappedNoRoom", 0, le32({0x1F600, 0x80}), 0, 6, iconv_call, E2BIG, 4, 1},
    {"IconvIllegalAfterUnmapped", 0, le32({0x80, 0xD800}), 0, 64, iconv_call, EILSEQ, 4, 1},
    {"IconvHexShortByOne", BHV_NONID_HEX, le32({0x00A0}), 0, 95, iconv_call, E2BIG, 0, 0},
    {"IconvReplacedIllegalShort", BHV_REPLACE_INVALID, le32({0xD800}), 0, 15, iconv_call, E2BIG, 0,
     0},
    {"IconvReplacedTailNoRoom", BHV_REPLACE_INVALID, cat({le32({0x80}), Bytes{1}}), 0, 7,
     iconv_call, E2BIG, 4, 1},
    {"Illegal", BHV_REPLACE_INVALID, le32({0xD800}), 4, 15,
     [](icv_state_t *cd, char **ip, size_t *il, char **op, size_t *ol) {
         return __icv_illegal(ip, il, op, ol, cd, 4);
     },
     E2BIG, 0, 0},
    {"NonIdentical", BHV_NONID_HEX, le32({0x00A0}), 4, 95,
     [](icv_state_t *cd, char **ip, size_t *, char **op, size_t *ol) {
         return __icv_non_identical(ip, op, ol, cd, 4);
     },
     E2BIG, 0, 0},
    {"Invalid", BHV_REPLACE_INVALID, Bytes{0x41}, 1, 3,
     [](icv_state_t *cd, char **ip, size_t *, char **op, size_t *ol) {
         return __icv_invalid(ip, op, ol, cd);
     },
     E2BIG, 0, 0},
    {"ReplaceInvalidBound", 0, Bytes{0x41}, 1, 3,
     [](icv_state_t *cd, char **ip, size_t *, char **op, size_t *ol) {
         return __replace_invalid(ip, op, ol, cd);
     },
     E2BIG, 0, 0},
    {"ReplaceInvalidWchar", 0, Bytes{}, 0, 3,
     [](icv_state_t *cd, char **, size_t *, char **op, size_t *ol) {
         return __replace_invalid_wchar(op, ol, cd);
     },
     E2BIG, 0, 0},
    {"ReplaceInvalidAscii", 0, Bytes{}, 0, 0,
     [](icv_state_t *cd, char **, size_t *, char **op, size_t *ol) {
         return __replace_invalid_ascii(op, ol, cd);
     },
     E2BIG, 0, 0},
    {"ReplaceInvalidIso2022jp", 0, Bytes{}, 0, 0,
     [](icv_state_t *cd, char **, size_t *, char **op, size_t *ol) {
         return __replace_invalid_iso2022jp(op, ol, cd);
     },
     E2BIG, 0, 0},
    {"ReplaceInvalidUtf32", 0, Bytes{0x41}, 1, 2,
     [](icv_state_t *cd, char **ip, size_t *, char **op, size_t *ol) {
         cd->replacement = 0xFFFD; // the one replacement a UTF-8 writer counts
         return __replace_invalid_utf32(ip, op, ol, cd);
     },
     E2BIG, 0, 0},
    {"ReadEucwcharTail", BHV_REPLACE_INVALID, Bytes{0x41, 0x00}, 0, 3,
     [](icv_state_t *cd, char **ip, size_t *il, char **op, size_t *ol) {
         uint16_t code = 0;
         return __read_eucwchar(&code, ip, il, op, ol, cd);
     },
     E2BIG, 0, 0},
    {"ReadEucwcharIllegal", BHV_REPLACE_INVALID, le32({0x30000000}), 0, 15,
     [](icv_state_t *cd, char **ip, size_t *il, char **op, size_t *ol) {
         uint16_t code = 0;
         return __read_eucwchar(&code, ip, il, op, ol, cd);
     },
     E2BIG, 0, 0},
    {"ReadPckwcharTail", BHV_REPLACE_INVALID, Bytes{0x41}, 0, 3,
     [](icv_state_t *cd, char **ip, size_t *il, char **op, size_t *ol) {
         uint16_t code = 0;
         return __read_pckwchar(&code, ip, il, op, ol, cd);
     },
     E2BIG, 0, 0},
};

class FailedCall : public ::testing::TestWithParam<FailCount> {};

TEST_P(FailedCall, LeavesTheCount) {
    const FailCount &c = GetParam();
    Descriptor d(c.flags);
    d->nonident_count = 1000;
    Bytes in = c.in;
    in.reserve(in.size() + 4); // a real pointer even when empty
    char *const ip0 = reinterpret_cast<char *>(in.data()) + c.in_offset;
    char *ip = ip0;
    size_t il = in.size() - c.in_offset;
    OutBuf ob(c.room);
    char *op = ob.data();
    size_t ol = c.room;
    errno = 0;
    EXPECT_EQ(c.call(d.get(), &ip, &il, &op, &ol), -1);
    EXPECT_EQ(errno, c.err);
    EXPECT_EQ(d->nonident_count, 1000u + c.counted);
    EXPECT_EQ(ip, ip0 + c.consumed);
    EXPECT_EQ(il, in.size() - c.in_offset - c.consumed);
    EXPECT_EQ(op, ob.data() + 4 * (c.consumed / 4)); // one value per committed unit
    EXPECT_TRUE(ob.guard_intact());
}

INSTANTIATE_TEST_SUITE_P(Calls, FailedCall, ::testing::ValuesIn(kFailCounts), ParamName{});

} // namespace
