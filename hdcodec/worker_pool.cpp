#include "hdcodec/worker_pool.h"

#include <algorithm>
#include <system_error>

namespace hdcodec {

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

int WorkerPool::Prepare(int workers)
{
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

void WorkerPool::Work(const Job& job, int n, int thread)
{
    for (int i = next_.fetch_add(1); i < n; i = next_.fetch_add(1)) {
        job(i, thread);
        if (finished_.fetch_add(1) + 1 == n) {
            std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_all();
        }
    }
}

void WorkerPool::Run(int n, const Job& job)
{
    if (n <= 0)
        return;
    const bool helpers = n > 1 && !threads_.empty();
    next_.store(0);
    finished_.store(0);
    if (helpers) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = &job;
            count_ = n;
            ++generation_;
        }
        wake_.notify_all();
    }
    Work(job, n, 0);
    if (helpers) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return finished_.load() == n && inside_ == 0; });
        job_ = nullptr;
    }
}

void WorkerPool::Loop(int thread)
{
    uint64_t seen = 0;
    for (;;) {
        const Job* job = nullptr;
        int n = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_)
                return;
            seen = generation_;
            if (!job_)
                continue;
            job = job_;
            n = count_;
            ++inside_;
        }
        Work(*job, n, thread);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (--inside_ == 0)
                done_.notify_all();
        }
    }
}

} // namespace hdcodec
