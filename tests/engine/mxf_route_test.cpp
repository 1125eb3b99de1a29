// P2 MXF clips converted end to end through the general route into AVI and
// QuickTime output, read back by ffprobe/ffmpeg: frames passed unchanged or
// decoded, the sound of the two sound files (or of the DIF frames), the
// timecode, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "engine/movie_engine.h"
#include "engine/process_driver.h"
#include "engine/process_options.h"
#include "engine/run_control.h"
#include "engine/source_info.h"
#include "mxf_test_clips.h"
#include "probe_entries.h"

namespace fs = std::filesystem;
using mxftest::Bytes;
using testsupport::FrameMd5;
using testsupport::RunCommand;
using probe::PacketCounts;
using probe::StreamEntries;

namespace {

std::string Sound(const std::string& path)
{
    return RunCommand("ffmpeg -nostdin -loglevel error -i '" + path + "' -map 0:a:0 -f s16le - 2>/dev/null").out;
}

// Left and right of 16-bit stereo as two mono byte strings.
void Split(const std::string& stereo, std::string* left, std::string* right)
{
    left->clear();
    right->clear();
    for (size_t i = 0; i + 4 <= stereo.size(); i += 4) {
        left->append(stereo, i, 2);
        right->append(stereo, i + 2, 2);
    }
}

class MxfRoute : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::ResetRunState();
        dir = testsupport::TempDir(std::string("mxfroute-") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        SetUserInterface(&ui);
        SetMovieEngine(&engine);
    }
    void TearDown() override
    {
        SetMovieEngine(nullptr);
        SetUserInterface(nullptr);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    std::string Write(const std::string& name, const Bytes& bytes)
    {
        const std::string path = dir + "/" + name;
        fs::create_directories(fs::path(path).parent_path());
        testsupport::WriteFile(path, bytes);
        return path;
    }
    // Raw DIF frames made in the test's folder.
    Bytes Dif(const std::string& args)
    {
        const std::string path = dir + "/frames.dif";
        RunCommand("ffmpeg -nostdin -v error -y " + args + " -f dv '" + path + "'");
        Bytes b = testsupport::ReadFile(path);
        fs::remove(path);
        return b;
    }
    // A video clip of `frames` and, unless left empty, its two sound files
    // beside it in the sibling AUDIO folder.
    std::string Clip(const std::string& name, const Bytes& frames, int64_t count, uint32_t num, uint32_t den,
                     uint32_t width, uint32_t storedHeight, const Bytes& left = {}, const Bytes& right = {})
    {
        mxftest::Clip c;
        c.width = width;
        c.height = storedHeight;
        c.rateNum = num;
        c.rateDen = den;
        c.duration = count;
        const std::string clip = Write("CONTENTS/VIDEO/" + name + ".MXF", mxftest::Make(c, frames));
        mxftest::Clip s;
        s.sound = true;
        s.duration = count;
        s.rateNum = num;
        s.rateDen = den;
        if (!left.empty())
            Write("CONTENTS/AUDIO/" + name + "00.MXF", mxftest::Make(s, left));
        if (!right.empty())
            Write("CONTENTS/AUDIO/" + name + "01.MXF", mxftest::Make(s, right));
        return clip;
    }
    // Converts the clip into QuickTime (quickTime) or AVI output; the
    // result's path, "" when the run did not complete.
    std::string Convert(const std::string& clip, bool quickTime)
    {
        Options().AlwaysMakeQuickTime = quickTime ? 1 : 0;
        ui.boxes.clear();
        if (!engine.Open(clip))
            return "";
        ProcessThreadProc();
        auto texts = ui.Texts();
        if (texts.empty() || texts.back() != "Processing completed OK")
            return "";
        return RunFlags().ResultPath();
    }
    std::string Boxes() const
    {
        std::string all;
        for (const auto& t : ui.Texts())
            all += "[" + t + "]";
        return all;
    }

    std::string dir;
    testsupport::RecordingUi ui;
    CMovieEngine engine;
};

} // namespace

TEST_F(MxfRoute, Dv25NtscWithItsSoundFiles)
{
    const Bytes frames = Dif("-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -frames:v 300 -c:v dvvideo -pix_fmt "
                             "yuv411p -timecode 01:00:00\\;00");
    ASSERT_EQ(frames.size(), 300u * 120000);
    const Bytes left = mxftest::Samples(480480, true), right = mxftest::Samples(480480, false);
    Bytes essence = frames;
    essence.resize(essence.size() + 512, 0);   // a few bytes past the last frame
    const std::string clip = Clip("0001AB", essence, 300, 30000, 1001, 720, 240, left, right);
    Write("frames.dif", frames);
    const std::vector<std::string> sourceFrames = FrameMd5(dir + "/frames.dif", "-f dv -map 0:v -c copy");
    fs::remove(dir + "/frames.dif");

    // AVI output: the DIF frames unchanged at the clip's rate, the sound
    // files' samples as left and right.
    std::string out = Convert(clip, false);
    ASSERT_EQ(out, dir + "/CONTENTS/VIDEO/newmovie.avi") << Boxes();
    EXPECT_EQ(Source().FrameCount, 300);
    EXPECT_EQ(FrameMd5(out, "-map 0:v -c copy"), sourceFrames);
    EXPECT_EQ(StreamEntries(out, "v:0", "r_frame_rate"), "30000/1001");
    EXPECT_EQ(StreamEntries(out, "a:0", "codec_name,sample_rate,channels"), "pcm_s16le,48000,2");
    std::string l, r;
    Split(Sound(out), &l, &r);
    EXPECT_EQ(l.size(), 480480u * 2);
    EXPECT_TRUE(l == std::string(left.begin(), left.end()));
    EXPECT_TRUE(r == std::string(right.begin(), right.end()));

    // QuickTime output: 1001 units a frame at 30000, the same sound, the
    // clip's timecode.
    out = Convert(clip, true);
    ASSERT_EQ(out, dir + "/CONTENTS/VIDEO/newmovie.mov") << Boxes();
    EXPECT_EQ(StreamEntries(out, "v:0", "codec_name,time_base"), "dvvideo,1/30000");
    EXPECT_EQ(PacketCounts(out, "v:0", "duration"), (std::map<long, int>{{1001, 300}}));
    EXPECT_EQ(StreamEntries(out, "a:0", "time_base"), "1/48000");
    Split(Sound(out), &l, &r);
    EXPECT_TRUE(l == std::string(left.begin(), left.end()));
    EXPECT_TRUE(r == std::string(right.begin(), right.end()));
    EXPECT_EQ(StreamEntries(out, "d", "codec_tag_string:stream_tags=timecode"), "tmcd,01:00:00;00");
}

TEST_F(MxfRoute, OtherProfiles)
{
    struct Case {
        const char* name;
        const char* args;
        int64_t frames;
        uint32_t num, den, width, storedHeight;
        bool quickTime;
        std::string video;                  // codec_name,time_base (QuickTime) or r_frame_rate (AVI)
        std::map<long, int> durations;      // QuickTime output
        bool unchanged;                     // the DIF frames pass as they are
        size_t samplesPerFive;              // of the sound files
        std::string timecode;
    };
    const char* pal = "-f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 10 -c:v dvvideo -pix_fmt yuv420p";
    const char* dv50 = "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -frames:v 10 -c:v dvvideo -pix_fmt yuv422p";
    const char* hd1080 = "-f lavfi -i testsrc2=size=1280x1080:rate=30000/1001 -frames:v 10 -c:v dvvideo -pix_fmt "
                         "yuv422p -timecode 01:00:00\\;00";
    const char* hd720 = "-f lavfi -i testsrc2=size=960x720:rate=60000/1001 -frames:v 10 -c:v dvvideo -pix_fmt yuv422p";
    const Case cases[] = {
        {"pal_avi", pal, 10, 25, 1, 720, 288, false, "25/1", {}, true, 9600, ""},
        {"pal_mov", pal, 10, 25, 1, 720, 288, true, "dvvideo,1/2500", {{100, 10}}, false, 9600, ""},
        {"dv50_avi", dv50, 10, 30000, 1001, 720, 240, false, "30000/1001", {}, true, 8008, ""},
        {"hd1080_mov", hd1080, 10, 30000, 1001, 1280, 540, true, "dvvideo,1/30000", {{1001, 10}}, true, 8008,
         "tmcd,01:00:00;00"},
        {"hd720_mov", hd720, 10, 60000, 1001, 960, 720, true, "dvvideo,1/60000", {{1001, 10}}, true, 4004,
         "tmcd,00:00:00:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes frames = Dif(c.args);
        ASSERT_FALSE(frames.empty());
        const int64_t samples = int64_t(c.samplesPerFive) * c.frames / 5;
        const Bytes left = mxftest::Samples(samples, true), right = mxftest::Samples(samples, false);
        const std::string clip = Clip(c.name, frames, c.frames, c.num, c.den, c.width, c.storedHeight, left, right);
        const std::string out = Convert(clip, c.quickTime);
        ASSERT_FALSE(out.empty()) << Boxes();
        if (c.quickTime) {
            EXPECT_EQ(StreamEntries(out, "v:0", "codec_name,time_base"), c.video);
            EXPECT_EQ(PacketCounts(out, "v:0", "duration"), c.durations);
        } else {
            EXPECT_EQ(StreamEntries(out, "v:0", "r_frame_rate"), c.video);
        }
        Write("frames.dif", frames);
        EXPECT_EQ(FrameMd5(out, "-map 0:v -c copy") == FrameMd5(dir + "/frames.dif", "-f dv -map 0:v -c copy"),
                  c.unchanged);
        std::string l, r;
        Split(Sound(out), &l, &r);
        EXPECT_TRUE(l == std::string(left.begin(), left.end())) << l.size() << " " << left.size();
        EXPECT_TRUE(r == std::string(right.begin(), right.end()));
        EXPECT_EQ(StreamEntries(out, "d", "codec_tag_string:stream_tags=timecode"), c.timecode);
        fs::remove_all(dir + "/CONTENTS");
    }
}

TEST_F(MxfRoute, SoundFromFilesFoundWhateverTheCaseOrFromTheDifFrames)
{
    const Bytes frames = Dif("-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i "
                             "aevalsrc='0.5*sin(997*2*PI*t)|random(0)-0.5':s=48000 -t 0.3336667 -c:v dvvideo "
                             "-pix_fmt yuv411p -c:a pcm_s16le -ac 2");
    ASSERT_EQ(frames.size(), 10u * 120000);
    const Bytes left = mxftest::Samples(16016, true), right = mxftest::Samples(16016, false);
    mxftest::Clip c;
    c.duration = 10;
    mxftest::Clip s;
    s.sound = true;
    s.duration = 10;
    const std::string expected = std::string(left.begin(), left.end()) + "|" + std::string(right.begin(), right.end());
    auto channels = [](const std::string& out) {
        std::string l, r;
        Split(Sound(out), &l, &r);
        return l + "|" + r;
    };
    const std::string silent = "WARNING: could not find the Audio MXF files, for example\n%s\nfor this clip-- Output "
                               "Movie will be silent.\n\nPress OK to continue.";

    // Lower-case names and folders.
    std::string clip = Write("contents/video/clip01.mxf", mxftest::Make(c, frames));
    Write("contents/audio/clip0100.mxf", mxftest::Make(s, left));
    Write("contents/audio/clip0101.mxf", mxftest::Make(s, right));
    std::string out = Convert(clip, false);
    ASSERT_FALSE(out.empty()) << Boxes();
    EXPECT_EQ(ui.Warnings(), std::vector<std::string>{});
    EXPECT_TRUE(channels(out) == expected);
    fs::remove_all(dir + "/contents");

    // In the clip's own folder, into QuickTime output.
    clip = Write("CARD/CLIP02.MXF", mxftest::Make(c, frames));
    Write("CARD/CLIP0200.MXF", mxftest::Make(s, left));
    Write("CARD/CLIP0201.MXF", mxftest::Make(s, right));
    out = Convert(clip, true);
    ASSERT_FALSE(out.empty()) << Boxes();
    EXPECT_EQ(ui.Warnings(), std::vector<std::string>{});
    EXPECT_TRUE(channels(out) == expected);

    // One sound file: the DIF frames' own sound, no warning.
    fs::remove(dir + "/CARD/CLIP0201.MXF");
    out = Convert(clip, false);
    ASSERT_FALSE(out.empty()) << Boxes();
    EXPECT_EQ(ui.Warnings(), std::vector<std::string>{});
    Write("frames.dif", frames);
    EXPECT_TRUE(Sound(out) == Sound(dir + "/frames.dif"));

    // DVCPRO HD frames carry no sound we take: one warning naming the own
    // folder's first file, and no sound; none at all in a batch.
    const Bytes hd = Dif("-f lavfi -i testsrc2=size=960x720:rate=60000/1001 -frames:v 5 -c:v dvvideo -pix_fmt yuv422p");
    mxftest::Clip h;
    h.width = 960;
    h.height = 720;
    h.rateNum = 60000;
    h.duration = 5;
    clip = Write("CARD/HD.MXF", mxftest::Make(h, hd));
    Write("AUDIO/HD00.MXF", mxftest::Make(s, left));   // the card's parent's AUDIO: not the sibling of CARD's
    out = Convert(clip, true);
    ASSERT_FALSE(out.empty()) << Boxes();
    char text[512];
    std::snprintf(text, sizeof text, silent.c_str(), (dir + "/CARD/HD00.MXF").c_str());
    EXPECT_EQ(ui.Warnings(), std::vector<std::string>{text});
    EXPECT_EQ(StreamEntries(out, "a", "codec_name"), "");
    ui.boxes.clear();
    RunFlags().BatchRun = 1;
    RunFlags().SetBatchText(clip + "\r\n");
    ProcessThreadProc();
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Batch processing completed OK"});
}

TEST_F(MxfRoute, OptionChecksAndRefusals)
{
    const Bytes frames = Dif("-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -frames:v 10 -c:v dvvideo -pix_fmt "
                             "yuv411p");
    const std::string clip = Clip("CLIP", frames, 10, 30000, 1001, 720, 240);
    struct Case {
        const char* name;
        void (*set)(ProcessOptions&);
        std::string warning;
    };
    const Case cases[] = {
        {"3:2 removal", [](ProcessOptions& o) { o.Remove32Pulldown = 1; },
         "Choose 2:3:3:2 pulldown removal for HVX200 .mxf files\nOr turn off 24P processing for file conversion "
         "only\n24P options have been turned off\nPress OK to continue."},
        {"film motion", [](ProcessOptions& o) { o.FilmMotion24P = 1; },
         "24P film-motion not supported for MXF files, use the 24P Edit Options for MXF\nPress OK to continue."},
        {"two passes",
         [](ProcessOptions& o) {
             o.Remove2332Pulldown = 1;
             o.TwoPassPulldown = 1;
         },
         "Cannot use 2 Pass pulldown removal with MXF files\nPress OK to continue."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options() = ProcessOptions{};
        c.set(Options());
        EXPECT_EQ(Convert(clip, false), "");
        ASSERT_EQ(ui.Warnings().size(), 1u) << Boxes();
        EXPECT_EQ(ui.Warnings()[0], c.warning);
        EXPECT_FALSE(fs::exists(dir + "/CONTENTS/VIDEO/newmovie.avi"));
    }
    EXPECT_EQ(Options().Remove32Pulldown, 0);

    // 2:3:3:2 removal of a 29.97 clip: four of each five frames, as they
    // are, at 23.976 frames per second; a 25 frames-per-second clip is
    // warned of (and then refused by the cadence code).
    Options() = ProcessOptions{};
    Options().Remove2332Pulldown = 1;
    std::string out = Convert(clip, false);
    ASSERT_FALSE(out.empty()) << Boxes();
    EXPECT_EQ(StreamEntries(out, "v:0", "r_frame_rate,nb_frames"), "2997/125,8");
    Write("frames.dif", frames);
    const std::vector<std::string> source = FrameMd5(dir + "/frames.dif", "-f dv -map 0:v -c copy");
    for (const std::string& f : FrameMd5(out, "-map 0:v -c copy"))
        EXPECT_NE(std::find(source.begin(), source.end(), f), source.end()) << f;
    const std::string pal = Clip("PAL", Dif("-f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 10 -c:v dvvideo "
                                            "-pix_fmt yuv420p"),
                                 10, 25, 1, 720, 288);
    fs::remove(out);
    EXPECT_EQ(Convert(pal, false), "");
    EXPECT_EQ(ui.Warnings().front(),
              "Warning: You are attempting 60i to 24P or pulldown removal on a non-60i source movie\nPress OK to "
              "continue.");

    // A picture size of no DIF kind: one error, nothing written.
    fs::remove(dir + "/CONTENTS/VIDEO/newmovie.avi");
    Options() = ProcessOptions{};
    const std::string vga = Clip("VGA", frames, 10, 30000, 1001, 640, 480);
    EXPECT_EQ(Convert(vga, false), "");
    EXPECT_EQ(ui.Errors(), std::vector<std::string>{"This format/frame size is not supported."});
    EXPECT_FALSE(fs::exists(dir + "/CONTENTS/VIDEO/newmovie.avi"));

    // A damaged edit rate beyond any time scale: the same error, in either
    // output, and nothing written (it made an AVI of no length and no
    // sound, reported as done).
    const Bytes left = mxftest::Samples(16016, true), right = mxftest::Samples(16016, false);
    for (const uint32_t num : {4000000000u, 3000000u}) {
        for (const bool quickTime : {false, true}) {
            SCOPED_TRACE(testing::Message() << num << (quickTime ? " mov" : " avi"));
            const std::string fast = Clip("FAST", frames, 10, num, 1, 720, 240, left, right);
            EXPECT_EQ(Convert(fast, quickTime), "");
            EXPECT_EQ(ui.Errors(), std::vector<std::string>{"This format/frame size is not supported."}) << Boxes();
            EXPECT_FALSE(fs::exists(dir + "/CONTENTS/VIDEO/newmovie.avi"));
            EXPECT_FALSE(fs::exists(dir + "/CONTENTS/VIDEO/newmovie.mov"));
        }
    }
}

// A resized DVCPRO HD clip into QuickTime output takes the size asked: DV at
// 720 x 480 and 720 x 576, DVCPRO HD of the clip's own system at the other
// HD line count (the pictures were compressed in the clip's own mode, back
// at the clip's size).
TEST_F(MxfRoute, AResizedHdClipIntoQuickTimeTakesTheSizeAsked)
{
    struct Case {
        const char* name;
        const char* args;
        uint32_t num, den, width, storedHeight;
        int resizeWidth, resizeHeight;
        std::string size;   // width,height of the output's frames
        long frameBytes;
    };
    const char* hd1080 = "-f lavfi -i testsrc2=size=1440x1080:rate=25 -frames:v 3 -c:v dvvideo -pix_fmt yuv422p";
    const char* hd720 = "-f lavfi -i testsrc2=size=960x720:rate=60000/1001 -frames:v 3 -c:v dvvideo -pix_fmt yuv422p";
    const Case cases[] = {
        {"1080_50_to_720", hd1080, 25, 1, 1440, 540, 1280, 720, "960,720", 288000},
        {"1080_50_to_576", hd1080, 25, 1, 1440, 540, 720, 576, "720,576", 144000},
        {"720_60_to_480", hd720, 60000, 1001, 960, 720, 720, 480, "720,480", 120000},
        {"720_60_to_1080", hd720, 60000, 1001, 960, 720, 1920, 1080, "1280,1080", 480000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options() = ProcessOptions{};
        Options().ResizeOn = 1;
        Options().ResizeWidth = c.resizeWidth;
        Options().ResizeHeight = c.resizeHeight;
        const std::string clip = Clip(c.name, Dif(c.args), 3, c.num, c.den, c.width, c.storedHeight);
        const std::string out = Convert(clip, true);
        ASSERT_FALSE(out.empty()) << Boxes();
        EXPECT_EQ(StreamEntries(out, "v:0", "codec_name,width,height"), "dvvideo," + c.size);
        EXPECT_EQ(PacketCounts(out, "v:0", "size"), (std::map<long, int>{{c.frameBytes, 3}}));
        fs::remove_all(dir + "/CONTENTS");
    }
}

// A clip cut inside its first frame (or holding no essence bytes) is
// refused before anything is written: the result of the run before stays
// whole in either output.
TEST_F(MxfRoute, AClipWithoutAWholeFrameKeepsThePreviousResult)
{
    const Bytes frames = Dif("-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -frames:v 3 -c:v dvvideo -pix_fmt "
                             "yuv411p");
    const Bytes left = mxftest::Samples(4804, true), right = mxftest::Samples(4804, false);
    const std::string clip = Clip("CLIP", frames, 3, 30000, 1001, 720, 240, left, right);
    const Bytes whole = testsupport::ReadFile(clip);
    const size_t essence = whole.size() - frames.size();
    for (const bool quickTime : {false, true}) {
        for (const size_t keep : {essence + 1000, essence}) {
            SCOPED_TRACE(testing::Message() << (quickTime ? "mov " : "avi ") << keep - essence);
            testsupport::WriteFile(clip, whole);
            const std::string previous = Convert(clip, quickTime);
            ASSERT_FALSE(previous.empty()) << Boxes();
            const Bytes result = testsupport::ReadFile(previous);
            testsupport::WriteFile(clip, Bytes(whole.begin(), whole.begin() + long(keep)));
            EXPECT_EQ(Convert(clip, quickTime), "");
            EXPECT_EQ(ui.Errors(), std::vector<std::string>{"Error: Zero-length Movie"}) << Boxes();
            EXPECT_TRUE(testsupport::ReadFile(previous) == result);
        }
    }
}

// 2:3:3:2 removal keeps every sample of the sound files and plays them at
// the rate that makes them last as long as the pictures: 48000 Hz at
// 23.976, 48048 Hz at 24 frames a second, in either output.
TEST_F(MxfRoute, PulldownRemovalSoundLastsAsLongAsThePictures)
{
    const Bytes frames = Dif("-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -frames:v 10 -c:v dvvideo -pix_fmt "
                             "yuv411p");
    const Bytes left = mxftest::Samples(16016, true), right = mxftest::Samples(16016, false);
    const std::string clip = Clip("CLIP", frames, 10, 30000, 1001, 720, 240, left, right);
    struct Case {
        bool quickTime;
        int exact;
        const char* rate;
    };
    const Case cases[] = {{false, 1, "48000"}, {false, 0, "48048"}, {true, 1, "48000"}, {true, 0, "48048"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.quickTime ? "mov" : "avi") << " exact " << c.exact);
        Options() = ProcessOptions{};
        Options().Remove2332Pulldown = 1;
        Options().Output23976Exact = c.exact;
        const std::string out = Convert(clip, c.quickTime);
        ASSERT_FALSE(out.empty()) << Boxes();
        EXPECT_EQ(StreamEntries(out, "a", "sample_rate"), c.rate);
        std::string l, r;
        Split(Sound(out), &l, &r);
        EXPECT_TRUE(l == std::string(left.begin(), left.end())) << l.size();
        EXPECT_TRUE(r == std::string(right.begin(), right.end())) << r.size();
        fs::remove(out);
    }
}

// Clips of ffmpeg's own MXF muxer (one essence packet holding every frame),
// with the essence keys of a camera's clip-wrapped files: its picture
// descriptor has no duration and its sound counts samples at 48000/1.
TEST_F(MxfRoute, ClipsOfAnotherMuxer)
{
    const std::string video = dir + "/CONTENTS/VIDEO/0002CD.MXF";
    const std::string audio = dir + "/CONTENTS/AUDIO/0002CD0";
    fs::create_directories(dir + "/CONTENTS/VIDEO");
    fs::create_directories(dir + "/CONTENTS/AUDIO");
    RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=720x480:rate=30000/1001 -frames:v 10 -c:v "
               "dvvideo -pix_fmt yuv411p -f mxf_opatom '" + video + "'");
    const char* tones[2] = {"sine=f=440:sample_rate=48000", "sine=f=1000:sample_rate=48000"};
    for (int ch = 0; ch < 2; ch++)
        RunCommand(std::string("ffmpeg -nostdin -v error -y -f lavfi -i ") + tones[ch] +
                   " -t 0.4 -ac 1 -c:a pcm_s16le -f mxf_opatom '" + audio + std::to_string(ch) + ".MXF'");
    auto patch = [](const std::string& path, const Bytes& from, const Bytes& to) {
        Bytes b = testsupport::ReadFile(path);
        auto at = std::search(b.begin(), b.end(), from.begin(), from.end());
        ASSERT_NE(at, b.end()) << path;
        std::copy(to.begin(), to.end(), at);
        testsupport::WriteFile(path, b);
    };
    const Bytes essence = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01, 0x0D, 0x01, 0x03, 0x01};
    auto key = [&essence](std::initializer_list<uint8_t> tail) {
        Bytes k = essence;
        k.insert(k.end(), tail);
        return k;
    };
    patch(video, key({0x18, 0x01, 0x01, 0x00}), key({0x18, 0x01, 0x02, 0x01}));
    const Bytes wave = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01, 0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x48};
    Bytes aes3 = wave;
    aes3.back() = 0x47;
    std::string expected[2];
    for (int ch = 0; ch < 2; ch++) {
        const std::string path = audio + std::to_string(ch) + ".MXF";
        expected[ch] = Sound(path).substr(0, 16016 * 2);
        patch(path, key({0x16, 0x01, 0x01, 0x00}), key({0x16, 0x01, 0x04, 0x01}));
        patch(path, wave, aes3);
    }
    ASSERT_EQ(expected[1].size(), 16016u * 2);

    const std::string out = Convert(video, false);
    ASSERT_FALSE(out.empty()) << Boxes();
    EXPECT_EQ(Source().FrameCount, 10);
    EXPECT_EQ(StreamEntries(out, "v:0", "r_frame_rate,nb_frames"), "30000/1001,10");
    std::string l, r;
    Split(Sound(out), &l, &r);
    EXPECT_TRUE(l == expected[0]);
    EXPECT_TRUE(r == expected[1]);
}

// Pictures that an option changes are decoded (DV50 through its own
// decompressor, DVCPRO HD through the built-in codec) and compressed again:
// DVCPRO HD in the clip's own mode.
TEST_F(MxfRoute, DecodedFramesAreCompressedAgain)
{
    struct Case {
        const char* name;
        const char* args;
        uint32_t num, den, width, storedHeight;
        bool quickTime;
        long frameBytes;
    };
    const char* dv50 = "-f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 3 -c:v dvvideo -pix_fmt yuv422p";
    const Case cases[] = {
        {"dv50_avi", dv50, 25, 1, 720, 288, false, 144000},
        {"dv50_mov", dv50, 25, 1, 720, 288, true, 288000},
        {"hd1080_50", "-f lavfi -i testsrc2=size=1440x1080:rate=25 -frames:v 3 -c:v dvvideo -pix_fmt yuv422p", 25, 1,
         1440, 540, true, 576000},
        {"hd720_50", "-f lavfi -i testsrc2=size=960x720:rate=50 -frames:v 3 -c:v dvvideo -pix_fmt yuv422p", 50, 1, 960,
         720, true, 288000},
    };
    Options().DeInterlace = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes frames = Dif(c.args);
        const std::string clip = Clip(c.name, frames, 3, c.num, c.den, c.width, c.storedHeight);
        const std::string out = Convert(clip, c.quickTime);
        ASSERT_FALSE(out.empty()) << Boxes();
        EXPECT_EQ(PacketCounts(out, "v:0", "size"), (std::map<long, int>{{c.frameBytes, 3}}));
        // The pictures are the clip's (deinterlaced): luma against ffmpeg's
        // decoding of the clip's frames.
        Write("frames.dif", frames);
        auto luma = [](const std::string& input) {
            return RunCommand("ffmpeg -nostdin -loglevel error " + input +
                              " -vf \"select=eq(n\\,1),scale=720:480\" -frames:v 1 -f rawvideo -pix_fmt gray - "
                              "2>/dev/null")
                .out;
        };
        const std::string a = luma("-f dv -i '" + dir + "/frames.dif'"), b = luma("-i '" + out + "'");
        ASSERT_EQ(a.size(), 720u * 480);
        ASSERT_EQ(b.size(), a.size());
        double se = 0;
        for (size_t i = 0; i < a.size(); i++)
            se += (double(uint8_t(a[i])) - uint8_t(b[i])) * (double(uint8_t(a[i])) - uint8_t(b[i]));
        EXPECT_GT(10 * std::log10(255.0 * 255.0 * double(a.size()) / std::max(se, 1.0)), 25.0);
        fs::remove_all(dir + "/CONTENTS");
    }
}
