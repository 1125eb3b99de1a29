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
        try {
            threads_.emplace_back(&WorkerPool::Loop, this, static_cast<int>(threads_.size()) + 1);
        } catch (const std::system_error&) {
            break;
        }
    }
    return std::min(workers, static_cast<int>(threads_.size()) + 1);
}

void WorkerPool::Run(int n, const std::function<void(int)>& job)
{
    n = std::min(n, static_cast<int>(threads_.size()) + 1);
    if (n > 1) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = &job;
            active_ = n;
            running_ = n - 1;
            ++generation_;
        }
        wake_.notify_all();
    }
    job(0);
    if (n > 1) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return running_ == 0; });
        job_ = nullptr;
    }
}

void WorkerPool::Loop(int index)
{
    uint64_t seen = 0;
    for (;;) {
        const std::function<void(int)>* job = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_)
                return;
            seen = generation_;
            if (index < active_)
                job = job_;
        }
        if (!job)
            continue;
        (*job)(index);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (--running_ == 0)
                done_.notify_one();
        }
    }
}

} // namespace hdcodec
