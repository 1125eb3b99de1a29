// The B,G,R conversion of decoded pictures: the chroma up-sampling weights,
// the colour formulas of both presets, and the SSE2 routines against the
// plain ones on random and extreme input.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "mpeg/picture_rgb.h"

using namespace mpeg;

namespace {

std::vector<uint8_t> Random(size_t n, std::mt19937& g, bool extreme)
{
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v)
        b = extreme ? ((g() & 1) ? 255 : 0) : static_cast<uint8_t>(g());
    return v;
}

} // namespace

TEST(PictureRgb, ChromaWeightsAtTheEdgesAndInside)
{
    // A 4:2:0 plane of 4 lines (one sample each): 0, 80, 160, 240.
    const uint8_t plane[4] = {0, 80, 160, 240};
    struct Case {
        int y;
        bool progressive;
        int expected;
    };
    const Case cases[] = {
        {0, true, 0},          // the top line repeats itself
        {1, true, 20},         // (3 x 0 + 80 + 2) / 4
        {2, true, 60},         // (3 x 80 + 0 + 2) / 4
        {7, true, 240},        // the bottom line repeats itself
        {0, false, 0},         // top field: 7/8 line 0 + 1/8 line 0 (edge)
        {2, false, 60},        // top field, second luma line: (5 x 0 + 3 x 160 + 4) / 8
        {4, false, 140},       // top field: (7 x 160 + 0 + 4) / 8
        {1, false, 80},        // bottom field: (5 x 80 + 3 x 80 + 4) / 8 at the edge
        {3, false, 100},       // bottom field: (7 x 80 + 240 + 4) / 8
    };
    for (const Case& c : cases) {
        for (bool simd : {false, true}) {
            uint8_t out[1] = {};
            ChromaLineVertical(plane, 1, 4, c.y, c.progressive, 1, out, simd);
            EXPECT_EQ(out[0], c.expected) << "line " << c.y << (c.progressive ? " progressive" : " interlaced");
        }
    }

    // Horizontal: means between samples, the last 8 samples doubled.
    std::vector<uint8_t> in(20);
    for (int i = 0; i < 20; ++i)
        in[size_t(i)] = static_cast<uint8_t>(10 * i + (i == 3 ? 1 : 0));
    for (bool simd : {false, true}) {
        std::vector<uint8_t> out(40);
        ChromaLineHorizontal(in.data(), 20, out.data(), simd);
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(out[1], 5);
        EXPECT_EQ(out[5], 26);   // (20 + 31 + 1) / 2
        EXPECT_EQ(out[7], 36);   // (31 + 40 + 1) / 2
        EXPECT_EQ(out[23], 115); // sample 11, the last with a mean: (110 + 120 + 1) / 2
        EXPECT_EQ(out[25], 120); // sample 12 of 20 is among the last 8: doubled
        EXPECT_EQ(out[39], 190);
    }
}

TEST(PictureRgb, ColourFormulasOfBothPresets)
{
    struct Case {
        const ColorCoefficients* c;
        uint8_t y, cb, cr;
        uint8_t b, g, r;
    };
    const Case cases[] = {
        {&kStudioRangeColors, 16, 128, 128, 0, 0, 0},
        {&kStudioRangeColors, 235, 128, 128, 255, 255, 255},
        {&kStudioRangeColors, 126, 128, 128, 128, 128, 128},   // (110 x 9539 + 4096) >> 13 = 128
        {&kStudioRangeColors, 100, 90, 200, 21, 54, 213},
        {&kStudioRangeColors, 0, 0, 255, 0, 0, 184},            // the clamps
        {&kFullRangeColors, 0, 128, 128, 0, 0, 0},
        {&kFullRangeColors, 255, 128, 128, 255, 255, 255},
        {&kFullRangeColors, 100, 90, 200, 33, 62, 201},
    };
    for (const Case& k : cases) {
        for (bool simd : {false, true}) {
            // Nine pixels, so the SSE2 path takes eight and the plain one the last.
            std::vector<uint8_t> y(9, k.y), cb(9, k.cb), cr(9, k.cr), bgr(27);
            YuvLineToBgr(y.data(), cb.data(), cr.data(), 9, bgr.data(), *k.c, simd);
            for (int x : {0, 8}) {
                EXPECT_EQ(bgr[size_t(3 * x)], k.b) << int(k.y) << " " << int(k.cb) << " " << int(k.cr);
                EXPECT_EQ(bgr[size_t(3 * x + 1)], k.g) << int(k.y) << " " << int(k.cb) << " " << int(k.cr);
                EXPECT_EQ(bgr[size_t(3 * x + 2)], k.r) << int(k.y) << " " << int(k.cb) << " " << int(k.cr);
            }
        }
    }
}

TEST(PictureRgb, Sse2EqualsPlainOnRandomAndExtremeInput)
{
    std::mt19937 g(7);
    for (bool extreme : {false, true}) {
        for (int width : {1, 7, 8, 15, 16, 17, 24, 33, 360, 721}) {
            const auto y = Random(size_t(width), g, extreme);
            const auto cb = Random(size_t(width), g, extreme);
            const auto cr = Random(size_t(width), g, extreme);
            for (const ColorCoefficients* c : {&kStudioRangeColors, &kFullRangeColors}) {
                std::vector<uint8_t> a(size_t(width) * 3), b(size_t(width) * 3);
                YuvLineToBgr(y.data(), cb.data(), cr.data(), width, a.data(), *c, false);
                YuvLineToBgr(y.data(), cb.data(), cr.data(), width, b.data(), *c, true);
                EXPECT_EQ(a, b) << "colours, width " << width;
            }
            std::vector<uint8_t> a(size_t(width) * 2 + 32), b(size_t(width) * 2 + 32);
            ChromaLineHorizontal(y.data(), width, a.data(), false);
            ChromaLineHorizontal(y.data(), width, b.data(), true);
            EXPECT_EQ(a, b) << "horizontal, width " << width;

            const int rows = 9;
            const auto plane = Random(size_t(width) * rows, g, extreme);
            for (bool progressive : {false, true}) {
                for (int line = 0; line < 2 * rows; ++line) {
                    std::vector<uint8_t> p(static_cast<size_t>(width)), q(static_cast<size_t>(width));
                    ChromaLineVertical(plane.data(), width, rows, line, progressive, width, p.data(), false);
                    ChromaLineVertical(plane.data(), width, rows, line, progressive, width, q.data(), true);
                    EXPECT_EQ(p, q) << "vertical, width " << width << " line " << line;
                }
            }
        }
    }
}
