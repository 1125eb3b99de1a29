#include "platform/yuv411_rgb.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Rows of every length up to past a few SIMD blocks, with guard bytes behind
// the output that neither routine may touch.
TEST(Rgb24ToYuv411, Sse2RowsEqualPlainRows)
{
    std::mt19937 rng(7);
    for (int width = 1; width <= 80; width++) {
        for (int trial = 0; trial < 20; trial++) {
            const int chroma = (width + 3) / 4;
            std::vector<uint8_t> rgb(3 * width);
            for (auto& b : rgb)
                b = static_cast<uint8_t>(rng());
            std::vector<uint8_t> py(width + 8, 0xCD), pu(chroma + 8, 0xCD), pv(chroma + 8, 0xCD);
            auto sy = py, su = pu, sv = pv;
            qt::Rgb24RowToYuv411Plain(rgb.data(), py.data(), pu.data(), pv.data(), width);
            qt::Rgb24RowToYuv411Sse2(rgb.data(), sy.data(), su.data(), sv.data(), width);
            ASSERT_EQ(py, sy) << "width " << width;
            ASSERT_EQ(pu, su) << "width " << width;
            ASSERT_EQ(pv, sv) << "width " << width;
        }
    }
}

// Known colours (BT.601, limited range); chroma is the mean of each group of
// four pixels, a short last group counting its last pixel again.
TEST(Rgb24ToYuv411, ColoursAndChromaGroups)
{
    struct Case { uint8_t r, g, b, y, u, v; };
    const Case cases[] = {
        {0, 0, 0, 16, 128, 128},  {255, 255, 255, 235, 128, 128}, {255, 0, 0, 81, 90, 240},
        {0, 255, 0, 145, 54, 34}, {0, 0, 255, 41, 240, 110},      {128, 128, 128, 126, 128, 128},
    };
    for (const Case& c : cases) {
        uint8_t rgb[12], y[4], u[1], v[1];
        for (int i = 0; i < 4; i++) {
            rgb[3 * i] = c.r;
            rgb[3 * i + 1] = c.g;
            rgb[3 * i + 2] = c.b;
        }
        qt::Rgb24RowToYuv411Plain(rgb, y, u, v, 4);
        EXPECT_EQ(y[0], c.y);
        EXPECT_EQ(y[3], c.y);
        EXPECT_EQ(u[0], c.u);
        EXPECT_EQ(v[0], c.v);
    }
    // Blue, blue, red, red, then a short group of two reds.
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 6; i++) {
        const bool red = i >= 2;
        rgb.insert(rgb.end(), {uint8_t(red ? 255 : 0), 0, uint8_t(red ? 0 : 255)});
    }
    uint8_t y[6], u[2], v[2];
    qt::Rgb24RowToYuv411Plain(rgb.data(), y, u, v, 6);
    EXPECT_EQ(u[0], (240 + 90 + 1) / 2);
    EXPECT_EQ(v[0], (110 + 240 + 1) / 2);
    EXPECT_EQ(u[1], 90);
    EXPECT_EQ(v[1], 240);
}

} // namespace
