/*
 * Forces CD-DA's fixed format and pads the end with silence to a whole CD frame.
 */
#include "mp2decode/audio_modules.h"

namespace mp2decode {

namespace {
constexpr unsigned kCdFrameSamples = 588;   // stereo samples in one CD frame
}

int audio_cdda::configure(format& f)
{
    f = {2, 44100, 16};
    frame_samples_ = 0;
    writer_ = audio_pcm_s16be;
    return 0;
}

void audio_cdda::played(unsigned nsamples, unsigned)
{
    frame_samples_ = (frame_samples_ + nsamples) % kCdFrameSamples;
}

int audio_cdda::complete()
{
    if (frame_samples_ == 0)
        return 0;
    // Four bytes per stereo sample: after 1000 samples 412 remain, so 176 samples (704 bytes) are
    // added.
    std::vector<uint8_t> pad((kCdFrameSamples - frame_samples_) * 4, 0);
    frame_samples_ = 0;
    return write(pad.data(), pad.size());
}

} // namespace mp2decode
