// Concurrent use, meant to run under ThreadSanitizer: threads converting at
// the same moment, each with descriptors of its own (loaded through a
// handle of this test's own), with the first module and with several
// modules of the family, while others run one-shot conversions and others
// open and close conversions through the host library, which loads and
// unloads modules as they come and go.  Every thread's output must equal
// the single-threaded result for the same work.
#include "reliability_support.h"

#include "../support/stream_caller.h"
#include "../support/together.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <thread>

namespace reltest {
namespace {

using iconv_fn = size_t (*)(icv_state_t *, char **, size_t *, char **, size_t *);

// A module's entry points, from a handle of this test's own.
struct Module {
    std::string from, to;
    void *handle;
    icv_state_t *(*open_attr)(int, void *) = nullptr;
    iconv_fn iconv = nullptr;
    size_t (*iconvstr)(char *, size_t *, char *, size_t *, int) = nullptr;
    void (*close)(icv_state_t *) = nullptr;

    // Without `load` only the names: the conversions then go through the
    // host library, and nothing of this test's holds the module.
    Module(std::string f, std::string t, bool load = true)
        : from(std::move(f)), to(std::move(t)),
          handle(
              load ? dlopen(
                         (std::string(BUILD_MODULE_DIR) + "/" + from + "_TO_" + to + ".so").c_str(),
                         RTLD_NOW | RTLD_LOCAL)
                   : nullptr) {
        if (!load) return;
        if (handle == nullptr) throw std::runtime_error(dlerror());
        open_attr = reinterpret_cast<decltype(open_attr)>(dlsym(handle, "_icv_open_attr"));
        iconv = reinterpret_cast<iconv_fn>(dlsym(handle, "_icv_iconv"));
        iconvstr = reinterpret_cast<decltype(iconvstr)>(dlsym(handle, "_icv_iconvstr"));
        close = reinterpret_cast<decltype(close)>(dlsym(handle, "_icv_close"));
        if (!open_attr || !iconv || !iconvstr || !close) throw std::runtime_error("entry points");
    }
    ~Module() {
        if (handle != nullptr) dlclose(handle);
    }
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;

    // Input of a 4-byte form: illegal units are skipped whole.
    bool wide_input() const {
        return from.rfind("UTF-32", 0) == 0 || from.rfind("wchar_t", 0) == 0;
    }
};

struct Outcome {
    Bytes out;
    size_t count = 0;
    size_t failures = 0;
    bool operator==(const Outcome &) const = default;
};

// A piece of work as a caller does it: the input handed over `piece` bytes
// at a time with `room` bytes of output per call; an incomplete tail is
// carried into the next call, an illegal unit skipped (4 bytes of a 4-byte
// form, one byte of a byte form), E2BIG answered by emptying the output (and
// more room when none was used).  A reset with an output buffer ends the
// stream, so that ISO-2022-JP output returns to ASCII.
struct Job {
    const Module *module;
    const Bytes *input;
    int flags;
    size_t piece;
    size_t room;
};

template <typename Iconv>
Outcome drive(const Job &job, Iconv iconv) {
    namespace st = icvtest::streaming;
    st::Options opt;
    opt.piece = [&](size_t, size_t) { return job.piece; };
    opt.room = [&](const st::RoomAsk &a) {
        if (a.previous == 0) return job.room;
        return a.last_err == E2BIG && a.left == a.previous ? 2 * a.previous : a.previous;
    };
    opt.skip = job.module->wide_input() ? 4 : 1;
    const st::Stream s = st::stream(iconv, *job.input, opt);
    EXPECT_EQ(s.unexpected_err, 0) << job.module->from << " -> " << job.module->to;
    EXPECT_TRUE(s.clean()) << job.module->from << " -> " << job.module->to;
    return {s.out, s.ret, s.failures.size() + s.e2big + s.carries};
}

Outcome run(const Job &job) {
    const Module &m = *job.module;
    if (m.handle == nullptr) throw std::logic_error(m.from + " -> " + m.to + " is not loaded");
    icv_state_t *cd = m.open_attr(job.flags, nullptr);
    if (cd == ICV_OPEN_FAILED) {
        ADD_FAILURE() << m.from << " -> " << m.to << ": open failed";
        return {};
    }
    Outcome o = drive(job, [&](char **ip, size_t *il, char **op, size_t *ol) {
        return m.iconv(cd, ip, il, op, ol);
    });
    m.close(cd);
    return o;
}

Outcome run_through_host(const Job &job) {
    const Module &m = *job.module;
    icv_host_t *h = icv_host_open_flags(m.to.c_str(), m.from.c_str(), BUILD_MODULE_DIR, job.flags);
    if (h == nullptr) {
        ADD_FAILURE() << icv_host_error();
        return {};
    }
    Outcome o = drive(job, [&](char **ip, size_t *il, char **op, size_t *ol) {
        return icv_host_convert(h, ip, il, op, ol);
    });
    EXPECT_EQ(icv_host_close(h), 0);
    return o;
}

// A one-shot conversion and everything it reports.
struct OneShot {
    size_t result;
    size_t inlen;
    size_t outlen;
    Bytes out;
    bool operator==(const OneShot &) const = default;
};

struct ShotJob {
    const Module *module;
    const Bytes *input;
    int flags;
    size_t room;
};

// Through the module's own entry point, or (`via_host`) the host's.
OneShot one_shot(const ShotJob &job, bool via_host = false) {
    Bytes in = *job.input;
    OneShot s{0, in.size(), job.room, Bytes(job.room)};
    char *ip = reinterpret_cast<char *>(in.data());
    char *op = reinterpret_cast<char *>(s.out.data());
    s.result = via_host
                   ? icv_host_iconvstr(job.module->to.c_str(), job.module->from.c_str(),
                                       BUILD_MODULE_DIR, ip, &s.inlen, op, &s.outlen, job.flags)
                   : job.module->iconvstr(ip, &s.inlen, op, &s.outlen, job.flags);
    s.out.resize(job.room - s.outlen);
    return s;
}

using icvtest::together;

// The jobs differ: a thread that took another's result would be noticed.
template <typename T>
void expect_all_differ(const std::vector<T> &want) {
    for (size_t i = 0; i < want.size(); ++i)
        for (size_t j = 0; j < i; ++j)
            ASSERT_FALSE(want[i] == want[j]) << i << " " << j;
}

// ---- the first module --------------------------------------------------------------

Bytes utf32(std::u32string_view s) {
    Bytes b;
    for (char32_t c : s)
        put_unit(b, static_cast<uint32_t>(c));
    return b;
}

const Bytes kJapanese = utf32(U"今日は良い天気ですね。東京から大阪まで新幹線で行きました。"
                              U"ｶﾀｶﾅも混ぜます:①②③、ⅠⅡⅢ、〜￥‾。Hello, 世界!\n");
const Bytes kUnmapped = utf32(U"\u00a0\u2014\ufeff\ufffd\U0001F600\uac00\ue758") + kJapanese;
const Bytes kIllegal =
    units({'A', 0xD800, 0x3042, 0xFFFE, 0x110000, 0xDFFF, 'B'}) + kJapanese + Bytes{0x42, 0x30};
const Bytes kHexText = ascii_units("IL--4ANI--F6IL--4aNI--") + kJapanese + ascii_units("IL--41");

// The first module's jobs and one-shot jobs.
std::vector<Job> first_module_jobs(const Module *m) {
    return {
        {m, &kJapanese, 0, 1 << 16, 1 << 16},
        {m, &kJapanese, 0, 7, 13},
        {m, &kUnmapped, BHV_NONID_HEX, 10, 50},
        {m, &kUnmapped, BHV_NONID_DISCARD | BHV_NONID_TRANSLIT, 3, 8},
        {m, &kIllegal, BHV_ILSEQ_HEX | BHV_REPLACE_INVALID, 33, 100},
        {m, &kIllegal, 0, 5, 8},
        {m, &kIllegal, BHV_ILSEQ_DISCARD | BHV_REPLACE_INVALID | static_cast<int>(0x80000000u), 12,
         96},
        {m, &kHexText, BHV_ILSEQ_UNHEX, 1 << 16, 64},
        {m, &kHexText, BHV_NONID_UNHEX | BHV_NONID_HEX, 1 << 16, 4},
    };
}

std::vector<ShotJob> first_module_shots(const Module *m) {
    return {
        {m, &kJapanese, 0, 1 << 16},
        {m, &kUnmapped, BHV_IGNORE_NUL | BHV_NONID_HEX, 1 << 16},
        {m, &kIllegal, BHV_REPLACE_INVALID, 1 << 16},
        {m, &kIllegal, 0, 1 << 16},
        {m, &kJapanese, BHV_REPLACE_INVALID, 40},
    };
}

constexpr int kFirstModuleIterations = 200;

TEST(Concurrency, DescriptorsOneShotsAndHostOpensAtOnceMatchTheSingleThreadedResults) {
    const Module module("UTF-32LE", "wchar_t-eucJP");
    const std::vector<Job> jobs = first_module_jobs(&module);
    const std::vector<ShotJob> shots = first_module_shots(&module);
    const int kJobCount = static_cast<int>(jobs.size());
    const int kOneShotCount = static_cast<int>(shots.size());
    std::vector<Outcome> want;
    for (const Job &job : jobs)
        want.push_back(run(job));
    std::vector<OneShot> want_shot;
    for (const ShotJob &job : shots)
        want_shot.push_back(one_shot(job));
    // The jobs differ: a thread that took another's result would be noticed.
    for (int i = 1; i < kJobCount; ++i)
        ASSERT_FALSE(want[i] == want[i - 1]) << i;

    // One thread per job with descriptors of its own, one per one-shot job,
    // and four opening and closing conversions through the host library.
    constexpr int kHostThreads = 4;
    const int threads = kJobCount + kOneShotCount + kHostThreads;
    ASSERT_GE(kJobCount, 8);
    std::atomic<int> mismatches{0};
    together(threads, [&](int t) {
        for (int i = 0; i < kFirstModuleIterations; ++i) {
            if (t < kJobCount) {
                if (!(run(jobs[t]) == want[t])) ++mismatches;
            } else if (t < kJobCount + kOneShotCount) {
                const int j = t - kJobCount;
                if (!(one_shot(shots[j]) == want_shot[j])) ++mismatches;
            } else {
                const int j = (t + i) % kJobCount;
                if (!(run_through_host(jobs[j]) == want[j])) ++mismatches;
                const int k = (t + i) % kOneShotCount;
                if (!(one_shot(shots[k], true) == want_shot[k])) ++mismatches;
            }
        }
    });
    EXPECT_EQ(mismatches.load(), 0);
}

// Nothing else holds the module here, so the host library loads and unloads
// it as the threads' conversions come and go.
TEST(Concurrency, HostLoadsAndUnloadsTheModuleUnderConcurrentOpensAndCloses) {
    const Module names("UTF-32LE", "wchar_t-eucJP", false);
    const std::vector<Job> jobs = first_module_jobs(&names);
    std::vector<Outcome> want;
    for (const Job &job : jobs)
        want.push_back(run_through_host(job));
    constexpr int kThreads = 8;
    std::atomic<int> mismatches{0};
    std::atomic<int> failed_opens{0};
    together(kThreads, [&](int t) {
        for (int i = 0; i < kFirstModuleIterations; ++i) {
            const int j = (t + i) % static_cast<int>(jobs.size());
            // Hold a second conversion now and then, so that the module is
            // sometimes shared and sometimes the last user leaves.
            icv_host_t *extra = (i + t) % 3 == 0
                                    ? icv_host_open("wchar_t-eucJP", "UTF-32LE", BUILD_MODULE_DIR)
                                    : nullptr;
            if ((i + t) % 3 == 0 && extra == nullptr) ++failed_opens;
            if (!(run_through_host(jobs[j]) == want[j])) ++mismatches;
            if (extra != nullptr) icv_host_close(extra);
        }
    });
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(failed_opens.load(), 0);
}

// ---- several modules of the family ----------------------------------------------

constexpr int kFamilyIterations = 60;

std::string utf8_text() {
    return "今日は良い天気ですね。東京から大阪まで新幹線で行きました。\n"
           "ｶﾀｶﾅも混ぜます:①②③、ⅠⅡⅢ、丂髙〜￥‾。Hello, 世界!\n"
           "\u00a0\u2014\U0001F600\uac00\ue758 no mapping here.\n";
}

Bytes bytes_of(const std::string &s) { return Bytes(s.begin(), s.end()); }

// The family's input forms, each made from the same text by the module into
// that form (single-threaded, before any thread starts), then spoilt with
// illegal input and an incomplete end.
class FamilyConcurrency : public ::testing::Test {
  protected:
    static Bytes convert(const Module &m, const Bytes &in) {
        const Outcome o = run({&m, &in, 0, 1 << 16, 1 << 16});
        if (o.failures != 0) throw std::runtime_error(m.from + " -> " + m.to + " failed");
        return o.out;
    }

    void SetUp() override {
        const Bytes text = bytes_of(utf8_text());
        const Module to_euc("UTF-8", "eucJP"), to_pck("UTF-8", "PCK"),
            to_iso("UTF-8", "ISO-2022-JP"), to_euc_wide("UTF-8", "wchar_t-eucJP"),
            to_pck_wide("UTF-8", "wchar_t-PCK"), to_utf32("wchar_t-eucJP", "UTF-32LE");
        const Bytes wide = convert(to_euc_wide, text);
        utf8 = text + Bytes{0xC0, 0x80, 'A', 0xED, 0xA0, 0x80, 0xE3, 0x81};
        euc = convert(to_euc, text) + Bytes{0x80, 0xA1, 0x41, 0x8F, 0xA2, 0xAF, 0x8F, 0xA1};
        pck = convert(to_pck, text) + Bytes{0x80, 0xA0, 0x81, 0x20, 0x85, 0x40, 0x81};
        iso = convert(to_iso, text) +
              Bytes{0x1B, 0x28, 0x5A, 0x1B, 0x24, 0x28, 0x44, 0x30, 0x21, 0x80, 0x1B, 0x24};
        euc_wide = wide + units({0x30000000, 0x80000049, 0x000000A4}) + Bytes{0x21, 0x22};
        pck_wide = convert(to_pck_wide, text) + units({0x000000A0, 0x013F}) + Bytes{0x41};
        utf32 = Bytes{0xFF, 0xFE, 0x00, 0x00} + convert(to_utf32, wide) +
                units({0xD800, 0x110000}) + Bytes{0x41, 0x00};
    }

    Bytes utf8, euc, pck, iso, euc_wide, pck_wide, utf32;
};

TEST_F(FamilyConcurrency, DifferentModulesConvertAtOnceAndMatchTheSingleThreadedResults) {
    // Every input form and every output form of the family.
    const Module to_euc("UTF-8", "eucJP"), to_pck("UTF-32LE", "PCK"),
        to_iso("UTF-32", "ISO-2022-JP"), to_pck_wide("UTF-8", "wchar_t-PCK"),
        from_euc("eucJP", "UTF-8"), from_pck("PCK", "UTF-32LE"), from_iso("ISO-2022-JP", "UTF-8"),
        from_euc_wide("wchar_t-eucJP", "UTF-32LE"), from_pck_wide("wchar_t-PCK", "UTF-8");
    const int hex = BHV_ILSEQ_HEX | BHV_NONID_HEX;
    const std::vector<Job> jobs = {
        {&to_euc, &utf8, hex, 7, 13},
        {&to_euc, &utf8, BHV_ILSEQ_DISCARD | BHV_NONID_DISCARD, 1 << 16, 1 << 16},
        {&to_pck, &utf32, BHV_NONID_HEX, 16, 20},
        {&to_iso, &utf32, hex, 12, 40},
        {&to_iso, &utf32, 0, 5, 8},
        {&to_pck_wide, &utf8, BHV_REPLACE_INVALID | BHV_NONID_HEX, 1 << 16, 64},
        {&from_euc, &euc, hex, 3, 16},
        {&from_pck, &pck, BHV_REPLACE_INVALID, 1 << 16, 100},
        {&from_iso, &iso, hex, 2, 30},
        {&from_iso, &iso, 0, 1 << 16, 1 << 16},
        {&from_euc_wide, &euc_wide, BHV_ILSEQ_HEX, 9, 96},
        {&from_pck_wide, &pck_wide, BHV_ILSEQ_DISCARD | BHV_NONID_HEX, 4, 24},
    };
    const std::vector<ShotJob> shots = {
        {&to_iso, &utf32, BHV_REPLACE_INVALID | BHV_NONID_HEX, 1 << 16},
        {&from_iso, &iso, BHV_ILSEQ_HEX, 1 << 16},
        {&from_euc, &euc, BHV_REPLACE_INVALID, 50},
    };
    const int kJobs = static_cast<int>(jobs.size());
    const int kShots = static_cast<int>(shots.size());

    std::vector<Outcome> want;
    for (const Job &job : jobs)
        want.push_back(run(job));
    std::vector<OneShot> want_shot;
    for (const ShotJob &s : shots)
        want_shot.push_back(one_shot(s));
    // The jobs differ: a thread that took another's result would be noticed.
    for (int i = 0; i < kJobs; ++i)
        for (int j = 0; j < i; ++j)
            ASSERT_FALSE(want[i] == want[j]) << i << " " << j;
    for (const Outcome &o : want)
        ASSERT_GT(o.out.size(), 64u);

    std::atomic<int> mismatches{0};
    together(kJobs + kShots, [&](int t) {
        for (int i = 0; i < kFamilyIterations; ++i) {
            if (t < kJobs) {
                if (!(run(jobs[t]) == want[t])) ++mismatches;
            } else if (!(one_shot(shots[t - kJobs]) == want_shot[t - kJobs])) {
                ++mismatches;
            }
        }
    });
    EXPECT_EQ(mismatches.load(), 0);
}

// Conversions opened and closed through the host library, each thread
// cycling through different modules: the host loads a module at its first
// open and unloads it after its last close, for several modules at once.
TEST_F(FamilyConcurrency, HostLoadsAndUnloadsDifferentModulesAtOnce) {
    const Module utf8_pck("UTF-8", "PCK", false), utf8_iso("UTF-8", "ISO-2022-JP", false),
        euc_utf32("eucJP", "UTF-32LE", false), pck_utf8("PCK", "UTF-8", false),
        iso_utf32("ISO-2022-JP", "UTF-32LE", false),
        pck_wide_utf32("wchar_t-PCK", "UTF-32LE", false);
    const int flags = BHV_ILSEQ_HEX | BHV_NONID_HEX | BHV_REPLACE_INVALID;
    const std::vector<ShotJob> pairs = {
        {&utf8_pck, &utf8, flags, 1 << 16}, {&utf8_iso, &utf8, flags, 1 << 16},
        {&euc_utf32, &euc, flags, 1 << 16}, {&pck_utf8, &pck, flags, 1 << 16},
        {&iso_utf32, &iso, flags, 1 << 16}, {&pck_wide_utf32, &pck_wide, flags, 1 << 16},
    };
    const int kPairs = static_cast<int>(pairs.size());
    std::vector<OneShot> want;
    for (const ShotJob &p : pairs)
        want.push_back(one_shot(p, true));
    for (const OneShot &s : want)
        ASSERT_GT(s.out.size(), 64u);

    constexpr int kThreads = 8;
    std::atomic<int> mismatches{0};
    std::atomic<int> failed_opens{0};
    together(kThreads, [&](int t) {
        for (int i = 0; i < kFamilyIterations; ++i) {
            const int j = (t + i) % kPairs;
            // Hold another conversion now and then, so that a module is
            // sometimes shared and sometimes its last user leaves.
            const Module &held = *pairs[static_cast<size_t>((t + 2 * i) % kPairs)].module;
            icv_host_t *extra = (i + t) % 3 == 0 ? icv_host_open(held.to.c_str(), held.from.c_str(),
                                                                 BUILD_MODULE_DIR)
                                                 : nullptr;
            if ((i + t) % 3 == 0 && extra == nullptr) ++failed_opens;
            if (!(one_shot(pairs[static_cast<size_t>(j)], true) == want[static_cast<size_t>(j)]))
                ++mismatches;
            if (extra != nullptr) icv_host_close(extra);
        }
    });
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(failed_opens.load(), 0);
}

} // namespace
} // namespace reltest
