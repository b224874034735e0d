// Starting threads at one moment, for the suites that look for races.
#pragma once

#include <latch>
#include <thread>
#include <vector>

namespace icvtest {

// Starts `threads` threads together and runs body(thread index) in each.
template <typename Body>
void together(int threads, Body body) {
    std::latch start(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            start.arrive_and_wait();
            body(t);
        });
    for (auto &th : pool)
        th.join();
}

} // namespace icvtest
