#include "engine/run_control.h"

#include <chrono>
#include <thread>

void RunControl::SetResultPath(const std::string& p)
{
    std::lock_guard<std::mutex> l(m_);
    resultPath_ = p;
}

std::string RunControl::ResultPath() const
{
    std::lock_guard<std::mutex> l(m_);
    return resultPath_;
}

void RunControl::SetBatchText(const std::string& t)
{
    std::lock_guard<std::mutex> l(m_);
    batchText_ = t;
}

void RunControl::AppendBatchText(const std::string& t)
{
    std::lock_guard<std::mutex> l(m_);
    batchText_ += t;
}

std::string RunControl::BatchText() const
{
    std::lock_guard<std::mutex> l(m_);
    return batchText_;
}

RunControl& RunFlags()
{
    static RunControl rc;
    return rc;
}

void WaitWhilePaused()
{
    using namespace std::chrono_literals;
    RunControl& rc = RunFlags();
    // Give the interface thread a chance to draw (a yield, not a sleep: a
    // 1 ms sleep per frame costs a third of a second per 300 frames).
    std::this_thread::yield();
    // Sleep in short slices so that Stop ends the wait at once.
    while (rc.Paused && !rc.StopRequested) {
        for (int i = 0; i < 50 && rc.Paused && !rc.StopRequested; i++)
            std::this_thread::sleep_for(10ms);
    }
}
