// Concurrent use of several modules of the family at once, meant to run
// under ThreadSanitizer: threads converting with different modules (each
// thread its own descriptor, loaded through a handle of this test's own),
// threads running one-shot conversions of other modules, and threads whose
// opens and closes through the host library load and unload modules.  Every
// thread's output must equal the single-threaded result for the same work.
#include "reliability_support.h"

#include "../support/together.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <latch>
#include <thread>

namespace reltest {
namespace {

constexpr int kIterations = 60;

using iconv_fn = size_t (*)(icv_state_t *, char **, size_t *, char **, size_t *);

// A module's entry points, from a handle of this test's own.
struct Module {
    std::string from, to;
    void *handle;
    icv_state_t *(*open_attr)(int, void *) = nullptr;
    iconv_fn iconv = nullptr;
    size_t (*iconvstr)(char *, size_t *, char *, size_t *, int) = nullptr;
    void (*close)(icv_state_t *) = nullptr;

    Module(std::string f, std::string t)
        : from(std::move(f)), to(std::move(t)),
          handle(dlopen((std::string(BUILD_MODULE_DIR) + "/" + from + "_TO_" + to + ".so").c_str(),
                        RTLD_NOW | RTLD_LOCAL)) {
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

    // Input of a 4-byte form: illegal units are skipped whole.
    bool wide_input() const {
        return from.rfind("UTF-32", 0) == 0 || from.rfind("wchar_t", 0) == 0;
    }
};

struct Outcome {
    Bytes out;
    size_t count = 0;
    int failures = 0;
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

Outcome run(const Job &job) {
    const Module &m = *job.module;
    icv_state_t *cd = m.open_attr(job.flags, nullptr);
    if (cd == ICV_OPEN_FAILED) {
        ADD_FAILURE() << m.from << " -> " << m.to << ": open failed";
        return {};
    }
    Outcome o;
    const Bytes &in = *job.input;
    Bytes carry;
    size_t room = job.room;
    auto take = [&](const Bytes &out, size_t left) {
        o.out.insert(o.out.end(), out.begin(),
                     out.begin() + static_cast<std::ptrdiff_t>(room - left));
    };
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
            const size_t r = m.iconv(cd, &ip, &il, &op, &ol);
            const int err = errno;
            take(out, ol);
            if (r != static_cast<size_t>(-1)) {
                o.count = r;
                break;
            }
            ++o.failures;
            if (err == EILSEQ) {
                const size_t skip = std::min(il, m.wide_input() ? size_t{4} : size_t{1});
                ip += skip;
                il -= skip;
            } else if (err == EINVAL) {
                carry.assign(ip, ip + il);
                break;
            } else if (err == E2BIG && ol == room) {
                room *= 2;
            } else if (err != E2BIG) {
                ADD_FAILURE() << m.from << " -> " << m.to << ": unexpected errno " << err;
                m.close(cd);
                return o;
            }
        }
    }
    for (;;) {
        Bytes out(room);
        char *op = reinterpret_cast<char *>(out.data());
        size_t ol = room;
        const size_t r = m.iconv(cd, nullptr, nullptr, &op, &ol);
        take(out, ol);
        if (r != static_cast<size_t>(-1)) break;
        room *= 2;
    }
    m.close(cd);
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

OneShot one_shot(const Module &m, const Bytes &input, int flags, size_t room) {
    Bytes in = input;
    OneShot s{0, in.size(), room, Bytes(room)};
    s.result = m.iconvstr(reinterpret_cast<char *>(in.data()), &s.inlen,
                          reinterpret_cast<char *>(s.out.data()), &s.outlen, flags);
    s.out.resize(room - s.outlen);
    return s;
}

using icvtest::together;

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
    const Job jobs[] = {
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
    struct ShotJob {
        const Module *module;
        const Bytes *input;
        int flags;
        size_t room;
    };
    const ShotJob shots[] = {
        {&to_iso, &utf32, BHV_REPLACE_INVALID | BHV_NONID_HEX, 1 << 16},
        {&from_iso, &iso, BHV_ILSEQ_HEX, 1 << 16},
        {&from_euc, &euc, BHV_REPLACE_INVALID, 50},
    };
    constexpr int kJobs = static_cast<int>(std::size(jobs));
    constexpr int kShots = static_cast<int>(std::size(shots));

    std::vector<Outcome> want;
    for (const Job &job : jobs)
        want.push_back(run(job));
    std::vector<OneShot> want_shot;
    for (const ShotJob &s : shots)
        want_shot.push_back(one_shot(*s.module, *s.input, s.flags, s.room));
    // The jobs differ: a thread that took another's result would be noticed.
    for (int i = 0; i < kJobs; ++i)
        for (int j = 0; j < i; ++j)
            ASSERT_FALSE(want[i] == want[j]) << i << " " << j;
    for (const Outcome &o : want)
        ASSERT_GT(o.out.size(), 64u);

    std::atomic<int> mismatches{0};
    together(kJobs + kShots, [&](int t) {
        for (int i = 0; i < kIterations; ++i) {
            if (t < kJobs) {
                if (!(run(jobs[t]) == want[t])) ++mismatches;
            } else {
                const ShotJob &s = shots[t - kJobs];
                if (!(one_shot(*s.module, *s.input, s.flags, s.room) == want_shot[t - kJobs]))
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
    struct Pair {
        const char *from, *to;
        const Bytes *input;
    };
    const Pair pairs[] = {
        {"UTF-8", "PCK", &utf8},           {"UTF-8", "ISO-2022-JP", &utf8},
        {"eucJP", "UTF-32LE", &euc},       {"PCK", "UTF-8", &pck},
        {"ISO-2022-JP", "UTF-32LE", &iso}, {"wchar_t-PCK", "UTF-32LE", &pck_wide},
    };
    constexpr int kPairs = static_cast<int>(std::size(pairs));
    const int flags = BHV_ILSEQ_HEX | BHV_NONID_HEX | BHV_REPLACE_INVALID;

    auto convert = [&](const Pair &p) {
        OneShot s{0, p.input->size(), 1 << 16, Bytes(1 << 16)};
        Bytes in = *p.input;
        s.result =
            icv_host_iconvstr(p.to, p.from, BUILD_MODULE_DIR, reinterpret_cast<char *>(in.data()),
                              &s.inlen, reinterpret_cast<char *>(s.out.data()), &s.outlen, flags);
        s.out.resize((1 << 16) - s.outlen);
        return s;
    };
    std::vector<OneShot> want;
    for (const Pair &p : pairs)
        want.push_back(convert(p));
    for (const OneShot &s : want)
        ASSERT_GT(s.out.size(), 64u);

    constexpr int kThreads = 8;
    std::atomic<int> mismatches{0};
    std::atomic<int> failed_opens{0};
    together(kThreads, [&](int t) {
        for (int i = 0; i < kIterations; ++i) {
            const int j = (t + i) % kPairs;
            // Hold another conversion now and then, so that a module is
            // sometimes shared and sometimes its last user leaves.
            const Pair &held = pairs[(t + 2 * i) % kPairs];
            icv_host_t *extra =
                (i + t) % 3 == 0 ? icv_host_open(held.to, held.from, BUILD_MODULE_DIR) : nullptr;
            if ((i + t) % 3 == 0 && extra == nullptr) ++failed_opens;
            if (!(convert(pairs[j]) == want[j])) ++mismatches;
            if (extra != nullptr) icv_host_close(extra);
        }
    });
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(failed_opens.load(), 0);
}

} // namespace
} // namespace reltest
