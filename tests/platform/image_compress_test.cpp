// Compressing pictures: DV25, DV50 and DVCPRO HD frame sizes, decoded back by
// ffmpeg; the other types; unknown types.
#include <gtest/gtest.h>

#include "platform/quicktime.h"
#include "tests/platform/media_checks.h"

using namespace qt;
using namespace mediatest;

namespace {

// A picture with a smooth pattern, so DV keeps it well.
GWorldPtr Pattern(int w, int h) {
    // Rect's fields run top, left, bottom, right, so the height comes before the width here and in
    // the other rectangles of these tests.
    Rect r{0, 0, int16_t(h), int16_t(w)};
    GWorldPtr gw = nullptr;
    EXPECT_EQ(NewGWorld(&gw, 24, &r, nullptr, nullptr, 0), noErr);
    PixMapHandle pm = GetGWorldPixMap(gw);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Each pixel is three bytes, and rows are stepped by rowBytes rather than w * 3, so
            // any padding at the end of a row is left alone.
            uint8_t* p = pm->baseAddr + y * pm->rowBytes + x * 3;
            // The first two bytes ramp from 40 up to just under 200 across the width and down the
            // height; for w = 720, x = 719 gives 40 + 159 = 199.
            p[0] = uint8_t(40 + 160 * x / w);
            p[1] = uint8_t(40 + 160 * y / h);
            p[2] = 128;
        }
    return gw;
}

// type is a four-character code with its terminator (five chars), w and h the source picture size,
// mode the last argument to CompressImage, bytes the expected compressed frame size, and codedW
// and codedH the size ffprobe reports for the DV frame.
struct DvCase {
    const char* type;
    int w, h, mode;
    int64_t bytes;
    int codedW, codedH;
};

}  // namespace

class CompressDv : public ::testing::TestWithParam<DvCase> {};

TEST_P(CompressDv, FrameSizeAndFfmpegDecodes) {
    const DvCase& c = GetParam();
    GWorldPtr gw = Pattern(c.w, c.h);
    ImageDescription desc;
    std::vector<uint8_t> data;
    // The cast turns the plain pointer into a pointer to char[5] so FourCC takes it as it takes a
    // literal; every type string of the cases has four characters plus the terminator.
    const CodecType type = FourCC(*reinterpret_cast<const char(*)[5]>(c.type));
    // Only mode changes the result between the AVd1 cases of one size: 1920x1080 gives 480000
    // bytes coded 1280 wide with mode 0 and 576000 bytes coded 1440 wide with mode 3.
    ASSERT_EQ(CompressImage(GetGWorldPixMap(gw), nullptr, codecMaxQuality, type, &desc, &data, c.mode), noErr);
    // Both the returned buffer and the description's dataSize must equal the case's fixed frame
    // size.
    EXPECT_EQ(int64_t(data.size()), c.bytes);
    EXPECT_EQ(desc.dataSize, c.bytes);
    EXPECT_EQ(desc.dataFormat, type);

    // ffmpeg reads the frame as DV of the expected coded size.
    std::string dir = testsupport::TempDir("qt-compress");
    std::string file = dir + "/frame.dv";
    testsupport::WriteFile(file, data);
    // Only the codec name and the dimensions are asked for, as CSV without a prefix, so a DV25
    // NTSC frame gives "dvvideo,720,480" and a newline.
    std::string probe = Probe(file, "-show_entries stream=codec_name,width,height -of csv=p=0");
    EXPECT_EQ(probe, "dvvideo," + std::to_string(c.codedW) + "," + std::to_string(c.codedH) + "\n");
    // One result is expected from FrameMd5, as the file holds a single compressed frame.
    EXPECT_EQ(testsupport::FrameMd5(file, "").size(), 1u);

    // And our own decoding gives the picture back.
    Rect r{0, 0, int16_t(c.h), int16_t(c.w)};
    GWorldPtr back = nullptr;
    ASSERT_EQ(NewGWorld(&back, 24, &r, nullptr, nullptr, 0), noErr);
    ASSERT_EQ(FDecompressImage(data.data(), int64_t(data.size()), &desc, GetGWorldPixMap(back), &r, codecMaxQuality),
              noErr);
    PixMapHandle a = GetGWorldPixMap(gw), b = GetGWorldPixMap(back);
    // Starts at 99, the value Psnr gives for identical bytes, so it can only fall.
    double worst = 99;
    // Every 16th row from 8 up to h - 8, each from byte 24 (8 pixels) for w - 16 pixels, so an
    // 8-pixel border is left out; for h = 480 the rows are 8, 24, ..., 472.
    for (int y = 8; y < c.h - 8; y += 16)
        worst = std::min(worst, Psnr(a->baseAddr + y * a->rowBytes + 24, b->baseAddr + y * b->rowBytes + 24,
                                     size_t(c.w - 16) * 3));
    EXPECT_GT(worst, 30.0);
    DisposeGWorld(gw);
    DisposeGWorld(back);
}

INSTANTIATE_TEST_SUITE_P(
    Types, CompressDv,
    ::testing::Values(DvCase{"dvc ", 720, 480, 0, 120000, 720, 480}, DvCase{"dvcp", 720, 576, 0, 144000, 720, 576},
                      DvCase{"dv50", 720, 480, 0, 240000, 720, 480}, DvCase{"dv50", 720, 576, 0, 288000, 720, 576},
                      DvCase{"AVd1", 1920, 1080, 0, 480000, 1280, 1080},
                      DvCase{"AVd1", 1280, 720, 0, 240000, 960, 720},
                      DvCase{"AVd1", 1920, 1080, 3, 576000, 1440, 1080},
                      DvCase{"AVd1", 1280, 720, 4, 288000, 960, 720},
                      // The DV types the movie reader reports for DV25 and DV50.
                      DvCase{"dvpp", 720, 576, 0, 144000, 720, 576}, DvCase{"AVdv", 720, 576, 0, 144000, 720, 576},
                      DvCase{"dv5n", 720, 480, 0, 240000, 720, 480}, DvCase{"dv5p", 720, 576, 0, 288000, 720, 576}));

// The DVCPRO HD types the movie reader reports compress in their own layout.
TEST(CompressImage, EveryReportedDvcproHdTypeCompresses) {
    // The sizes match the AVd1 cases: dvh6 and dvh5 give the 1920x1080 frames of modes 0 and 3,
    // dvhp and dvhq the 1280x720 frames of modes 0 and 4.
    const struct {
        const char* type;
        int w, h;
        int64_t bytes;
    } cases[] = {{"dvh6", 1920, 1080, 480000}, {"dvh5", 1920, 1080, 576000}, {"dvhp", 1280, 720, 240000},
                 {"dvhq", 1280, 720, 288000}};
    for (const auto& c : cases) {
        GWorldPtr gw = Pattern(c.w, c.h);
        ImageDescription desc;
        std::vector<uint8_t> data;
        // The mode argument is left out here, unlike in CompressDv.
        EXPECT_EQ(CompressImage(GetGWorldPixMap(gw), nullptr, codecMaxQuality,
                                FourCC(*reinterpret_cast<const char(*)[5]>(c.type)), &desc, &data),
                  noErr)
            << c.type;
        EXPECT_EQ(int64_t(data.size()), c.bytes) << c.type;
        DisposeGWorld(gw);
    }
}

TEST(CompressImage, OtherTypesAndFailures) {
    GWorldPtr gw = Pattern(64, 48);
    PixMapHandle pm = GetGWorldPixMap(gw);
    ImageDescription desc;
    std::vector<uint8_t> data;
    // Uncompressed keeps the pixels exactly.
    ASSERT_EQ(CompressImage(pm, nullptr, codecHighQuality, fourcc::kRawCodec, &desc, &data), noErr);
    // Raw output is three bytes per pixel with no padding: 64 * 48 * 3 = 9216 bytes.
    ASSERT_EQ(data.size(), 64u * 48 * 3);
    // Only the first row, 192 bytes, is compared with the source.
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + 64 * 3, pm->baseAddr));
    ASSERT_EQ(CompressImage(pm, nullptr, codecHighQuality, FourCC("jpeg"), &desc, &data), noErr);
    EXPECT_EQ(desc.width, 64);
    EXPECT_EQ(CompressImage(pm, nullptr, codecHighQuality, FourCC("zzzz"), &desc, &data), noCodecErr);
    CodecInfo info;
    EXPECT_EQ(GetCodecInfo(&info, FourCC("dvc "), nullptr), noErr);
    EXPECT_EQ(GetCodecInfo(&info, FourCC("zzzz"), nullptr), noCodecErr);
    int64_t max = 0;
    EXPECT_EQ(GetMaxCompressionSize(pm, nullptr, 24, codecMaxQuality, FourCC("dvc "), nullptr, &max), noErr);
    // Even for this 64x48 picture the bound for "dvc " is at least a whole 120000-byte DV25 frame.
    EXPECT_GE(max, 120000);
    EXPECT_EQ(GetMaxCompressionSize(pm, nullptr, 24, codecMaxQuality, FourCC("zzzz"), nullptr, &max), noCodecErr);
    // A row length below the picture width is refused.
    pm->rowBytes = 10;
    EXPECT_EQ(CompressImage(pm, nullptr, codecHighQuality, fourcc::kRawCodec, &desc, &data), paramErr);
    DisposeGWorld(gw);
}

TEST(CompressImage, StandardSettingsFollowTheChooser) {
    ComponentInstance ci = OpenDefaultComponent(fourcc::kStdCompressionType, fourcc::kStdImageSubtype);
    ASSERT_NE(ci, nullptr);
    EXPECT_EQ(OpenDefaultComponent(FourCC("xxxx"), FourCC("yyyy")), nullptr);
    // With no chooser set, requesting settings still succeeds and the settings fall back to the
    // raw codec.
    SetImageSettingsChooser(nullptr);
    ASSERT_EQ(SCRequestImageSettings(ci), noErr);
    ImageSettings s;
    SCGetImageSettings(ci, &s);
    EXPECT_EQ(s.cType, fourcc::kRawCodec);
    std::vector<ImageCompressorChoice> offered;
    // The chooser gets the list of offered compressors and its returned settings become the
    // component's settings.
    SetImageSettingsChooser([&](const std::vector<ImageCompressorChoice>& list) -> std::optional<ImageSettings> {
        offered = list;
        return ImageSettings{FourCC("dvc "), codecMaxQuality};
    });
    ASSERT_EQ(SCRequestImageSettings(ci), noErr);
    EXPECT_FALSE(offered.empty());
    GWorldPtr gw = Pattern(720, 480);
    ImageDescription desc;
    std::vector<uint8_t> data;
    ASSERT_EQ(SCCompressImage(ci, GetGWorldPixMap(gw), nullptr, &desc, &data), noErr);
    // 720x480 compressed under the chosen "dvc " gives one 120000-byte DV25 frame, so the
    // chooser's answer took effect.
    EXPECT_EQ(data.size(), 120000u);
    // A chooser that returns nothing makes the request end in scUserCancelled.
    SetImageSettingsChooser([](const std::vector<ImageCompressorChoice>&) { return std::nullopt; });
    EXPECT_EQ(SCRequestImageSettings(ci), scUserCancelled);
    // Reset, so later tests see the default behaviour again.
    SetImageSettingsChooser(nullptr);
    CloseComponent(ci);
    DisposeGWorld(gw);
}

TEST(CompressImage, YuvsPicturesRoundTrip) {
    Rect r{0, 0, 480, 720};
    GWorldPtr src = nullptr, back = nullptr;
    ASSERT_EQ(QTNewGWorld(&src, fourcc::kYuvsPixelFormat, &r, nullptr, nullptr, 0), noErr);
    ASSERT_EQ(QTNewGWorld(&back, fourcc::kYuvsPixelFormat, &r, nullptr, nullptr, 0), noErr);
    PixMapHandle a = GetGWorldPixMap(src), b = GetGWorldPixMap(back);
    // Two bytes per pixel, rows packed with no padding.
    a->rowBytes = b->rowBytes = 720 * 2;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 720; x += 2) {
            uint8_t* p = a->baseAddr + y * a->rowBytes + x * 2;
            // Y ramps down the picture from 32 to 211 (y = 479 gives 479 * 180 / 480 = 179).
            p[0] = p[2] = uint8_t(32 + y * 180 / 480);  // Y0, Y1
            // Cb ramps across the width from 100 to 149.
            p[1] = uint8_t(100 + x * 50 / 720);          // Cb
            p[3] = 140;                                  // Cr
        }
    ImageDescription desc;
    std::vector<uint8_t> data;
    ASSERT_EQ(CompressImage(a, nullptr, codecMaxQuality, FourCC("dvc "), &desc, &data), noErr);
    ASSERT_EQ(data.size(), 120000u);
    ASSERT_EQ(FDecompressImage(data.data(), int64_t(data.size()), &desc, b, nullptr, codecMaxQuality), noErr);
    // A zero length is refused with codecBadDataErr, even though the same buffer decoded above.
    EXPECT_EQ(FDecompressImage(data.data(), 0, &desc, b, nullptr, codecMaxQuality), codecBadDataErr);
    // Rows 16 to 463 are compared whole (448 rows of 1440 bytes), leaving 16 rows out at the top
    // and bottom.
    EXPECT_GT(Psnr(a->baseAddr + 16 * a->rowBytes, b->baseAddr + 16 * b->rowBytes, size_t(a->rowBytes) * 448), 35.0);
    DisposeGWorld(src);
    DisposeGWorld(back);
}
