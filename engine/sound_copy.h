// The frame-by-frame copy of a source sound that the media services hold
// (QuickTime movies, raw DV files, the decoded sound of an MPEG-2 transport
// stream): each call reads one step's share of sample frames, makes them fit
// the output and hands them to the run's sound output (RunSound()).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/quicktime.h"

class SoundCopy {
public:
    // Start of every run: off, nothing prepared.
    void Reset();

    // Prepares the copy from the sound media of `track`; `second` is the
    // source's second sound track, interleaved with the first as its right
    // channel when both are 16-bit mono at one rate (else left out).  Sets
    // SourceSound() to the sound as it will be written, and the bytes to
    // drop (or the silence to write first) for the audio delay and for
    // `startOffsetMs` milliseconds of sound before the pictures (negative:
    // the sound starts that long after them).  1, or 0 after a message.
    int Prepare(qt::Track track, qt::Track second, int64_t startOffsetMs = 0);

    // Copies the sound of one step: at most maxSamples sample frames.  1
    // (also when the output goes silent), 0 on a failure that ends the run.
    int CopyFrame(int64_t maxSamples);

    bool On() const { return on_; }
    qt::Media Media() const { return media_; }
    // The description of the sound as it is passed on (a second track
    // interleaved: 2 channels).
    const qt::SoundDescription& Description() const { return desc_; }
    int FrameBytes() const { return frameBytes_; }
    // The source's sample rate (its media's time scale).
    int Rate() const { return rate_; }
    int Channels() const { return desc_.numChannels; }
    int Bits() const { return desc_.sampleSize; }
    // Sample frames of the source sound.
    int64_t Length() const { return length_; }
    // The bytes that line the sound's start up with the pictures: dropped
    // when positive, silence first when negative (the delay not counted).
    int64_t StartBytes() const { return startBytes_; }

private:
    bool ReadSecond(int64_t samples);
    bool FitForAvi();

    qt::Media media_ = nullptr;
    qt::Media second_ = nullptr;
    qt::SoundDescription desc_;
    qt::TimeValue time_ = 0;
    int64_t length_ = 0;
    int64_t startBytes_ = 0;
    int frameBytes_ = 4;
    int rate_ = 48000;
    bool on_ = false;
    bool first_ = true;
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> secondBuffer_;
    std::vector<uint8_t> stereo_;
};

// The sound copy of the run (the processing worker's; during an MPEG-2 run
// the decode thread's while the worker waits for it).
SoundCopy& RunSoundCopy();

// Start of every run: the sound copy and the sound output forget
// everything of the run before.
void ResetRunSound();

// The leading silence (negative) or bytes to drop (positive) for
// `delayFrames` frames of audio delay, each 2000 sample frames of
// `frameBytes` bytes: a delay longer than the sound's `length` sample
// frames is limited to the sound's length.
int64_t DelayBytesToDrop(int64_t delayFrames, int frameBytes, int64_t length);

// The copy of one step for the frame loops and the MPEG-2 hand-off.
inline int CopyFrameSound(int64_t maxSamples)
{
    return RunSoundCopy().CopyFrame(maxSamples);
}
