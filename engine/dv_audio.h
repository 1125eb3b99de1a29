// The 16-bit two-channel 48 kHz sound of DV25 and DV50 frames: the audio
// source pack and the de-shuffling of the samples into little-endian stereo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

constexpr size_t kDvAudioSourcePack = 4323;   // first pack of audio block 3, sequence 0
constexpr uint8_t kDvAudioSourceHeader = 0x50;

enum class DvAudioPackKind {
    NoAudio,      // no DV frame, no audio source pack, or a DV50 frame without sound
    Unreadable,   // a pack that this reader cannot take (sample count, rate or quantisation)
    Samples,      // 16-bit 48 kHz sound of `Samples` stereo samples
};

struct DvAudioPack {
    DvAudioPackKind Kind = DvAudioPackKind::NoAudio;
    int Samples = 0;
};

// Reads and checks the audio source pack of the frame.  The sample count must
// be one that the frame's line system carries at 48 kHz: 1600 or 1602 for
// 525 lines, 1920 for 625 lines.
DvAudioPack DvReadAudioPack(std::span<const uint8_t> frame);

// De-shuffles `samples` stereo samples of a DV frame (the count that
// DvReadAudioPack gave for it) into out: first channel low byte, high byte,
// second channel low byte, high byte.  Returns the count stored, 0 when the
// frame size or the count does not fit the layout.
int DvDeshuffleAudio(std::span<const uint8_t> frame, int samples, std::vector<uint8_t>& out);

// Takes the sound of successive DV frames of one source and hands it on.
class DvAudioExtractor {
public:
    // Receives the samples of one frame (bytes = samples x 4); false on failure.
    using Sink = std::function<bool(const uint8_t* data, size_t bytes, int samples)>;

    // Returns the number of stereo samples handed on for the frame: 0 for a
    // frame without sound and when the sink fails.  A frame whose audio pack
    // cannot be read gives one frame of silence of the length the source's
    // sample pattern calls for, so the sound stays in step with the pictures.
    int Extract(std::span<const uint8_t> frame, const Sink& sink);

    // The samples of the last frame extracted.
    const std::vector<uint8_t>& Buffer() const { return buffer_; }

private:
    std::vector<uint8_t> buffer_;
    int patternPos_ = 0;   // place in the 525-line 1600, 1602, 1602, 1602, 1602 pattern
};
