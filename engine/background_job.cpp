/*
 * Runs one job at a time on a worker thread made at the first Start. Start stores the job and sets
 * busy_ under lock_; Work runs it without the lock, then clears busy_ and wakes Wait. Every change
 * wakes all waiters, because one condition variable serves both the worker and Wait.
 */
#include "engine/background_job.h"

#include <system_error>

BackgroundJob::~BackgroundJob()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> g(lock_);
        quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void BackgroundJob::Start(std::function<void()> job)
{
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread(&BackgroundJob::Work, this);
        } catch (const std::system_error&) {
            job();
            return;
        }
    }
    {
        std::lock_guard<std::mutex> g(lock_);
        job_ = std::move(job);
        busy_ = true;
    }
    changed_.notify_all();
}

void BackgroundJob::Wait()
{
    std::unique_lock<std::mutex> g(lock_);
    changed_.wait(g, [this] { return !busy_; });
}

void BackgroundJob::Work()
{
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
        changed_.wait(g, [this] { return quit_ || busy_; });
        // busy_ is tested before quit_, so a job still pending when the destructor runs is
        // finished first.
        if (busy_) {
            std::function<void()> job = std::move(job_);
            g.unlock();
            job();
            g.lock();
            busy_ = false;
            changed_.notify_all();
        } else {
            return;
        }
    }
}
