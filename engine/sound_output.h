// Where the sound of a run goes: the sound stream of the AVI output or a
// sound track of the QuickTime output, and how it lines up with the
// pictures (bytes of the source still to be dropped at the start, or
// silence still to be written first).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/quicktime.h"

class AviSoundSink;

class SoundOutput {
public:
    static constexpr int kMpegTracks = 8;

    // Start of every run: no output, nothing to drop, every count 0, 16-bit
    // stereo at 48000 Hz.
    void Reset();

    // Sound goes to the AVI output as "01wb" chunks through `sink` (null:
    // nowhere).
    void SetAviSink(AviSoundSink* sink) { aviSink_ = sink; }
    AviSoundSink* AviSink() const { return aviSink_; }

    // A sound track of the QuickTime output movie: the track, its sound
    // media at `timeScale` and the start of its edits.  0 after a message.
    int MakeTrack(qt::Movie movie, qt::TimeScale timeScale);
    bool HasTrack() const { return media_ != nullptr; }
    qt::Media Media() const { return media_; }

    // What is added from now on: the description of the QuickTime samples,
    // the bytes of one sample frame and the sample rate (for the length of
    // a second of silence).
    void SetFormat(const qt::SoundDescription& desc, int frameBytes, int rate);
    const qt::SoundDescription& Description() const { return desc_; }
    int FrameBytes() const { return frameBytes_; }
    int Rate() const { return rate_; }

    // Positive: bytes of the sound still to be discarded; negative: bytes of
    // silence still to be written before it.
    int64_t BytesToDrop() const { return bytesToDrop_; }
    void SetBytesToDrop(int64_t n) { bytesToDrop_ = n; }

    // Passes sound on to the output, after writing the silence still due
    // and leaving out the bytes still to be dropped.  Whole sample frames
    // only.  False after a message (the run has failed).
    bool Add(const uint8_t* data, size_t bytes);
    // Writes `bytes` of silence (whole sample frames), at most one second
    // at a time.
    bool AddSilence(int64_t bytes);

    // Ends the edits of the track (when one was made) and, when samples
    // were added, puts the media into the track.  1, or 0 after a message
    // (none with `quiet`, when the run has failed already).
    int FinishTrack(bool quiet = false);

    // Sample frames added to the output so far.
    int64_t SamplesAdded() const { return samplesAdded_; }

    // The byte counts of the MPEG-2 sound tracks 0 to 7.
    int64_t& MpegTrackTotal(int track) { return mpegTotals_[size_t(track)]; }

private:
    bool Write(const uint8_t* data, size_t bytes);

    AviSoundSink* aviSink_ = nullptr;
    qt::Track track_ = nullptr;
    qt::Media media_ = nullptr;
    qt::SoundDescription desc_;
    int frameBytes_ = 4;
    int rate_ = 48000;
    int64_t bytesToDrop_ = 0;
    int64_t samplesAdded_ = 0;
    std::array<int64_t, kMpegTracks> mpegTotals_{};
    std::vector<uint8_t> silence_;
};

// The sound output of the run on the processing worker (and, during an
// MPEG-2 run, on the decode thread while the worker waits for it).
SoundOutput& RunSound();

// The 36-byte description of 16-bit little-endian ("sowt") PCM.
qt::SoundDescription PcmSoundDescription(int channels, int bits, int rate);
