/*
 * Checks that the SSE2 block colour routine gives the same 16 packed colours as the plain one on
 * full-range, extreme and picture-like samples, then pins one colour of the plain routine on a
 * flat grey block.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "hdcodec/block_colours.h"

using namespace hdcodec;

TEST(BlockColours, Sse2EqualsPlainOnRandomAndExtremeBlocks)
{
    alignas(16) int16_t y[64], cr[64], cb[64];
    const int16_t extremes[] = {-32768, -32767, -4096, -1, 0, 1, 255, 4095, 32766, 32767};
    std::mt19937 rng(2027);
    auto sample = [&](int kind) {
        switch (kind) {
        case 0: return static_cast<int16_t>(rng());
        case 1: return extremes[rng() % std::size(extremes)];
        default: return static_cast<int16_t>(static_cast<int>(rng() % 1200) - 600);  // picture-like
        }
    };
    for (int n = 0; n < 30000; ++n) {
        // Rounds cycle through the three sample kinds, so each kind gets 10000 blocks.
        const int kind = n % 3;
        for (int k = 0; k < 64; ++k) {
            y[k] = sample(kind);
            cr[k] = sample(kind);
            cb[k] = sample(kind);
        }
        // The chroma of the block's left or right half.
        const int half = 4 * (n / 3 % 2);
        uint32_t plain[16], sse2[16];
        BlockColoursPlain(y, cr + half, cb + half, plain);
        BlockColoursSse2(y, cr + half, cb + half, sse2);
        ASSERT_TRUE(std::equal(plain, plain + 16, sse2)) << n;
    }
    // A flat grey block: Y' = (100 x 29 >> 5) + 112 = 202, no colour.
    std::fill(y, y + 64, int16_t{100});
    std::fill(cr, cr + 64, int16_t{0});
    std::fill(cb, cb + 64, int16_t{0});
    uint32_t colours[16];
    BlockColoursPlain(y, cr, cb, colours);
    // The expected byte comes from Y' 202 and is the same in all three colour bytes, since grey
    // carries no colour.
    const uint32_t grey = (75 * 202) >> 6;
    EXPECT_EQ(colours[5], grey | grey << 8 | grey << 16);
}
