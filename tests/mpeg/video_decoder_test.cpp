// The MPEG-2 video decoder's behaviour: sequences it refuses, the hand-over
// of pictures, skipped pictures, saturation, prediction at the frame's edge,
// and damaged or hostile streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include "common/test_support.h"
#include "mpeg/block_store.h"
#include "mpeg/idct.h"
#include "mpeg/video_tables.h"
#include "mpeg2_stream_writer.h"
#include "video_test_support.h"

using namespace mpegtest;

namespace {

const char kInterlacedArgs[] = "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -frames:v 20 -c:v mpeg2video "
                               "-flags +ildct+ilme -g 12 -bf 2 -b:v 5M -f mpeg2video";

// An I picture of `rows` slices of `macroblocks` intra macroblocks whose
// blocks hold only a DC value, dc(row, macroblock, block), plus, in block 0
// of the first macroblock, the escape coefficients given.
void IntraPicture(StreamWriter& w, int rows, int macroblocks, const std::function<int(int, int, int)>& dc,
                  const std::vector<std::pair<int, int>>& escapes = {}, int qCode = 8, int temporalReference = 0)
{
    PictureCoding p;
    p.temporalReference = temporalReference;
    w.Picture(p);
    for (int row = 0; row < rows; ++row) {
        w.Slice(row, qCode);
        int pred[3] = {128, 128, 128};   // the DC predictors run on across macroblocks
        for (int mb = 0; mb < macroblocks; ++mb) {
            int values[6];
            for (int k = 0; k < 6; ++k)
                values[k] = dc(row, mb, k);
            if (row > 0 || mb > 0 || escapes.empty()) {
                w.DcMacroblock(pred, values);
                continue;
            }
            w.AddressIncrement(1);
            w.MacroblockType(1, "Intra");
            for (int k = 0; k < 6; ++k) {
                const int comp = k < 4 ? 0 : k - 3;
                w.DcDifferential(comp, values[k] - pred[comp]);
                pred[comp] = values[k];
                if (k == 0)
                    for (auto [run, level] : escapes)
                        w.EscapeCoefficient(run, level);
                w.EndOfBlock();
            }
        }
    }
}

std::function<int(int, int, int)> Flat(int dc)
{
    return [dc](int, int, int) { return dc; };
}

struct Refusal {
    const char* what;
    int width, height, frameRateCode, chroma;
    const char* message;
};

} // namespace

TEST(VideoDecoder, RefusesSequencesItCannotDecode)
{
    const Refusal cases[] = {
        {"too wide", 2048, 1080, 4, 1, "Cannot decode this MPEG-2 video: its pictures are 2048 x 1080, larger than "
                                       "the 1920 x 1200 supported."},
        {"too tall", 1920, 1216, 3, 1, "Cannot decode this MPEG-2 video: its pictures are 1920 x 1216, larger than "
                                       "the 1920 x 1200 supported."},
        {"empty", 0, 480, 4, 1, "Cannot decode this MPEG-2 video: its picture size 0 x 480 is empty."},
        {"4:4:4", 720, 480, 4, 3, "Cannot decode this MPEG-2 video: 4:4:4 chroma is not supported."},
        {"reserved chroma", 720, 480, 4, 0, "Cannot decode this MPEG-2 video: its chroma format is reserved."},
        {"frame rate code 0", 720, 480, 0, 1,
         "Cannot decode this MPEG-2 video: its frame rate code 0 gives no frame rate."},
        {"frame rate code 9", 720, 480, 9, 1,
         "Cannot decode this MPEG-2 video: its frame rate code 9 gives no frame rate."},
        {"no sequence extension", 720, 480, 4, -1,
         "Cannot decode this video: it is MPEG-1 video (no sequence extension); only MPEG-2 video is supported."},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScopedRecorder rec;
        StreamWriter w;
        w.SequenceHeader(c.width, c.height, c.frameRateCode, 0, c.chroma);
        IntraPicture(w, 1, 1, Flat(100));
        w.SequenceEnd();
        const Decoded d = DecodeFile(WriteTemp("refused.m2v", w.Bytes()));
        EXPECT_EQ(d.end, mpeg::VideoRunEnd::Refused);
        EXPECT_TRUE(d.frames.empty());
        EXPECT_EQ(rec.ui.Errors(), std::vector<std::string>{c.message});
    }
    // Real MPEG-1 video, and the largest size taken.
    {
        testsupport::ScopedRecorder rec;
        const std::string mpeg1 = testsupport::Fixture(
            "mpeg1.m1v", "-f lavfi -i testsrc2=size=352x240:rate=30000/1001 -frames:v 3 -c:v mpeg1video -f mpeg1video");
        ASSERT_FALSE(mpeg1.empty());
        EXPECT_EQ(DecodeFile(mpeg1).end, mpeg::VideoRunEnd::Refused);
        EXPECT_EQ(rec.ui.Errors().size(), 1u);
    }
    {
        testsupport::ScopedRecorder rec;
        StreamWriter w;
        w.SequenceHeader(1920, 1200, 3, 1);
        IntraPicture(w, 1, 120, Flat(90));
        w.SequenceEnd();
        const Decoded d = DecodeFile(WriteTemp("largest.m2v", w.Bytes()));
        EXPECT_EQ(d.end, mpeg::VideoRunEnd::Finished);
        EXPECT_EQ(d.frames.size(), 1u);
        EXPECT_TRUE(rec.ui.Errors().empty());
    }
}

// After an open or a seek (locate mode 0 or 2) the first picture is handed
// over at once, as frame 0, and the decode ends; in play mode pictures leave
// in display order, B pictures at once and references one step later.
TEST(VideoDecoder, HandsPicturesOverInDisplayOrder)
{
    const std::string path = testsupport::Fixture("handover.m2v", kInterlacedArgs);
    ASSERT_FALSE(path.empty());
    for (int mode : {0, 2}) {
        Decoded d;
        MpegStreamReader reader;
        ASSERT_TRUE(reader.Open(path));
        reader.StreamInitBits();
        mpeg::VideoSyntax syntax(reader);
        CollectingOutput out(d);
        mpeg::VideoDecoder decoder(syntax, out);
        while (reader.BitsGet(32) != mpeg::kSequenceHeaderCode)
            syntax.NextStartCode();
        syntax.SequenceHeader();
        ASSERT_TRUE(decoder.InitSequence());
        syntax.position.locateMode = mode;
        ASSERT_TRUE(syntax.NextHeader());
        EXPECT_EQ(decoder.DecodePicture(), mpeg::VideoDecoder::Result::Shown);
        ASSERT_EQ(d.frames.size(), 1u);
        EXPECT_EQ(d.numbers[0], 0);
        EXPECT_EQ(d.infos[0].codingType, mpeg::kIPicture);
    }
    // Play: the coding types in display order are ffprobe's.
    const Decoded d = DecodeFile(path);
    const testsupport::CommandResult types = testsupport::RunCommand(
        "ffprobe -v error -select_streams v:0 -show_entries frame=pict_type -of csv=p=0 '" + path + "'");
    std::string ours, theirs;
    for (const mpeg::PictureInfo& info : d.infos)
        ours += " IPB"[info.codingType];
    for (char c : types.out)
        if (c == 'I' || c == 'P' || c == 'B')
            theirs += c;
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(d.frames.size(), 20u);
}

// Two sequences one after the other: the first one's last reference picture
// is handed over at its sequence end code, and a later sequence header of
// another size does not change the geometry the decoder addresses with.
TEST(VideoDecoder, SequenceEndsAndLaterSequenceHeaders)
{
    const std::string a = testsupport::Fixture("handover.m2v", kInterlacedArgs);
    const std::string b = testsupport::Fixture(
        "second_sequence.m2v", "-f lavfi -i mandelbrot=size=720x480:rate=30000/1001 -frames:v 7 -c:v mpeg2video "
                               "-g 6 -bf 2 -f mpeg2video");
    const std::string c = testsupport::Fixture(
        "larger_sequence.m2v", "-f lavfi -i testsrc2=size=1280x720:rate=30000/1001 -frames:v 5 -c:v mpeg2video "
                               "-g 6 -bf 2 -f mpeg2video");
    ASSERT_FALSE(a.empty() || b.empty() || c.empty());
    std::vector<uint8_t> ab = testsupport::ReadFile(a), tail = testsupport::ReadFile(b);
    ab.insert(ab.end(), tail.begin(), tail.end());
    const Decoded d = DecodeFile(WriteTemp("two-sequences.m2v", ab));
    EXPECT_EQ(d.end, mpeg::VideoRunEnd::Finished);
    EXPECT_EQ(d.frames.size(), 27u);

    std::vector<uint8_t> ac = testsupport::ReadFile(a), larger = testsupport::ReadFile(c);
    ac.insert(ac.end(), larger.begin(), larger.end());
    const Decoded e = DecodeFile(WriteTemp("larger-second.m2v", ac));
    EXPECT_EQ(e.end, mpeg::VideoRunEnd::Finished);
    EXPECT_EQ(e.geometry.horizontalSize, 720);
    EXPECT_EQ(e.geometry.codedHeight, 480);
    EXPECT_GE(e.frames.size(), 20u);
}

// Pictures with an f code of 0 in a direction they predict in, or with the
// reserved picture structure 0, are passed over.
TEST(VideoDecoder, SkipsPicturesWithForbiddenCodes)
{
    StreamWriter w;
    w.SequenceHeader(32, 16, 4, 1);
    IntraPicture(w, 1, 2, Flat(100));
    for (int bad = 0; bad < 3; ++bad) {
        PictureCoding p;
        p.type = 2;
        p.temporalReference = 1 + bad;
        p.fCode[0][0] = p.fCode[0][1] = 1;
        if (bad == 0)
            p.fCode[0][1] = 0;
        if (bad == 1)
            p.structure = 0;
        w.Picture(p);
        w.Slice(0, 8);
        w.AddressIncrement(1);
        w.MacroblockType(2, "MC, Not Coded");
        w.MotionDelta(0, 1);
        w.MotionDelta(0, 1);
        w.AddressIncrement(1);
        w.MacroblockType(2, "MC, Not Coded");
        w.MotionDelta(0, 1);
        w.MotionDelta(0, 1);
    }
    w.SequenceEnd();
    const std::string path = WriteTemp("forbidden-codes.m2v", w.Bytes());
    const Decoded d = DecodeFile(path);
    EXPECT_EQ(d.end, mpeg::VideoRunEnd::Finished);
    EXPECT_EQ(d.frames.size(), 2u);

    MpegStreamReader reader;
    ASSERT_TRUE(reader.Open(path));
    reader.StreamInitBits();
    mpeg::VideoSyntax syntax(reader);
    EXPECT_EQ(syntax.CountFrames(), 2);
}

// Dequantised coefficients saturate at 2047 (an escape level of 2047 at
// quantiser scale 62), and a run past coefficient 63 ends the block and the
// rest of its slice.
TEST(VideoDecoder, SaturatesCoefficientsAndStopsRunsPastTheBlock)
{
    StreamWriter w;
    w.SequenceHeader(32, 16, 4, 1);
    IntraPicture(w, 1, 2, Flat(128), {{4, 2047}}, 31);
    w.SequenceEnd();
    const Decoded d = DecodeFile(WriteTemp("saturated.m2v", w.Bytes()));
    ASSERT_EQ(d.frames.size(), 1u);
    alignas(16) int16_t block[64] = {};
    block[mpeg::kScan[0][5]] = 2047;
    mpeg::IdctPlain(block);
    uint8_t expected[64];
    mpeg::PutBlockPlain(expected, 8, block);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(d.frames[0][size_t(y) * 32 + x], expected[8 * y + x]) << x << "," << y;

    StreamWriter v;
    v.SequenceHeader(32, 16, 4, 1);
    IntraPicture(v, 1, 2, Flat(128), {{60, 5}, {5, 5}});
    v.SequenceEnd();
    const Decoded e = DecodeFile(WriteTemp("run-past-63.m2v", v.Bytes()));
    ASSERT_EQ(e.frames.size(), 1u);
    // Nothing of the slice was stored: the frame keeps its first contents.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(e.frames[0][size_t(y) * 32 + x], 0) << x << "," << y;
}

// A picture whose last slice is missing (the next picture's start code
// follows) is still handed over, with what was decoded; the next picture
// decodes normally.
TEST(VideoDecoder, PictureWithoutItsLastSliceIsHandedOver)
{
    StreamWriter w;
    w.SequenceHeader(32, 32, 4, 1);
    IntraPicture(w, 1, 2, Flat(200));   // only the first of two macroblock rows
    IntraPicture(w, 2, 2, Flat(60), {}, 8, 1);
    w.SequenceEnd();
    const Decoded d = DecodeFile(WriteTemp("missing-slice.m2v", w.Bytes()));
    ASSERT_EQ(d.frames.size(), 2u);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            ASSERT_EQ(d.frames[0][size_t(y) * 32 + x], y < 16 ? 200 : 0) << x << "," << y;
            ASSERT_EQ(d.frames[1][size_t(y) * 32 + x], 60) << x << "," << y;
        }
}

// A vector far outside the picture predicts from the nearest area inside.
TEST(VideoDecoder, PredictionsPastTheEdgeAreClamped)
{
    StreamWriter w;
    w.SequenceHeader(48, 32, 4, 1);
    // An I picture with a different DC in every macroblock.
    IntraPicture(w, 2, 3, [](int row, int mb, int k) { return 40 + 30 * (3 * row + mb) + 5 * k; });
    {
        PictureCoding p;
        p.type = 2;
        p.temporalReference = 1;
        p.fCode[0][0] = p.fCode[0][1] = 7;
        w.Picture(p);
        const int vectors[2][3][2] = {{{-1000, -1000}, {0, -700}, {1000, -1002}},
                                      {{-900, 800}, {3, 1003}, {1002, 1000}}};
        for (int row = 0; row < 2; ++row) {
            w.Slice(row, 8);
            int pmv[2] = {0, 0};
            for (int mb = 0; mb < 3; ++mb) {
                w.AddressIncrement(1);
                w.MacroblockType(2, "MC, Not Coded");
                for (int t = 0; t < 2; ++t) {
                    w.MotionDelta(vectors[row][mb][t] - pmv[t], 7);
                    pmv[t] = vectors[row][mb][t];
                }
            }
        }
    }
    w.SequenceEnd();
    const Decoded d = DecodeFile(WriteTemp("edge-vectors.m2v", w.Bytes()));
    ASSERT_EQ(d.frames.size(), 2u);
    const std::vector<uint8_t>& i = d.frames[0];
    const std::vector<uint8_t>& p = d.frames[1];
    // Every macroblock's vector points past a corner or an edge: its luma is
    // the reference's 16x16 area at that corner or edge.
    const int corner[2][3][2] = {{{0, 0}, {16, 0}, {32, 0}}, {{0, 16}, {0, 0}, {32, 16}}};
    for (int row = 0; row < 2; ++row)
        for (int mb = 0; mb < 3; ++mb)
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    const int sx = corner[row][mb][0], sy = corner[row][mb][1];
                    if (row == 1 && mb == 1)
                        continue;   // half-sample positions: checked for staying inside only
                    ASSERT_EQ(p[size_t(16 * row + y) * 48 + 16 * mb + x], i[size_t(sy + y) * 48 + sx + x])
                        << row << "," << mb;
                }
}

TEST(VideoDecoder, ChromaVectorsAreHalvedTowardZero)
{
    // 4:2:0: the luma vector -3 gives the chroma vector -1 (-3 / 2 toward
    // zero): a half-sample step left, so chroma sample x of the moved
    // macroblock is the rounded average of the reference's x - 1 and x.
    // (Halved downwards, -2, it would be a whole sample left, with no
    // averaging.)  Every macroblock of the reference has its own chroma.
    StreamWriter w;
    w.SequenceHeader(48, 32, 4, 1);
    IntraPicture(w, 2, 3, [](int row, int mb, int k) { return k < 4 ? 100 : 20 + 40 * (3 * row + mb) + 9 * k; });
    {
        PictureCoding p;
        p.type = 2;
        p.temporalReference = 1;
        p.fCode[0][0] = p.fCode[0][1] = 2;
        w.Picture(p);
        const int vectors[3][2] = {{0, 0}, {-3, 0}, {0, 0}};
        for (int row = 0; row < 2; ++row) {
            w.Slice(row, 8);
            int pmv[2] = {0, 0};
            for (int mb = 0; mb < 3; ++mb) {
                w.AddressIncrement(1);
                w.MacroblockType(2, "MC, Not Coded");
                for (int t = 0; t < 2; ++t) {
                    const int v = row == 0 ? vectors[mb][t] : 0;
                    w.MotionDelta(v - pmv[t], 2);
                    pmv[t] = v;
                }
            }
        }
    }
    w.SequenceEnd();
    const Decoded d = DecodeFile(WriteTemp("chroma-vector.m2v", w.Bytes()));
    ASSERT_EQ(d.frames.size(), 2u);
    const size_t luma = 48 * 32, chroma = 24 * 16;
    for (size_t plane : {luma, luma + chroma}) {
        const uint8_t* i = d.frames[0].data() + plane;
        const uint8_t* p = d.frames[1].data() + plane;
        ASSERT_NE(i[7], i[8]);   // the first two macroblocks' chroma differ
        for (int y = 0; y < 8; ++y)
            for (int x = 8; x < 16; ++x)
                EXPECT_EQ(p[24 * y + x], (i[24 * y + x - 1] + i[24 * y + x] + 1) >> 1) << x << "," << y;
    }
}

// Damaged and hostile streams run to their end without reading or writing
// outside the decoder's memory (the sanitizer build checks).
TEST(VideoDecoder, DamagedStreamsEndCleanly)
{
    const std::string path = testsupport::Fixture("handover.m2v", kInterlacedArgs);
    ASSERT_FALSE(path.empty());
    const std::vector<uint8_t> good = testsupport::ReadFile(path);
    std::mt19937 rng(404);
    struct Damage {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Damage> cases;
    cases.push_back({"cut in a picture", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 3)});
    cases.push_back({"cut after 100 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 100)});
    for (int flips : {20, 300, 3000}) {
        std::vector<uint8_t> b = good;
        for (int i = 0; i < flips; ++i)
            b[200 + rng() % (b.size() - 200)] ^= static_cast<uint8_t>(1 + rng() % 255);
        cases.push_back({"bytes changed", b});
    }
    {
        std::vector<uint8_t> b = good;
        std::fill(b.begin() + static_cast<long>(b.size() / 2), b.begin() + static_cast<long>(b.size() / 2 + 5000), 0);
        cases.push_back({"zeros", b});
    }
    {
        std::vector<uint8_t> b = good;
        for (size_t i = 300; i + 4 < b.size(); i += 997) {
            b[i] = 0;
            b[i + 1] = 0;
            b[i + 2] = 1;
            b[i + 3] = static_cast<uint8_t>(rng());
        }
        cases.push_back({"start codes everywhere", b});
    }
    {
        std::vector<uint8_t> b(good.begin(), good.begin() + 200);   // the headers
        for (int i = 0; i < 300000; ++i)
            b.push_back(static_cast<uint8_t>(rng()));
        cases.push_back({"random after the headers", b});
    }
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.what);
        const Decoded d = DecodeFile(WriteTemp("damaged.m2v", c.bytes));
        EXPECT_NE(d.end, mpeg::VideoRunEnd::Refused);
        EXPECT_LE(d.frames.size(), 40u);
    }
}
