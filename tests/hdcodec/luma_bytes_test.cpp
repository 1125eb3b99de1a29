#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "hdcodec/luma_bytes.h"

using namespace hdcodec;

TEST(LumaBytes, Sse2EqualsPlainOnRandomAndExtremeSamples)
{
    alignas(16) int16_t v[8];
    uint8_t plain[8], sse2[8];
    auto same = [&] {
        LumaBytes8Plain(v, plain);
        LumaBytes8Sse2(v, sse2);
        return std::equal(plain, plain + 8, sse2);
    };
    // Every sample value, in runs of 8.
    for (int x = -32768; x <= 32767; x += 8) {
        for (int k = 0; k < 8; ++k)
            v[k] = static_cast<int16_t>(x + k);
        ASSERT_TRUE(same()) << x;
    }
    const int16_t extremes[] = {-32768, -32767, -125, -124, -123, 0, 1, 157, 158, 32766, 32767};
    std::mt19937 rng(7);
    for (int n = 0; n < 20000; ++n) {
        for (int16_t& s : v)
            s = n % 2 ? static_cast<int16_t>(rng()) : extremes[rng() % std::size(extremes)];
        ASSERT_TRUE(same()) << n;
    }
    // The formula where it meets the clamps.
    const int16_t edges[8] = {-125, -124, -123, 0, 157, 158, -32768, 32767};
    std::copy(edges, edges + 8, v);
    LumaBytes8Plain(v, plain);
    EXPECT_EQ(std::vector<int>(plain, plain + 8), (std::vector<int>{0, 0, 1, 112, 254, 255, 0, 255}));
}
