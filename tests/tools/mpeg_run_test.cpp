// MPEG-2 conversions end to end through plexor_run, on streams made by
// ffmpeg: refusals, picture counts and colours of elementary, program and
// transport streams, DV output, the three kinds of sound against ffmpeg's
// decoding in AVI and QuickTime output, a track file that cannot be made,
// soft pulldown with 3:2 removal, and runs that repeat.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "common/test_support.h"

namespace fs = std::filesystem;
using testsupport::Fixture;
using testsupport::RunCommand;

namespace {

// Keys of the map that Convert hands to WriteOptionsFile. The tests set most of them to 1 to turn
// a mode on; kOutput23976Exact is set to 0, and kAlwaysQuickTime takes the loop's bool.
enum Option {
    kDeInterlace = 2,
    kRemove2332 = 14,
    kOutput23976Exact = 15,
    kAdd32 = 16,
    kDelayAudio = 20,
    kRemove32 = 23,
    kFilmMotion = 24,
    kYuvProcessing = 25,
    kAlwaysQuickTime = 27,
    kTwoPass = 29,
};

// Filled by Probe from ffprobe's key=value lines. A key that is missing, or a value that is not a
// number (such as "N/A"), leaves 0 or an empty string, so a failed probe shows up as a count or
// size mismatch.
struct StreamInfo {
    int frames = 0;
    std::string codec;
    int width = 0, height = 0;
    std::string rate;
};

// Each test works in its own temporary folder. Convert copies sources and writes the options file
// there, and plexor_run leaves its results there, so the tests share no files.
class MpegRun : public testing::Test {
protected:
    void SetUp() override
    {
        // The folder is named after the current test, so tests that run one after another do not
        // reuse each other's results.
        dir_ = testsupport::TempDir(testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override
    {
        // The error_code overload makes a failed removal leave the folder behind rather than throw
        // out of TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Converts a copy of `source` (named `name` in the test's folder) with
    // the given options; returns plexor_run's lines.
    std::string Convert(const std::string& source, const std::string& name, const std::map<int, int>& set = {},
                        int copies = 1, const std::string& flags = "")
    {
        // The options file is rewritten on every call, so options from an earlier Convert in the
        // same test do not carry over. An empty map still writes a file.
        testsupport::WriteOptionsFile(dir_ + "/noguide", set);
        std::string args;
        // Each copy gets its index as a prefix, "0name", "1name" and so on. This is why the
        // track-file test blocks "0two-Track2.wav" and the batch test looks for "0b.avi" and
        // "1b.avi". overwrite_existing lets one test convert the same name again.
        for (int i = 0; i < copies; ++i) {
            const std::string copy = dir_ + "/" + std::to_string(i) + name;
            fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
            args += " '" + copy + "'";
        }
        // Only standard output is kept, because stderr is sent to /dev/null. The extra flags go
        // before the quoted file arguments.
        return RunCommand(testsupport::BuildDir() + "/bin/plexor_run --options '" + dir_ + "/noguide' " + flags + args +
                          " 2>/dev/null")
            .out;
    }
    // The output a single conversion into AVI is checked under. QuickTime and batch results are
    // looked up by their own names.
    std::string Result() const { return dir_ + "/newmovie.avi"; }

    // -count_frames makes nb_read_frames a count of decoded frames rather than a header value. The
    // default stream is the first video stream.
    static StreamInfo Probe(const std::string& path, const std::string& stream = "v:0")
    {
        const auto r = RunCommand("ffprobe -v error -count_frames -select_streams " + stream +
                                  " -show_entries stream=nb_read_frames,codec_name,width,height,r_frame_rate -of "
                                  "default=nw=1 '" +
                                  path + "'");
        StreamInfo s;
        std::istringstream in(r.out);
        std::string line;
        // Lines without '=' are skipped, and keys not listed below are ignored.
        while (std::getline(in, line)) {
            const auto eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            const std::string k = line.substr(0, eq), v = line.substr(eq + 1);
            if (k == "nb_read_frames")
                s.frames = std::atoi(v.c_str());
            else if (k == "codec_name")
                s.codec = v;
            else if (k == "width")
                s.width = std::atoi(v.c_str());
            else if (k == "height")
                s.height = std::atoi(v.c_str());
            else if (k == "r_frame_rate")
                s.rate = v;
        }
        return s;
    }
    // The first packet time stamp (90 kHz) of a stream.
    static int64_t FirstPts(const std::string& path, const std::string& stream)
    {
        // Lines whose time stamp is N/A are filtered out, and the first remaining one is taken.
        // With no output at all, atoll gives 0.
        const auto r = RunCommand("ffprobe -v error -select_streams " + stream +
                                  " -show_entries packet=pts -of csv=p=0 '" + path + "' | grep -v N/A | head -1");
        return std::atoll(r.out.c_str());
    }
    // The mean PSNR of our pictures against ffmpeg's B,G,R conversion of
    // the source with the given input range.
    static double PicturePsnr(const std::string& ours, const std::string& source, const std::string& range)
    {
        // ffmpeg's conversion of the source uses the BT.601 matrix from the given input range to
        // full-range bgr24. Our file is only reformatted to bgr24. The psnr filter then pairs
        // their pictures, and grep keeps its "average:" figure.
        const auto r = RunCommand("ffmpeg -nostdin -v info -i '" + ours + "' -i '" + source +
                                  "' -lavfi \"[1:v]scale=in_color_matrix=bt601:in_range=" + range +
                                  ":out_range=pc:flags=bilinear+full_chroma_int+accurate_rnd,format=bgr24[r];"
                                  "[0:v]format=bgr24[o];[o][r]psnr\" -f null - 2>&1 | grep -o 'average:[0-9.inf]*'");
        // Identical pictures make ffmpeg report inf. Mapping that to 100 keeps the tests' lower
        // bounds meaningful.
        if (r.out.find("inf") != std::string::npos)
            return 100;
        // Skips the 8 characters of "average:". If grep found nothing, the result is 0, which
        // fails any threshold.
        return r.out.size() > 8 ? std::atof(r.out.c_str() + 8) : 0;
    }
    // Our sound (16-bit stereo) against ffmpeg's decoding of the source,
    // ours starting `skip` sample frames into ffmpeg's (negative: after
    // that many frames of silence).
    static double SoundSnr(const std::string& ours, const std::string& source, int64_t skip,
                           const std::string& extra = "")
    {
        std::vector<int16_t> a = testsupport::DecodeAudioS16(ours);
        std::vector<int16_t> b = testsupport::DecodeAudioS16(source, extra);
        // The samples are interleaved stereo, so one sample frame is two values. For example, skip
        // 4800 drops 9600 values from the front of ffmpeg's decoding. The min keeps a short
        // decoding from erasing past its end.
        if (skip >= 0) {
            b.erase(b.begin(), b.begin() + std::min<size_t>(b.size(), size_t(2 * skip)));
        } else {
            // When skip is negative, the first -2*skip values of ours must be exact zeros. They
            // are then dropped, so the two signals line up.
            for (size_t i = 0; i < size_t(-2 * skip) && i < a.size(); ++i)
                EXPECT_EQ(a[i], 0) << "silence before the sound";
            a.erase(a.begin(), a.begin() + std::min<size_t>(a.size(), size_t(-2 * skip)));
        }
        // ffmpeg's decoding is passed first, as the reference.
        return testsupport::SnrDb(b, a);
    }

    std::string dir_;
};

// The ffmpeg input arguments shared by the colour cases: 8 gradient pictures of 1440x1080 at
// 30000/1001. Each case appends its own muxer arguments.
const char* kGradients = "-f lavfi -i gradients=size=1440x1080:rate=30000/1001 -frames:v 8 -c:v mpeg2video -q:v 2 ";

} // namespace

TEST_F(MpegRun, RefusalsShowTheirTextAndWriteNothing)
{
    const std::string es = Fixture("mpegrun_small.m2v", "-f lavfi -i testsrc2=size=352x240:rate=30000/1001 "
                                                        "-frames:v 10 -c:v mpeg2video -f mpeg2video");
    // The codec is mpeg2video, but -f mpeg wraps it in an MPEG-1 system stream, which is what the
    // third case's refusal names.
    const std::string mpeg1 = Fixture("mpegrun_system1.mpg", "-f lavfi -i testsrc2=size=352x240:rate=30000/1001 "
                                                             "-frames:v 10 -c:v mpeg2video -f mpeg");
    // An empty path means the fixture could not be made, and the test stops there.
    ASSERT_FALSE(es.empty());
    ASSERT_FALSE(mpeg1.empty());
    struct Case {
        std::string source;
        std::map<int, int> options;
        std::string text;
    };
    const Case cases[] = {
        {es, {{kFilmMotion, 1}},
         "error: 24P Film Motion Processing not presently supported for Mpeg-2 movies\\nUse 60i to 24P mode (see "
         "24P Edit Options)"},
        {es, {{kAdd32, 1}}, "error: Add 3:2 Pulldown Processing not presently supported for Mpeg-2 movies"},
        {mpeg1, {},
         "error: This file is an MPEG-1 system stream: only MPEG-2 program, transport and elementary streams can "
         "be read."},
    };
    for (const Case& c : cases) {
        const std::string out = Convert(c.source, "refused.mpg", c.options);
        EXPECT_NE(out.find(c.text), std::string::npos) << out;
        EXPECT_EQ(out.find("completed OK"), std::string::npos) << out;
        EXPECT_FALSE(fs::exists(Result())) << c.text;
    }
}

TEST_F(MpegRun, ATrackFileThatCannotBeMadeFailsTheRun)
{
    const std::string two = Fixture("mpegrun_two_ac3.vob",
                                    "-f lavfi -i testsrc2=size=352x240:rate=30000/1001 -f lavfi -i sine=f=440 -f lavfi "
                                    "-i sine=f=660 -t 1 -map 0 -map 1 -map 2 -c:v mpeg2video -c:a ac3 -f vob");
    ASSERT_FALSE(two.empty());
    // A folder where the second track's file would go.
    fs::create_directories(dir_ + "/0two-Track2.wav");
    const std::string out = Convert(two, "two.vob");
    EXPECT_NE(out.find("error: Could not create the audio track files beside"), std::string::npos) << out;
    EXPECT_EQ(out.find("completed OK"), std::string::npos) << out;
}

// The first three cases decode in TV range. With kYuvProcessing, the PSNR compare uses "pc" as the
// input range instead. In every case the frame count must equal the one ffprobe reads from the
// source.
TEST_F(MpegRun, ElementaryProgramAndTransportStreamsGiveEveryPictureInItsColours)
{
    const std::string g = kGradients;
    struct Case {
        std::string fixture, args, name;
        std::map<int, int> options;
        std::string range;
    };
    const Case cases[] = {
        {"mpegrun_grad.m2v", g + "-f mpeg2video", "es.m2v", {}, "tv"},
        {"mpegrun_grad.vob", g + "-f vob", "ps.vob", {}, "tv"},
        {"mpegrun_grad.ts", g + "-f mpegts -streamid 0:0x810", "ts.ts", {}, "tv"},
        {"mpegrun_grad.m2v", g + "-f mpeg2video", "es.m2v", {{kYuvProcessing, 1}}, "pc"},
    };
    for (const Case& c : cases) {
        const std::string src = Fixture(c.fixture, c.args);
        ASSERT_FALSE(src.empty());
        const std::string out = Convert(src, c.name, c.options);
        ASSERT_NE(out.find("message: Processing completed OK"), std::string::npos) << c.name << ": " << out;
        const StreamInfo s = Probe(Result());
        EXPECT_EQ(s.codec, "rawvideo") << c.name;
        EXPECT_EQ(s.width, 1440);
        EXPECT_EQ(s.height, 1080);
        EXPECT_EQ(s.frames, Probe(src).frames) << c.name;
        EXPECT_GE(PicturePsnr(Result(), src, c.range), 45.0) << c.name << " " << c.range;
    }
}

// The 1920x1080 source keeps its size and its 25/1 rate. The 720x480 source comes out as dvvideo
// with its 30000/1001 rate and all 12 frames.
TEST_F(MpegRun, FullHdKeepsItsRowsAndStandardSizesBecomeDv)
{
    const std::string hd = Fixture("mpegrun_1080.m2v", "-f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v 4 "
                                                       "-c:v mpeg2video -f mpeg2video");
    const std::string sd = Fixture("mpegrun_480.vob", "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 "
                                                      "-frames:v 12 -c:v mpeg2video -f vob");
    ASSERT_NE(Convert(hd, "hd.m2v").find("completed OK"), std::string::npos);
    StreamInfo s = Probe(Result());
    EXPECT_EQ(s.height, 1080);
    EXPECT_EQ(s.width, 1920);
    EXPECT_EQ(s.frames, 4);
    EXPECT_EQ(s.rate, "25/1");
    ASSERT_NE(Convert(sd, "sd.vob").find("completed OK"), std::string::npos);
    s = Probe(Result());
    EXPECT_EQ(s.codec, "dvvideo");
    EXPECT_EQ(s.frames, 12);
    EXPECT_EQ(s.rate, "30000/1001");
}

TEST_F(MpegRun, SoundOfLpcmAc3AndTransportStreamsFollowsTheirTimeStamps)
{
    const std::string video = "-f lavfi -i testsrc2=size=352x240:rate=30000/1001 ";
    const std::string tones = "-f lavfi -i \"aevalsrc=0.4*sin(2*PI*440*t)|0.3*sin(2*PI*660*t):s=48000\" ";
    // LPCM 100 ms after the pictures: 4800 sample frames of silence, then
    // the source's samples exactly.
    const std::string lpcm = Fixture("mpegrun_lpcm16.vob", video + "-itsoffset 0.1 " + tones +
                                                               "-t 1 -c:v mpeg2video -c:a pcm_dvd -sample_fmt s16 "
                                                               "-f vob");
    // The default silence is 9600 values: 0.1 s at 48000 Hz is 4800 stereo sample frames. After
    // the silence, ours must equal the reference in length and in every value. This is possible
    // because LPCM needs no lossy decoding.
    const auto expectLpcm = [&](const std::string& result, size_t silence = 9600) {
        std::vector<int16_t> ours = testsupport::DecodeAudioS16(result);
        std::vector<int16_t> ref = testsupport::DecodeAudioS16(lpcm);
        ASSERT_GT(ours.size(), silence) << result;
        EXPECT_EQ(std::vector<int16_t>(ours.begin(), ours.begin() + long(silence)),
                  std::vector<int16_t>(silence, 0));
        ours.erase(ours.begin(), ours.begin() + long(silence));
        ASSERT_EQ(ours.size(), ref.size()) << result;
        EXPECT_TRUE(ours == ref) << result;
    };
    ASSERT_NE(Convert(lpcm, "lpcm.vob").find("completed OK"), std::string::npos);
    expectLpcm(Result());
    // A delay of one frame: 2000 sample frames more silence.
    ASSERT_NE(Convert(lpcm, "lpcm.vob", {{kDelayAudio, 1}}).find("completed OK"), std::string::npos);
    // The 4000 extra values are the comment's 2000 sample frames times two channels.
    expectLpcm(Result(), 9600 + 4000);
    // The same into QuickTime output, DV pictures through the compression
    // settings.
    const std::string out = Convert(lpcm, "lpcm.vob", {{kAlwaysQuickTime, 1}}, 1, "--chooser 'dvc '");
    ASSERT_NE(out.find("completed OK"), std::string::npos) << out;
    // With kAlwaysQuickTime set, the result is newmovie.mov rather than Result().
    const StreamInfo mov = Probe(dir_ + "/newmovie.mov");
    EXPECT_EQ(mov.codec, "dvvideo");
    EXPECT_EQ(mov.frames, Probe(lpcm).frames);
    expectLpcm(dir_ + "/newmovie.mov");

    // AC-3 and MPEG audio: the rule of each stream's time stamps.
    struct Case {
        std::string fixture, args, name, extra;
        bool transport;
    };
    const Case cases[] = {
        {"mpegrun_ac3.vob", video + tones + "-t 1 -c:v mpeg2video -c:a ac3 -b:a 192k -f vob", "ac3.vob",
         "", false},
        {"mpegrun_mp2.ts",
         video + tones + "-t 1 -c:v mpeg2video -c:a mp2 -b:a 192k -f mpegts -streamid 0:0x810 -streamid 1:0x814",
         "mp2.ts", "", true},
    };
    for (const Case& c : cases) {
        const std::string src = Fixture(c.fixture, c.args);
        ASSERT_FALSE(src.empty());
        ASSERT_NE(Convert(src, c.name).find("completed OK"), std::string::npos) << c.name;
        // The offset is worked out from the source's own first time stamps, so the test holds for
        // whatever start times ffmpeg's muxer chose.
        const int64_t video0 = FirstPts(src, "v:0"), audio0 = FirstPts(src, "a:0");
        // Program streams: trunc((audio - video) / 90) ms of silence (or
        // dropped sound); transport streams drop trunc((video - audio) / 90)
        // ms of the decoded sound.
        const int64_t ms = c.transport ? (video0 - audio0) / 90 : -((audio0 - video0) / 90);
        // ms*48 turns milliseconds into sample frames at 48 kHz.
        EXPECT_GE(SoundSnr(Result(), src, ms * 48, c.extra), 50.0) << c.name << " offset " << ms;
    }
}

// 3:2 removal to 24 frames a second plays the samples at 48048 Hz, so that
// they last as long as the pictures, in either output.
TEST_F(MpegRun, RemovalTo24FramesASecondPlaysTheSoundAt48048Hz)
{
    const std::string src = Fixture("mpegrun_ntsc480_ac3.vob",
                                    "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i "
                                    "sine=sample_rate=48000 -t 1 -c:v mpeg2video -c:a ac3 -f vob");
    ASSERT_FALSE(src.empty());
    for (const bool quickTime : {false, true}) {
        SCOPED_TRACE(quickTime ? "mov" : "avi");
        // With kOutput23976Exact at 0 the rate is 24/1, not 24000/1001. Playing the sound
        // 1000/1001 faster gives 48000 * 1001 / 1000 = 48048.
        const std::string out =
            Convert(src, "ntsc.vob", {{kRemove32, 1}, {kOutput23976Exact, 0}, {kAlwaysQuickTime, quickTime}});
        ASSERT_NE(out.find("completed OK"), std::string::npos) << out;
        const std::string result = dir_ + (quickTime ? "/newmovie.mov" : "/newmovie.avi");
        EXPECT_EQ(RunCommand("ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate -of csv=p=0 '" +
                             result + "'")
                      .out,
                  "48048\n");
        EXPECT_EQ(Probe(result).rate, "24/1");
    }
}

TEST_F(MpegRun, SoftPulldownWithRemovalGivesEachFilmPictureOnce)
{
    // The source tree's shared data is tried first, then a fixed path. The test stops if neither
    // exists.
    const std::string soft = testsupport::SourceDir() + "/../shared/data/mpeg2-soft-pulldown-480.m2v";
    const std::string shared = fs::exists(soft) ? soft : "/work/shared/data/mpeg2-soft-pulldown-480.m2v";
    ASSERT_TRUE(fs::exists(shared));
    // The stream with a sine tone, in a program or a transport stream.
    const auto mux = [&](const std::string& name, const std::string& format) {
        const std::string path = dir_ + "/" + name;
        EXPECT_EQ(RunCommand("ffmpeg -nostdin -v error -y -fflags +genpts -i '" + shared +
                             "' -f lavfi -i sine=sample_rate=48000 -t 3 -map 0:v -map 1:a -c:v copy -ac 2 " + format +
                             " '" + path + "'")
                      .status,
                  0);
        return path;
    };
    const std::string vob = mux("soft.vob", "-c:a pcm_dvd -f vob");
    ASSERT_NE(Convert(vob, "soft.vob", {{kRemove32, 1}}).find("completed OK"), std::string::npos);
    const StreamInfo s = Probe(Result());
    // 2997/125 is 23.976: 3:2 removal from 29.97.
    EXPECT_EQ(s.frames, 24);
    EXPECT_EQ(s.rate, "2997/125");
    // Frame i is film picture i: it matches picture i better than its
    // neighbours.
    const auto psnr = [&](int ours, int ref) {
        const auto r = RunCommand("ffmpeg -nostdin -v info -i '" + Result() + "' -i '" + shared +
                                  "' -lavfi \"[0:v]select=eq(n\\," + std::to_string(ours) +
                                  "),setpts=0,format=yuv420p[o];[1:v]select=eq(n\\," + std::to_string(ref) +
                                  "),setpts=0,format=yuv420p[r];[o][r]psnr\" -f null - 2>&1 | grep -o "
                                  "'average:[0-9.inf]*'");
        return r.out.size() > 8 ? std::atof(r.out.c_str() + 8) : 0.0;
    };
    // Samples are taken from the start, the middle and the end. Neighbours are compared only where
    // they exist, so index -1 and index 24 are never used.
    for (int i : {0, 5, 11, 23}) {
        const double own = psnr(i, i);
        EXPECT_GT(own, 30.0) << "frame " << i;
        if (i > 0) {
            EXPECT_GT(own, psnr(i, i - 1)) << "frame " << i;
        }
        if (i < 23) {
            EXPECT_GT(own, psnr(i, i + 1)) << "frame " << i;
        }
    }

    // In a transport stream the sound is copied by groups: 5 x 1601 sample
    // frames per four frames, less what the time stamps drop at the start.
    const std::string ts = mux("soft.ts", "-c:a mp2 -f mpegts -streamid 0:0x810 -streamid 1:0x814");
    ASSERT_NE(Convert(ts, "soft.ts", {{kRemove32, 1}}).find("completed OK"), std::string::npos);
    EXPECT_EQ(Probe(Result()).frames, 24);
    const int64_t ms = (FirstPts(ts, "v:0") - FirstPts(ts, "a:0")) / 90;
    // 24 frames are six groups of four, and 6 * 5 * 1601 = 48030 sample frames. For example, with
    // a 100 ms head start of the audio that becomes 48030 - 4800 = 43230. Dividing by 2 turns
    // stereo values into sample frames.
    EXPECT_EQ(int64_t(testsupport::DecodeAudioS16(Result()).size()) / 2, 6 * 5 * 1601 - ms * 48);
}

TEST_F(MpegRun, BatchesAndTwoPassRemovalKeepEveryFrame)
{
    // The 40 pictures are coded interlaced (+ildct+ilme), which the removal and deinterlacing runs
    // below work on.
    const std::string src = Fixture("mpegrun_batch.m2v", "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 "
                                                         "-frames:v 40 -c:v mpeg2video -flags +ildct+ilme -f "
                                                         "mpeg2video");
    ASSERT_FALSE(src.empty());
    // A batch of two: both results whole, named without "NEW".
    const std::string out = Convert(src, "b.m2v", {}, 2);
    // With two sources, plexor_run reports batch completion, and each result is named after its
    // copy.
    ASSERT_NE(out.find("Batch processing completed OK"), std::string::npos) << out;
    for (const char* name : {"/0b.avi", "/1b.avi"})
        EXPECT_EQ(Probe(dir_ + name).frames, 40) << name;

    // Two passes of 3:2 removal: 4 of every 5 frames.
    ASSERT_NE(Convert(src, "p.m2v", {{kRemove32, 1}, {kTwoPass, 1}}).find("completed OK"), std::string::npos);
    // 40 frames times 4/5 gives 32.
    EXPECT_EQ(Probe(Result()).frames, 32);
    // Deinterlacing keeps the count.
    ASSERT_NE(Convert(src, "d.m2v", {{kDeInterlace, 1}}).find("completed OK"), std::string::npos);
    // Deinterlacing works within each frame, so all 40 frames remain.
    EXPECT_EQ(Probe(Result()).frames, 40);
}
