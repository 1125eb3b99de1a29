/*
 * Reads a video media's samples one after another. It keeps the time of the next and last sample
 * read, so reads past the media's end repeat the last sample.
 */
#include "engine/frame_source.h"

#include <algorithm>
#include <cstring>

#include "engine/user_interface.h"

uint32_t MediaFrameSource::ReadFrame(uint8_t* buffer, uint32_t size)
{
    // Past the last sample the last one comes again.
    qt::TimeValue at = next_;
    if (at < 0 || at >= qt::GetMediaDuration(media_))
        at = last_;
    int64_t bytes = 0;
    qt::TimeValue sampleTime = 0, sampleDuration = 0;
    // If the start lies past the end and nothing has been read yet, at stays -1 and the read fails
    // as invalidTime.
    const qt::OSErr err = at < 0 ? qt::invalidTime
                                 : qt::GetMediaSample(media_, &sample_, size, &bytes, at, &sampleTime,
                                                      &sampleDuration, &desc_, nullptr, 1, nullptr, nullptr);
    if (err == qt::paramErr && bytes > int64_t(size)) {
        ShowError("Sample size exceeds buffer size\nPossible problem: YUV option selected with uncompressed (RGB) "
                  "movie");
        return 0;
    }
    if (ShowQtError(err, "GetMediaSample Error"))
        return 0;
    last_ = sampleTime;
    // A zero duration still moves on one time unit, so the same sample cannot be read forever.
    next_ = sampleTime + std::max<qt::TimeValue>(1, sampleDuration);
    const size_t n = std::min(sample_.size(), size_t(size));
    if (n > 0)
        std::memcpy(buffer, sample_.data(), n);
    return static_cast<uint32_t>(n);
}
