/*
 * Derives the output's timing figures: a source frame duration from its sample durations, the
 * output rate and frame count from the cadence options, timecode frames per second, and an MPEG
 * rate as a ratio. SampleDurations::Add must see every video sample before FrameDurationOf reads
 * the extremes and their counts.
 */
#include "engine/output_timing.h"

#include <cmath>

#include "engine/cadence_rates.h"
#include "engine/process_options.h"

void SampleDurations::Add(int64_t duration)
{
    // A new minimum or maximum restarts its count at 0, and the equality tests below then count
    // this sample. For durations 1001, 1002, 1002 this ends with Shortest 1001 (count 1) and
    // Longest 1002 (count 2).
    if (Samples == 0 || duration < Shortest) {
        Shortest = duration;
        ShortestCount = 0;
    }
    if (Samples == 0 || duration > Longest) {
        Longest = duration;
        LongestCount = 0;
    }
    if (duration == Shortest)
        ShortestCount++;
    if (duration == Longest)
        LongestCount++;
    Samples++;
}

int64_t FrameDurationOf(const SampleDurations& d)
{
    if (d.Samples == 0 || d.Shortest < 1 || d.Shortest > 100000)
        return 0;
    // A tie keeps the shortest.
    return d.LongestCount > d.ShortestCount ? d.Longest : d.Shortest;
}

OutputTiming OutputTimingFor(const ProcessOptions& o, int32_t timeScale, int32_t frameDuration, int64_t frames)
{
    OutputTiming t;
    if (timeScale <= 0 || frameDuration <= 0)
        return t;
    const FrameRateRatio source{uint32_t(timeScale), uint32_t(frameDuration)};
    const FrameRateRatio out = CadenceOutputRate(o, source);
    t.TimeScale = int32_t(out.Rate);
    t.FrameDuration = int32_t(out.Scale);
    t.RateNumerator = out.Rate;
    t.RateDenominator = out.Scale;
    t.Frames = CadenceOutputFrames(o, frames);
    return t;
}

int TimecodeFramesPerSecond(int32_t timeScale, int32_t frameDuration)
{
    if (frameDuration <= 0 || timeScale <= 0)
        return 0;
    return int(double(timeScale) / frameDuration + 0.5);
}

int MpegRate::SoundSamplesPerFrame() const
{
    return Numerator == 0 ? 0 : int(48000ull * Denominator / Numerator);
}

MpegRate MpegRateOf(float framesPerSecond)
{
    if (framesPerSecond == 25.0f)
        return MpegRate{2500, 100};
    if (!(framesPerSecond > 0.0f) || framesPerSecond > 1000.0f)
        return MpegRate{};
    return MpegRate{uint32_t(double(framesPerSecond) * 1001 + 0.5), 1001};
}
