// Horizontal bands of a large picture worked on by several threads at once:
// a job is given the rows [first, end) of each band, on the caller's thread
// or a worker's.  A job whose rows depend only on its inputs gives the same
// bytes for any number of threads.  The workers are the HD codec's pool,
// which sleeps between jobs, so idle workers cost no time.
#pragma once

#include <cstddef>
#include <functional>

#include "hdcodec/worker_pool.h"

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

private:
    int threads_ = 1;
    hdcodec::WorkerPool pool_;
};

// The threads the bands of large frames use when none are asked for: one
// per processor, at most 8.
int DefaultBandThreads();
