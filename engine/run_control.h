// The flags through which the user-interface thread, the processing worker
// and the MPEG-2 decode thread hand requests and state to each other.  One
// set per process; every flag has a single writer at a time or is a one-way
// request, so atomics are enough.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

struct RunControl {
    std::atomic<int> Running{0};
    std::atomic<int> StopRequested{0};
    std::atomic<int> Paused{0};
    std::atomic<int> BatchRun{0};
    std::atomic<int> RunFailed{0};
    std::atomic<int> OpenResultRequest{0};
    std::atomic<int> JustProcessed{0};
    std::atomic<int> BatchIndex{0};
    std::atomic<int> MpegStopRequest{0};
    std::atomic<int> MpegPauseRequest{0};

    // Window state owned by the interface, read by the engine.
    std::atomic<int> BatchWindowOpen{0};
    std::atomic<int> ProgressShown{0};

    // Path of the file to open after the run; written by the worker before
    // it sets OpenResultRequest.
    void SetResultPath(const std::string& p);
    std::string ResultPath() const;

    // The batch list: entries, each a full path and "\r\n".  Growable; the
    // worker takes at most 100 entries from it.
    void SetBatchText(const std::string& t);
    void AppendBatchText(const std::string& t);
    std::string BatchText() const;

private:
    mutable std::mutex m_;
    std::string resultPath_;
    std::string batchText_;
};

RunControl& RunFlags();

// The pause point of the frame loops: yields, then, while paused and no stop
// is requested, waits (in steps short enough for Stop to end the wait at
// once) and tests again.
void WaitWhilePaused();
