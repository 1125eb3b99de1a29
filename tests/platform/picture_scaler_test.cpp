/*
 * Checks that unscaled conversion split over slice threads produces exactly the same bytes as one
 * plain sws_scale pass. Each case fills a planar YUV frame with random samples and converts it
 * twice: once through qt::PictureScaler and sws_scale, and once through qt::SameSizeConverter with
 * 4 threads and qt::ConvertSameSize. The two packed outputs are then compared byte for byte. The
 * cases cover RGB24 and YUYV422 targets and a full-range YUVJ422P source.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/media_internal.h"

namespace {

// Unscaled conversions on slice threads give the pictures of the one-thread
// converter, limited and full range alike.
TEST(PictureScaler, ThreadedSameSizeConversionEqualsPlainOne)
{
    struct Case { AVPixelFormat src, dst; int width, height; };
    const Case cases[] = {
        {AV_PIX_FMT_YUV411P, AV_PIX_FMT_RGB24, 720, 480},   {AV_PIX_FMT_YUV420P, AV_PIX_FMT_RGB24, 720, 576},
        {AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUYV422, 720, 480}, {AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_RGB24, 352, 288},
        {AV_PIX_FMT_YUV411P, AV_PIX_FMT_YUYV422, 720, 480},
    };
    // A fixed seed makes the random pictures the same on every run.
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        AVFrame* f = av_frame_alloc();
        ASSERT_NE(f, nullptr);
        f->format = c.src;
        f->width = c.width;
        f->height = c.height;
        ASSERT_GE(av_frame_get_buffer(f, 0), 0);
        for (int p = 0; p < 3; p++)
            for (int i = 0; i < f->linesize[p] * (p && c.src == AV_PIX_FMT_YUV420P ? c.height / 2 : c.height); i++)
                f->data[p][i] = static_cast<uint8_t>(64 + rng() % 128);
        // Bytes per output pixel: 3 for RGB24, 2 for packed YUYV422.
        const int bpp = c.dst == AV_PIX_FMT_RGB24 ? 3 : 2;
        const int stride = c.width * bpp;
        // Both buffers start zeroed and include 64 slack bytes. Since whole vectors are compared,
        // a write past the picture in one path also shows up as a mismatch.
        std::vector<uint8_t> plain(size_t(stride) * c.height + 64), threaded(plain.size());

        SwsContext* one = qt::PictureScaler(nullptr, f, c.width, c.height, c.dst);
        ASSERT_NE(one, nullptr);
        uint8_t* planes[4] = {plain.data(), nullptr, nullptr, nullptr};
        int strides[4] = {stride, 0, 0, 0};
        sws_scale(one, f->data, f->linesize, 0, c.height, planes, strides);

        SwsContext* many = qt::SameSizeConverter(nullptr, f, c.dst, 4);
        ASSERT_NE(many, nullptr);
        // A second call with the same frame and target reuses the context instead of building a
        // new one.
        EXPECT_EQ(qt::SameSizeConverter(many, f, c.dst, 4), many) << "kept for the same pictures";
        ASSERT_TRUE(qt::ConvertSameSize(many, f, c.dst, threaded.data(), stride));
        EXPECT_EQ(plain, threaded) << av_get_pix_fmt_name(c.src) << " -> " << av_get_pix_fmt_name(c.dst);

        sws_freeContext(one);
        sws_freeContext(many);
        av_frame_free(&f);
    }
}

} // namespace
