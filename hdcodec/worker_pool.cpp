/*
 * Hands out the calls of each job to the caller and the helper threads. Run puts the job in one of
 * two alternating slots and writes next_ with its generation in the high half and call 0 in the
 * low half. It then raises generation_ to wake helpers sleeping in Loop, runs calls itself through
 * Work, and waits for finished_ to reach n. Work claims a call by compare-exchange on next_ and
 * stops once the generation changes or the calls run out.
 */
#include "hdcodec/worker_pool.h"

#include <algorithm>
#include <system_error>

namespace hdcodec {

WorkerPool::~WorkerPool()
{
    // stop_ is set before the generation is raised, so a helper that wakes on the new value
    // already sees stop_ and returns.
    stop_.store(true, std::memory_order_release);
    generation_.fetch_add(1, std::memory_order_acq_rel);
    generation_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

int WorkerPool::Prepare(int workers)
{
    // The size plus one counts the caller: for workers = 4 with two helpers running, one more is
    // started, unless helperLimit_ or a failed start ends the loop.
    while (static_cast<int>(threads_.size()) + 1 < workers) {
        if (helperLimit_ >= 0 && static_cast<int>(threads_.size()) >= helperLimit_)
            break;
        try {
            threads_.emplace_back(&WorkerPool::Loop, this, static_cast<int>(threads_.size()) + 1);
        } catch (const std::system_error&) {
            break;
        }
    }
    return std::min(workers, static_cast<int>(threads_.size()) + 1);
}

void WorkerPool::Work(uint32_t generation, int thread)
{
    const Slot& slot = slots_[generation & 1];
    for (;;) {
        uint64_t next = next_.load(std::memory_order_acquire);
        int call, calls;
        const Job* job;
        // A claim succeeds only while the job of `generation` is running:
        // its Run has not returned, so its slot still holds its values.
        do {
            if (static_cast<uint32_t>(next >> 32) != generation)
                return;
            job = slot.job.load(std::memory_order_acquire);
            calls = slot.calls.load(std::memory_order_acquire);
            call = static_cast<int>(static_cast<uint32_t>(next));
            if (call >= calls)
                return;
        } while (!next_.compare_exchange_weak(next, next + 1, std::memory_order_acq_rel, std::memory_order_acquire));
        (*job)(call, thread);
        // Only the call that brings the count up to calls notifies, which wakes the Await in Run.
        if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == calls)
            finished_.notify_one();
    }
}

void WorkerPool::Run(int n, const Job& job)
{
    if (n <= 0)
        return;
    if (n == 1 || threads_.empty()) {
        for (int i = 0; i < n; ++i)
            job(i, 0);
        return;
    }
    const uint32_t generation = ++jobs_;
    Slot& slot = slots_[generation & 1];
    slot.job.store(&job, std::memory_order_release);
    slot.calls.store(n, std::memory_order_release);
    // The reset comes before the release store of next_, so no call of this job can be counted
    // before finished_ is zero.
    finished_.store(0, std::memory_order_relaxed);
    next_.store(static_cast<uint64_t>(generation) << 32, std::memory_order_release);
    // A locked exchange: the helpers' wait sees the new generation or is
    // woken.
    generation_.exchange(generation, std::memory_order_acq_rel);
    generation_.notify_all();
    Work(generation, 0);
    // The last calls, still running on helpers.
    Await(finished_, [n](int done) { return done == n; });
}

void WorkerPool::Loop(int thread)
{
    // generation_ also starts at 0, so a new helper sleeps until the first Run or the destructor.
    uint32_t seen = 0;
    for (;;) {
        uint32_t generation = generation_.load(std::memory_order_acquire);
        while (generation == seen) {
            generation_.wait(seen, std::memory_order_acquire);
            generation = generation_.load(std::memory_order_acquire);
        }
        if (stop_.load(std::memory_order_acquire))
            return;
        seen = generation;
        Work(generation, thread);
    }
}

} // namespace hdcodec
