#include "platform/yuv411_rgb.h"

#include <gtest/gtest.h>

#include "platform/media_internal.h"

#include <random>
#include <vector>

namespace {

// Rows of every length up to past a few SIMD blocks, random and extreme, with
// guard bytes behind the output that neither routine may touch.
TEST(Rgb24ToYuv411, Sse2RowsEqualPlainRows)
{
    std::mt19937 rng(7);
    for (int width = 1; width <= 80; width++) {
        for (int trial = 0; trial < 20; trial++) {
            const int chroma = (width + 3) / 4;
            std::vector<uint8_t> rgb(3 * width);
            for (auto& b : rgb)
                b = trial % 4 == 0 ? uint8_t(rng() & 1 ? 255 : 0) : static_cast<uint8_t>(rng());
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

// Back to RGB: the same bytes as the media layer's scaler gives, for random
// pictures, pictures of extreme values only, and flat chroma with every luma,
// at DV's width and at others.
TEST(Yuv411ToRgb24, EqualsTheScaler)
{
    std::mt19937 rng(11);
    struct Size {
        int width, height;
    };
    for (const Size size : {Size{720, 480}, Size{32, 3}, Size{36, 2}, Size{724, 5}, Size{1280, 4}}) {
        for (int kind = 0; kind < 3; kind++) {
            AVFrame* f = av_frame_alloc();
            ASSERT_NE(f, nullptr);
            f->format = AV_PIX_FMT_YUV411P;
            f->width = size.width;
            f->height = size.height;
            ASSERT_GE(av_frame_get_buffer(f, 0), 0);
            for (int plane = 0; plane < 3; plane++) {
                const int w = plane == 0 ? size.width : size.width / 4;
                for (int y = 0; y < size.height; y++) {
                    uint8_t* row = f->data[plane] + y * f->linesize[plane];
                    for (int x = 0; x < w; x++)
                        row[x] = kind == 0   ? uint8_t(rng())
                                 : kind == 1 ? uint8_t(rng() & 1 ? 255 : 0)
                                 : plane == 0 ? uint8_t(x + y)
                                              : uint8_t(17 * y + (plane == 1 ? 0 : 128));
                }
            }
            const int stride = size.width * 3;
            std::vector<uint8_t> ours(size_t(stride) * size.height + 16, 0xCD);
            std::vector<uint8_t> theirs(ours.size(), 0xCD);
            qt::Yuv411ToRgb24(qt::Yuv411Planes{f->data[0], f->data[1], f->data[2], f->linesize[0], f->linesize[1],
                                               f->linesize[2]},
                              ours.data(), stride, size.width, size.height);
            std::vector<uint8_t> plain(ours.size(), 0xCD);
            for (int y = 0; y < size.height; y++)
                qt::Yuv411RowToRgb24Plain(f->data[0] + y * f->linesize[0], f->data[1] + y * f->linesize[1],
                                          f->data[2] + y * f->linesize[2], plain.data() + y * stride, size.width);
            SwsContext* sws = qt::SameSizeConverter(nullptr, f, AV_PIX_FMT_RGB24, 1);
            ASSERT_NE(sws, nullptr);
            ASSERT_TRUE(qt::ConvertSameSize(sws, f, AV_PIX_FMT_RGB24, theirs.data(), stride));
            sws_freeContext(sws);
            av_frame_free(&f);
            ASSERT_EQ(ours, theirs) << size.width << "x" << size.height << " kind " << kind;
            ASSERT_EQ(plain, theirs) << size.width << "x" << size.height << " kind " << kind;
        }
    }
}

// Rows of every width the conversion takes up to past a few SIMD blocks, with
// guard bytes behind the output that neither routine may touch.
TEST(Yuv411ToRgb24, Sse2RowsEqualPlainRows)
{
    std::mt19937 rng(5);
    for (int width = 32; width <= 160; width += 4) {
        for (int trial = 0; trial < 20; trial++) {
            std::vector<uint8_t> y(width), u(width / 4), v(width / 4);
            for (auto* plane : {&y, &u, &v})
                for (auto& b : *plane)
                    b = trial % 4 == 0 ? uint8_t(rng() & 1 ? 255 : 0) : uint8_t(rng());
            std::vector<uint8_t> plain(3 * width + 8, 0xCD), sse2 = plain;
            qt::Yuv411RowToRgb24Plain(y.data(), u.data(), v.data(), plain.data(), width);
            qt::Yuv411RowToRgb24Sse2(y.data(), u.data(), v.data(), sse2.data(), width);
            ASSERT_EQ(plain, sse2) << "width " << width;
        }
    }
}

} // namespace

