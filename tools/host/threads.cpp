// Threads over a shared counter of items.
#include "host/threads.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

void parallel_threads(int threads, int64_t count, const std::function<void(int64_t item, int thread)> &work) {
    if (count <= 0) return;
    if (threads > count) threads = static_cast<int>(count);
    if (threads <= 1) {
        for (int64_t i = 0; i < count; i++) work(i, 0);
        return;
    }
    std::atomic<int64_t> next{0};
    // The first failure of any thread (memory that could not be had) ends
    // the others' work and goes on from the calling thread once all end.
    std::exception_ptr failed;
    std::mutex failing;
    auto run = [&](int thread) {
        try {
            for (int64_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) work(i, thread);
        } catch (...) {
            const std::lock_guard<std::mutex> hold(failing);
            if (!failed) failed = std::current_exception();
            next.store(count);
        }
    };
    std::vector<std::thread> helpers;
    // Where the system gives fewer threads, the ones there are do the work.
    try {
        helpers.reserve(static_cast<size_t>(threads - 1));
        for (int t = 1; t < threads; t++) helpers.emplace_back(run, t);
    } catch (const std::exception &) {
    }
    run(0);
    for (std::thread &t : helpers) t.join();
    if (failed) std::rethrow_exception(failed);
}
