// Small pieces every part of the benchmark uses: failing loudly, aligned
// buffers, a deterministic random stream, file reading, number formatting
// and the interleaved timing rounds.
#ifndef ICV_BENCH_UTIL_H
#define ICV_BENCH_UTIL_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

// Code points of a text, one per element.
using Units = std::vector<std::uint32_t>;
using Bytes = std::string;

[[noreturn]] void die(const std::string &what);

struct FreeDeleter {
    void operator()(char *p) const;
};

// A page-aligned, pre-faulted buffer, so that no run pays for first touches.
class Buffer {
  public:
    explicit Buffer(size_t size);
    char *data() const { return data_.get(); }
    size_t size() const { return size_; }

  private:
    std::unique_ptr<char, FreeDeleter> data_;
    size_t size_;
};

std::uint64_t splitmix(std::uint64_t &state);

std::string read_file(const fs::path &path);
std::string gunzip(const fs::path &path);

std::string with_commas(std::uint64_t n);
std::string cpu_model();
std::string load_average();

// The machine's CPU time so far (/proc/stat), and the share of its busy
// time between two readings (all but idle) that the hypervisor gave to
// others ("steal"), in per cent; negative where the system does not say.
struct CpuTimes {
    std::uint64_t steal = 0, busy = 0;
};
CpuTimes cpu_times();
double steal_percent(const CpuTimes &before, const CpuTimes &after);

struct Competitor {
    std::string name;
    bool module = false;
    bool reference = false; // memcpy
    // Runs once over the whole corpus; false if it did not reach the end.
    std::function<bool()> run;
};

// Rounds in which every competitor runs in turn, so that a slow spell of a
// shared machine hits all of them alike.  In a round a competitor runs as
// many times as fill `slice` seconds (at least once) and the round's sample
// is the mean of those runs.  Gives the median sample of each competitor
// and whether every run reached the end.
std::vector<double> time_rounds(const std::vector<Competitor> &comps, int rounds, double slice,
                                std::vector<bool> &ok);

} // namespace bench

#endif
