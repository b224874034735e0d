// icvconv's input handling through the host library: the command's own
// streamer reads a fuzz-chosen input with a fuzz-chosen read size under
// fuzz-chosen flags, for a fuzz-chosen conversion among those built.  Its
// output, exit status and final byte offset must be those of one
// conversion call over the whole input with ample room, whatever the read
// size, restore flags included; --explain must end with the same status.
#include "icvconv_explain.h"
#include "icvconv_streamer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

struct Pair {
    const char *from, *to;
};

// The conversions tried, those of them that are built.
constexpr Pair kPairs[] = {
    {"UTF-32LE", "wchar_t-eucJP"}, {"UTF-8", "eucJP"},       {"UTF-32", "PCK"},
    {"UTF-32BE", "ISO-2022-JP"},   {"eucJP", "UTF-8"},       {"PCK", "UTF-32LE"},
    {"ISO-2022-JP", "UTF-8"},      {"wchar_t-PCK", "UTF-8"}, {"UTF-8", "wchar_t-PCK"},
};
std::vector<Pair> g_pairs;
// Plain storage, never destroyed: the handles stay reachable until the end.
icv_host_t *g_keep_loaded[std::size(kPairs)];

int memfd(const char *name) {
    const int fd = memfd_create(name, MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0);
    return fd;
}

int memfd_with(const fuzz::Bytes &bytes) {
    const int fd = memfd("input");
    FUZZ_CHECK(bytes.empty() ||
               ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    FUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0);
    return fd;
}

std::string contents(int fd) {
    std::string s;
    char buf[4096];
    off_t at = 0;
    for (ssize_t n; (n = pread(fd, buf, sizeof buf, at)) > 0; at += n)
        s.append(buf, static_cast<size_t>(n));
    return s;
}

// The command writes its messages to standard error; keep them out of the
// fuzzer's log while it runs.
class QuietStderr {
  public:
    QuietStderr() : saved_(dup(STDERR_FILENO)) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        FUZZ_CHECK(saved_ >= 0 && null >= 0 && dup2(null, STDERR_FILENO) >= 0);
        ::close(null);
    }
    ~QuietStderr() {
        dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }

  private:
    int saved_;
};

struct Result {
    int status;
    uint64_t offset;
    std::string out;
};

Result stream(const Pair &pair, const fuzz::Bytes &payload, int flags, size_t read_size,
              bool explain) {
    icv_host_t *h = icv_host_open_flags(pair.to, pair.from, nullptr, flags);
    FUZZ_CHECK(h != nullptr);
    const int in = memfd_with(payload);
    const int outfd = memfd("output");
    Result r{};
    {
        icvconv::Output out(outfd, "output");
        icvconv::Source src;
        src.name = "input";
        QuietStderr quiet;
        icvconv::Tally tally;
        icvconv::Explainer table(out, pair.from, pair.to, flags);
        icvconv::Streamer s({h, pair.from, pair.to, flags}, out, read_size, tally, true,
                            explain ? &table : nullptr);
        r.status = s.run(in, src);
        out.flush();
        r.offset = src.offset;
    }
    r.out = contents(outfd);
    ::close(in);
    ::close(outfd);
    FUZZ_CHECK(icv_host_close(h) == 0);
    return r;
}

// One call over everything, stopping at the first failure as the command
// does, and the reset that ends the stream.
Result one_call(const Pair &pair, const fuzz::Bytes &payload, int flags) {
    icv_host_t *h = icv_host_open_flags(pair.to, pair.from, nullptr, flags);
    FUZZ_CHECK(h != nullptr);
    fuzz::ExactBuffer input(payload.data(), payload.size());
    // A byte can become hex text of 4-byte units after a replayed escape
    // sequence: 24 bytes for it and for each of at most four before it.
    fuzz::ExactBuffer output(payload.size() * 128 + 256);
    char *ip = input.data();
    size_t il = payload.size();
    char *op = output.data();
    size_t ol = output.size();
    Result r{};
    if (il > 0) {
        errno = 0;
        const size_t n = icv_host_convert(h, &ip, &il, &op, &ol);
        FUZZ_CHECK(n != fuzz::kFailed || errno != E2BIG);
        r.status = n == fuzz::kFailed ? icvconv::kExitIncomplete : icvconv::kExitOk;
    }
    // The reset ends the stream, after a failure too.
    FUZZ_CHECK(icv_host_convert(h, nullptr, nullptr, &op, &ol) != fuzz::kFailed);
    r.offset = static_cast<uint64_t>(ip - input.data());
    r.out.assign(output.data(), static_cast<size_t>(op - output.data()));
    FUZZ_CHECK(icv_host_close(h) == 0);
    return r;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Keeps the modules loaded for the whole run instead of once per input.
    for (const Pair &p : kPairs) {
        if (icv_host_t *h = icv_host_open(p.to, p.from, nullptr)) {
            g_keep_loaded[g_pairs.size()] = h;
            g_pairs.push_back(p);
        }
    }
    FUZZ_CHECK(!g_pairs.empty());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FuzzedDataProvider fdp(data, size);
    const Pair &pair = g_pairs[fdp.ConsumeIntegralInRange<size_t>(0, g_pairs.size() - 1)];
    const auto flags = fdp.ConsumeIntegral<int32_t>();
    static constexpr size_t kSizes[] = {1, 2, 3, 4, 5, 7, 8, 23, 24, 25, 64, 100, 4096};
    const size_t read_size = kSizes[fdp.ConsumeIntegralInRange<size_t>(0, std::size(kSizes) - 1)];
    const bool explain = fdp.ConsumeIntegral<uint8_t>() < 32;
    const fuzz::Bytes payload = fdp.ConsumeRemainingBytes<unsigned char>();
    if (payload.size() > 2048) return -1;

    const Result want = one_call(pair, payload, flags);
    const Result got = stream(pair, payload, flags, read_size, false);
    FUZZ_CHECK(got.status == want.status);
    FUZZ_CHECK(got.offset == want.offset);
    FUZZ_CHECK(got.out == want.out);
    if (explain) FUZZ_CHECK(stream(pair, payload, flags, read_size, true).status == want.status);
    return 0;
}
