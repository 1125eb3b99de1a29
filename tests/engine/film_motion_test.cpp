// The per-frame filter chain, the intake of single pictures and the 24P
// film-motion group.
#include <gtest/gtest.h>

#include "filter_test_frames.h"

using namespace filtertest;

namespace {
// Frame k, line y: every byte 20k + 5 (odd lines) + 1, so each line tells
// which frame and which field it came from.
uint8_t Tag(int frame, int y)
{
    return uint8_t(20 * frame + 5 * (y & 1) + 1);
}

void FillTagged(const FrameFilters& f, uint8_t* frame, int k)
{
    for (int y = 0; y < f.Geometry().SourceHeight; ++y)
        std::memset(frame + y * f.Geometry().RowBytes(), Tag(k, y), f.Geometry().RowBytes());
}
} // namespace

TEST(FilmMotion, GroupWithoutMotionFollowsTheFieldOrder)
{
    // Sensitivity 0: no blending, so every output line is a line of one
    // input frame.  Per output frame: the input frame of its even lines and
    // of its odd lines.
    struct Case {
        int width;
        bool yuv;
        int source[5][2];
    };
    const Case cases[] = {
        {720, true, {{1, 1}, {2, 2}, {3, 2}, {4, 3}, {4, 5}}},
        {720, false, {{1, 1}, {2, 2}, {3, 2}, {4, 3}, {4, 5}}},
        {1280, true, {{1, 1}, {2, 2}, {2, 3}, {3, 4}, {5, 4}}},
        {1280, false, {{1, 1}, {2, 2}, {2, 3}, {3, 4}, {5, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << (c.yuv ? " yuv" : " rgb"));
        const int h = 64;
        auto f = MakeFilters(c.width, h, c.yuv);
        Options().MotionSensitivity = 0;
        Options().DeInterlace = 1;
        uint8_t* F[7];
        for (int i = 0; i < 7; ++i) {
            F[i] = Picture(i);
            FillTagged(*f, F[i], i);
        }
        f->FilmMotionGroup(F, FrameFilters::FieldOrderForWidth(c.width));
        for (int out = 0; out < 5; ++out)
            for (int y = 0; y < h; ++y) {
                const std::vector<uint8_t> line = LineCopy(*f, F[out], y);
                const uint8_t want = Tag(c.source[out][y & 1], y);
                ASSERT_TRUE(std::all_of(line.begin(), line.end(), [&](uint8_t b) { return b == want; }))
                    << "frame " << out << " line " << y << " has " << int(line[0]);
            }
        // Frames 5 and 6 begin the next group as they were read.
        for (int k : {5, 6})
            for (int y = 0; y < h; ++y)
                ASSERT_EQ(Line(*f, F[k], y)[0], Tag(k, y)) << k;
    }
}

TEST(FilmMotion, EqualFramesPassAndContextStaysUntouched)
{
    for (bool yuv : {true, false}) {
        auto f = MakeFilters(720, 480, yuv);
        Options().DeInterlace = 1;
        uint8_t* F[7];
        for (int i = 0; i < 7; ++i) {
            F[i] = Picture(i);
            FillRandom(*f, F[i], 3);
        }
        const std::vector<uint8_t> still = Snapshot(*f, F[0]);
        f->FilmMotionGroup(F, 2);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(Snapshot(*f, F[i]), still) << i;

        // With every filter on, frames 5 and 6 still leave the group as read.
        Options().CropLetterbox = 1;
        Options().AddGrain = 1;
        Options().RedBoost = 1;
        Options().BlurLines = 1;
        for (int i = 0; i < 7; ++i)
            FillRandom(*f, F[i], 20 + i);
        const std::vector<uint8_t> f5 = Snapshot(*f, F[5]), f6 = Snapshot(*f, F[6]);
        f->FilmMotionGroup(F, 2);
        EXPECT_EQ(Snapshot(*f, F[5]), f5);
        EXPECT_EQ(Snapshot(*f, F[6]), f6);
        EXPECT_TRUE(LineIsBlack(*f, F[0], 0));
    }
}

TEST(FilterChain, OrderAndFirstFrame)
{
    const int w = 720, h = 480;
    auto f = MakeFilters(w, h, false);
    uint8_t* F[7] = {Picture(0), Picture(1), Picture(2), Picture(3), Picture(4), Picture(5), Picture(6)};
    for (int i = 0; i < 3; ++i)
        FillRandom(*f, F[i], 60 + i);
    std::vector<uint8_t> in[3];
    for (int i = 0; i < 3; ++i)
        in[i] = Snapshot(*f, F[i]);

    // Nothing on: the current frame is only copied into the previous one.
    ASSERT_EQ(f->Run24PGroup(F, 1), 1);
    EXPECT_EQ(Snapshot(*f, F[0]), in[1]);
    EXPECT_EQ(Snapshot(*f, F[1]), in[1]);
    EXPECT_EQ(Snapshot(*f, F[2]), in[2]);

    // First frame with deinterlacing: odd lines 1 to h - 3 are the means of
    // their neighbours, the last line stays; the previous frame gets the
    // unfiltered current frame.
    Options().DeInterlace = 1;
    std::memcpy(F[0], in[0].data(), in[0].size());
    ASSERT_EQ(f->Run24PGroup(F, 1), 1);
    EXPECT_EQ(Snapshot(*f, F[0]), in[1]);
    const size_t row = f->Geometry().RowBytes();
    for (int y : {1, 3, h - 3})
        for (size_t i = 0; i < row; i += 97)
            ASSERT_EQ(F[1][y * row + i], (in[1][(y - 1) * row + i] + in[1][(y + 1) * row + i]) >> 1);
    EXPECT_EQ(LineCopy(*f, F[1], h - 1), LineCopy(*f, in[1].data(), h - 1));
    EXPECT_EQ(LineCopy(*f, F[1], h - 2), LineCopy(*f, in[1].data(), h - 2));

    // Crop and squeeze together: only the bars (line h/8 keeps its picture).
    Options() = ProcessOptions{};
    Options().CropLetterbox = 1;
    Options().SqueezeLetterbox = 1;
    std::memcpy(F[1], in[1].data(), in[1].size());
    ASSERT_EQ(f->Run24PGroup(F, 0), 1);
    EXPECT_TRUE(LineIsBlack(*f, F[1], h / 8 - 1));
    EXPECT_EQ(LineCopy(*f, F[1], h / 8), LineCopy(*f, in[1].data(), h / 8));
}

TEST(FilterChain, IntakeReturnsThePreviousPicture)
{
    const int w = 64, h = 32;
    auto f = MakeFilters(w, h, false);
    const size_t bytes = size_t(w) * h * 3;
    std::vector<uint8_t> pictures[3], work(bytes);
    for (int i = 0; i < 3; ++i) {
        pictures[i].resize(bytes);
        for (size_t k = 0; k < bytes; ++k)
            pictures[i][k] = uint8_t(k * (i + 3));
    }
    for (int run = 0; run < 2; ++run) {
        // Each run starts afresh: its first call returns its own picture.
        auto filters = MakeFilters(w, h, true);
        for (int i = 0; i < 3; ++i) {
            work = pictures[i];
            ASSERT_EQ(filters->Intake24P(work.data(), h, w, 3), int(bytes));
            EXPECT_EQ(work, pictures[std::max(i - 1, 0)]) << "run " << run << " intake " << i;
        }
        EXPECT_FALSE(filters->Geometry().Yuv);
    }
    EXPECT_EQ(f->Intake24P(work.data(), h, w, 4), 0);
    EXPECT_EQ(f->Intake24P(work.data(), 0, w, 3), 0);
}
