// The linear resampler: its ratios, its positions and its block joins.
#include <vector>

#include <gtest/gtest.h>

#include "mp2decode/resample.h"

using namespace mp2decode;

TEST(Resample, RatiosAndRates)
{
    resample_state s;
    ASSERT_EQ(resample_init(&s, 48000, 44100), 0);
    EXPECT_EQ(s.ratio, 0x116A3B36u);
    ASSERT_EQ(resample_init(&s, 8000, 48000), 0);
    EXPECT_EQ(s.ratio, 0x02AAAAABu);   // 1/6 rounded
    ASSERT_EQ(resample_init(&s, 44100, 44100), 0);
    EXPECT_EQ(s.ratio, 0x10000000u);
    EXPECT_EQ(resample_init(&s, 44100, 96000), -1);
    EXPECT_EQ(resample_init(&s, 7999, 48000), -1);
}

TEST(Resample, EqualRatesCopy)
{
    resample_state s;
    resample_init(&s, 32000, 32000);
    std::vector<audio_sample> in = {5, -7, 1 << 27, -(1 << 28)}, out(4);
    EXPECT_EQ(resample_block(&s, 4, in.data(), out.data(), 4), 4u);
    EXPECT_EQ(out, in);
}

// A ramp stays a ramp: the output at position p is the input interpolated at
// p - 1 (the previous block's last sample stands before the first).
TEST(Resample, RampsInterpolateAcrossBlocks)
{
    struct Case {
        unsigned from, to;
    } cases[] = {{48000, 24000}, {32000, 48000}, {44100, 48000}, {48000, 44100}, {8000, 48000}};
    for (const Case& c : cases) {
        resample_state s;
        ASSERT_EQ(resample_init(&s, c.from, c.to), 0);
        const int step = 4096;
        std::vector<audio_sample> out;
        for (int block = 0; block < 3; ++block) {
            std::vector<audio_sample> in(1152);
            for (int i = 0; i < 1152; ++i)
                in[i] = (block * 1152 + i) * step;
            std::vector<audio_sample> part(resample_max_output(1152));
            unsigned n = resample_block(&s, 1152, in.data(), part.data(), static_cast<unsigned>(part.size()));
            // About 1152 * to / from per block.
            EXPECT_NEAR(n, 1152.0 * c.to / c.from, 1.0) << c.from << " -> " << c.to;
            out.insert(out.end(), part.begin(), part.begin() + n);
        }
        const double ratio = static_cast<double>(c.from) / c.to;
        for (size_t k = 1; k < out.size(); ++k) {
            double position = k * ratio - 1;
            if (position < 0)
                continue;   // before the first sample: the zero start
            ASSERT_NEAR(out[k], position * step, 2.0) << c.from << " -> " << c.to << " at " << k;
        }
    }
}

TEST(Resample, OutputNeverPassesTheCapacity)
{
    resample_state s;
    resample_init(&s, 8000, 48000);
    std::vector<audio_sample> in(1152, 1000), out(100, -1);
    EXPECT_EQ(resample_block(&s, 1152, in.data(), out.data(), 90), 90u);
    EXPECT_EQ(out[90], -1);
}
