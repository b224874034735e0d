// Every conversion that is built, streamed: whatever the input form (4-byte
// units or bytes, one byte order or another, a byte-order mark or none),
// the command's output and status are those of one conversion call over
// the whole input and the reset that ends it, for every read size, and
// --explain ends the same way.
#include "cli_support.h"

#include "../support/representative_modules.h"
#include "../support/units.h"

#include <icv/icvhost.h>

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <sstream>

namespace clitest {
namespace {

using clitest::operator+;

struct Pair {
    std::string from, to;
};

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The direct conversions: -l's lines after "Conversions".
std::vector<Pair> built_pairs() {
    const Result r = run({"-l"});
    std::vector<Pair> pairs;
    std::istringstream in(text(r.out));
    std::string line;
    while (std::getline(in, line) && line.rfind("Conversions", 0) != 0) {
    }
    while (std::getline(in, line) && !line.empty()) {
        const auto arrow = line.find(" -> ");
        if (arrow != std::string::npos)
            pairs.push_back({line.substr(0, arrow), line.substr(arrow + 4)});
    }
    return pairs;
}

// Japanese text with characters of every set, some without a mapping, and
// hex text whole, cut and in lower case.
std::vector<uint32_t> code_points() {
    std::vector<uint32_t> cps;
    const uint32_t chars[] = {0x6771, 0x4EAC,  'a',    ' ',    0xFF71, 0x4E02, 0x2460, 0x3042,
                              '\n',   0x1F600, 0x00A0, 0x9AD9, 0xFF5E, 0x00A5, 0x203E};
    for (uint32_t c : chars)
        cps.push_back(c);
    for (char c : std::string("IL--4ANI--F6IL--4aNI-IN"))
        cps.push_back(static_cast<unsigned char>(c));
    for (uint32_t c : chars)
        cps.push_back(c);
    return cps;
}

Bytes utf8(const std::vector<uint32_t> &cps) {
    Bytes b;
    for (uint32_t cp : cps)
        icvtest::put_utf8(b, cp);
    return b;
}

Bytes utf32(const std::vector<uint32_t> &cps, bool big_endian) {
    Bytes b;
    for (uint32_t cp : cps)
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<unsigned char>(cp >> (big_endian ? 24 - 8 * i : 8 * i)));
    return b;
}

// The module's result for the whole input in one call with ample room,
// and the reset that ends the stream (after a failure too).
struct OneCall {
    Bytes out;
    bool ok = true;
};

OneCall one_call(const Pair &p, const Bytes &in, int flags) {
    icv_host_t *h = icv_host_open_flags(p.to.c_str(), p.from.c_str(), BUILD_MODULE_DIR, flags);
    if (h == nullptr) throw std::runtime_error(icv_host_error());
    OneCall r;
    Bytes copy = in;
    r.out.resize(in.size() * 128 + 256);
    char *ip = reinterpret_cast<char *>(copy.data()), *op = reinterpret_cast<char *>(r.out.data());
    size_t il = copy.size(), ol = r.out.size();
    if (il > 0) r.ok = icv_host_convert(h, &ip, &il, &op, &ol) != static_cast<size_t>(-1);
    if (icv_host_convert(h, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1))
        throw std::runtime_error("no room for the end of the stream");
    r.out.resize(r.out.size() - ol);
    icv_host_close(h);
    return r;
}

// Inputs in each form: the text, the text with illegal input in it, and
// the text cut inside its last character.  Forms without a writer here
// come from the UTF-32LE_TO_<form> module, when it is built.
std::map<std::string, std::vector<Bytes>> inputs(const std::vector<Pair> &pairs) {
    const std::vector<uint32_t> cps = code_points();
    std::map<std::string, Bytes> clean = {
        {"UTF-32LE", utf32(cps, false)},
        {"UTF-32BE", utf32(cps, true)},
        {"UTF-32", Bytes{0xFF, 0xFE, 0, 0} + utf32(cps, false)},
        {"UTF-8", utf8(cps)},
    };
    for (const Pair &p : pairs)
        if (p.from == "UTF-32LE" && clean.count(p.to) == 0)
            clean[p.to] = one_call(p, clean["UTF-32LE"], BHV_ILSEQ_DISCARD | BHV_NONID_DISCARD).out;
    std::map<std::string, std::vector<Bytes>> all;
    for (const auto &[form, b] : clean) {
        const bool wide = form.rfind("UTF-32", 0) == 0 || form.rfind("wchar_t-", 0) == 0;
        const Bytes illegal = wide ? Bytes{0x00, 0xD8, 0x00, 0xD8} : Bytes{0xFF};
        Bytes damaged(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(b.size() / 3));
        damaged = damaged + illegal +
                  Bytes(b.begin() + static_cast<std::ptrdiff_t>(b.size() / 3), b.end()) + illegal;
        all[form] = {b, damaged, Bytes(b.begin(), b.end() - 1)};
    }
    all["UTF-32"].push_back(utf32(cps, true)); // no mark: big-endian
    all["UTF-32"].push_back(Bytes{0, 0, 0xFE, 0xFF} + utf32(cps, true));
    return all;
}

// Under the sanitizers (ICV_TEST_REPRESENTATIVE=1), the representative
// modules (tests/support/representative_modules.txt): every input form is
// read and every output written by at least two of them, so that every
// way the command reads and writes is streamed; every module is streamed
// under the sanitizers by the family's own tests.
bool streamed_here(const Pair &p) { return icvtest::module_taken(p.from + "_TO_" + p.to); }

// One test per input form, so that the forms run side by side; each takes
// every built conversion from its form.
class Streaming : public ::testing::TestWithParam<const char *> {};

TEST_P(Streaming, EveryBuiltConversionFromTheFormStreamsAsOneCall) {
    const std::vector<Pair> pairs = built_pairs();
    ASSERT_FALSE(pairs.empty());
    const auto in = inputs(pairs);
    const struct {
        std::vector<std::string> args;
        int flags;
    } policies[] = {
        {{"--unmapped=question"}, 0},
        {{"-c"}, BHV_ILSEQ_DISCARD | BHV_NONID_DISCARD},
        {{"--illegal=hex", "--unmapped=hex"}, BHV_ILSEQ_HEX | BHV_NONID_HEX},
        {{"--illegal=replace", "--unmapped=discard"}, BHV_REPLACE_INVALID | BHV_NONID_DISCARD},
        {{"--restore-hex", "--illegal=replace", "--unmapped=question"},
         BHV_RESTORE_FLAGS | BHV_REPLACE_INVALID},
        {{"--restore-hex", "-c"}, BHV_RESTORE_FLAGS | BHV_ILSEQ_DISCARD | BHV_NONID_DISCARD},
    };
    TempDir dir;
    int compared = 0;
    for (const Pair &p : pairs) {
        const auto found = in.find(p.from);
        if (p.from != GetParam() || found == in.end() || !streamed_here(p)) continue;
        for (size_t i = 0; i < found->second.size(); ++i) {
            const std::string path = dir.put(p.from + "." + std::to_string(i), found->second[i]);
            for (const auto &policy : policies) {
                const OneCall want = one_call(p, found->second[i], policy.flags);
                std::vector<std::string> args = {"-f", p.from, "-t", p.to};
                args.insert(args.end(), policy.args.begin(), policy.args.end());
                const std::string what = p.from + " -> " + p.to + " input " + std::to_string(i) +
                                         " " + policy.args.front();
                const Result whole = run(args + std::vector<std::string>{path});
                ASSERT_EQ(whole.out, want.out) << what;
                ASSERT_EQ(whole.status, want.ok ? 0 : 1) << what << "\n" << whole.err;
                // Reads of one byte split every character at every place;
                // 3 and 7 leave pieces of units and characters over, 4096
                // takes the input at once (left out with fewer spawns, the
                // whole run above reads it at once too).
                const std::vector<size_t> sizes = icvtest::fewer_spawns()
                                                      ? std::vector<size_t>{1, 7}
                                                      : std::vector<size_t>{1, 3, 7, 4096};
                for (size_t size : sizes) {
                    const Result r = run(args + std::vector<std::string>{
                                                    "--buffer-size=" + std::to_string(size), path});
                    ASSERT_EQ(r.out, want.out) << what << " read size " << size;
                    ASSERT_EQ(r.err, whole.err) << what << " read size " << size;
                    ASSERT_EQ(r.status, whole.status) << what << " read size " << size;
                }
                const Result table = run(args + std::vector<std::string>{"--explain", path});
                EXPECT_EQ(table.status, whole.status) << what << "\n" << table.err;
                ++compared;
            }
        }
    }
    if (compared == 0) GTEST_SKIP() << "no conversion from " << GetParam() << " is built";
}

INSTANTIATE_TEST_SUITE_P(Forms, Streaming,
                         ::testing::Values("UTF-32LE", "UTF-32BE", "UTF-32", "UTF-8",
                                           "wchar_t-eucJP", "wchar_t-PCK", "eucJP", "PCK",
                                           "ISO-2022-JP"),
                         [](const ::testing::TestParamInfo<const char *> &param) {
                             std::string name;
                             for (const char *c = param.param; *c != '\0'; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

} // namespace
} // namespace clitest
