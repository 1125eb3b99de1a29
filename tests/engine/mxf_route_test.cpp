// P2 MXF clips converted end to end through the general route into AVI and
// QuickTime output, read back by ffprobe/ffmpeg: frames passed unchanged or
// decoded, the sound of the two sound files (or of the DIF frames), the
// timecode, and the refusals.
#include <gtest/gtest.h>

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
