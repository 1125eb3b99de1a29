// The encoder's forward DCT: tables from the cosines, the scale, and the
// SSE2 routine against the plain one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "hdcodec/forward_dct.h"
#include "hdcodec/inverse_dct.h"

using namespace hdcodec;

namespace {

struct alignas(16) Block {
    int16_t v[64] = {};
};

} // namespace

TEST(ForwardDct, TablesFromTheCosines)
{
    const DctSse2 dct;
    const int16_t* row = dct.RowCoefficients();
    // X(0): 2048 x cos(pi / 4) / 2 for every input; X(1) from x(0) and x(1):
    // 2048 x cos(pi / 16) / 2 and 2048 x cos(3 pi / 16) / 2; X(2) from x(7):
    // 2048 x cos(30 pi / 16) / 2; X(7) from x(6): 2048 x cos(91 pi / 16) / 2.
    EXPECT_EQ(row[0], 724);
    EXPECT_EQ(row[1], 724);
    EXPECT_EQ(row[32], 1004);
    EXPECT_EQ(row[33], 851);
    EXPECT_EQ(row[8 * 3 + 2 + 1], 946);
    EXPECT_EQ(row[32 + 8 * 3 + 6 + 0], 568);
    for (int k = 64; k < 72; ++k)
        EXPECT_EQ(row[k], k % 2 == 0 ? 1024 : 0);
    const int16_t scales[8] = {23170, 32138, 30273, 27245, 23170, 18204, 12539, 6392};
    for (int r = 0; r < 8; ++r)
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(dct.ColumnScales()[8 * r + k], scales[r]);
}

// A flat block of value v gives a DC of about 8v and nothing else; the
// decoder's inverse transform brings a block back within a few levels.
TEST(ForwardDct, ScaleAndRoundTripThroughTheInverse)
{
    const DctSse2 dct;
    for (int v : {10, -128, 127, 0}) {
        Block b;
        std::fill(b.v, b.v + 64, static_cast<int16_t>(v));
        dct.Transform(b.v);
        if (v == 10) {
            EXPECT_EQ(b.v[0], 79);
        }
        EXPECT_NEAR(b.v[0], 8 * v, 2 + std::abs(v) / 100);
        for (int k = 1; k < 64; ++k)
            EXPECT_EQ(b.v[k], 0) << v << " at " << k;
    }
    std::mt19937 rng(1);
    int worst = 0;
    for (int n = 0; n < 2000; ++n) {
        Block in;
        for (int16_t& x : in.v)
            x = static_cast<int16_t>(static_cast<int>(rng() % 256) - 128);
        Block b = in;
        dct.Transform(b.v);
        InverseDctPlain(b.v);
        for (int k = 0; k < 64; ++k)
            worst = std::max(worst, std::abs(b.v[k] - in.v[k]));
    }
    EXPECT_LE(worst, 3);
}

TEST(ForwardDct, Sse2EqualsPlain)
{
    const DctSse2 dct;
    std::mt19937 rng(2);
    auto check = [&](const Block& in) {
        Block a = in, b = in;
        dct.Transform(a.v);
        dct.TransformPlain(b.v);
        ASSERT_EQ(std::memcmp(a.v, b.v, sizeof a.v), 0);
    };
    for (int n = 0; n < 20000; ++n) {
        Block in;
        const int kind = n % 4;
        for (int16_t& x : in.v) {
            switch (kind) {
            case 0:   // picture samples
                x = static_cast<int16_t>(static_cast<int>(rng() % 256) - 128);
                break;
            case 1:   // anything
                x = static_cast<int16_t>(rng());
                break;
            case 2:   // the extremes
                x = rng() % 2 ? 32767 : -32768;
                break;
            default:   // sparse
                x = rng() % 8 == 0 ? static_cast<int16_t>(rng()) : 0;
            }
        }
        check(in);
    }
}
