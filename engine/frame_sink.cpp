/*
 * Frames of a QuickTime output become samples of the video media, each lasting one output frame
 * duration, and sound goes to the run's sound output.
 */
#include "engine/frame_sink.h"

#include "engine/sound_output.h"
#include "engine/user_interface.h"

bool MediaFrameSink::WriteFrame(const uint8_t* data, uint32_t length, const qt::ImageDescription& desc)
{
    const qt::OSErr err = qt::AddMediaSample(media_, data, 0, length, frameDuration_, &desc, 1, 0, nullptr);
    // A failed add shows its error code and gives false.
    return !ShowQtError(err, Format("AddMediaSample Error %d\rOut of disk space?", static_cast<int>(err)));
}

bool MediaFrameSink::WriteSound(uint32_t, const uint8_t* data, uint32_t length)
{
    return RunSound().Add(data, length);
}
