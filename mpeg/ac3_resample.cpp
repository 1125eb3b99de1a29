/*
 * Converts stereo from its input rate to 48 kHz with a polyphase filter. Reset reduces the ratio
 * by the gcd into up_ / down_ and builds up_ phases of normalised Kaiser-windowed sinc taps.
 * Process appends input to history_, produces every output whose 48 taps are all present, then
 * drops the input that no later output needs. base_ and nextOut_ carry the position across calls,
 * so Reset must come first for each new rate.
 */
#include "mpeg/ac3_resample.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>

namespace mpeg {

namespace {

// Zeroth-order modified Bessel function of the first kind.
double BesselI0(double x)
{
    double sum = 1, term = 1;
    // Sums (x/2)^(2k) / (k!)^2, building each term from the last, and stops once a term is
    // negligible or after 49 terms.
    for (int k = 1; k < 50; k++) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
        if (term < sum * 1e-17)
            break;
    }
    return sum;
}

constexpr double kCutoff = 0.92;  // of the input's Nyquist frequency
constexpr double kBeta = 8.0;     // Kaiser window

} // namespace

int Ac3Resampler::MaxOutputFrames(int inputFrames, int inputRate)
{
    if (inputRate <= 0 || inputRate == kOutputRate)
        return inputFrames;
    // Rounds up and adds one; 1536 frames at 44100 give 73728000 / 44100 = 1671.8, rounded up to
    // 1672, then 1673.
    return static_cast<int>((static_cast<long long>(inputFrames) * kOutputRate + inputRate - 1) / inputRate) + 1;
}

void Ac3Resampler::Reset(int inputRate)
{
    inputRate_ = inputRate;
    const int g = std::gcd(kOutputRate, inputRate);
    // 44100 gives gcd 300, so up_ = 160 and down_ = 147; 32000 gives up_ = 3 and down_ = 2.
    up_ = kOutputRate / g;
    down_ = inputRate / g;
    history_.clear();
    // Input indices -23 to -1 are silent frames, so the first outputs have input for their earlier
    // taps.
    base_ = -(kTaps / 2 - 1);
    history_.assign(2 * (kTaps / 2 - 1), 0.0);  // silence before the first sample
    nextOut_ = 0;
    taps_.assign(static_cast<size_t>(up_) * kTaps, 0.0);
    // Equal rates make Process a plain copy, so no taps are built.
    if (up_ == down_)
        return;
    const double pi = std::numbers::pi;
    const double half = kTaps / 2;
    const double i0beta = BesselI0(kBeta);
    for (int phase = 0; phase < up_; phase++) {
        // Output at input time i + phase / up_; tap k weighs input i + k - (kTaps / 2 - 1).
        const double frac = static_cast<double>(phase) / up_;
        double* t = &taps_[static_cast<size_t>(phase) * kTaps];
        double sum = 0;
        for (int k = 0; k < kTaps; k++) {
            // Phase 0, k = 23 gives d = 0; the window falls to zero where |d| reaches 24.
            const double d = (k - (kTaps / 2 - 1)) - frac;  // input minus output time
            const double x = kCutoff * d;
            const double sinc = std::abs(x) < 1e-12 ? 1.0 : std::sin(pi * x) / (pi * x);
            const double r = d / half;
            const double w = std::abs(r) >= 1 ? 0.0 : BesselI0(kBeta * std::sqrt(1 - r * r)) / i0beta;
            t[k] = sinc * w;
            sum += t[k];
        }
        // Each phase is divided by its own sum, so a constant input comes out unchanged.
        for (int k = 0; k < kTaps; k++)
            t[k] /= sum;
    }
}

int Ac3Resampler::Process(const double* in, int frames, double* out)
{
    if (up_ == down_) {
        std::copy(in, in + 2 * frames, out);
        return frames;
    }
    history_.insert(history_.end(), in, in + 2 * frames);
    const long long available = base_ + static_cast<long long>(history_.size() / 2);  // input index past the last
    int produced = 0;
    for (;;) {
        // pos counts input time in units of 1 / up_; at 44100, output 2 gives pos 294, input 1 and
        // phase 134.
        const long long pos = nextOut_ * down_;
        const long long i = pos / up_;
        const int phase = static_cast<int>(pos % up_);
        const long long first = i - (kTaps / 2 - 1);
        // The last tap reads input i + 24, so each output waits for 24 frames of input ahead of
        // its time.
        if (first + kTaps > available)
            break;
        const double* x = &history_[static_cast<size_t>(2 * (first - base_))];
        const double* t = &taps_[static_cast<size_t>(phase) * kTaps];
        double l = 0, r = 0;
        for (int k = 0; k < kTaps; k++) {
            l += t[k] * x[2 * k];
            r += t[k] * x[2 * k + 1];
        }
        out[2 * produced] = l;
        out[2 * produced + 1] = r;
        produced++;
        nextOut_++;
    }
    // Drop the input that no later output needs.
    const long long keepFrom = nextOut_ * down_ / up_ - (kTaps / 2 - 1);
    if (keepFrom > base_) {
        history_.erase(history_.begin(), history_.begin() + 2 * (keepFrom - base_));
        base_ = keepFrom;
    }
    return produced;
}

} // namespace mpeg
