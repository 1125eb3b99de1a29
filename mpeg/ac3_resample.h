// Resampling of decoded 44.1 and 32 kHz AC-3 sound to the 48 kHz that the
// sound track and the track files carry.  A windowed-sinc polyphase filter;
// output sample j lies at input time j x rate / 48000, so the sound keeps
// its timing (the filter waits for the input it needs ahead).
#pragma once

#include <vector>

namespace mpeg {

class Ac3Resampler {
public:
    static constexpr int kOutputRate = 48000;
    static constexpr int kTaps = 48;  // input samples per output sample

    // Starts over for input at `inputRate` (48000, 44100 or 32000).
    void Reset(int inputRate);
    int InputRate() const { return inputRate_; }

    // The most output frames that `inputFrames` more input frames can give.
    static int MaxOutputFrames(int inputFrames, int inputRate);

    // Takes interleaved stereo input frames and writes the output frames that
    // they complete; returns their count.
    int Process(const double* in, int frames, double* out);

private:
    int inputRate_ = kOutputRate;
    int up_ = 1, down_ = 1;       // output rate / input rate = up_ / down_
    std::vector<double> taps_;    // up_ phases of kTaps taps
    std::vector<double> history_; // interleaved stereo input not yet used up
    long long base_ = 0;          // input index of history_[0]
    long long nextOut_ = 0;       // index of the next output frame
};

} // namespace mpeg
