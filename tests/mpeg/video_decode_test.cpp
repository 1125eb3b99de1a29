// The MPEG-2 video decoder on real streams: ffmpeg's encoder with every
// coding tool it has, and two small streams of another encoder; our pictures
// against ffmpeg's decode of the same stream, and our frame count against
// ffprobe's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <filesystem>
#include <string>

#include "common/test_support.h"
#include "mpeg2_stream_writer.h"
#include "video_test_support.h"

using namespace mpegtest;

namespace {

// name is both the fixture's file name and the source of the test name. An empty ffmpegArgs means
// the file is read from the shared data folder instead of being generated.
struct Stream {
    const char* name;
    const char* ffmpegArgs;   // empty: a shared file of another encoder
};

// Between them the generated streams cover interlaced DCT and motion, B pictures, 4:2:2 chroma,
// alternate scan with intra VLC and non-linear quantiser, q 1, a low bit rate, intra-only and 1080
// lines.
const Stream kStreams[] = {
    {"interlaced_480i.m2v", "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -frames:v 32 -c:v mpeg2video "
                            "-flags +ildct+ilme -top 1 -g 15 -bf 2 -b:v 6M -f mpeg2video"},
    {"mandelbrot_480.m2v", "-f lavfi -i mandelbrot=size=720x480:rate=30000/1001 -frames:v 24 -c:v mpeg2video "
                           "-g 12 -bf 2 -b:v 4M -f mpeg2video"},
    {"hd_1080i.m2v", "-f lavfi -i testsrc2=size=1920x1080:rate=30000/1001 -frames:v 8 -c:v mpeg2video "
                     "-flags +ildct+ilme -top 1 -g 15 -bf 2 -b:v 25M -maxrate 25M -bufsize 9M -f mpeg2video"},
    {"chroma422.m2v", "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -frames:v 16 -c:v mpeg2video "
                      "-pix_fmt yuv422p -flags +ildct+ilme -g 12 -bf 2 -b:v 8M -f mpeg2video"},
    {"alternate_tools.m2v", "-f lavfi -i testsrc2=size=720x480:rate=25 -frames:v 16 -c:v mpeg2video "
                            "-alternate_scan 1 -intra_vlc 1 -non_linear_quant 1 -qmax 28 -g 12 -bf 2 -f mpeg2video"},
    {"quality_q1.m2v", "-f lavfi -i mandelbrot=size=352x288:rate=25 -frames:v 12 -c:v mpeg2video -q:v 1 "
                       "-g 6 -bf 2 -f mpeg2video"},
    {"low_rate_1m.m2v", "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -frames:v 30 -c:v mpeg2video "
                        "-b:v 1M -g 15 -bf 2 -f mpeg2video"},
    {"intra_only.m2v", "-f lavfi -i testsrc2=size=720x480:rate=25 -frames:v 10 -c:v mpeg2video -g 1 "
                       "-b:v 8M -f mpeg2video"},
    {"mpeg2-dualprime-480i.m2v", ""},
    {"mpeg2-soft-pulldown-480.m2v", ""},
};

// The shared streams of another encoder: PLEXOR_SHARED_DATA, by default the
// project's shared data folder.
std::string SharedDataPath(const std::string& name)
{
    // The environment variable, when set, replaces the default folder.
    const char* e = std::getenv("PLEXOR_SHARED_DATA");
    return std::string(e ? e : "/work/shared/data") + "/" + name;
}

std::string StreamPath(const Stream& s)
{
    // An empty argument string selects the shared folder. Otherwise Fixture produces the file,
    // returning an empty path on failure.
    if (!*s.ffmpegArgs)
        return SharedDataPath(s.name);
    return testsupport::Fixture(s.name, s.ffmpegArgs);
}

class RealStreams : public ::testing::TestWithParam<Stream> {};

} // namespace

// A missing shared stream skips the test rather than failing it. Generated streams must always
// exist.
TEST_P(RealStreams, PicturesMatchFfmpegAndEveryFrameIsDelivered)
{
    const Stream& s = GetParam();
    const std::string path = StreamPath(s);
    ASSERT_FALSE(path.empty());
    if (!*s.ffmpegArgs && !std::filesystem::exists(path))
        GTEST_SKIP() << "no " << path << " (set PLEXOR_SHARED_DATA)";
    const Decoded d = DecodeFile(path);
    EXPECT_EQ(d.end, mpeg::VideoRunEnd::Finished);
    ASSERT_FALSE(d.frames.empty());
    // Two independent frame counts must both equal the number of pictures the decoder delivered.
    EXPECT_EQ(static_cast<int>(d.frames.size()), FfprobeFrameCount(path));
    EXPECT_EQ(static_cast<int>(d.frames.size()), CountFrames(path));
    // Frame numbers must run 0, 1, 2 and so on in delivery order, with no gap or repeat.
    for (size_t i = 0; i < d.numbers.size(); ++i)
        EXPECT_EQ(d.numbers[i], static_cast<int>(i));
    const PsnrResult r = PsnrAgainstFfmpeg(d, path, s.name);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_EQ(r.frames, static_cast<int>(d.frames.size()));
    // Every plane needs a mean PSNR of at least 50 dB and no single frame below 45 dB.
    for (int p = 0; p < 3; ++p) {
        EXPECT_GE(r.mean[p], 50.0) << "plane " << p;
        EXPECT_GE(r.worst[p], 45.0) << "plane " << p;
    }
}

INSTANTIATE_TEST_SUITE_P(Mpeg2Video, RealStreams, ::testing::ValuesIn(kStreams),
                         [](const ::testing::TestParamInfo<Stream>& i) {
                             // Test names may hold only letters, digits and underscores, so, for
                             // example, hd_1080i.m2v becomes hd_1080i_m2v.
                             std::string n = i.param.name;
                             for (char& c : n)
                                 if (!isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return n;
                         });

// The same coded pictures in a program stream and in a transport stream (on
// the camera's video PID) decode to the elementary stream's pictures.
TEST(Mpeg2Video, ProgramAndTransportStreamsGiveTheSamePictures)
{
    const std::string es = testsupport::Fixture(
        "systems.m2v", "-f lavfi -i testsrc2=size=352x240:rate=30000/1001 -frames:v 15 -c:v mpeg2video "
                       "-flags +ildct+ilme -g 6 -bf 2 -b:v 3M -f mpeg2video");
    ASSERT_FALSE(es.empty());
    // Both containers are made with -c copy, so they carry the very same coded pictures as the
    // elementary stream.
    const std::string vob = testsupport::Fixture("systems.vob", "-i '" + es + "' -c copy -f vob");
    const std::string ts = testsupport::Fixture(
        "systems.ts", "-fflags +genpts -r 30000/1001 -i '" + es + "' -c copy -streamid 0:0x810 -f mpegts");
    ASSERT_FALSE(vob.empty() || ts.empty());
    const Decoded want = DecodeFile(es);
    ASSERT_EQ(want.frames.size(), 15u);
    for (const std::string& path : {vob, ts}) {
        SCOPED_TRACE(path);
        const Decoded d = DecodeFile(path);
        EXPECT_EQ(d.end, mpeg::VideoRunEnd::Finished);
        // The pictures must be identical to the elementary stream's, not just close in PSNR.
        EXPECT_EQ(d.frames, want.frames);
    }
}

// Intra macroblocks with concealment motion vectors, in a frame picture and
// in a field pair: the vectors are read (and kept as predictors) and the
// pictures decode as ffmpeg decodes them.
TEST(Mpeg2Video, ConcealmentVectorsInIntraPictures)
{
    StreamWriter w;
    // 64 x 64 gives four rows of four macroblocks. A frame picture has four slices, and each field
    // picture has two.
    w.SequenceHeader(64, 64, 4);
    w.Gop();
    std::mt19937 rng(5);
    // Structure 3 is one frame picture, and 1 and 2 then form a field pair. Together they make the
    // two frames the test expects.
    for (int structure : {3, 1, 2}) {
        PictureCoding p;
        p.structure = structure;
        p.framePredFrameDct = structure == 3;
        p.concealmentMotionVectors = 1;
        // The forward f_code of 2 must match the f_code given to every MotionDelta. The vectors
        // stay within -20 to 20.
        p.fCode[0][0] = p.fCode[0][1] = 2;
        // Both fields share temporal reference 1, so the pair follows frame 0 in display order.
        p.temporalReference = structure == 3 ? 0 : 1;
        w.Picture(p);
        const int rows = structure == 3 ? 4 : 2;
        for (int row = 0; row < rows; ++row) {
            w.Slice(row, 6);
            // The DC and vector predictors start again with each slice. The written differences
            // must use the same starting values as the decoder, or every later block would decode
            // off.
            int pred[3] = {128, 128, 128}, pmv[2] = {0, 0};
            for (int mb = 0; mb < 4; ++mb) {
                w.AddressIncrement(1);
                w.MacroblockType(1, "Intra");
                if (structure != 3)
                    w.Put(rng() % 2, 1);   // field select
                for (int t = 0; t < 2; ++t) {
                    const int v = static_cast<int>(rng() % 41) - 20;
                    // Each component is coded as a difference from the previous macroblock's
                    // vector in this slice, so a wrongly kept predictor shows up in later
                    // macroblocks.
                    w.MotionDelta(v - pmv[t], 2);
                    pmv[t] = v;
                }
                w.Put(1, 1);   // marker
                for (int k = 0; k < 6; ++k) {
                    // In 4:2:0, blocks 0 to 3 are luma (component 0), block 4 is Cb and block 5 is
                    // Cr.
                    const int comp = k < 4 ? 0 : k - 3;
                    const int dc = 40 + static_cast<int>(rng() % 170);
                    w.DcDifferential(comp, dc - pred[comp]);
                    pred[comp] = dc;
                    // One escape-coded coefficient with a run of 0 to 9 and a level of ±7, then
                    // end of block.
                    w.EscapeCoefficient(static_cast<int>(rng() % 10), rng() % 2 ? 7 : -7);
                    w.EndOfBlock();
                }
            }
        }
    }
    w.SequenceEnd();
    const std::string path = WriteTemp("concealment.m2v", w.Bytes());
    const Decoded d = DecodeFile(path);
    // The frame picture and the field pair give exactly two frames, and ffprobe must count the
    // same.
    ASSERT_EQ(d.frames.size(), 2u);
    EXPECT_EQ(FfprobeFrameCount(path), 2);
    const PsnrResult r = PsnrAgainstFfmpeg(d, path, "concealment");
    ASSERT_TRUE(r.error.empty()) << r.error;
    // Only worst-frame PSNR is checked, at 50 dB for every plane.
    for (int p = 0; p < 3; ++p)
        EXPECT_GE(r.worst[p], 50.0) << "plane " << p;
}

