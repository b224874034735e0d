// The modules that read UTF-32LE and UTF-16 against the same modules on
// their plain road (lib/icv-plain/), with what the family's random text
// does not reach: every BMP code point through each module's table, and
// sessions of units of every kind (illegal ones, above U+FFFF, lone and
// paired surrogates, U+0000 in a one-shot conversion, hex text to restore,
// a cut last unit, a byte-order mark or none), misaligned buffers and
// scarce room, compared in everything a caller can see, the whole
// descriptor included.  And conversion in place where the output is never
// longer than the input.
#include "loaded_module.h"

#include "../../support/stream_caller.h"
#include "../../support/units.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using Units = std::vector<std::uint32_t>;
using Bytes = std::vector<unsigned char>;
using fasttest::Module;

bool same_state(const icv_state_t &a, const icv_state_t &b) {
    return a.shift_state == b.shift_state && a.aux_state == b.aux_state &&
           a.bom_done == b.bom_done && a.little_endian == b.little_endian &&
           a.nonident_count == b.nonident_count && a.flags == b.flags &&
           a.replacement == b.replacement && a.trivial == b.trivial && a.str_mode == b.str_mode &&
           (a.esc_hist == nullptr) == (b.esc_hist == nullptr);
}

// What a caller sees of one call.
struct Seen {
    std::size_t ret;
    int err;
    std::size_t consumed, inleft, written, outleft;
    icv_state_t state;
    Bytes out; // the committed bytes only

    bool operator==(const Seen &o) const {
        return ret == o.ret && (ret != static_cast<std::size_t>(-1) || err == o.err) &&
               consumed == o.consumed && inleft == o.inleft && written == o.written &&
               outleft == o.outleft && same_state(state, o.state) && out == o.out;
    }
};

std::string describe(const Seen &s) {
    char buf[200];
    std::snprintf(buf, sizeof buf,
                  "ret=%zd errno=%d consumed=%zu inleft=%zu written=%zu outleft=%zu count=%u",
                  static_cast<std::ptrdiff_t>(s.ret), s.err, s.consumed, s.inleft, s.written,
                  s.outleft, s.state.nonident_count);
    return buf;
}

struct CallSetup {
    int flags = 0;
    int str_mode = 0;
    std::size_t in_offset = 0;  // misalignment of the input
    std::size_t out_offset = 0; // misalignment of the output
    std::size_t unit = 4;       // the input's unit: the step over an illegal one
};

// How a module's input carries the units.
enum class Encoding { le32, le16, be16, marked16 };

struct FastCase {
    const char *module;
    Encoding encoding;
};

// gtest would print the case's bytes, padding included.
void PrintTo(const FastCase &c, std::ostream *os) { *os << c.module; }

std::size_t unit_of(Encoding e) { return e == Encoding::le32 ? 4 : 2; }

void put16(Bytes &b, std::uint32_t u, bool big) {
    const auto hi = static_cast<unsigned char>(u >> 8), lo = static_cast<unsigned char>(u);
    b.push_back(big ? hi : lo);
    b.push_back(big ? lo : hi);
}

// The units in the module's input form.  In 2-byte units a scalar above
// U+FFFF is a surrogate pair, any other value its low 16 bits (surrogates
// alone, U+FFFE and U+FFFF stay illegal).  Marked UTF-16: `mark` 0 none
// (big-endian), 1 little-endian, 2 big-endian.
Bytes encode(const Units &units, Encoding e, unsigned mark = 0) {
    if (e == Encoding::le32) return icvtest::le32(units);
    Bytes b;
    bool big = e == Encoding::be16;
    if (e == Encoding::marked16) {
        big = mark != 1;
        if (mark != 0) put16(b, 0xFEFF, big);
    }
    for (std::uint32_t u : units) {
        if (u >= 0x10000 && u <= 0x10FFFF) {
            put16(b, 0xD800 | (u - 0x10000) >> 10, big);
            put16(b, 0xDC00 | (u & 0x3FF), big);
        } else {
            put16(b, u & 0xFFFF, big);
        }
    }
    return b;
}

// A session of calls the way a host makes them: the whole input, the room
// of each call added to what the last one left, more room after E2BIG, an
// illegal unit skipped after EILSEQ and the rest handed over after a stop
// at U+0000, until the input is done, the rooms run out or a call fails
// otherwise.
std::vector<Seen> session(const Module &m, const Bytes &input, const CallSetup &setup,
                          const std::vector<std::size_t> &rooms) {
    namespace st = icvtest::streaming;
    icv_state_t *cd = m.open(setup.flags, nullptr);
    cd->str_mode = setup.str_mode;
    std::vector<Seen> seen;
    st::Options opt;
    opt.carry_room = true;
    opt.room = [&](const st::RoomAsk &) { return rooms[seen.size()]; };
    opt.skip = setup.unit;
    opt.early_success_ends = false;
    opt.end_with_reset = false;
    opt.in_skew = setup.in_offset;
    opt.out_skew = setup.out_offset;
    opt.on_call = [&](const st::CallView &c) {
        seen.push_back({c.ret, c.err, c.consumed, c.given - c.consumed, c.written,
                        c.room - c.written, *cd, Bytes(c.out, c.out + c.written)});
        return seen.size() < rooms.size();
    };
    st::stream([&](char **in, std::size_t *inleft, char **out,
                   std::size_t *outleft) { return m.iconv(cd, in, inleft, out, outleft); },
               input, opt);
    m.close(cd);
    return seen;
}

// ---- Random inputs --------------------------------------------------------------

class Gen {
  public:
    explicit Gen(std::uint64_t seed) : rng_(seed) {}
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }
    bool chance(unsigned percent) { return below(100) < percent; }
    std::uint32_t pick(std::initializer_list<std::uint32_t> list) {
        return *(list.begin() + below(static_cast<std::uint32_t>(list.size())));
    }

    // A run of units of one kind; runs long enough to fill vectors.
    void run(Units &u) {
        const std::uint32_t n = 1 + below(chance(30) ? 40 : 6);
        switch (below(12)) {
        case 0: // ASCII, with the letters and digits of hex text
            for (std::uint32_t k = 0; k < n; ++k)
                u.push_back(pick({'I', 'L', 'N', '-', '4', 'A', 'a', ' '}));
            break;
        case 1:
            for (std::uint32_t k = 0; k < n; ++k)
                u.push_back(0x20 + below(0x5F));
            break;
        case 2: // kana
            for (std::uint32_t k = 0; k < n; ++k)
                u.push_back(0x3041 + below(0xBF));
            break;
        case 3: // kanji, mapped or not (CJK Extension A, unified ideographs)
            for (std::uint32_t k = 0; k < n; ++k)
                u.push_back(chance(90) ? 0x4E00 + below(0x5200) : 0x3400 + below(0x1A00));
            break;
        case 4: // other mapped areas: Latin-1, Greek, symbols, user-defined, half width
            for (std::uint32_t k = 0; k < n; ++k)
                u.push_back(pick({0xA5, 0xD7, 0x391, 0x2116, 0x2460, 0x3000, 0xE000, 0xE757, 0xF929,
                                  0xFA0E, 0xFF61, 0xFF5E, 0xFFE4}) +
                            below(3));
            break;
        case 5: // unmapped BMP
            u.push_back(
                pick({0x80, 0x9F, 0xA0, 0x2014, 0xAC00, 0xD7A3, 0xE758, 0xF8FF, 0xFEFF, 0xFFFD}));
            break;
        case 6: // above U+FFFF
            u.push_back(pick({0x10000, 0x1F600, 0x20000, 0x10FFFF}) - below(2));
            break;
        case 7: // illegal units
            u.push_back(pick({0xD800, 0xDFFF, 0xFFFE, 0xFFFF, 0x110000, 0x80000000, 0xFFFFFFFF,
                              0x00010041, 0xFFFE0000}));
            break;
        case 8: { // hex text, restorable or nearly so
            const char *texts[] = {"IL--4A", "NI--0F", "IL--FF", "NI--00",
                                   "IL--4a", "IL-4A",  "NI--G0", "IN--12"};
            for (const char *p = texts[below(8)]; *p; ++p)
                u.push_back(static_cast<unsigned char>(*p));
            break;
        }
        case 9:
            u.push_back(0);
            break;
        default: // Japanese text: kana, kanji and ASCII interleaved
            for (std::uint32_t k = 0; k < n; ++k)
                u.push_back(pick({0x3042, 0x30AB, 0x65E5, 0x672C, 0x8A9E, 0x3002, 0x41, 0x20, 0x0A,
                                  0x9ED1, 0x70BB}));
            break;
        }
    }

    Units units(std::size_t max_runs) {
        Units u;
        const std::uint32_t runs = below(static_cast<std::uint32_t>(max_runs)) + 1;
        for (std::uint32_t r = 0; r < runs; ++r)
            run(u);
        return u;
    }

    int flags() {
        static const int bits[] = {BHV_IGNORE_NUL, BHV_REPLACE_INVALID, BHV_ILSEQ_DISCARD,
                                   BHV_ILSEQ_HEX,  BHV_ILSEQ_UNHEX,     BHV_NONID_DISCARD,
                                   BHV_NONID_HEX,  BHV_NONID_UNHEX,     BHV_NONID_TRANSLIT};
        int f = 0;
        for (int b : bits)
            if (chance(25)) f |= b;
        return f;
    }

  private:
    std::mt19937_64 rng_;
};

class UnicodeInFastRoad : public ::testing::TestWithParam<FastCase> {
  protected:
    void SetUp() override {
        ASSERT_NE(fast_.handle, nullptr) << dlerror();
        ASSERT_NE(plain_.handle, nullptr) << dlerror();
    }
    void expect_same(const Bytes &input, const CallSetup &setup,
                     const std::vector<std::size_t> &rooms) {
        const std::vector<Seen> plain = session(plain_, input, setup, rooms);
        const std::vector<Seen> fast = session(fast_, input, setup, rooms);
        ASSERT_EQ(plain.size(), fast.size());
        for (std::size_t k = 0; k < plain.size(); ++k)
            EXPECT_TRUE(plain[k] == fast[k]) << "call " << k << "\n  plain: " << describe(plain[k])
                                             << "\n  fast:  " << describe(fast[k]);
    }

  private:
    Module fast_{std::string(ICV_MODULE_DIR) + "/" + GetParam().module + ".so"};
    Module plain_{std::string(ICV_PLAIN_MODULE_DIR) + "/" + GetParam().module + ".so"};
};

// Every BMP code point, in order and shuffled, so that each table entry is
// met in every lane of a vector and by the kernels' scalar tails.
TEST_P(UnicodeInFastRoad, EveryBmpCodePoint) {
    const Encoding e = GetParam().encoding;
    Units all(0x10000);
    for (std::uint32_t u = 0; u <= 0xFFFF; ++u)
        all[u] = u;
    Units shuffled = all;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937_64(7));
    for (const Units *units : {&all, &shuffled}) {
        for (int flags :
             {0, BHV_NONID_HEX | BHV_ILSEQ_HEX, BHV_REPLACE_INVALID | BHV_NONID_DISCARD}) {
            SCOPED_TRACE(testing::Message() << "flags " << flags);
            const Bytes input = encode(*units, e, 1);
            expect_same(input, {flags, 0, 0, 0, unit_of(e)}, {input.size() * 24});
        }
    }
}

// Random inputs, flags, string mode, alignments and output room, in
// sessions of several calls.
TEST_P(UnicodeInFastRoad, RandomSessions) {
    const Encoding e = GetParam().encoding;
    Gen gen(0x1C0FFEEu);
    for (int trial = 0; trial < 4000; ++trial) {
        const Units units = gen.units(trial % 10 == 0 ? 200 : 12);
        Bytes input = encode(units, e, gen.below(3));
        if (gen.chance(15)) // a cut unit
            input.resize(input.size() + 1 + gen.below(static_cast<std::uint32_t>(unit_of(e) - 1)),
                         0x41);
        const CallSetup setup{gen.flags(), gen.chance(40) ? 1 : 0, gen.below(4), gen.below(4),
                              unit_of(e)};
        std::vector<std::size_t> rooms;
        const std::size_t calls = 1 + gen.below(4);
        for (std::size_t c = 0; c < calls; ++c)
            rooms.push_back(gen.chance(30)
                                ? input.size() * 24 + 96
                                : gen.below(static_cast<std::uint32_t>(input.size() + 8)));
        SCOPED_TRACE(testing::Message()
                     << "trial " << trial << ", flags " << setup.flags << ", str_mode "
                     << setup.str_mode << ", " << units.size() << " units");
        expect_same(input, setup, rooms);
        if (HasFailure()) return;
    }
}

// Each order of 2-byte units into each kind of output: values, bytes,
// designations.
const FastCase kFastCases[] = {
    {"UTF-32LE_TO_wchar_t-eucJP", Encoding::le32}, {"UTF-32LE_TO_wchar_t-PCK", Encoding::le32},
    {"UTF-32LE_TO_eucJP", Encoding::le32},         {"UTF-32LE_TO_PCK", Encoding::le32},
    {"UTF-32LE_TO_ISO-2022-JP", Encoding::le32},   {"UTF-16LE_TO_wchar_t-eucJP", Encoding::le16},
    {"UTF-16LE_TO_PCK", Encoding::le16},           {"UTF-16BE_TO_eucJP", Encoding::be16},
    {"UTF-16BE_TO_ISO-2022-JP", Encoding::be16},   {"UTF-16_TO_CP932", Encoding::marked16},
    {"UTF-16_TO_wchar_t-PCK", Encoding::marked16},
};

std::string case_name(const ::testing::TestParamInfo<FastCase> &p) {
    std::string s = p.param.module;
    std::replace(s.begin(), s.end(), '-', '_');
    return s;
}

INSTANTIATE_TEST_SUITE_P(Modules, UnicodeInFastRoad, ::testing::ValuesIn(kFastCases), case_name);

// ---- In place -------------------------------------------------------------------

// One call whose output is its own input buffer: BMP text into PCK or CP932
// never outgrows its 2-byte units, so the fast road in place must write
// what it writes into a buffer of its own, and what the plain road writes.
struct OneCall {
    std::size_t ret;
    int err;
    std::size_t inleft, outleft;
    Bytes out;
    bool operator==(const OneCall &) const = default;
};

OneCall convert_once(const Module &m, Bytes buf, int flags, bool in_place) {
    icv_state_t *cd = m.open(flags, nullptr);
    Bytes separate(buf.size());
    char *in = reinterpret_cast<char *>(buf.data());
    std::size_t inleft = buf.size();
    char *const out0 = reinterpret_cast<char *>(in_place ? buf.data() : separate.data());
    char *out = out0;
    std::size_t outleft = buf.size();
    errno = 0;
    const std::size_t ret = m.iconv(cd, &in, &inleft, &out, &outleft);
    const int err = ret == static_cast<std::size_t>(-1) ? errno : 0;
    m.close(cd);
    return {ret, err, inleft, outleft, Bytes(out0, out)};
}

class InPlaceFastRoad : public ::testing::TestWithParam<FastCase> {};

TEST_P(InPlaceFastRoad, SameAsSeparateBuffers) {
    const FastCase &c = GetParam();
    Module fast(std::string(ICV_MODULE_DIR) + "/" + c.module + ".so");
    Module plain(std::string(ICV_PLAIN_MODULE_DIR) + "/" + c.module + ".so");
    ASSERT_NE(fast.handle, nullptr) << dlerror();
    ASSERT_NE(plain.handle, nullptr) << dlerror();
    Gen gen(0x1A1Au);
    for (int trial = 0; trial < 300; ++trial) {
        // Japanese text in runs long enough for the vector steps, now and
        // then a character without a mapping or an illegal unit.
        Units units;
        const std::uint32_t n = 1 + gen.below(400);
        for (std::uint32_t k = 0; k < n; ++k)
            units.push_back(gen.chance(1)    ? gen.pick({0x80, 0xD800, 0x1F600, 0xFFFE})
                            : gen.chance(30) ? 0x20 + gen.below(0x5F)
                            : gen.chance(20) ? 0xFF61 + gen.below(63)
                                             : gen.pick({0x3042, 0x30AB, 0x65E5, 0x672C, 0x8A9E,
                                                         0x3002, 0x9ED1, 0x2460, 0xFF5E}));
        const Bytes input = encode(units, c.encoding, gen.below(3));
        const int flags = gen.pick({0, BHV_NONID_DISCARD | BHV_ILSEQ_DISCARD});
        SCOPED_TRACE(testing::Message() << "trial " << trial << ", flags " << flags);
        const OneCall apart = convert_once(plain, input, flags, false);
        EXPECT_TRUE(convert_once(plain, input, flags, true) == apart);
        EXPECT_TRUE(convert_once(fast, input, flags, false) == apart);
        EXPECT_TRUE(convert_once(fast, input, flags, true) == apart);
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, InPlaceFastRoad,
                         ::testing::Values(FastCase{"UTF-16LE_TO_PCK", Encoding::le16},
                                           FastCase{"UTF-16BE_TO_CP932", Encoding::be16},
                                           FastCase{"UTF-16_TO_PCK", Encoding::marked16}),
                         case_name);

} // namespace
