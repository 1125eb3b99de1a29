// The decode workers' pool: every call of a job runs once, on one thread at
// a time per thread number, and all have returned when Run returns, also
// when jobs follow each other faster than the helpers wake (a helper that
// wakes late must not take a call of the next job, or a call of a job that
// has ended).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "hdcodec/worker_pool.h"

using namespace hdcodec;

namespace {

// Runs `jobs` jobs of the given sizes in turn and checks each.
void RunJobs(WorkerPool& pool, int threads, const std::vector<int>& sizes, int jobs)
{
    std::vector<std::atomic<int>> runs(1024);
    std::vector<std::atomic<int>> busy(threads);
    for (int k = 0; k < jobs; ++k) {
        const int n = sizes[k % sizes.size()];
        for (int i = 0; i < n; ++i)
            runs[i].store(0, std::memory_order_relaxed);
        std::atomic<bool> overlap{false}, badThread{false};
        pool.Run(n, [&](int call, int thread) {
            if (thread < 0 || thread >= threads) {
                badThread = true;
                return;
            }
            if (busy[thread].fetch_add(1) != 0)
                overlap = true;
            runs[call].fetch_add(1, std::memory_order_relaxed);
            // A few calls take longer, so that others are still running
            // when the calls run out.
            if (call % 7 == 3)
                std::this_thread::yield();
            busy[thread].fetch_sub(1);
        });
        ASSERT_FALSE(badThread) << k;
        ASSERT_FALSE(overlap) << k;
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(runs[i].load(std::memory_order_relaxed), 1) << "job " << k << " call " << i;
    }
}

} // namespace

TEST(WorkerPool, EveryCallOnceAndFinishedWhenRunReturns)
{
    // Sizes below, at and above the thread count; 0 and 1 run no helpers.
    const std::vector<int> sizes = {1, 0, 2, 8, 3, 1000, 7, 64, 1, 9};
    for (int workers : {1, 2, 8}) {
        WorkerPool pool;
        const int threads = pool.Prepare(workers);
        ASSERT_EQ(threads, workers);
        RunJobs(pool, threads, sizes, 300);
    }
}

// Helpers that may not start: the caller and those that run do every call.
TEST(WorkerPool, RefusedHelpersLeaveTheirCallsToTheOthers)
{
    for (int started : {0, 2}) {
        WorkerPool pool;
        pool.LimitHelpers(started);
        const int threads = pool.Prepare(8);
        ASSERT_EQ(threads, started + 1);
        RunJobs(pool, threads, {5, 100, 1}, 50);
    }
}

// A pool whose helpers never ran a job stops and joins them.
TEST(WorkerPool, StopsIdleHelpers)
{
    WorkerPool pool;
    EXPECT_EQ(pool.Prepare(4), 4);
}

// Await returns at once when the value is already there, and otherwise the
// value that another thread stores (after the spin, asleep).
TEST(WorkerPool, AwaitSeesTheValueOfAnotherThread)
{
    std::atomic<int> value{5};
    EXPECT_EQ(Await(value, [](int v) { return v == 5; }), 5);
    for (int pause : {0, 1, 50}) {
        value.store(-1);
        std::thread other([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            value.exchange(3);
            value.notify_all();
        });
        EXPECT_EQ(Await(value, [](int v) { return v >= 0; }), 3) << pause;
        other.join();
    }
}
