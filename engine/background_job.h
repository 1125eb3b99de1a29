// One job at a time on a thread of its own: the caller starts a job, does
// other work, then waits for it.  Everything the job touches belongs to it
// from Start until Wait returns.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class BackgroundJob {
public:
    BackgroundJob() = default;
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;
    ~BackgroundJob();

    // Runs job on the worker (made on first use; when it cannot be made, the
    // job runs here).  A job started earlier must have been waited for.
    void Start(std::function<void()> job);
    // Returns once the job started last has finished.
    void Wait();

private:
    void Work();

    std::mutex lock_;
    std::condition_variable changed_;
    std::function<void()> job_;
    bool busy_ = false;
    bool quit_ = false;
    std::thread thread_;
};
