// Resampling of 44.1 and 32 kHz sound to 48 kHz: tones keep their pitch,
// timing and level, and pieces of any size give the same samples.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "mpeg/ac3_resample.h"

namespace {

using mpeg::Ac3Resampler;

std::vector<double> Tone(int rate, double hz, int frames)
{
    std::vector<double> s(2 * static_cast<size_t>(frames));
    for (int i = 0; i < frames; i++) {
        const double t = static_cast<double>(i) / rate;
        s[2 * static_cast<size_t>(i)] = 0.5 * std::sin(2 * std::numbers::pi * hz * t);
        s[2 * static_cast<size_t>(i) + 1] = 0.25 * std::cos(2 * std::numbers::pi * 3 * hz * t);
    }
    return s;
}

std::vector<double> Resample(int rate, const std::vector<double>& in, int piece)
{
    Ac3Resampler r;
    r.Reset(rate);
    std::vector<double> out;
    const int frames = static_cast<int>(in.size() / 2);
    for (int at = 0; at < frames; at += piece) {
        const int n = std::min(piece, frames - at);
        std::vector<double> buf(2 * static_cast<size_t>(Ac3Resampler::MaxOutputFrames(n, rate)));
        const int got = r.Process(in.data() + 2 * at, n, buf.data());
        EXPECT_LE(got, Ac3Resampler::MaxOutputFrames(n, rate));
        out.insert(out.end(), buf.begin(), buf.begin() + 2 * got);
    }
    return out;
}

TEST(Ac3Resample, TonesKeepPitchTimingAndLevel)
{
    for (int rate : {44100, 32000}) {
        SCOPED_TRACE(rate);
        const int frames = rate / 2;
        const std::vector<double> out = Resample(rate, Tone(rate, 1000, frames), 1536);
        // Every output sample lies at input time j x rate / 48000; the last
        // few wait for input that has not come.
        EXPECT_NEAR(out.size() / 2.0, frames * 48000.0 / rate, 40);
        const std::vector<double> want = Tone(48000, 1000, static_cast<int>(out.size() / 2));
        double e = 0, r = 0;
        for (size_t i = 200; i < out.size(); i++) {  // past the start, where silence came before
            e += (out[i] - want[i]) * (out[i] - want[i]);
            r += want[i] * want[i];
        }
        EXPECT_GT(10 * std::log10(r / e), 70);
    }
}

TEST(Ac3Resample, PiecesOfAnySizeGiveTheSameSamples)
{
    const std::vector<double> in = Tone(44100, 440, 20000);
    const std::vector<double> whole = Resample(44100, in, 20000);
    for (int piece : {1, 7, 1536})
        EXPECT_EQ(Resample(44100, in, piece), whole) << piece;
    // 48 kHz passes unchanged.
    EXPECT_EQ(Resample(48000, in, 1536), in);
}

} // namespace
