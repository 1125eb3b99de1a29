// Installable codecs: opening by code, compressing bottom-up pictures to one
// key frame, decompressing to 24 and 32 bits, the chooser and its hook.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/quicktime.h"
#include "platform/video_for_windows.h"
#include "tests/platform/media_checks.h"

using namespace vfw;
using namespace mediatest;

namespace {

// Bottom-up BGR24 picture with a smooth pattern.
std::vector<uint8_t> Picture(int w, int h) {
    const int stride = (w * 3 + 3) & ~3;
    std::vector<uint8_t> bits(size_t(stride) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &bits[size_t(h - 1 - y) * stride + size_t(x) * 3];  // row y of the picture
            p[0] = 128;
            p[1] = uint8_t(40 + 160 * y / h);
            p[2] = uint8_t(40 + 160 * x / w);
        }
    return bits;
}

BitmapInfoHeader Rgb(int w, int h, int bits = 24) {
    BitmapInfoHeader b;
    b.biWidth = w;
    b.biHeight = h;
    b.biBitCount = uint16_t(bits);
    b.biSizeImage = uint32_t(((w * bits / 8 + 3) & ~3) * std::abs(h));
    return b;
}

struct CompressCase {
    const char* fcc;
    int w, h;
    uint32_t bytes;  // 0: varies
    int codedW, codedH;
};

}  // namespace

class VfwCompress : public ::testing::TestWithParam<CompressCase> {};

TEST_P(VfwCompress, OneKeyFrameThatFfmpegAndWeDecode) {
    const CompressCase& c = GetParam();
    // MakeFourCC is given a reference to a five-char array, so the cast assumes c.fcc points at a
    // four-letter literal plus its terminator, which every case below provides.
    HIC hic = ICOpen(MakeFourCC("VIDC"), MakeFourCC(*reinterpret_cast<const char(*)[5]>(c.fcc)), ICMODE_DECOMPRESS);
    ASSERT_NE(hic, nullptr);
    BitmapInfoHeader in = Rgb(c.w, c.h);
    BitmapFormat inFormat{in, {}};
    // A null output asks only for the size of the format block. It must cover at least the 40-byte
    // header, and the filled block from the next call must serialise to exactly that many bytes.
    LRESULT formatSize = ICSendMessage(hic, ICM_COMPRESS_GET_FORMAT, &inFormat, nullptr);
    ASSERT_GE(formatSize, 40);
    BitmapFormat out;
    ASSERT_EQ(ICSendMessage(hic, ICM_COMPRESS_GET_FORMAT, &inFormat, &out), ICERR_OK);
    EXPECT_EQ(out.Bytes().size(), size_t(formatSize));
    // COMPRESS_BEGIN comes before GET_SIZE and ICCompress. The size answered is then used as the
    // upper bound for the packet buffer.
    ASSERT_EQ(ICSendMessage(hic, ICM_COMPRESS_BEGIN, &inFormat, &out), ICERR_OK);
    LRESULT maxSize = ICSendMessage(hic, ICM_COMPRESS_GET_SIZE, &inFormat, &out);
    ASSERT_GT(maxSize, 0);
    std::vector<uint8_t> bits = Picture(c.w, c.h);
    std::vector<uint8_t> packet(static_cast<size_t>(maxSize));
    uint32_t flags = 0, ckid = 99;
    // Running twice checks that the second call also gives a whole key frame at once, rather than
    // holding frames back.
    for (int round = 0; round < 2; ++round)  // every call gives a frame
        ASSERT_EQ(ICCompress(hic, ICCOMPRESS_KEYFRAME, &out, packet.data(), &in, bits.data(), &ckid, &flags, 0, 0, 0,
                             nullptr, nullptr),
                  ICERR_OK);
    EXPECT_EQ(flags, AVIIF_KEYFRAME);
    // After ICCompress, biSizeImage holds the coded size. For DV it is fixed: 120000 for 480
    // lines, 144000 for 576 lines, and double for dv50.
    if (c.bytes) {
        EXPECT_EQ(out.header.biSizeImage, c.bytes);
    }
    // The packet is cut to the coded size before it is written to a file or decoded.
    packet.resize(out.header.biSizeImage);
    EXPECT_EQ(ICSendMessage(hic, ICM_COMPRESS_END, nullptr, nullptr), ICERR_OK);

    // ffmpeg decodes the frame (DV as a raw DV file).
    if (c.codedW) {
        std::string file = testsupport::TempDir("vfw-compress") + "/frame.dv";
        testsupport::WriteFile(file, packet);
        EXPECT_EQ(Probe(file, "-show_entries stream=width,height -of csv=p=0"),
                  std::to_string(c.codedW) + "," + std::to_string(c.codedH) + "\n");
    }

    // Our decompressor gives the picture back, bottom-up, at 24 and 32 bits.
    BitmapFormat src = out;
    // The decoder's input format is the compressor's output format with the true packet length.
    src.header.biSizeImage = uint32_t(packet.size());
    for (int depth : {24, 32}) {
        BitmapInfoHeader o = Rgb(c.w, c.h, depth);
        ASSERT_EQ(ICDecompressBegin(hic, &src, &o), ICERR_OK);
        std::vector<uint8_t> pic(o.biSizeImage);
        ASSERT_EQ(ICDecompress(hic, 0, &src, packet.data(), &o, pic.data()), ICERR_OK);
        std::vector<uint8_t> rgb;  // drop the fourth byte of 32-bit pixels
        // At 32 bits each pixel takes four bytes and only the first three are kept. The widths
        // here make w * 3 a multiple of four, so neither output has row padding.
        for (size_t i = 0; i < pic.size(); i += size_t(depth / 8))
            rgb.insert(rgb.end(), pic.begin() + long(i), pic.begin() + long(i) + 3);
        // Rows of rgb are w * 3 bytes, while bits uses the padded stride. The two are equal for
        // 720, 320 and 64.
        const int stride = c.w * 3;
        double worst = 99;
        // Every 16th row from row 8 is compared, leaving out 8 rows at top and bottom. The +24
        // offset and w - 16 length leave out 8 pixels at each side. Both buffers are bottom-up, so
        // the same y means the same row. For h = 48 this samples rows 8 and 24 only.
        for (int y = 8; y < c.h - 8; y += 16)
            worst = std::min(worst, Psnr(&rgb[size_t(y) * stride + 24], &bits[size_t(y) * ((stride + 3) & ~3) + 24],
                                         size_t(c.w - 16) * 3));
        EXPECT_GT(worst, 30.0) << depth;
        // Each depth's decompress session is ended before the next one begins on the same handle.
        ICDecompressEnd(hic);
    }
    ICClose(hic);
}

INSTANTIATE_TEST_SUITE_P(Codecs, VfwCompress,
                         ::testing::Values(CompressCase{"dvsd", 720, 480, 120000, 720, 480},
                                           CompressCase{"dvsd", 720, 576, 144000, 720, 576},
                                           CompressCase{"dv50", 720, 480, 240000, 720, 480},
                                           CompressCase{"MJPG", 320, 240, 0, 0, 0},
                                           CompressCase{"FFV1", 64, 48, 0, 0, 0}));

TEST(Vfw, DecompressesAviFramesLikeFfmpeg) {
    std::string path = DvAvi();
    // Take the first DV frame through the movie services.
    qt::FSSpec spec;
    qt::FSMakeFSSpec(0, 0, path, &spec);
    qt::MovieFile file = nullptr;
    ASSERT_EQ(qt::OpenMovieFile(&spec, &file, qt::fsRdPerm), qt::noErr);
    qt::Movie movie = nullptr;
    ASSERT_EQ(qt::NewMovieFromFile(&movie, file, nullptr, nullptr, 0, nullptr), qt::noErr);
    // The movie file is closed once the movie exists; the movie stays usable until DisposeMovie.
    qt::CloseMovieFile(file);
    qt::Media media = qt::GetTrackMedia(qt::GetMovieIndTrack(movie, 1));
    std::vector<uint8_t> frame;
    ASSERT_EQ(qt::GetMediaSample(media, &frame, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 1, nullptr,
                                 nullptr),
              qt::noErr);
    qt::DisposeMovie(movie);

    // The type and handler codes here differ in letter case from the other tests and from
    // biCompression, and opening is still expected to succeed.
    HIC hic = ICOpen(MakeFourCC("vidc"), MakeFourCC("DVSD"), ICMODE_DECOMPRESS);
    ASSERT_NE(hic, nullptr);
    BitmapFormat in;
    in.header.biWidth = 720;
    in.header.biHeight = 480;
    in.header.biBitCount = 24;
    in.header.biCompression = MakeFourCC("dvsd");
    in.header.biSizeImage = uint32_t(frame.size());
    BitmapFormat natural;
    // The decoder reports its natural output, 720 wide at 24 bits, for a DV input block.
    ASSERT_EQ(ICSendMessage(hic, ICM_DECOMPRESS_GET_FORMAT, &in, &natural), ICERR_OK);
    EXPECT_EQ(natural.header.biWidth, 720);
    EXPECT_EQ(natural.header.biBitCount, 24);
    BitmapInfoHeader out = Rgb(720, 480, 24);
    BitmapFormat outFormat{out, {}};
    ASSERT_EQ(ICSendMessage(hic, ICM_DECOMPRESS_BEGIN, &in, &outFormat), ICERR_OK);
    std::vector<uint8_t> pic(out.biSizeImage);
    ASSERT_EQ(ICDecompress(hic, 0, &in, frame.data(), &out, pic.data()), ICERR_OK);
    // ffmpeg's frames are top-down; vflip makes the reference bottom-up like pic, so sizes and
    // bytes line up.
    std::vector<uint8_t> ref = FfmpegFrames(path, "bgr24", "-frames:v 1 -vf vflip");
    ASSERT_EQ(ref.size(), pic.size());
    EXPECT_GE(Psnr(pic.data(), ref.data(), pic.size()), 50.0);

    // Damaged data and bad arguments come back as codes.
    std::vector<uint8_t> junk(1000, 0x33);
    in.header.biSizeImage = uint32_t(junk.size());
    // Undecodable data may give any negative code, but must not crash.
    EXPECT_LT(ICDecompress(hic, 0, &in, junk.data(), &out, pic.data()), 0);
    BitmapInfoHeader bad16 = Rgb(720, 480, 16);
    // Only 24- and 32-bit output is accepted, as the compress test uses; 16 bits gives
    // ICERR_BADBITDEPTH.
    EXPECT_EQ(ICDecompress(hic, 0, &in, frame.data(), &bad16, pic.data()), ICERR_BADBITDEPTH);
    EXPECT_EQ(ICDecompress(hic, 0, nullptr, nullptr, nullptr, nullptr), ICERR_BADPARAM);
    EXPECT_EQ(ICSendMessage(hic, ICM_DECOMPRESS_END, nullptr, nullptr), ICERR_OK);
    EXPECT_EQ(ICSendMessage(hic, 0x9999, nullptr, nullptr), ICERR_UNSUPPORTED);
    ICClose(hic);
    // A null handle is answered with ICERR_BADHANDLE by both close and send.
    EXPECT_EQ(ICClose(nullptr), ICERR_BADHANDLE);
    EXPECT_EQ(ICSendMessage(nullptr, ICM_COMPRESS_END, nullptr, nullptr), ICERR_BADHANDLE);
}

TEST(Vfw, OpeningByCode) {
    // An unknown handler, a non-video type, and a zero handler each fail to open.
    EXPECT_EQ(ICOpen(MakeFourCC("VIDC"), MakeFourCC("zzzz"), ICMODE_DECOMPRESS), nullptr);
    EXPECT_EQ(ICOpen(MakeFourCC("auds"), MakeFourCC("dvsd"), ICMODE_DECOMPRESS), nullptr);
    EXPECT_EQ(ICOpen(MakeFourCC("VIDC"), 0, ICMODE_DECOMPRESS), nullptr);
    // A DV compressor refuses a picture size DV does not have.
    HIC hic = ICOpen(MakeFourCC("VIDC"), MakeFourCC("dvsd"), ICMODE_COMPRESS);
    ASSERT_NE(hic, nullptr);
    BitmapInfoHeader in = Rgb(640, 480);
    // 640 x 480 is no DV frame size, so the format-size query gives a negative code.
    EXPECT_LT(ICCompressGetFormatSize(hic, &in), 0);
    ICClose(hic);

    // A codec of our own answers for its code.
    struct Own : InstalledCodec {
        std::string Name() const override { return "Own"; }
        // Returning ICERR_ERROR lets the test see that COMPRESS_BEGIN reaches this codec and not a
        // built-in one.
        LRESULT CompressBegin(const BitmapInfoHeader*, const BitmapFormat*) override { return ICERR_ERROR; }
    };
    // The factory is called on each ICOpen of this code. Registering again with a null factory
    // (below) removes the code, so later opens fail.
    RegisterInstalledCodec(MakeFourCC("brnl"), "Own codec", [] { return std::make_unique<Own>(); });
    hic = ICOpen(MakeFourCC("VIDC"), MakeFourCC("brnl"), ICMODE_COMPRESS);
    ASSERT_NE(hic, nullptr);
    EXPECT_EQ(ICGetHandler(hic), MakeFourCC("brnl"));
    BitmapFormat inFormat{in, {}};
    EXPECT_EQ(ICSendMessage(hic, ICM_COMPRESS_BEGIN, &inFormat, nullptr), ICERR_ERROR);
    ICClose(hic);
    bool listed = false;
    for (const CompressorEntry& e : ICCompressorList()) listed |= e.fccHandler == MakeFourCC("brnl");
    EXPECT_TRUE(listed);
    RegisterInstalledCodec(MakeFourCC("brnl"), "", nullptr);
    EXPECT_EQ(ICOpen(MakeFourCC("VIDC"), MakeFourCC("brnl"), ICMODE_COMPRESS), nullptr);
}

TEST(Vfw, ChooserOffersOnePacketEncodersAndFollowsTheHook) {
    std::vector<CompressorEntry> list = ICCompressorList();
    ASSERT_FALSE(list.empty());
    // The first entry, with handler 0, stands for no compression.
    EXPECT_EQ(list.front().fccHandler, 0u);
    auto has = [&](const char (&code)[5]) {
        for (const CompressorEntry& e : list)
            if (e.fccHandler == MakeFourCC(code)) return true;
        return false;
    };
    EXPECT_TRUE(has("dvsd"));
    EXPECT_TRUE(has("dv50"));
    EXPECT_TRUE(has("MJPG"));
    EXPECT_FALSE(has("FMP4"));  // MPEG-4 part 2 holds frames back
    EXPECT_FALSE(has("H264"));

    CompVars cv;
    cv.cbSize = 64;
    SetCompressorChooser(nullptr);
    // With no hook installed, choosing succeeds and leaves hic null, meaning uncompressed output.
    ASSERT_TRUE(ICCompressorChoose(nullptr, ICMF_CHOOSE_KEYFRAME | ICMF_CHOOSE_DATARATE, nullptr, nullptr, &cv, nullptr));
    EXPECT_EQ(cv.hic, nullptr);  // default: uncompressed
    // A hook answering cancel makes ICCompressorChoose return false.
    SetCompressorChooser([](const std::vector<CompressorEntry>&) { return ChooserAnswer{true, 0}; });
    EXPECT_FALSE(ICCompressorChoose(nullptr, 3, nullptr, nullptr, &cv, nullptr));
    // A hook naming a handler gets that codec opened into cv, with its code stored in fccHandler.
    SetCompressorChooser([](const std::vector<CompressorEntry>&) { return ChooserAnswer{false, MakeFourCC("dvsd")}; });
    ASSERT_TRUE(ICCompressorChoose(nullptr, 3, nullptr, nullptr, &cv, nullptr));
    EXPECT_NE(cv.hic, nullptr);
    EXPECT_EQ(cv.fccHandler, MakeFourCC("dvsd"));
    // Freeing closes the opened codec and resets hic to null.
    ICCompressorFree(&cv);
    EXPECT_EQ(cv.hic, nullptr);
    SetCompressorChooser(nullptr);
    // Without a CompVars to fill, choosing fails.
    EXPECT_FALSE(ICCompressorChoose(nullptr, 3, nullptr, nullptr, nullptr, nullptr));

    // Command-line answers.
    EXPECT_TRUE(ParseChooserAnswer("cancel")->cancel);
    EXPECT_EQ(ParseChooserAnswer("uncompressed")->fccHandler, 0u);
    EXPECT_EQ(ParseChooserAnswer("MJPG")->fccHandler, MakeFourCC("MJPG"));
    // Codes are exactly four characters; longer or empty text parses to nothing.
    EXPECT_FALSE(ParseChooserAnswer("toolong").has_value());
    EXPECT_FALSE(ParseChooserAnswer("").has_value());
}

TEST(Vfw, FormatBlocksRoundTrip) {
    BitmapFormat f;
    // A negative height marks a top-down picture. Rgb takes abs(h), so biSizeImage stays positive.
    f.header = Rgb(720, -480);
    f.header.biCompression = MakeFourCC("dvsd");
    f.extra = {1, 2, 3};
    std::vector<uint8_t> b = f.Bytes();
    // 43 bytes = the 40-byte header + 3 extra bytes.
    ASSERT_EQ(b.size(), 43u);
    BitmapFormat g;
    ASSERT_TRUE(BitmapFormat::Parse(b.data(), b.size(), &g));
    EXPECT_EQ(g.header.biHeight, -480);
    EXPECT_EQ(g.header.biCompression, MakeFourCC("dvsd"));
    EXPECT_EQ(g.extra, f.extra);
    // 39 bytes is less than a header, so parsing fails.
    EXPECT_FALSE(BitmapFormat::Parse(b.data(), 39, &g));
    b[0] = 200;  // claims more than there is
    EXPECT_FALSE(BitmapFormat::Parse(b.data(), b.size(), &g));
    // FourCCString turns a code back into its four characters.
    EXPECT_EQ(FourCCString(MakeFourCC("dvsd")), "dvsd");
}
