// The MPEG-2 video header layer: frame rates, matrices, the position of I
// pictures, the slice header and the extensions it passes over.
#include <gtest/gtest.h>

#include <cmath>

#include "mpeg/video_syntax.h"
#include "mpeg/video_tables.h"
#include "mpeg2_stream_writer.h"
#include "video_test_support.h"

using namespace mpegtest;

namespace {

// A reader over bytes written to a file, its window filled.
struct Opened {
    MpegStreamReader reader;
    mpeg::VideoSyntax syntax{reader};

    explicit Opened(const std::vector<uint8_t>& bytes, const std::string& name = "syntax.m2v")
    {
        EXPECT_TRUE(reader.Open(WriteTemp(name, bytes)));
        reader.StreamInitBits();
    }
    // Reads up to and including the next sequence header.
    void ReadSequenceHeader()
    {
        syntax.NextStartCode();
        ASSERT_EQ(reader.BitsGet(32), mpeg::kSequenceHeaderCode);
        syntax.SequenceHeader();
    }
};

} // namespace

TEST(VideoSyntax, FrameRates)
{
    struct Case {
        int code, n, d;
        double rate;
    } cases[] = {{6, 0, 0, 25}, {7, 0, 0, 24000.0 / 1001}, {8, 0, 0, 24}, {4, 1, 0, 60000.0 / 1001},
                 {1, 0, 0, 24000.0 / 1001}, {5, 0, 1, 15}, {3, 0, 0, 25}, {0, 0, 0, 0}, {12, 0, 0, 0}};
    for (const Case& c : cases) {
        StreamWriter w;
        w.SequenceHeader(64, 64, c.code, 0, 1, c.n, c.d);
        w.SequenceEnd();
        Opened o(w.Bytes());
        o.ReadSequenceHeader();
        EXPECT_FLOAT_EQ(o.syntax.seq.frameRate, static_cast<float>(c.rate)) << c.code << " " << c.n << " " << c.d;
    }
}

// A sequence header without an extension keeps the frame rate, chroma format
// and progressive flag of the one before, and says it had none.
TEST(VideoSyntax, SequenceWithoutExtensionKeepsTheExtensionsValues)
{
    StreamWriter w;
    w.SequenceHeader(64, 64, 3, 1, 2);
    w.SequenceHeader(64, 64, 4, 0, -1);
    w.SequenceEnd();
    Opened o(w.Bytes());
    o.ReadSequenceHeader();
    EXPECT_TRUE(o.syntax.seq.extensionSeen);
    o.ReadSequenceHeader();
    EXPECT_FALSE(o.syntax.seq.extensionSeen);
    EXPECT_EQ(o.syntax.seq.frameRateCode, 4);
    EXPECT_FLOAT_EQ(o.syntax.seq.frameRate, 25.0f);
    EXPECT_EQ(o.syntax.seq.chromaFormat, 2);
    EXPECT_EQ(o.syntax.seq.progressiveSequence, 1);
}

// Loaded matrices arrive in zigzag order; a later sequence header without
// matrices restores the defaults in all four; a quant matrix extension with
// only the chroma intra flag changes that matrix alone.
TEST(VideoSyntax, QuantiserMatrices)
{
    StreamWriter w;
    w.StartCode(0xB3);
    w.Put(64, 12);
    w.Put(64, 12);
    w.Put(2, 4);
    w.Put(4, 4);
    w.Put(0x3FFFF, 18);
    w.Put(1, 1);
    w.Put(112, 10);
    w.Put(0, 1);
    w.Put(1, 1);
    for (int i = 0; i < 64; ++i)
        w.Put(i + 1, 8);
    w.Put(1, 1);
    for (int i = 0; i < 64; ++i)
        w.Put(200 - i, 8);
    w.SequenceHeader(64, 64, 4);
    w.StartCode(0xB5);
    w.Put(3, 4);
    w.Put(0, 1);
    w.Put(0, 1);
    w.Put(1, 1);
    for (int i = 0; i < 64; ++i)
        w.Put(77, 8);
    w.Put(0, 1);
    w.SequenceEnd();
    Opened o(w.Bytes());
    const auto& m = o.syntax.seq.matrix;
    o.ReadSequenceHeader();
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(m[mpeg::kIntraMatrix][mpeg::kScan[0][i]], i + 1);
        EXPECT_EQ(m[mpeg::kNonIntraMatrix][mpeg::kScan[0][i]], 200 - i);
        EXPECT_EQ(m[mpeg::kChromaIntraMatrix][mpeg::kScan[0][i]], i + 1);
        EXPECT_EQ(m[mpeg::kChromaNonIntraMatrix][mpeg::kScan[0][i]], 200 - i);
    }
    o.ReadSequenceHeader();
    o.syntax.Extensions();
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(m[mpeg::kIntraMatrix][i], mpeg::kDefaultIntraMatrix[i]);
        EXPECT_EQ(m[mpeg::kNonIntraMatrix][i], 16);
        EXPECT_EQ(m[mpeg::kChromaIntraMatrix][i], 77);
        EXPECT_EQ(m[mpeg::kChromaNonIntraMatrix][i], 16);
    }
    EXPECT_FALSE(o.syntax.seq.matrixLoaded[0]);
    EXPECT_TRUE(o.syntax.seq.matrixLoaded[2]);
}

// The picture header notes where each I picture lies: two sectors before the
// one the reader reads next, 0 near the start; in play mode also as the
// continue point; at or past the end position the status becomes 97.
TEST(VideoSyntax, IPicturePositions)
{
    StreamWriter w;
    w.SequenceHeader(64, 64, 4);
    PictureCoding p;
    w.Picture(p);
    while (w.bits.bits.size() < 8 * 10000)
        w.Put(0xAA, 8);   // stands for slice data
    w.Picture(p);
    while (w.bits.bits.size() < 8 * 16000)
        w.Put(0xAA, 8);
    w.SequenceEnd();
    const std::vector<uint8_t> bytes = w.Bytes();
    {
        Opened o(bytes);
        o.syntax.position.locateMode = 3;
        ASSERT_TRUE(o.syntax.NextHeader());
        EXPECT_EQ(o.syntax.info.codingType, 1);
        EXPECT_EQ(o.syntax.info.fileIndex, 0);
        EXPECT_EQ(o.syntax.info.sector, 0);
        ASSERT_TRUE(o.syntax.NextHeader());
        EXPECT_EQ(o.syntax.info.sector, 10000 / 2048 + 1 - 2);
        EXPECT_EQ(o.syntax.position.continueSector, o.syntax.info.sector);
    }
    {
        Opened o(bytes);
        o.syntax.position.endFileIndex = 0;
        o.syntax.position.endPosition = 8192;
        ASSERT_TRUE(o.syntax.NextHeader());
        EXPECT_EQ(o.reader.Status(), 0);
        EXPECT_EQ(o.syntax.position.continueSector, 0);
        ASSERT_TRUE(o.syntax.NextHeader());
        EXPECT_EQ(o.reader.Status(), kMpegStatusEndPosition);
    }
}

// Pictures taller than 2800 lines carry a slice vertical position extension.
TEST(VideoSyntax, SliceHeader)
{
    StreamWriter w;
    w.Put(0b101, 3);
    w.Put(0b00101, 5);
    w.Put(0, 1);
    w.Put(0xFFFFFFFF, 32);
    Opened o(w.Bytes());
    EXPECT_EQ(o.syntax.SliceHeader(2801), 5);
    EXPECT_EQ(o.syntax.quantiserScale, 10);
    Opened p(w.Bytes(), "slice2.m2v");
    p.syntax.pic.qScaleType = 1;
    EXPECT_EQ(p.syntax.SliceHeader(2800), 0);
    EXPECT_EQ(p.syntax.quantiserScale, mpeg::kQuantiserScale[1][0b10100]);
}

// User data and the extensions not read (5, 6, 9, 10) are passed over whole,
// however their bytes look.
TEST(VideoSyntax, SkipsUserDataAndOtherExtensions)
{
    StreamWriter w;
    w.SequenceHeader(64, 64, 4);
    PictureCoding p;
    p.type = 2;
    p.fCode[0][0] = 3;
    p.fCode[0][1] = 4;
    p.alternateScan = 1;
    w.Picture(p);
    for (int id : {5, 6, 9, 10}) {
        w.StartCode(0xB5);
        w.Put(static_cast<uint32_t>(id), 4);
        for (int i = 0; i < 40; ++i)
            w.Put(0xB5, 8);
    }
    w.StartCode(0xB2);
    for (int i = 0; i < 100; ++i)
        w.Put(0x01B5, 16);
    w.Slice(0, 3);
    w.SequenceEnd();
    Opened o(w.Bytes());
    ASSERT_TRUE(o.syntax.NextHeader());
    EXPECT_EQ(o.syntax.pic.codingType, 2);
    EXPECT_EQ(o.syntax.pic.fCode[0][0], 3);
    EXPECT_EQ(o.syntax.pic.fCode[0][1], 4);
    EXPECT_EQ(o.syntax.pic.alternateScan, 1);
    EXPECT_EQ(o.reader.BitsShow(32), 0x101u);
    EXPECT_FALSE(o.syntax.NextHeader());
}
