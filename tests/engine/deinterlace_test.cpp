// The motion detector, the line detector and the deinterlacers, and the
// equality of the SSE2 kernels with the plain path.
#include <gtest/gtest.h>

#include <functional>

#include "filter_test_frames.h"

using namespace filtertest;

namespace {
// Points the first three ring slots at pictures 0, 1 and 2, so that BuildMotionMap(0, 1, 2) and
// DeinterlaceField(..., 1, ...) read and write those buffers.
void LoadThree(FrameFilters& f)
{
    for (int i = 0; i < 3; ++i)
        f.Ring()[i] = Picture(i);
}
} // namespace

TEST(Deinterlace, StaticPictureIsUnchangedUnlessForced)
{
    // One run's settings; the cases below mix both pixel layouts, several sensitivities and every
    // pairing of line detector and letterbox crop.
    struct Case {
        bool yuv;
        int sensitivity;
        int lineDetector;
        int crop;
    };
    const Case cases[] = {
        {true, 50, 0, 0}, {false, 50, 0, 0}, {true, 1000, 1, 0},
        {false, 1000, 1, 1}, {true, 1000, 0, 1}, {false, 7, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.yuv << " " << c.sensitivity << " " << c.lineDetector
                                        << " " << c.crop);
        const int w = 720, h = 480;
        auto f = MakeFilters(w, h, c.yuv);
        Options().MotionSensitivity = c.sensitivity;
        Options().LineDetectorOn = c.lineDetector;
        Options().CropLetterbox = c.crop;
        LoadThree(*f);
        // Fills picture 1 from seed 11 and copies it into pictures 0 and 2, so the three frames
        // are identical and the map should show no motion anywhere.
        FillRandom(*f, Picture(1), 11);
        std::memcpy(Picture(0), Picture(1), FrameBytes(*f));
        std::memcpy(Picture(2), Picture(1), FrameBytes(*f));
        // Kept as the reference; later comparisons and the forced-mean expectations all read this
        // unchanged copy.
        const std::vector<uint8_t> still = Snapshot(*f, Picture(1));
        // Both fields, unforced, must leave a still picture byte for byte as it was, whatever the
        // sensitivity or crop.
        for (int field : {1, 2}) {
            f->BuildMotionMap(0, 1, 2);
            f->DeinterlaceField(field, 1, 0);
            ASSERT_EQ(Snapshot(*f, Picture(1)), still);
        }
        // Forced: every rebuilt odd line is the truncated mean of its
        // neighbours; even lines and the last line stay.
        f->DeinterlaceField(2, 1, 1);
        const int t = c.crop ? h / 8 - 2 : 0;
        for (int y = 0; y < h; ++y) {
            const std::vector<uint8_t> got = LineCopy(*f, Picture(1), y);
            const bool rebuilt = (y & 1) && y >= t + 1 && y <= h - t - 3;
            for (size_t i = 0; i < got.size(); ++i) {
                const size_t at = y * f->Geometry().RowBytes() + i;
                // The expectation uses integer shift, so neighbours 3 and 6 give 4, not 4.5
                // rounded up.
                const int want = rebuilt ? (still[at - f->Geometry().RowBytes()] +
                                            still[at + f->Geometry().RowBytes()]) >> 1
                                         : still[at];
                ASSERT_EQ(got[i], want) << "line " << y << " byte " << i;
            }
        }
    }
}

TEST(Deinterlace, MotionWeightThresholds)
{
    struct Case {
        uint32_t map;
        int sensitivity;
        int weight;
    };
    // Each entry pairs a raw map value with a sensitivity; at 50 the weight first leaves 0 between
    // 807 and 808 and reaches the 255 ceiling by 2855, and a sensitivity of 0 keeps even a large
    // map value at 0.
    const Case cases[] = {
        {0, 50, 0},         {807, 50, 0},      {808, 50, 1},      {2855, 50, 255},
        {143, 1000, 240},   {144, 1000, 255},  {780300, 1000, 255}, {780300, 0, 0},
        {5000, 1, 0},       {17750 * 8, 1, 255},
    };
    auto f = MakeFilters(720, 480, true);
    for (const Case& c : cases) {
        Options().MotionSensitivity = c.sensitivity;
        f->MotionMap(1)[10 * 720 + 30] = c.map;
        EXPECT_EQ(f->MotionWeight(21, 30, 1), c.weight) << c.map << " at " << c.sensitivity;
        // The SSE2 row path gives the same weight.
        f->Ring()[1] = Picture(1);
        Options().ShowMotionMask = 1;
        std::memset(Picture(1), 0, FrameBytes(*f));
        for (int x = 0; x < 720; ++x)
            f->MotionMap(1)[10 * 720 + x] = c.map;
        f->DeinterlaceField(2, 1, 0);
        EXPECT_EQ(Line(*f, Picture(1), 21)[60], std::min(c.weight, 255));
        Options().ShowMotionMask = 0;
    }
}

TEST(Deinterlace, MaskDisplays)
{
    const int w = 64, h = 40;
    for (bool yuv : {true, false}) {
        SCOPED_TRACE(yuv ? "yuv" : "rgb");
        auto f = MakeFilters(w, h, yuv);
        f->Ring()[1] = Picture(1);
        // Motion mask alone: the motion part as grey over the whole field
        // pair (map 1416: (177 - 100) = 77 at sensitivity 50).
        Options().ShowMotionMask = 1;
        FillRandom(*f, Picture(1), 1);
        // Only w * h / 2 entries are set, one per pixel of each line pair, which covers every map
        // row of this 64 by 40 frame.
        std::fill(f->MotionMap(1), f->MotionMap(1) + w * h / 2, 1416u);
        f->DeinterlaceField(2, 1, 0);
        // Lines up to h - 3 are checked; the last two lines lie outside what the field pass
        // writes.
        for (int y = 0; y <= h - 3; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t* p = Line(*f, Picture(1), y) + x * f->Geometry().BytesPerPixel;
                ASSERT_EQ(p[0], 77);
                // The second byte is chroma held at the neutral 128 in YUV, but simply repeats the
                // grey in RGB.
                ASSERT_EQ(p[1], yuv ? 128 : 77);
            }
        // Line mask alone with the line detector off: black.
        Options().ShowMotionMask = 0;
        Options().ShowLineMask = 1;
        f->DeinterlaceField(2, 1, 0);
        for (int y = 0; y <= h - 3; ++y)
            ASSERT_TRUE(LineIsBlack(*f, Picture(1), y)) << y;

        // Line detector on, line pairs alternating 0 and 255: after one
        // field has primed the previous map the mask reads 254 inside and 0
        // in the four outer columns and on line 1.
        Options().LineDetectorOn = 1;
        // Returns 1 when height, width and row bytes fit the filter's geometry; the line-detector
        // pass relies on this.
        ASSERT_EQ(f->CheckFrameSize(h, w, w * f->Geometry().BytesPerPixel), 1);
        std::fill(f->MotionMap(1), f->MotionMap(1) + w * h / 2, 0u);
        // The first pass fills the detector's previous-field state, so only the second pass shows
        // the 254 pattern asserted below.
        for (int pass = 0; pass < 2; ++pass) {
            for (int y = 0; y < h; ++y)
                std::memset(Picture(1) + y * f->Geometry().RowBytes(), (y / 2) % 2 ? 255 : 0,
                            f->Geometry().RowBytes());
            f->DeinterlaceField(2, 1, 0);
        }
        for (int y = 1; y <= h - 3; y += 2)
            for (int x = 0; x < w; ++x) {
                const bool inside = y >= 3 && x >= 4 && x < w - 4;
                ASSERT_EQ(Line(*f, Picture(1), y)[x * f->Geometry().BytesPerPixel], inside ? 254 : 0)
                    << x << "," << y;
            }
    }
}

TEST(Deinterlace, MapsAndFrameResultHoldNoStaleValues)
{
    for (int crop : {0, 1}) {
        const int w = 96, h = 64;
        auto f = MakeFilters(w, h, false);
        Options().CropLetterbox = crop;
        LoadThree(*f);
        for (int i = 0; i < 3; ++i)
            FillRandom(*f, Picture(i), 40 + i);
        // Every entry gets a value BuildMotionMap never produces here, so any entry left unwritten
        // shows up in the ASSERT_NE below.
        std::fill(f->MotionMap(1), f->MotionMap(1) + kMotionMapBytes / 4, 0xFFFFFFFFu);
        f->BuildMotionMap(0, 1, 2);
        // For h = 64 with crop, h / 8 - 2 is 6, so written rows run from 3 up to 29 exclusive;
        // without crop they run from 1 to 31, and every other row must be 0.
        const int first = crop ? (h / 8 - 2) / 2 : 1;
        const int end = crop ? (h - (h / 8 - 2) + 1) / 2 : h / 2 - 1;
        for (int r = 0; r < h / 2; ++r)
            for (int x = 0; x < w; ++x) {
                const uint32_t v = f->MotionMap(1)[r * w + x];
                ASSERT_NE(v, 0xFFFFFFFFu);
                if (r < first || r >= end) {
                    ASSERT_EQ(v, 0u) << r;
                }
            }
        // The frame deinterlace defines every line of its result, the band's
        // outside being the source's own lines.
        f->Ring()[3] = Picture(3);
        // Picture 3 starts as all 0xEE so any line the frame deinterlace fails to write would
        // differ from picture 1 below.
        Fill(*f, Picture(3), 0xEE);
        f->DeinterlaceFrame(3, 1, 1);
        const int y0 = crop ? h / 8 : 1;
        for (int y : {0, y0 - 1, h - 1})
            EXPECT_EQ(LineCopy(*f, Picture(3), y), LineCopy(*f, Picture(1), y)) << y;
    }
}

TEST(LineFilter, StrengthsAreClamped)
{
    auto f = MakeFilters(64, 32, true);
    std::vector<uint8_t> results[7];
    // Strengths 5 and 6 are skipped; slot index is clamp(s + 1, 0, 6), so -1 goes to slot 0, 4 to
    // slot 5 and 7, giving 8, is clamped into slot 6.
    for (int s = -1; s <= 7; s += 1) {
        if (s == 5 || s == 6)
            continue;
        f->Ring()[1] = Picture(1);
        FillRandom(*f, Picture(1), 77);
        f->FilterLines(1, s);
        results[std::clamp(s + 1, 0, 6)] = Snapshot(*f, Picture(1));
    }
    // Refilling with seed 77 recreates the exact input every strength started from, which the next
    // two expectations and the formula check compare against.
    FillRandom(*f, Picture(1), 77);
    EXPECT_EQ(results[0], Snapshot(*f, Picture(1)));   // -1 behaves as 0
    EXPECT_EQ(results[1], Snapshot(*f, Picture(1)));   // 0 leaves the picture
    EXPECT_EQ(results[6], results[5]);                 // 7 behaves as 4
    EXPECT_NE(results[5], results[2]);
    // Strength 3 on line y: (above + 2 line + below) / 4.
    const std::vector<uint8_t> in = Snapshot(*f, Picture(1));
    const size_t row = f->Geometry().RowBytes();
    EXPECT_EQ(results[4][5 * row + 3], (in[4 * row + 3] + 2 * in[5 * row + 3] + in[6 * row + 3]) / 4);
}

// Runs the same work with the plain and the SSE2 kernels and compares every
// frame and the motion maps.
TEST(SimdEqualsPlain, RandomAndExtremeFrames)
{
    struct OptionSet {
        const char* name;
        std::function<void(ProcessOptions&)> set;
    };
    const OptionSet sets[] = {
        {"default", [](ProcessOptions&) {}},
        {"sens1000", [](ProcessOptions& o) { o.MotionSensitivity = 1000; }},
        {"sens0", [](ProcessOptions& o) { o.MotionSensitivity = 0; }},
        {"sens7", [](ProcessOptions& o) { o.MotionSensitivity = 7; }},
        {"sens-5", [](ProcessOptions& o) { o.MotionSensitivity = -5; }},
        {"lines", [](ProcessOptions& o) { o.LineDetectorOn = 1; o.MotionSensitivity = 400; }},
        {"crop+blur3", [](ProcessOptions& o) { o.CropLetterbox = 1; o.BlurLines = 1; o.BlurAmount = 3; }},
        {"squeeze+blur1+grain", [](ProcessOptions& o) {
             o.SqueezeLetterbox = 1; o.BlurLines = 1; o.AddGrain = 1; o.RedBoost = 1; }},
        {"motionmask", [](ProcessOptions& o) { o.ShowMotionMask = 1; o.MotionSensitivity = 300; }},
        {"linemask", [](ProcessOptions& o) { o.ShowLineMask = 1; o.LineDetectorOn = 1; }},
    };
    struct Size {
        int w, h;
    };
    // 37 by 21 gives odd width and height, testing the SIMD tail and the half-height map rounding.
    const Size sizes[] = {{720, 480}, {37, 21}, {1920, 1080}};
    for (const Size& size : sizes) {
        for (bool yuv : {true, false}) {
            for (const OptionSet& set : sets) {
                for (int content = 0; content < 2; ++content) {
                    const bool full = std::string(set.name) == "default" ||
                                      std::string(set.name) == "lines";
                    // The full-HD size runs only the default and line-detector sets on random
                    // content, keeping the test time bounded.
                    if (size.w == 1920 && (content == 1 || !full))
                        continue;
                    SCOPED_TRACE(testing::Message() << size.w << "x" << size.h << (yuv ? " yuv " : " rgb ")
                                                    << set.name << (content ? " extreme" : " random"));
                    std::vector<std::vector<uint8_t>> results[2];
                    for (int simd = 0; simd < 2; ++simd) {
                        auto f = MakeFilters(size.w, size.h, yuv);
                        Options().DeInterlace = 1;
                        set.set(Options());
                        ASSERT_EQ(f->CheckFrameSize(size.h, size.w, size.w * f->Geometry().BytesPerPixel), 1);
                        // The only difference between the two runs; every byte gathered afterwards
                        // must match between plain and SSE2.
                        f->Simd = simd == 1;
                        uint8_t* F[7];
                        for (int i = 0; i < 7; ++i) {
                            F[i] = Picture(i);
                            if (content)
                                FillExtreme(*f, F[i], 100 + i);
                            else
                                FillRandom(*f, F[i], 100 + i);
                        }
                        // The group, then the per-frame chain on its result
                        // (the second call unforced).
                        f->FilmMotionGroup(F, FrameFilters::FieldOrderForWidth(size.w));
                        for (int i = 0; i < 7; ++i)
                            results[simd].push_back(Snapshot(*f, F[i]));
                        // Runs the chain from frame 1 with force 1, then from frame 0 with force
                        // 0, recording the first four frames after each.
                        for (int first : {1, 0}) {
                            f->Run24PGroup(F + first, first);
                            for (int i = 0; i < 4; ++i)
                                results[simd].push_back(Snapshot(*f, F[i]));
                        }
                        // Five maps are compared, each w times ceil(h / 2) entries, the same
                        // half-height rounding used for the 21-line size.
                        for (int s = 0; s < 5; ++s) {
                            const uint32_t* m = f->MotionMap(s);
                            results[simd].emplace_back(reinterpret_cast<const uint8_t*>(m),
                                reinterpret_cast<const uint8_t*>(m + size.w * ((size.h + 1) / 2)));
                        }
                    }
                    ASSERT_EQ(results[0].size(), results[1].size());
                    for (size_t i = 0; i < results[0].size(); ++i)
                        ASSERT_TRUE(results[0][i] == results[1][i]) << "result " << i;
                }
            }
        }
    }
}

// The per-frame chain builds the map, keeps the current frame as the next
// call's previous one and rebuilds the field in one pass over pairs of
// lines (in bands for large frames): the same bytes as the three steps one
// after the other, maps with stale values included.
TEST(Deinterlace, OnePassEqualsMapCopyAndField)
{
    struct Case {
        int w, h;
        bool bands;
    };
    BandWorkers bands(3);
    // Only the full-HD case runs through the three band workers; the smaller ones exercise odd
    // sizes and a 16-line height unbanded.
    for (const Case& c : {Case{37, 21, false}, Case{720, 480, false}, Case{40, 16, false}, Case{1920, 1080, true}}) {
        for (bool yuv : {false, true}) {
            for (int force : {0, 1}) {
                for (int sensitivity : {50, 1000}) {
                    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (yuv ? " yuv" : " rgb") << " force "
                                                    << force << " sensitivity " << sensitivity);
                    std::vector<uint8_t> results[2][4];
                    for (int onePass = 0; onePass < 2; ++onePass) {
                        auto f = MakeFilters(c.w, c.h, yuv);
                        Options().DeInterlace = 1;
                        Options().MotionSensitivity = sensitivity;
                        f->SetBands(c.bands ? &bands : nullptr);
                        uint8_t* F[3] = {Picture(0), Picture(1), Picture(2)};
                        for (int i = 0; i < 3; ++i)
                            (i == 1 ? FillExtreme : FillRandom)(*f, F[i], 7 + i);
                        // For 37 by 21 this is 37 * 11 * 4 = 1628 bytes: one 32-bit entry per
                        // pixel of each line pair, height rounded up.
                        const size_t mapBytes = size_t(c.w) * ((c.h + 1) / 2) * 4;
                        // Both paths start from the same stale map bytes, so any entry one path
                        // skips and the other writes makes the map comparison fail.
                        std::memset(f->MotionMap(1), 0xA5, mapBytes);
                        if (onePass) {
                            ASSERT_EQ(f->Process24P(F, c.w, c.h, force), 1);
                        } else {
                            for (int i = 0; i < 3; ++i)
                                f->Ring()[i] = F[i];
                            f->BuildMotionMap(0, 1, 2);
                            // The middle of the three separate steps that the one-pass Process24P
                            // call performs together.
                            f->CopyFrame(F[0], F[1]);
                            f->DeinterlaceField(2, 1, force);
                        }
                        for (int i = 0; i < 3; ++i)
                            results[onePass][i] = Snapshot(*f, F[i]);
                        const auto* m = reinterpret_cast<const uint8_t*>(f->MotionMap(1));
                        results[onePass][3].assign(m, m + mapBytes);
                    }
                    for (int i = 0; i < 4; ++i)
                        ASSERT_TRUE(results[0][i] == results[1][i]) << "result " << i;
                }
            }
        }
    }
}
