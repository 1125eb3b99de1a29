/*
 * Splits a picture's rows into bands and runs a job on each through the codec's worker pool, or
 * once on the caller's thread when a single band is enough.
 */
#include "engine/band_workers.h"

#include <algorithm>
#include <thread>

#include "engine/source_info.h"

int DefaultBandThreads()
{
    const int asked = RunValues().BandThreads;
    if (asked > 0)
        return std::min(asked, 64);
    // hardware_concurrency may report 0, which the clamp turns into 1.
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
}

BandWorkers::BandWorkers(int threads) : threads_(threads > 0 ? threads : DefaultBandThreads())
{
}

void BandWorkers::Run(int rows, size_t rowBytes, const std::function<void(int, int)>& job, int align,
                      size_t bandBytes)
{
    if (rows <= 0)
        return;
    align = std::max(1, align);
    const int units = (rows + align - 1) / align;
    // fit counts the bands of bandBytes the picture fills: 720 rows of 1440 bytes make 1,036,800
    // bytes, which gives 0 and so one band.
    const size_t fit = size_t(rows) * rowBytes / std::max<size_t>(bandBytes, 1);
    int bands = int(std::min<size_t>({size_t(threads_), size_t(units), fit}));
    if (bands > 1)
        bands = pool_.Prepare(bands);
    if (bands <= 1) {
        job(0, rows);
        return;
    }
    pool_.Run(bands, [&](int band, int) {
        // The align units are split evenly: 1080 rows with align 2 in 4 bands give [0, 270), [270,
        // 540), [540, 810) and [810, 1080).
        const int first = std::min(rows, units * band / bands * align);
        const int end = std::min(rows, units * (band + 1) / bands * align);
        if (first < end)
            job(first, end);
    });
}
