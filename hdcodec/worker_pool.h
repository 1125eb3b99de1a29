// A fixed set of worker threads for the frame decode.  Run(n, job) calls
// job(0) .. job(n - 1) once each and returns when all have returned; the
// calling thread takes part, and a call is taken by whichever thread is free
// first, so a worker that the system schedules late holds nobody up.  Threads
// are started by Prepare and joined by the destructor; between jobs they
// sleep on a condition variable (no spinning, which would take processor
// time from other work), and none is inside a job once Run has returned.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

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
    using Job = std::function<void(int, int)>;
    void Run(int n, const Job& job);

private:
    void Loop(int thread);
    void Work(const Job& job, int n, int thread);

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const Job* job_ = nullptr;
    int count_ = 0;
    uint64_t generation_ = 0;
    int inside_ = 0;                 // helpers inside the current job
    std::atomic<int> next_{0};       // next call to hand out
    std::atomic<int> finished_{0};   // calls that have returned
    bool stop_ = false;
    int helperLimit_ = -1;
};

} // namespace hdcodec
