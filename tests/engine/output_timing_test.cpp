// The output timing of conversions: frame duration of a movie from its
// samples, output time scale and frame duration, frame count, timecode
// rate and the MPEG-2 rates.
#include <gtest/gtest.h>

#include <vector>

#include "engine/output_timing.h"
#include "engine/process_options.h"

namespace {

// FrameDurationOf is expected to pick the duration that occurs most often, to take the shorter one
// on a tie, and to give 0 for no samples, for a zero duration among them and for the lone 1000000
// sample.
TEST(OutputTiming, FrameDurationFromTheSamples)
{
    struct Case {
        std::vector<int64_t> durations;
        int64_t expected;
    };
    // Traced: {1001, 1002, 1002, 1002, 1002} has four 1002s against one 1001, so 1002; {1002,
    // 1001, 1001, 1002} has two of each, so the shorter 1001; {100, 3000, 100} gives 100, two
    // against one.
    const Case cases[] = {
        {{1001, 1001, 1001}, 1001},
        {{1001, 1002, 1002, 1002, 1002}, 1002},   // the longer occurs more often
        {{1002, 1001, 1001, 1002}, 1001},         // as often: the shorter
        {{512}, 512},
        {{100, 3000, 100}, 100},
        {{100000, 100000}, 100000},
        {{1000000}, 0},                           // 1 fps at time scale 1000000
        {{0, 1001}, 0},
        {{}, 0},
    };
    for (const Case& c : cases) {
        SampleDurations d;
        for (int64_t v : c.durations)
            d.Add(v);
        // Samples counts every Add, zero durations included, so the count is checked apart from
        // the duration chosen.
        EXPECT_EQ(d.Samples, int64_t(c.durations.size()));
        // The cases carry no names, so the sample count in the message tells which row failed.
        EXPECT_EQ(FrameDurationOf(d), c.expected) << c.durations.size() << " samples";
    }
}

TEST(OutputTiming, ScaleDurationAndFramesByConversion)
{
    struct Case {
        const char* name;
        // A pointer to member lets one table switch on any of the int32_t conversion options; null
        // leaves them all as constructed.
        int32_t ProcessOptions::*option;   // the conversion switched on (or null)
        int exact;                         // Output23976Exact
        int32_t scale, duration;
        int64_t frames;
        OutputTiming expected;
    };
    // Traced: removing 3:2 turns 300 frames into 240 (four of every five) at 2997/125, or 2400/100
    // when not exact; 24P to 60i turns 240 into 300 and 4 frames at 25/1 into 5, always at
    // 2997/100. A zero scale or duration zeroes every field.
    const Case cases[] = {
        {"plain NTSC", nullptr, 1, 30000, 1001, 60, {30000, 1001, 30000, 1001, 60}},
        {"plain PAL", nullptr, 1, 12800, 512, 40, {12800, 512, 12800, 512, 40}},
        {"plain 2997", nullptr, 1, 2997, 100, 30, {2997, 100, 2997, 100, 30}},
        {"remove 3:2 exact", &ProcessOptions::Remove32Pulldown, 1, 30000, 1001, 300, {2997, 125, 2997, 125, 240}},
        {"remove 3:2 at 24", &ProcessOptions::Remove32Pulldown, 0, 30000, 1001, 300, {2400, 100, 2400, 100, 240}},
        {"remove 2:3:3:2", &ProcessOptions::Remove2332Pulldown, 1, 2997, 100, 60, {2997, 125, 2997, 125, 48}},
        {"60i to 24P", &ProcessOptions::Convert60iTo24P, 0, 30000, 1001, 10, {2400, 100, 2400, 100, 8}},
        {"24P to 60i 3:2", &ProcessOptions::Convert24PTo60i32, 1, 24000, 1001, 240, {2997, 100, 2997, 100, 300}},
        {"24P to 60i 2:3:3:2", &ProcessOptions::Convert24PTo60i2332, 0, 2400, 100, 48, {2997, 100, 2997, 100, 60}},
        {"24P to 60i from 25", &ProcessOptions::Convert24PTo60i32, 1, 25, 1, 4, {2997, 100, 2997, 100, 5}},
        {"no scale", nullptr, 1, 0, 1001, 60, {0, 0, 0, 0, 0}},
        {"no duration", &ProcessOptions::Remove32Pulldown, 1, 30000, 0, 60, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        ProcessOptions o;
        // Output23976Exact is set in every row; in this table it changes only the 24-frame
        // outputs, 2997/125 against 2400/100.
        o.Output23976Exact = c.exact;
        if (c.option)
            o.*c.option = 1;
        const OutputTiming t = OutputTimingFor(o, c.scale, c.duration, c.frames);
        // Fields are compared one by one so that a failure names both the field and the case.
        EXPECT_EQ(t.TimeScale, c.expected.TimeScale) << c.name;
        EXPECT_EQ(t.FrameDuration, c.expected.FrameDuration) << c.name;
        EXPECT_EQ(t.RateNumerator, c.expected.RateNumerator) << c.name;
        EXPECT_EQ(t.RateDenominator, c.expected.RateDenominator) << c.name;
        EXPECT_EQ(t.Frames, c.expected.Frames) << c.name;
    }
}

TEST(OutputTiming, TimecodeFramesPerSecond)
{
    // The rate is rounded to whole frames: 2997/125 is about 23.976, which gives 24; 2997/100 and
    // 30000/1001 give 30; 60000/1001 gives 60. A zero numerator or denominator gives 0.
    EXPECT_EQ(TimecodeFramesPerSecond(2997, 125), 24);
    EXPECT_EQ(TimecodeFramesPerSecond(2997, 100), 30);
    EXPECT_EQ(TimecodeFramesPerSecond(30000, 1001), 30);
    EXPECT_EQ(TimecodeFramesPerSecond(2500, 100), 25);
    EXPECT_EQ(TimecodeFramesPerSecond(60000, 1001), 60);
    EXPECT_EQ(TimecodeFramesPerSecond(2400, 100), 24);
    EXPECT_EQ(TimecodeFramesPerSecond(30000, 0), 0);
    EXPECT_EQ(TimecodeFramesPerSecond(0, 1001), 0);
}

TEST(OutputTiming, MpegRates)
{
    const MpegRate pal = MpegRateOf(25.0f);
    EXPECT_EQ(pal.Numerator, 2500u);
    EXPECT_EQ(pal.Denominator, 100u);
    // 1920 is 48000 / 25; for NTSC, 48000 × 1001 / 30000 is 1601.6, and 1601 is expected, with the
    // fraction dropped.
    EXPECT_EQ(pal.SoundSamplesPerFrame(), 1920);
    const MpegRate ntsc = MpegRateOf(29.97f);
    EXPECT_EQ(ntsc.Numerator, 30000u);
    EXPECT_EQ(ntsc.Denominator, 1001u);
    EXPECT_EQ(ntsc.SoundSamplesPerFrame(), 1601);
    const MpegRate film = MpegRateOf(23.976f);
    EXPECT_EQ(film.Numerator, 24000u);
    EXPECT_EQ(film.Denominator, 1001u);
    // A zero rate gives 0 samples per frame rather than a division by zero.
    EXPECT_EQ(MpegRateOf(0.0f).SoundSamplesPerFrame(), 0);
}

} // namespace
