// Where the demultiplexer hands its decoded sound: the engine's sound
// writer during a conversion, a recorder in tests, files in the tools.
#pragma once

#include <cstdint>
#include <cstdio>

class MpegSoundOutput {
public:
    virtual ~MpegSoundOutput() = default;
    // Passes n bytes of 16-bit stereo 48 kHz sound of track 0..7 on: track 0
    // into the output's sound, tracks 1..7 into file (the track's WAV file).
    // Returns the track's byte total so far; n = 0 returns the total and
    // resets it to 0.
    virtual int64_t WriteSoundBytes(const uint8_t* data, int64_t n, std::FILE* file, int track) = 0;
};

// Keeps the totals and writes tracks 1..7 into their files; track 0 goes to
// the file given at construction (none: dropped).
class FileSoundOutput : public MpegSoundOutput {
public:
    explicit FileSoundOutput(std::FILE* track0 = nullptr) : track0_(track0) {}
    int64_t WriteSoundBytes(const uint8_t* data, int64_t n, std::FILE* file, int track) override;

private:
    std::FILE* track0_;
    int64_t totals_[8] = {};
};

// The run's sound: the engine's WriteSoundBytes (track 0 into the output's
// sound, tracks 1..7 into their files).
class RunSoundOutput : public MpegSoundOutput {
public:
    int64_t WriteSoundBytes(const uint8_t* data, int64_t n, std::FILE* file, int track) override;
};
