#include <gtest/gtest.h>

#include "engine/cadence_rates.h"
#include "engine/process_options.h"

namespace {

ProcessOptions With(int32_t ProcessOptions::*option, bool exact = true)
{
    ProcessOptions o;
    if (option)
        o.*option = 1;
    o.Output23976Exact = exact ? 1 : 0;
    return o;
}

constexpr FrameRateRatio kNtsc{30000, 1001};
constexpr FrameRateRatio kFilm{24000, 1001};

} // namespace

TEST(CadenceRates, ModeRatesFramesAndSound)
{
    struct Case {
        int32_t ProcessOptions::*option;
        bool exact;
        FrameRateRatio source;
        FrameRateRatio rate;
        int64_t frames;      // from 100 source frames
        int soundRate;       // from 48000 Hz
    };
    const Case cases[] = {
        {&ProcessOptions::Remove32Pulldown, true, kNtsc, {2997, 125}, 80, 48000},
        {&ProcessOptions::Remove32Pulldown, false, kNtsc, {2400, 100}, 80, 48048},
        {&ProcessOptions::Remove2332Pulldown, true, kNtsc, {2997, 125}, 80, 48000},
        {&ProcessOptions::Remove2332Pulldown, false, kNtsc, {2400, 100}, 80, 48048},
        {&ProcessOptions::Convert60iTo24P, true, kNtsc, {2997, 125}, 80, 48000},
        {&ProcessOptions::Convert60iTo24P, false, kNtsc, {2400, 100}, 80, 48048},
        {&ProcessOptions::Convert24PTo60i32, true, kFilm, {2997, 100}, 125, 48000},
        {&ProcessOptions::Convert24PTo60i2332, false, kFilm, {2997, 100}, 125, 48000},
        // A 24.000 source sped up to 29.97 frames per second.
        {&ProcessOptions::Convert24PTo60i32, true, {24, 1}, {2997, 100}, 125, 47952},
        // Not a cadence conversion: the source's own rate, every frame.
        {&ProcessOptions::FilmMotion24P, true, kNtsc, kNtsc, 100, 48000},
        {nullptr, false, {25, 1}, {25, 1}, 100, 48000},
    };
    for (const Case& c : cases) {
        const ProcessOptions o = With(c.option, c.exact);
        SCOPED_TRACE(testing::Message() << "rate " << c.rate.Rate << "/" << c.rate.Scale << " exact " << c.exact);
        const FrameRateRatio out = CadenceOutputRate(o, c.source);
        EXPECT_EQ(out, c.rate);
        EXPECT_EQ(CadenceOutputFrames(o, 100), c.frames);
        EXPECT_EQ(CadenceSoundRate(o, 48000, c.source, out), c.soundRate);
    }
}

TEST(CadenceRates, PartialGroupsAndDegenerateRates)
{
    const ProcessOptions removal = With(&ProcessOptions::Remove32Pulldown);
    const ProcessOptions addition = With(&ProcessOptions::Convert24PTo60i32);
    // A group begun is written whole.
    const int64_t table[][3] = {{0, 0, 0}, {1, 4, 5}, {4, 4, 5}, {5, 4, 10}, {6, 8, 10}, {48, 40, 60}, {8, 8, 10}};
    for (const auto& t : table) {
        EXPECT_EQ(CadenceOutputFrames(removal, t[0]), t[1]) << t[0];
        EXPECT_EQ(CadenceOutputFrames(addition, t[0]), t[2]) << t[0];
    }
    // Nothing divides by a rate of 0: the source's sound rate stays.
    EXPECT_EQ(CadenceSoundRate(removal, 48000, {0, 0}, {2400, 100}), 48000);
    EXPECT_EQ(CadenceSoundRate(removal, 48000, kNtsc, {2400, 0}), 48000);
    EXPECT_EQ(CadenceSoundRate(removal, 0, kNtsc, {2400, 100}), 0);
    // Other sound rates scale the same way; huge values do not overflow.
    EXPECT_EQ(CadenceSoundRate(removal, 44100, kNtsc, {2400, 100}), 44144);
    EXPECT_EQ(CadenceSoundRate(removal, 1000000, {0xFFFFFFFF, 1}, {0xFFFFFFFF, 1}), 1250000);
    // Several cadence options (a damaged options file): the first wins.
    ProcessOptions both = With(&ProcessOptions::Convert24PTo60i32);
    both.Remove32Pulldown = 1;
    EXPECT_EQ(CadenceModeOf(both), CadenceMode::Remove32);
}
