#include "engine/band_workers.h"

#include <algorithm>
#include <system_error>
#include <thread>

#include "engine/source_info.h"

int DefaultBandThreads()
{
    const int asked = RunValues().BandThreads;
    if (asked > 0)
        return std::min(asked, 64);
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

BandWorkers::BandWorkers(int threads) : threads_(threads > 0 ? threads : DefaultBandThreads())
{
}

BandWorkers::~BandWorkers()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : helpers_)
        t.join();
}

int BandWorkers::Prepare(int bands)
{
    while (int(helpers_.size()) + 1 < bands) {
        try {
            helpers_.emplace_back(&BandWorkers::Loop, this);
        } catch (const std::system_error&) {
            break;
        }
    }
    return std::min(bands, int(helpers_.size()) + 1);
}

void BandWorkers::TakeBands(std::unique_lock<std::mutex>& lock)
{
    while (job_ && next_ < bands_) {
        const std::function<void(int)>& job = *job_;
        const int band = next_++;
        lock.unlock();
        job(band);
        lock.lock();
        if (--unfinished_ == 0)
            done_.notify_all();
    }
}

void BandWorkers::Loop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || (job_ && next_ < bands_); });
        if (stop_)
            return;
        TakeBands(lock);
    }
}

void BandWorkers::Run(int rows, size_t rowBytes, const std::function<void(int, int)>& job, int align,
                      size_t bandBytes)
{
    if (rows <= 0)
        return;
    align = std::max(1, align);
    const int units = (rows + align - 1) / align;
    const size_t fit = size_t(rows) * rowBytes / std::max<size_t>(bandBytes, 1);
    int bands = int(std::min<size_t>({size_t(threads_), size_t(units), fit}));
    if (bands > 1)
        bands = Prepare(bands);
    if (bands <= 1) {
        job(0, rows);
        return;
    }
    const std::function<void(int)> band = [&](int b) {
        const int first = std::min(rows, units * b / bands * align);
        const int end = std::min(rows, units * (b + 1) / bands * align);
        if (first < end)
            job(first, end);
    };
    std::unique_lock<std::mutex> lock(mutex_);
    job_ = &band;
    bands_ = bands;
    next_ = 0;
    unfinished_ = bands;
    // As many helpers as there are bands besides the caller's.
    for (int k = 1; k < bands; ++k)
        wake_.notify_one();
    TakeBands(lock);
    done_.wait(lock, [&] { return unfinished_ == 0; });
    job_ = nullptr;
}
