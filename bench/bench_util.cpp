/*
 * Gives the benchmark its process-level helpers and the timing loop itself. File, memory and gzip
 * failures end the program through die, while the readers of /proc fall back to a placeholder or
 * zeros, since they only describe the machine. time_rounds sizes each competitor's share of a
 * round from a warm-up run, then takes one sample per round. Two cpu_times readings, one before
 * and one after the work, feed steal_percent.
 */
#include "bench_util.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace bench {

void die(const std::string &what) {
    std::fprintf(stderr, "icv_bench: %s\n", what.c_str());
    std::exit(1);
}

void FreeDeleter::operator()(char *p) const { std::free(p); }

Buffer::Buffer(size_t size) : size_(size) {
    // aligned_alloc wants a multiple of the alignment: 5000 becomes 8192, and 0 still gets one
    // page. size() keeps the size asked for.
    const size_t rounded = (std::max<size_t>(size, 1) + 4095) / 4096 * 4096;
    data_.reset(static_cast<char *>(std::aligned_alloc(4096, rounded)));
    if (!data_) die("out of memory");
    std::memset(data_.get(), 0, rounded);
}

std::uint64_t splitmix(std::uint64_t &state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

std::string read_file(const fs::path &path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) die("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::string gunzip(const fs::path &path) {
    std::string quoted = "'";
    // Inside single quotes the shell treats only the quote itself specially, so each one closes
    // the string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
    for (char c : path.string())
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    quoted += "'";
    FILE *p = popen(("gzip -dc -- " + quoted).c_str(), "r");
    if (p == nullptr) die("cannot run gzip");
    std::string text;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0)
        text.append(chunk, n);
    if (pclose(p) != 0) die("gzip failed on " + path.string());
    return text;
}

std::string with_commas(std::uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string s;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes where a multiple of three digits is left: 1234567 gets one before index 1
        // (six left) and index 4 (three left), giving 1,234,567.
        if (i != 0 && (digits.size() - i) % 3 == 0) s += ',';
        s += digits[i];
    }
    return s;
}

std::string cpu_model() {
    std::ifstream f("/proc/cpuinfo");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
    return "unknown CPU";
}

std::string load_average() {
    std::ifstream f("/proc/loadavg");
    std::string load1;
    f >> load1;
    return load1.empty() ? "?" : load1;
}

CpuTimes cpu_times() {
    std::ifstream f("/proc/stat");
    std::string cpu;
    f >> cpu;
    CpuTimes t;
    if (cpu != "cpu") return t;
    // user nice system idle iowait irq softirq steal: the first eight.
    for (int field = 0; field < 8; ++field) {
        std::uint64_t v = 0;
        if (!(f >> v)) return {};
        if (field != 3 && field != 4) t.busy += v; // idle, iowait
        if (field == 7) t.steal = v;
    }
    return t;
}

double steal_percent(const CpuTimes &before, const CpuTimes &after) {
    // Covers two zero readings as well, and keeps the division from seeing zero. Busy 1000 to 1200
    // with steal 10 to 20 gives 5.
    if (after.busy <= before.busy) return -1;
    return 100.0 * static_cast<double>(after.steal - before.steal) /
           static_cast<double>(after.busy - before.busy);
}

std::vector<double> time_rounds(const std::vector<Competitor> &comps, int rounds, double slice,
                                std::vector<bool> &ok) {
    using clock = std::chrono::steady_clock;
    const size_t n = comps.size();
    ok.assign(n, true);
    std::vector<int> runs(n, 1);
    for (size_t k = 0; k < n; ++k) { // warm-up, and the number of runs per slice
        const auto t0 = clock::now();
        ok[k] = comps[k].run();
        const std::chrono::duration<double> d = clock::now() - t0;
        // A 0.012 s warm-up with a 0.05 s slice gives 4 runs. The 1e-9 floor avoids dividing by
        // zero.
        runs[k] = std::max(1, static_cast<int>(slice / std::max(d.count(), 1e-9)));
    }
    std::vector<std::vector<double>> samples(n);
    for (int r = 0; r < rounds; ++r) {
        for (size_t k = 0; k < n; ++k) {
            const auto t0 = clock::now();
            // run() stands left of && so that it is still called, and timed, after an earlier
            // failure.
            for (int i = 0; i < runs[k]; ++i)
                ok[k] = comps[k].run() && ok[k];
            const std::chrono::duration<double> d = clock::now() - t0;
            samples[k].push_back(d.count() / runs[k]);
        }
    }
    std::vector<double> median(n);
    for (size_t k = 0; k < n; ++k) {
        std::sort(samples[k].begin(), samples[k].end());
        // With an even number of rounds this is the upper middle one: index 2 of 4. There must be
        // at least one round.
        median[k] = samples[k][samples[k].size() / 2];
    }
    return median;
}

} // namespace bench
