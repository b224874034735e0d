// libicvhost out of memory: every allocation inside an entry point is made
// to fail in turn, and each call must either succeed or fail as its header
// says, with errno ENOMEM; no exception may come out of the C interface,
// and the host must keep working with no descriptor left behind.
//
// This program replaces the global operator new, so it is one of its own.
#include <icv/icvhost.h>

#include "../support/test_files.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Armed, the allocation whose number (from 0) is g_fail_at throws.
std::atomic<bool> g_armed{false};
std::atomic<long> g_fail_at{-1};
std::atomic<long> g_count{0};
std::atomic<bool> g_fired{false};

void *allocate(std::size_t size) {
    if (g_armed.load(std::memory_order_relaxed) &&
        g_count.fetch_add(1, std::memory_order_relaxed) == g_fail_at.load()) {
        g_fired = true;
        throw std::bad_alloc();
    }
    if (void *p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

} // namespace

void *operator new(std::size_t size) { return allocate(size); }
void *operator new[](std::size_t size) { return allocate(size); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    return operator new(size, std::nothrow);
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }

namespace {

// What a call under test came to.
struct Outcome {
    bool failed = false;
    int err = 0;
    bool threw = false;  // an exception came out of the C interface
    std::string message; // icv_host_error() after it
};

// Runs one host call with allocation n failing (none when n < 0); errno as
// the call left it.
template <typename Call>
Outcome with_failure_at(long n, Call call, bool (*failed)(decltype(call()))) {
    g_fired = false;
    g_count = 0;
    g_fail_at = n;
    errno = 0;
    Outcome o;
    g_armed = true;
    try {
        const auto r = call();
        o.err = errno;
        g_armed = false;
        o.failed = failed(r);
        o.message = icv_host_error();
    } catch (...) {
        g_armed = false;
        o.threw = true;
    }
    return o;
}

bool null_handle(icv_host_t *h) { return h == nullptr; }
bool null_string(const char *s) { return s == nullptr; }
bool size_failed(size_t r) { return r == static_cast<size_t>(-1); }
bool int_failed(int r) { return r == -1; }

// 日本 in UTF-8, and what each conversion makes of it.
const std::string kUtf8 = "\xE6\x97\xA5\xE6\x9C\xAC";
const std::string kEuc = "\xC6\xFC\xCB\xDC";
const std::string kPck = "\x93\xFA\x96\x7B";

// Converts the whole of in through h, with room to spare; "" on failure.
std::string through(icv_host_t *h, const std::string &in) {
    std::string src = in;
    char out[64];
    char *ip = src.data(), *op = out;
    size_t il = src.size(), ol = sizeof out;
    if (icv_host_convert(h, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return "";
    if (icv_host_convert(h, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return "";
    return std::string(out, static_cast<size_t>(op - out));
}

// A normal open, convert and close, from Unicode and between Japanese codes.
void expect_host_works() {
    for (const auto &[to, from, in, want] :
         {std::tuple{"eucJP", "UTF-8", kUtf8, kEuc}, std::tuple{"PCK", "eucJP", kEuc, kPck}}) {
        icv_host_t *h = icv_host_open(to, from, nullptr);
        ASSERT_NE(h, nullptr) << from << " -> " << to << ": " << icv_host_error();
        EXPECT_EQ(through(h, in), want) << from << " -> " << to;
        EXPECT_EQ(icv_host_close(h), 0);
    }
}

int count_pairs(const char *, const char *, void *ctx) {
    ++*static_cast<int *>(ctx);
    return 0;
}

// One entry point's call, with what it needs set up and taken down around
// it unarmed: only the call itself meets the failing allocation.
struct EntryCase {
    const char *name;
    bool allocates; // some allocation inside it can fail, so some N makes it fail
    bool reports;   // its failures are described by icv_host_error()
    std::function<Outcome(long n)> run;
};

void PrintTo(const EntryCase &c, std::ostream *os) { *os << c.name; }

Outcome open_case(long n, const char *to, const char *from, bool flags) {
    icv_host_t *h = nullptr;
    const Outcome o = with_failure_at(
        n,
        [&] {
            h = flags ? icv_host_open_flags(to, from, nullptr, BHV_REPLACE_INVALID)
                      : icv_host_open(to, from, nullptr);
            return h;
        },
        null_handle);
    if (h != nullptr) icv_host_close(h);
    return o;
}

// A call on an open handle of the pair.
template <typename Call>
Outcome handle_case(long n, const char *to, const char *from, Call call,
                    bool (*failed)(decltype(call(nullptr)))) {
    icv_host_t *h = icv_host_open(to, from, nullptr);
    EXPECT_NE(h, nullptr) << icv_host_error();
    if (h == nullptr) return {true, errno, false, {}};
    const Outcome o = with_failure_at(
        n, [&] { return call(h); }, failed);
    icv_host_close(h);
    return o;
}

Outcome close_case(long n, const char *to, const char *from) {
    icv_host_t *h = icv_host_open(to, from, nullptr);
    EXPECT_NE(h, nullptr) << icv_host_error();
    if (h == nullptr) return {true, errno, false, {}};
    return with_failure_at(
        n, [&] { return icv_host_close(h); }, int_failed);
}

Outcome convert_case(long n, const char *to, const char *from, const std::string &in,
                     const std::string &want) {
    std::string out;
    const Outcome o = handle_case(
        n, to, from,
        [&](icv_host_t *h) {
            std::string src = in;
            char buf[64];
            char *ip = src.data(), *op = buf;
            size_t il = src.size(), ol = sizeof buf;
            const size_t r = icv_host_convert(h, &ip, &il, &op, &ol);
            out.assign(buf, static_cast<size_t>(op - buf));
            return r;
        },
        size_failed);
    if (!o.failed && !o.threw) {
        EXPECT_EQ(out, want);
    }
    return o;
}

Outcome iconvstr_case(long n, const char *to, const char *from, const std::string &in,
                      const std::string &want) {
    std::string src = in;
    char buf[64];
    size_t il = src.size(), ol = sizeof buf;
    const Outcome o = with_failure_at(
        n, [&] { return icv_host_iconvstr(to, from, nullptr, src.data(), &il, buf, &ol, 0); },
        size_failed);
    if (!o.failed && !o.threw) {
        EXPECT_EQ(std::string(buf, sizeof buf - ol), want);
    }
    return o;
}

Outcome list_case(long n, bool chains) {
    int listed = 0;
    const Outcome o = with_failure_at(
        n,
        [&] {
            listed = 0;
            return chains ? icv_host_list_chains(nullptr, count_pairs, &listed)
                          : icv_host_list(nullptr, count_pairs, &listed);
        },
        int_failed);
    if (!o.failed && !o.threw) {
        // Every pair is one module's: there is no chain to list.
        EXPECT_EQ(listed > 0, !chains);
    }
    return o;
}

const std::vector<EntryCase> &entry_cases() {
    static const std::vector<EntryCase> cases = {
        {"open", true, true, [](long n) { return open_case(n, "eucJP", "UTF-8", false); }},
        {"open_flags_alias", true, true, [](long n) { return open_case(n, "SJIS", "utf8", true); }},
        {"open_japanese_pair", true, true,
         [](long n) { return open_case(n, "PCK", "eucJP", false); }},
        {"convert", false, false,
         [](long n) { return convert_case(n, "eucJP", "UTF-8", kUtf8, kEuc); }},
        {"convert_japanese_pair", false, false,
         [](long n) { return convert_case(n, "PCK", "eucJP", kEuc, kPck); }},
        {"ctl_japanese_pair", false, false,
         [](long n) {
             return handle_case(
                 n, "PCK", "eucJP",
                 [](icv_host_t *h) {
                     int flags = BHV_REPLACE_INVALID;
                     return icv_host_ctl(h, CTL_SET_BEHAVIOR, &flags);
                 },
                 int_failed);
         }},
        {"close", false, false, [](long n) { return close_case(n, "eucJP", "UTF-8"); }},
        {"close_japanese_pair", false, false, [](long n) { return close_case(n, "PCK", "eucJP"); }},
        {"iconvstr", true, true,
         [](long n) { return iconvstr_case(n, "eucJP", "UTF-8", kUtf8, kEuc); }},
        {"iconvstr_japanese_pair", true, true,
         [](long n) { return iconvstr_case(n, "PCK", "eucJP", kEuc, kPck); }},
        {"list", true, true, [](long n) { return list_case(n, false); }},
        {"list_chains", true, true, [](long n) { return list_case(n, true); }},
        {"moduledir", true, false,
         [](long n) {
             return with_failure_at(
                 n, [] { return icv_host_moduledir("/some/module/dir/long/enough/to/allocate"); },
                 null_string);
         }},
    };
    return cases;
}

class OutOfMemory : public ::testing::TestWithParam<EntryCase> {
  protected:
    void SetUp() override { unsetenv(ICV_HOST_MODULE_DIR_ENV); }
};

TEST_P(OutOfMemory, EachAllocationFailingInTurnIsENOMEMOrSuccess) {
    const EntryCase &c = GetParam();
    // Once unarmed first: what stays open for a module kept resident is
    // counted in the baseline.
    const Outcome plain = c.run(-1);
    ASSERT_FALSE(plain.threw || plain.failed) << c.name << " fails with nothing injected";
    const int fds = icvtest::open_fd_count();

    constexpr long kLimit = 100000;
    long n = 0, failures = 0;
    for (; n < kLimit; ++n) {
        const Outcome o = c.run(n);
        ASSERT_FALSE(o.threw) << c.name << ": an exception left the host at allocation " << n;
        if (!g_fired) {
            EXPECT_FALSE(o.failed) << c.name << " failed with nothing injected";
            break;
        }
        if (o.failed) {
            ++failures;
            EXPECT_EQ(o.err, ENOMEM)
                << c.name << " at allocation " << n << ": " << std::strerror(o.err);
            if (c.reports) {
                EXPECT_NE(o.message.find("memory"), std::string::npos)
                    << c.name << " at allocation " << n << " says: " << o.message;
            }
        }
        EXPECT_EQ(icvtest::open_fd_count(), fds)
            << c.name << " left a descriptor at allocation " << n;
        expect_host_works();
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_LT(n, kLimit) << c.name << " never ran without an injected failure";
    if (c.allocates) {
        EXPECT_GT(failures, 0) << c.name << ": no allocation inside it was made to fail";
    }
    EXPECT_EQ(icvtest::open_fd_count(), fds);
}

INSTANTIATE_TEST_SUITE_P(EntryPoints, OutOfMemory, ::testing::ValuesIn(entry_cases()),
                         [](const ::testing::TestParamInfo<EntryCase> &p) { return p.param.name; });

} // namespace
