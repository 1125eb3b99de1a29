// A fixed set of worker threads for the frame decode.  Run(n, job) calls
// job(0) .. job(n - 1) once each and returns when all have returned; the
// calling thread takes part, and a call is taken by whichever thread is free
// first, so a worker that the system schedules late holds nobody up.  Threads
// are started by Prepare and joined by the destructor; between jobs they
// sleep on the job counter (a futex: no spinning, which would take processor
// time from other work), all woken by one call and none waiting for a lock
// to start.  A helper that wakes after the job has ended finds no calls left
// and sleeps again.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include <emmintrin.h>

namespace hdcodec {

class WorkerPool {
public:
    WorkerPool() = default;
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Makes sure `workers` - 1 helper threads exist; returns how many
    // threads (helpers + the caller) can work, fewer when a thread could not
    // be started.
    int Prepare(int workers);
    // At most `helpers` helper threads start from now on, as on a system
    // that refuses more (negative: no limit).
    void LimitHelpers(int helpers) { helperLimit_ = helpers; }
    // job(i, t): call i, run by thread t (0 = the caller, 1.. the helpers).
    // Run is called by one thread at a time.
    using Job = std::function<void(int, int)>;
    void Run(int n, const Job& job);

private:
    void Loop(int thread);
    // Takes and runs calls of job `generation` until none are left.
    void Work(uint32_t generation, int thread);

    // The job and its number of calls, in two slots used in turn: a helper
    // that reads the slot of a job that has ended finds the job's own values
    // there (or, much later, those of the job after next), never those of a
    // job being set up, and its claim on a call then fails.
    struct Slot {
        std::atomic<const Job*> job{nullptr};
        std::atomic<int> calls{0};
    };
    Slot slots_[2];
    // The job's generation in the high half, the next call to hand out in
    // the low half: a call is claimed only while its job is the current one.
    alignas(64) std::atomic<uint64_t> next_{0};
    // Calls of the current job that have returned.
    alignas(64) std::atomic<int> finished_{0};
    // Raised to start a job (or to stop); the helpers sleep on it.
    alignas(64) std::atomic<uint32_t> generation_{0};
    std::atomic<bool> stop_{false};
    uint32_t jobs_ = 0;   // generation of the last job (the caller's count)
    std::vector<std::thread> threads_;
    int helperLimit_ = -1;
};

// How long a thread that waits for another spins before it sleeps.
inline constexpr std::chrono::microseconds kAwaitSpin{20};

// Waits until done(value) holds and returns the value: a short spin first
// (such a wait is mostly for a call on another thread that is about to end,
// and a thread put to sleep takes tens of microseconds to run again), then
// asleep on the value, to be woken by notify_one/all from the thread that
// makes done true.
template <typename Done>
int Await(const std::atomic<int>& value, Done done)
{
    int now = value.load(std::memory_order_acquire);
    if (done(now))
        return now;
    const auto until = std::chrono::steady_clock::now() + kAwaitSpin;
    for (int k = 1; !done(now); ++k) {
        if (k % 64 == 0 && std::chrono::steady_clock::now() >= until)
            break;
        _mm_pause();
        now = value.load(std::memory_order_acquire);
    }
    while (!done(now)) {
        value.wait(now, std::memory_order_acquire);
        now = value.load(std::memory_order_acquire);
    }
    return now;
}

} // namespace hdcodec
