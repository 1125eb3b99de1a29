// Horizontal bands of a large picture worked on by several threads at once:
// a job is given the rows [first, end) of each band, on the caller's thread
// or a worker's.  A job whose rows depend only on its inputs gives the same
// bytes for any number of threads.  Workers sleep between jobs (a band is
// long enough that waking one costs little), so idle workers cost no time.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class BandWorkers {
public:
    // `threads` in all, the caller's included (0: the run's setting).
    explicit BandWorkers(int threads = 0);
    BandWorkers(const BandWorkers&) = delete;
    BandWorkers& operator=(const BandWorkers&) = delete;

    int Threads() const { return threads_; }
    // job(first, end) over bands covering rows [0, rows), each band starting
    // on a multiple of `align` rows and holding at least `bandBytes` (rows x
    // rowBytes) when there are several: a standard-definition picture is
    // worked on in one band.  Returns when every band is done.
    void Run(int rows, size_t rowBytes, const std::function<void(int, int)>& job, int align = 1,
             size_t bandBytes = kBandBytes);

    // Smaller bands cost more in waking threads than they gain.
    static constexpr size_t kBandBytes = size_t(1) << 20;

    ~BandWorkers();

private:
    // Starts helpers up to `bands` - 1; returns how many bands can run.
    int Prepare(int bands);
    void Loop();
    // Takes and does bands of the current job until none is left.
    void TakeBands(std::unique_lock<std::mutex>& lock);

    int threads_ = 1;
    std::vector<std::thread> helpers_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(int)>* job_ = nullptr;   // the current job's band
    int bands_ = 0, next_ = 0, unfinished_ = 0;
    bool stop_ = false;
};

// The threads the bands of large frames use when none are asked for: one
// per processor, at most 8.
int DefaultBandThreads();
