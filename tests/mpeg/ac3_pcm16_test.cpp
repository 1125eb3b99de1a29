// The 16-bit store of decoded samples: the SSE2 form against the plain
// one on random and extreme values, and both against ClipToInt16.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "mpeg/ac3_pcm16.h"
#include "mpeg/clip_int16.h"

namespace {

TEST(Ac3Pcm16, Sse2EqualsPlainAndBothRoundAndClamp)
{
    std::vector<double> in = {0.0, -0.0, 0.5, 1.5, 2.5, -0.5, -1.5, 32766.5, 32767.0, 32767.49, 32767.5, 32768.0,
                              -32767.5, -32768.0, -32768.5, -32769.0, 1e10, -1e10, 4e9, -4e9,
                              std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(), 4.9e-324, -4.9e-324};
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> u(-40000, 40000);
    for (int i = 0; i < 4003; i++)  // an odd count: the tail goes the plain way
        in.push_back(i % 3 ? u(rng) : std::round(u(rng)) + 0.5);
    const int n = static_cast<int>(in.size());
    std::vector<uint8_t> plain(2 * in.size()), sse2(2 * in.size());
    mpeg::Ac3StorePcm16Plain(in.data(), n, plain.data());
    mpeg::Ac3StorePcm16Sse2(in.data(), n, sse2.data());
    EXPECT_EQ(plain, sse2);
    for (int i = 0; i < n; i++) {
        const int16_t v = static_cast<int16_t>(plain[2 * i] | plain[2 * i + 1] << 8);
        EXPECT_EQ(v, ClipToInt16(in[static_cast<size_t>(i)])) << in[static_cast<size_t>(i)];
    }
}

} // namespace
