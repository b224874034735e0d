// Thread scaling: 1, 2, 4 and 8 threads, each converting its own copy of
// corpus (a) through its own descriptor, against memcpy by as many threads.
// Descriptors share nothing but the constant tables, so the aggregate should
// grow with the thread count until memory bandwidth (or the machine's other
// load) holds it back.
#include "sections.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <thread>

namespace bench {

namespace {

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Together {
    double seconds = 0; // median wall time of a round
    double cpu = 0;     // CPU time the threads got over the wall time they had
};

// Runs work(thread) on n threads at once, `rounds` times, each round started
// together.  A thread's CPU time against the wall time tells whether the
// threads had cores of their own: on a shared machine they may not.
Together timed_together(int n, int rounds, const std::function<void(int)> &work) {
    using clock = std::chrono::steady_clock;
    std::barrier sync(n + 1);
    std::vector<double> cpu(static_cast<size_t>(n), 0.0);
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t)
        threads.emplace_back([&, t] {
            for (int r = 0; r < rounds; ++r) {
                sync.arrive_and_wait();
                const double c0 = thread_cpu_seconds();
                work(t);
                cpu[static_cast<size_t>(t)] += thread_cpu_seconds() - c0;
                sync.arrive_and_wait();
            }
        });
    std::vector<double> samples;
    double wall = 0;
    for (int r = 0; r < rounds; ++r) {
        sync.arrive_and_wait();
        const auto t0 = clock::now();
        sync.arrive_and_wait();
        const std::chrono::duration<double> d = clock::now() - t0;
        samples.push_back(d.count());
        wall += d.count();
    }
    for (std::thread &t : threads)
        t.join();
    std::sort(samples.begin(), samples.end());
    Together result;
    result.seconds = samples[samples.size() / 2];
    for (double c : cpu)
        result.cpu += c;
    result.cpu /= wall * n;
    return result;
}

struct Scaling {
    std::string name;
    std::vector<double> rate;    // per thread count: aggregate Mchar/s
    std::vector<double> traffic; // per thread count: GB/s read and written
    std::vector<double> cpu;     // per thread count: CPU time over wall time
};

void print(const Options &opt, const std::vector<Scaling> &rows, const char *unit) {
    if (opt.markdown) {
        std::printf("| %s |", unit);
        for (int n : opt.threads)
            std::printf(" %d thread%s |", n, n == 1 ? "" : "s");
        std::printf("\n|---|");
        for (size_t i = 0; i < opt.threads.size(); ++i)
            std::printf("---:|");
        std::printf("\n");
    } else {
        std::printf("%-34s", unit);
        for (int n : opt.threads)
            std::printf(" %32d", n);
        std::printf("\n");
    }
    for (const Scaling &s : rows) {
        std::printf(opt.markdown ? "| `%s` |" : "%-34s", s.name.c_str());
        for (size_t i = 0; i < s.rate.size(); ++i) {
            const double ideal = s.rate[0] * opt.threads[i] / opt.threads[0];
            char cell[96];
            std::snprintf(cell, sizeof cell, "%.0f, %.1f GB/s (%.2f, cpu %.0f%%)", s.rate[i],
                          s.traffic[i], s.rate[i] / ideal, 100 * s.cpu[i]);
            std::printf(opt.markdown ? " %s |" : " %32s", cell);
        }
        std::printf("\n");
    }
}

// memcpy of `bytes` by each thread from a block of its own to another; the
// rate counts `chars` characters per copy (four bytes a character, as the
// flagship's input).
Scaling copy_scaling(const Options &opt, const std::string &name, size_t bytes, size_t chars) {
    const int max_threads = *std::max_element(opt.threads.begin(), opt.threads.end());
    const int rounds = std::max(1, opt.matrix_rounds);
    std::vector<std::unique_ptr<Buffer>> from, to;
    for (int t = 0; t < max_threads; ++t) {
        from.push_back(std::make_unique<Buffer>(bytes));
        to.push_back(std::make_unique<Buffer>(bytes));
    }
    const auto t0 = std::chrono::steady_clock::now();
    std::memcpy(to[0]->data(), from[0]->data(), bytes);
    const std::chrono::duration<double> once = std::chrono::steady_clock::now() - t0;
    const int reps =
        std::max(1, static_cast<int>(opt.matrix_slice * 4 / std::max(once.count(), 1e-9)));
    Scaling s;
    s.name = name;
    for (int n : opt.threads) {
        const Together run = timed_together(n, rounds, [&](int i) {
            char *dst = to[static_cast<size_t>(i)]->data();
            const char *src = from[static_cast<size_t>(i)]->data();
            for (int r = 0; r < reps; ++r) {
                std::memcpy(dst, src, bytes);
                __asm__ volatile("" : : "r"(dst) : "memory");
            }
        });
        s.cpu.push_back(run.cpu);
        s.rate.push_back(static_cast<double>(chars) * n * reps / run.seconds / 1e6);
        s.traffic.push_back(2.0 * static_cast<double>(bytes) * n * reps / run.seconds / 1e9);
    }
    return s;
}

} // namespace

bool run_threads(const Options &opt, const Family &family, const MatrixCorpus &prose,
                 const std::vector<Pair> &pairs) {
    const int max_threads = *std::max_element(opt.threads.begin(), opt.threads.end());
    const int rounds = std::max(1, opt.matrix_rounds);
    std::printf("== Threads: each converts its own copy of corpus (a), %s characters, through "
                "its own descriptor\n",
                with_commas(prose.chars).c_str());
    std::printf("aggregate million characters per second, GB/s of input read plus output "
                "written, and (in brackets) the aggregate over the thread count times the rate "
                "of %d thread, and the CPU time the threads got over their wall time; median of "
                "%d rounds started together; load average now %s\n\n",
                opt.threads[0], rounds, load_average().c_str());
    bool all_ok = true;
    std::vector<Scaling> rows;
    for (const Pair &pair : pairs) {
        const std::string name = pair.name();
        const Module &m = module(family, name);
        const Form from = pair.from;
        const Bytes &text = prose.rendered.at(from);
        const size_t room = std::max(prose.items.size() * 8, text.size() * 4) + 4096;
        struct Lane {
            Buffer in, out;
            icv_state_t *cd;
            Conversion last;
        };
        std::vector<std::unique_ptr<Lane>> lanes;
        for (int t = 0; t < max_threads; ++t) {
            lanes.push_back(
                std::make_unique<Lane>(Lane{Buffer(text.size()), Buffer(room), m.open(0), {}}));
            std::memcpy(lanes.back()->in.data(), text.data(), text.size());
        }
        // Repetitions per round: enough for about a slice on one thread.
        const auto t0 = std::chrono::steady_clock::now();
        const Conversion reference = m.convert(lanes[0]->cd, lanes[0]->in.data(), text.size(),
                                               lanes[0]->out.data(), room, text.size());
        const std::chrono::duration<double> once = std::chrono::steady_clock::now() - t0;
        const Bytes expected(lanes[0]->out.data(), reference.written);
        const int reps =
            std::max(1, static_cast<int>(opt.matrix_slice * 4 / std::max(once.count(), 1e-9)));
        Scaling s;
        s.name = name;
        for (int n : opt.threads) {
            const Together run = timed_together(n, rounds, [&](int i) {
                Lane &l = *lanes[static_cast<size_t>(i)];
                for (int r = 0; r < reps; ++r)
                    l.last =
                        m.convert(l.cd, l.in.data(), text.size(), l.out.data(), room, text.size());
            });
            const double t = run.seconds;
            s.cpu.push_back(run.cpu);
            s.rate.push_back(static_cast<double>(prose.chars) * n * reps / t / 1e6);
            s.traffic.push_back(static_cast<double>(text.size() + reference.written) * n * reps /
                                t / 1e9);
            for (int i = 0; i < n; ++i) {
                const Lane &l = *lanes[static_cast<size_t>(i)];
                if (!l.last.ok || Bytes(l.out.data(), l.last.written) != expected) {
                    std::printf("  %s: THREAD RESULTS DIFFER from one thread's (%d threads)\n",
                                name.c_str(), n);
                    all_ok = false;
                }
            }
        }
        for (auto &l : lanes)
            m.close(l->cd);
        rows.push_back(s);
    }
    // memcpy of the flagship's input (four bytes a character), then of a
    // block per thread well past the caches, which shows the memory's own
    // bandwidth.
    const size_t chars = prose.items.size();
    rows.push_back(copy_scaling(opt, "memcpy of 4 bytes a character", chars * 4, chars));
    if (!opt.smoke)
        rows.push_back(copy_scaling(opt, "memcpy, 64 MiB a thread", 64u << 20, (64u << 20) / 4));
    print(opt, rows, "threads");
    std::printf("\n");
    return all_ok;
}

} // namespace bench
