/*
 * Reads the clip's video frames in order through the reader, keeping the next frame number and an
 * end flag that Rewind resets. When sound files are on, each frame read also sends that frame's
 * interleaved sound to the sink before the count moves on.
 */
#include "engine/mxf_frame_source.h"

uint32_t MxfFrameSource::ReadFrame(uint8_t* buffer, uint32_t size)
{
    const uint32_t n = end_ ? 0 : reader_.ReadVideoFrame(next_, buffer, size);
    if (n == 0) {
        end_ = true;
        return 0;
    }
    // The sound goes with every frame read, decoded or passed on.
    if (soundFiles_ && !MxfCopyFrameAudio(next_))
        return 0;
    next_++;
    return n;
}

bool MxfFrameSource::MxfCopyFrameAudio(int64_t n)
{
    if (!sink_ || !reader_.FrameAudio(n, num_, den_, sound_))
        return true;
    return sink_->PassSound(qt::FourCC("01wb"), sound_.data(), static_cast<uint32_t>(sound_.size()));
}
