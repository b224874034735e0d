// Concurrent use, meant to run under ThreadSanitizer: many threads, each with
// descriptors of its own, converting different inputs with different flags
// at the same moment, while others run one-shot conversions and others open
// and close conversions through the host library.  Every thread's output
// must equal the single-threaded result for the same work.
#include "reliability_support.h"

#include "../support/together.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <latch>
#include <thread>

namespace reltest {
namespace {

constexpr int kIterations = 200;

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

// A piece of work as a caller does it: the input handed over `piece` bytes
// at a time with `room` bytes of output per call; an incomplete tail is
// carried into the next call, an illegal unit skipped, E2BIG answered by
// emptying the output (and more room when none was used).
struct Job {
    const Bytes *input;
    int flags;
    size_t piece;
    size_t room;
};

const Job kJobs[] = {
    {&kJapanese, 0, 1 << 16, 1 << 16},
    {&kJapanese, 0, 7, 13},
    {&kUnmapped, BHV_NONID_HEX, 10, 50},
    {&kUnmapped, BHV_NONID_DISCARD | BHV_NONID_TRANSLIT, 3, 8},
    {&kIllegal, BHV_ILSEQ_HEX | BHV_REPLACE_INVALID, 33, 100},
    {&kIllegal, 0, 5, 8},
    {&kIllegal, BHV_ILSEQ_DISCARD | BHV_REPLACE_INVALID | static_cast<int>(0x80000000u), 12, 96},
    {&kHexText, BHV_ILSEQ_UNHEX, 1 << 16, 64},
    {&kHexText, BHV_NONID_UNHEX | BHV_NONID_HEX, 1 << 16, 4},
};

struct Outcome {
    Bytes out;
    size_t count = 0;
    int failures = 0;
    bool operator==(const Outcome &) const = default;
};

using iconv_fn = size_t (*)(icv_state_t *, char **, size_t *, char **, size_t *);

// Runs a job through `convert`, which is the module's conversion call on a
// descriptor of the caller's.
template <typename Convert>
Outcome drive(const Job &job, Convert convert) {
    Outcome o;
    const Bytes &in = *job.input;
    Bytes carry;
    size_t room = job.room;
    for (size_t next = 0; next < in.size();) {
        const size_t n = std::min(job.piece, in.size() - next);
        Bytes chunk = carry;
        chunk.insert(chunk.end(), in.begin() + static_cast<std::ptrdiff_t>(next),
                     in.begin() + static_cast<std::ptrdiff_t>(next + n));
        next += n;
        carry.clear();
        char *ip = reinterpret_cast<char *>(chunk.data());
        size_t il = chunk.size();
        while (il > 0) {
            Bytes out(room);
            char *op = reinterpret_cast<char *>(out.data());
            size_t ol = room;
            const size_t r = convert(&ip, &il, &op, &ol);
            const int err = errno;
            o.out.insert(o.out.end(), out.begin(),
                         out.begin() + static_cast<std::ptrdiff_t>(room - ol));
            if (r != static_cast<size_t>(-1)) {
                o.count = r;
                break;
            }
            ++o.failures;
            if (err == EILSEQ) {
                ip += 4;
                il -= 4;
            } else if (err == EINVAL) {
                carry.assign(ip, ip + il);
                break;
            } else if (err == E2BIG && ol == room) {
                room *= 2;
            } else if (err != E2BIG) {
                ADD_FAILURE() << "unexpected errno " << err;
                return o;
            }
        }
    }
    return o;
}

// The module's entry points, from a handle of this test's own.
struct Module {
    void *handle = dlopen(MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    icv_state_t *(*open_attr)(int, void *) = nullptr;
    iconv_fn iconv = nullptr;
    size_t (*iconvstr)(char *, size_t *, char *, size_t *, int) = nullptr;
    void (*close)(icv_state_t *) = nullptr;

    Module() {
        if (handle == nullptr) throw std::runtime_error(dlerror());
        open_attr = reinterpret_cast<decltype(open_attr)>(dlsym(handle, "_icv_open_attr"));
        iconv = reinterpret_cast<iconv_fn>(dlsym(handle, "_icv_iconv"));
        iconvstr = reinterpret_cast<decltype(iconvstr)>(dlsym(handle, "_icv_iconvstr"));
        close = reinterpret_cast<decltype(close)>(dlsym(handle, "_icv_close"));
        if (!open_attr || !iconv || !iconvstr || !close) throw std::runtime_error("entry points");
    }
    ~Module() { dlclose(handle); }
    Module(const Module &) = delete;
    Module &operator=(const Module &) = delete;

    Outcome run(const Job &job) const {
        icv_state_t *cd = open_attr(job.flags, nullptr);
        Outcome o = drive(job, [&](char **ip, size_t *il, char **op, size_t *ol) {
            return iconv(cd, ip, il, op, ol);
        });
        close(cd);
        return o;
    }
};

Outcome run_through_host(const Job &job) {
    icv_host_t *h = icv_host_open_flags("wchar_t-eucJP", "UTF-32LE", BUILD_MODULE_DIR, job.flags);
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

struct OneShotJob {
    const Bytes *input;
    int flags;
    size_t room;
};

const OneShotJob kOneShots[] = {
    {&kJapanese, 0, 1 << 16},
    {&kUnmapped, BHV_IGNORE_NUL | BHV_NONID_HEX, 1 << 16},
    {&kIllegal, BHV_REPLACE_INVALID, 1 << 16},
    {&kIllegal, 0, 1 << 16},
    {&kJapanese, BHV_REPLACE_INVALID, 40},
};

template <typename IconvStr>
OneShot one_shot(const OneShotJob &job, IconvStr iconvstr) {
    Bytes in = *job.input;
    OneShot s{0, in.size(), job.room, Bytes(job.room)};
    s.result = iconvstr(reinterpret_cast<char *>(in.data()), &s.inlen,
                        reinterpret_cast<char *>(s.out.data()), &s.outlen, job.flags);
    s.out.resize(job.room - s.outlen);
    return s;
}

using icvtest::together;

TEST(Concurrency, DescriptorsOneShotsAndHostOpensAtOnceMatchTheSingleThreadedResults) {
    const Module module;
    constexpr int kJobCount = static_cast<int>(std::size(kJobs));
    constexpr int kOneShotCount = static_cast<int>(std::size(kOneShots));
    std::vector<Outcome> want;
    for (const Job &job : kJobs)
        want.push_back(module.run(job));
    std::vector<OneShot> want_shot;
    for (const OneShotJob &job : kOneShots)
        want_shot.push_back(one_shot(job, module.iconvstr));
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
        for (int i = 0; i < kIterations; ++i) {
            if (t < kJobCount) {
                if (!(module.run(kJobs[t]) == want[t])) ++mismatches;
            } else if (t < kJobCount + kOneShotCount) {
                const int j = t - kJobCount;
                if (!(one_shot(kOneShots[j], module.iconvstr) == want_shot[j])) ++mismatches;
            } else {
                const int j = (t + i) % kJobCount;
                if (!(run_through_host(kJobs[j]) == want[j])) ++mismatches;
                const int k = (t + i) % kOneShotCount;
                const OneShot s = one_shot(kOneShots[k], [](char *in, size_t *inlen, char *out,
                                                            size_t *outlen, int flags) {
                    return icv_host_iconvstr("wchar_t-eucJP", "UTF-32LE", BUILD_MODULE_DIR, in,
                                             inlen, out, outlen, flags);
                });
                if (!(s == want_shot[k])) ++mismatches;
            }
        }
    });
    EXPECT_EQ(mismatches.load(), 0);
}

// Nothing else holds the module here, so the host library loads and unloads
// it as the threads' conversions come and go.
TEST(Concurrency, HostLoadsAndUnloadsTheModuleUnderConcurrentOpensAndCloses) {
    std::vector<Outcome> want;
    for (const Job &job : kJobs)
        want.push_back(run_through_host(job));
    constexpr int kThreads = 8;
    std::atomic<int> mismatches{0};
    std::atomic<int> failed_opens{0};
    together(kThreads, [&](int t) {
        for (int i = 0; i < kIterations; ++i) {
            const int j = (t + i) % static_cast<int>(std::size(kJobs));
            // Hold a second conversion now and then, so that the module is
            // sometimes shared and sometimes the last user leaves.
            icv_host_t *extra = (i + t) % 3 == 0
                                    ? icv_host_open("wchar_t-eucJP", "UTF-32LE", BUILD_MODULE_DIR)
                                    : nullptr;
            if ((i + t) % 3 == 0 && extra == nullptr) ++failed_opens;
            if (!(run_through_host(kJobs[j]) == want[j])) ++mismatches;
            if (extra != nullptr) icv_host_close(extra);
        }
    });
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(failed_opens.load(), 0);
}

} // namespace
} // namespace reltest
