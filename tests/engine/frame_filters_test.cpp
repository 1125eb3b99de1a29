// Working frames and the frame filters that are not motion-adaptive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "common/test_support.h"
#include "engine/source_info.h"
#include "filter_test_frames.h"

using namespace filtertest;
using ::testing::HasSubstr;

TEST(FrameSizeCheck, AcceptsWarnsOrRefusesByTable)
{
    struct Case {
        int w, h;
        int32_t ProcessOptions::*option;   // a 24P option to switch on, or null
        int mxf;
        int result;
        const char* error;                 // expected error text, or null
        bool warning;
    };
    const char* k24P = "Warning: non-HD movie must be NTSC frame size (720 x 480, 720 x 486) for 24P functions";
    const char* k2332 = "Warning: For HD-sized frames 2:3:3:2 pulldown removal only for HVX200 .mxf files";
    const char* kRange = "Frame size";
    const Case cases[] = {
        {720, 480, nullptr, 0, 1, nullptr, false},
        {720, 576, nullptr, 0, 1, nullptr, false},
        {640, 480, nullptr, 0, 1, nullptr, true},
        {720, 486, &ProcessOptions::Convert60iTo24P, 0, 1, nullptr, false},
        {720, 576, &ProcessOptions::Convert60iTo24P, 0, 0, k24P, false},
        {640, 480, &ProcessOptions::FilmMotion24P, 0, 0, k24P, false},
        {1920, 1080, &ProcessOptions::Remove2332Pulldown, 0, 0, k2332, false},
        {1920, 1080, &ProcessOptions::Remove2332Pulldown, 1, 1, nullptr, false},
        {1280, 720, &ProcessOptions::FilmMotion24P, 0, 1, nullptr, false},
        // Sizes no frame buffer can take are refused before anything is touched.
        {0, 0, nullptr, 0, 0, kRange, false},
        {15, 480, nullptr, 0, 0, kRange, false},
        {1921, 1080, nullptr, 0, 0, kRange, false},
        {1920, 1201, nullptr, 0, 0, kRange, false},
        {-720, 480, nullptr, 0, 0, kRange, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        auto f = MakeFilters(720, 480, false);
        Options() = ProcessOptions{};
        if (c.option)
            Options().*c.option = 1;
        Source().MxfSource = c.mxf;
        testsupport::ScopedRecorder rec;
        EXPECT_EQ(f->CheckFrameSize(c.h, c.w, c.w * 3), c.result);
        if (c.error) {
            ASSERT_EQ(rec.ui.Errors().size(), 1u);
            EXPECT_THAT(rec.ui.Errors()[0], HasSubstr(c.error));
        } else {
            EXPECT_TRUE(rec.ui.Errors().empty());
        }
        EXPECT_EQ(rec.ui.Warnings().size(), c.warning ? 1u : 0u);
        if (c.warning) {
            EXPECT_THAT(rec.ui.Warnings()[0],
                        HasSubstr("Warning: Frame size does not appear to be HD, DV-PAL or DV-NTSC"));
        }
        if (std::string(c.error ? c.error : "") == kRange) {
            EXPECT_EQ(f->Geometry().SourceWidth, 720);   // untouched
            EXPECT_EQ(f->Geometry().SourceHeight, 480);
        } else {
            EXPECT_EQ(f->Geometry().SourceWidth, c.w);
            EXPECT_EQ(f->Geometry().RowLength, c.w);
            EXPECT_EQ(f->Geometry().OutputLines, c.h);
        }
    }
    Source().MxfSource = 0;

    // Without the frame store's buffers every run is refused.
    FrameStore empty;
    FrameFilters unready(empty);
    testsupport::ScopedRecorder rec;
    EXPECT_EQ(unready.CheckFrameSize(480, 720, 2160), 0);
    EXPECT_EQ(rec.ui.Errors().size(), 1u);
    uint8_t* none[3] = {};
    EXPECT_EQ(unready.Process24P(none, 720, 480, 0), 0);
}

TEST(WorkingFrames, ImageConversionsMovePixelByPixel)
{
    // Rows converted a word or 16 pixels at a time (plain and SSE2), and
    // the pixels after the last whole group, against the per-pixel
    // reorder; widths around the groups of four and of sixteen (the SSE2
    // path does the first pixel alone) and the widest.
    std::mt19937 gen(9);
    for (int w : {16, 17, 18, 19, 20, 33, 34, 35, 36, 37, 1919, 1920}) {
        const int h = 16;
        auto f = MakeFilters(w, h, false);
        for (bool simd : {false, true}) {
            SCOPED_TRACE(testing::Message() << "width " << w << (simd ? " SSE2" : " plain"));
            for (int bytes : {3, 4}) {
                for (bool topDown : {true, false}) {
                    std::vector<uint8_t> dib(size_t(w) * h * bytes);
                    for (auto& b : dib)
                        b = uint8_t(gen());
                    // Top-down rows of 3-byte pixels are also turned in place.
                    const bool inPlace = topDown && bytes == 3;
                    if (inPlace)
                        std::memcpy(Picture(0), dib.data(), dib.size());
                    FrameFilters::DibRowsToWorkingRgb(Picture(0), inPlace ? Picture(0) : dib.data(), h, w, bytes, 0, h,
                                                      simd, topDown);
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x)
                            for (int c = 0; c < 3; ++c)
                                ASSERT_EQ(Picture(0)[(size_t(y) * w + x) * 3 + c],
                                          dib[(size_t(topDown ? y : h - 1 - y) * w + x) * bytes + 2 - c])
                                    << bytes << (topDown ? " top-down " : " ") << x << "," << y << "," << c;
                }
            }
            std::vector<uint8_t> image(size_t(w) * h * 3);
            FrameFilters::WorkingRowsToImage(image.data(), Picture(0), h, w, w, false, 0, h, simd);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(image[(size_t(h - 1 - y) * w + x) * 3 + c],
                                  Picture(0)[(size_t(y) * w + x) * 3 + 2 - c])
                            << x << "," << y << "," << c;
        }
    }
}

TEST(WorkingFrames, ImageConversionsRoundTripAndYuvPreviewOfGreyIsGrey)
{
    const int w = 37, h = 19;
    auto f = MakeFilters(w, h, false);
    std::vector<uint8_t> bgr(size_t(w) * h * 3), bgrx(size_t(w) * h * 4), back(bgr.size());
    std::mt19937 gen(5);
    for (auto& b : bgr)
        b = uint8_t(gen());
    for (int i = 0; i < w * h; ++i)
        for (int c = 0; c < 3; ++c)
            bgrx[i * 4 + c] = bgr[i * 3 + c];
    // Bottom-up B,G,R in, top-down R,G,B working frame, and back.
    ASSERT_EQ(f->DibToWorkingRgb(Picture(0), bgr.data(), h, w, 3), 0);
    EXPECT_EQ(Picture(0)[0], bgr[size_t(h - 1) * w * 3 + 2]);   // R of the top-left pixel
    ASSERT_EQ(f->WorkingToDib(back.data(), Picture(0)), 0);
    EXPECT_EQ(back, bgr);
    ASSERT_EQ(f->DibToWorkingRgb(Picture(1), bgrx.data(), h, w, 4), 0);
    EXPECT_EQ(0, std::memcmp(Picture(0), Picture(1), size_t(w) * h * 3));
    EXPECT_EQ(f->DibToWorkingRgb(Picture(1), bgrx.data(), h, w, 2), 1);

    // YUV with colour bytes 128: every preview pixel is its luma in grey.
    f->SelectYuvWorking();
    ASSERT_EQ(f->CheckFrameSize(h, w, w * 2), 1);
    for (int i = 0; i < w * h; ++i) {
        Picture(2)[2 * i] = uint8_t(i * 7);
        Picture(2)[2 * i + 1] = 128;
    }
    testsupport::ScopedRecorder rec;   // a window that shows the pictures
    f->ShowPreviewFromYuv(Picture(2));
    const uint8_t* img = f->OutputImage();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t want = uint8_t((y * w + x) * 7);
            const uint8_t* p = img + (size_t(h - 1 - y) * w + x) * 3;
            ASSERT_TRUE(p[0] == want && p[1] == want && p[2] == want) << x << "," << y;
        }
}

TEST(Letterbox, BlackRowsForStandardHeights)
{
    // h/8 lines black at top and bottom for the bars; the squeeze blackens
    // one more line at each side.
    for (int h : {480, 486, 576, 1080}) {
        for (bool yuv : {true, false}) {
            for (bool squeeze : {false, true}) {
                SCOPED_TRACE(testing::Message() << h << (yuv ? " yuv" : " rgb")
                                                << (squeeze ? " squeeze" : " bars"));
                const int w = h == 1080 ? 1920 : 720;
                auto f = MakeFilters(w, h, yuv);
                f->Ring()[1] = Picture(1);
                Fill(*f, Picture(1), 90);
                if (squeeze)
                    f->LetterboxSqueeze(1);
                else
                    f->LetterboxBars(1);
                const int top = h / 8 + (squeeze ? 1 : 0);
                const int bottom = h - h / 8 - (squeeze ? 1 : 0);
                for (int y = 0; y < h; ++y) {
                    const bool black = y < top || y >= bottom;
                    ASSERT_EQ(LineIsBlack(*f, Picture(1), y), black) << "line " << y;
                    if (!black) {
                        ASSERT_EQ(Line(*f, Picture(1), y)[0], 90);
                    }
                }
            }
        }
    }
}

TEST(Letterbox, SqueezeReadsNoLineBelowThePicture)
{
    // At 486 lines the band's last lines point at source line 486: they take
    // line 485 instead of whatever lies below the picture.
    auto f = MakeFilters(720, 486, false);
    f->Ring()[1] = Picture(1);
    for (int y = 0; y < 487; ++y)
        std::memset(Picture(1) + y * f->Geometry().RowBytes(), y == 486 ? 255 : (y == 485 ? 40 : 10),
                    f->Geometry().RowBytes());
    f->LetterboxSqueeze(1);
    EXPECT_EQ(Line(*f, Picture(1), 424)[0], 40);
    EXPECT_EQ(Line(*f, Picture(1), 423)[0], 10);
}

TEST(GrainAndRedBoost, TouchOnlyThePictureBand)
{
    for (bool yuv : {true, false}) {
        for (int letterbox : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << (yuv ? "yuv " : "rgb ") << letterbox);
            const int h = 480;
            auto f = MakeFilters(720, h, yuv);
            Options().AddGrain = 1;
            Options().GrainAmount = 20;
            Options().RedBoost = 1;
            Options().CropLetterbox = letterbox == 1;
            Options().SqueezeLetterbox = letterbox == 2;
            ASSERT_EQ(f->CheckFrameSize(h, 720, 720 * f->Geometry().BytesPerPixel), 1);
            f->Ring()[1] = Picture(1);
            Fill(*f, Picture(1), 100);
            const std::vector<uint8_t> before = Snapshot(*f, Picture(1));
            f->AddGrainFrame(1);
            const int first = letterbox ? h / 8 : 0;
            const int end = letterbox ? h - h / 8 : h;
            for (int y = 0; y < h; ++y) {
                const bool changed = LineCopy(*f, Picture(1), y) != LineCopy(*f, before.data(), y);
                ASSERT_EQ(changed, y >= first && y < end) << "line " << y;
            }
        }
    }
}

TEST(GrainAndRedBoost, RedBoostAloneAndRepeatableGrainTable)
{
    auto f = MakeFilters(720, 480, false);
    Options().RedBoost = 1;
    uint8_t px[3] = {100, 100, 100};
    f->AddGrainPixel(px, 0);
    EXPECT_EQ(px[0], 107);
    EXPECT_EQ(px[1], 93);
    EXPECT_EQ(px[2], 93);
    f->SelectYuvWorking();
    uint8_t even[2] = {100, 100}, odd[2] = {100, 100};
    f->AddGrainPixel(even, 4);
    f->AddGrainPixel(odd, 5);
    EXPECT_EQ(even[0], 100);
    EXPECT_EQ(even[1], 100);
    EXPECT_EQ(odd[0], 100);
    EXPECT_EQ(odd[1], 107);

    // The table is a near-normal deviate times the amount, the same at
    // every run.
    Options().AddGrain = 1;
    Options().GrainAmount = 4;
    ASSERT_EQ(f->CheckFrameSize(480, 720, 1440), 1);
    std::vector<int32_t> first(f->GrainTable(), f->GrainTable() + kGrainTableEntries);
    ASSERT_EQ(f->CheckFrameSize(480, 720, 1440), 1);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), f->GrainTable()));
    double sum = 0, sq = 0;
    for (int32_t v : first) {
        sum += v;
        sq += double(v) * v;
    }
    const double mean = sum / first.size();
    EXPECT_NEAR(mean, 0.0, 0.05);
    // Truncation toward zero shrinks the spread a little below the amount.
    EXPECT_NEAR(std::sqrt(sq / first.size() - mean * mean), 3.6, 0.3);
}

TEST(Resize, IdentityEdgeAndRefusedSizes)
{
    for (bool yuv : {true, false}) {
        SCOPED_TRACE(yuv ? "yuv" : "rgb");
        const int w = 40, h = 30;
        auto f = MakeFilters(w, h, yuv);
        FillRandom(*f, Picture(1), 9);
        const std::vector<uint8_t> before = Snapshot(*f, Picture(1));
        ASSERT_EQ(f->ResizeFrame(Picture(1), w, w, h, h), 0);
        EXPECT_EQ(Snapshot(*f, Picture(1)), before);

        // Doubling the width: the last output pixel blends the last input
        // pixel with itself, never with the next row's first pixel.
        const int bpp = f->Geometry().BytesPerPixel;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < bpp; ++c)
                    Picture(1)[(y * w + x) * bpp + c] = x == w - 1 ? 200 : 0;
        ASSERT_EQ(f->ResizeFrame(Picture(1), 2 * w, w, h, h), 0);
        for (int y = 0; y < h - 1; ++y) {
            const uint8_t* last = Picture(1) + (size_t(y) * 2 * w + 2 * w - 1) * bpp;
            ASSERT_EQ(last[0], 200) << y;
        }

        testsupport::ScopedRecorder rec;
        for (auto [W, H] : {std::pair{0, 480}, {720, 0}, {1921, 480}, {720, 1201}})
            EXPECT_EQ(f->ResizeFrame(Picture(1), W, w, H, h), 1);
        EXPECT_EQ(rec.ui.Errors().size(), 4u);
    }
}

// The SSE2 resize (taps per output byte, rows in bands) gives the plain
// path's bytes: shrinking, enlarging, one dimension only, odd sizes and the
// largest, on random and on extreme (0 / 255 lines) pictures.
TEST(Resize, Sse2EqualsPlain)
{
    struct Case {
        int w, h, W, H;
    };
    const Case cases[] = {
        {1920, 1080, 720, 480}, {720, 576, 720, 480}, {720, 480, 1920, 1080}, {37, 21, 97, 61},
        {97, 61, 37, 21},       {40, 30, 40, 90},     {16, 16, 1920, 1200},  {1920, 1200, 16, 16},
    };
    BandWorkers bands(3);
    for (const Case& c : cases) {
        for (bool yuv : {false, true}) {
            for (int content = 0; content < 2; ++content) {
                SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " to " << c.W << "x" << c.H
                                                << (yuv ? " yuv" : " rgb") << (content ? " extreme" : " random"));
                auto f = MakeFilters(c.w, c.h, yuv);
                content ? FillExtreme(*f, Picture(1), 4) : FillRandom(*f, Picture(1), 4);
                std::memcpy(Picture(2), Picture(1), FrameBytes(*f));
                f->Simd = false;
                ASSERT_EQ(f->ResizeFrame(Picture(1), c.W, c.w, c.H, c.h), 0);
                f->Simd = true;
                f->SetBands(content ? &bands : nullptr);
                ASSERT_EQ(f->ResizeFrame(Picture(2), c.W, c.w, c.H, c.h), 0);
                const size_t bytes = size_t(c.W) * c.H * f->Geometry().BytesPerPixel;
                ASSERT_EQ(std::memcmp(Picture(1), Picture(2), bytes), 0);
            }
        }
    }
}

TEST(Resize, ColourPrefilterRunsOnRgbOnly)
{
    for (bool yuv : {true, false}) {
        auto f = MakeFilters(64, 40, yuv);
        FillRandom(*f, Picture(1), 3);
        const std::vector<uint8_t> before = Snapshot(*f, Picture(1));
        f->ChromaPrefilter(Picture(1), 64, 40);
        EXPECT_EQ(Snapshot(*f, Picture(1)) != before, !yuv);
    }
    // The differences from Y = ((R + G + B) * 85) >> 8 are smoothed: below
    // 500 lines over five columns as (sum * 51) >> 8, above 500 lines over
    // nine values as sum / 9.  A flat (200, 100, 50) picture has Y = 116 and
    // differences 84, -16, -66.
    struct Case {
        int h;
        uint8_t inside[3];
    };
    for (const Case& c : {Case{40, {199, 100, 50}}, Case{600, {200, 100, 50}}, Case{500, {200, 100, 50}}}) {
        SCOPED_TRACE(c.h);
        auto f = MakeFilters(64, c.h, false);
        for (int i = 0; i < 64 * c.h; ++i) {
            Picture(1)[3 * i] = 200;
            Picture(1)[3 * i + 1] = 100;
            Picture(1)[3 * i + 2] = 50;
        }
        f->ChromaPrefilter(Picture(1), 64, c.h);
        const uint8_t* mid = Picture(1) + (size_t(c.h / 2) * 64 + 30) * 3;
        EXPECT_EQ(mid[0], c.inside[0]);
        EXPECT_EQ(mid[1], c.inside[1]);
        EXPECT_EQ(mid[2], c.inside[2]);
        EXPECT_EQ(Picture(1)[0], 200);   // the corner is rebuilt unchanged
    }
}
