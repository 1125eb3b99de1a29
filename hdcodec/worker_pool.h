// A fixed set of worker threads that run one job at a time: Run(n, job)
// calls job(0) .. job(n - 1), index 0 on the calling thread, and returns when
// every call has returned.  Threads are started on first use and joined by
// the destructor; between jobs they sleep.
#pragma once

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
    // workers (helpers + the caller) are available, which is fewer when a
    // thread could not be started.
    int Prepare(int workers);
    // Runs job(i) for i in 0..n-1 (n at most what Prepare returned) and
    // waits for all of them.
    void Run(int n, const std::function<void(int)>& job);

private:
    void Loop(int index);

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    const std::function<void(int)>* job_ = nullptr;
    uint64_t generation_ = 0;
    int active_ = 0;       // workers taking part in the current job
    int running_ = 0;      // helpers still working on it
    bool stop_ = false;
};

} // namespace hdcodec
