// QuickTime movies, raw DV and AVI sources converted end to end through the
// general route into QuickTime and AVI output, read back by ffprobe/ffmpeg.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "dv_test_media.h"
#include "probe_entries.h"
#include "engine/movie_engine.h"
#include "engine/process_driver.h"
#include "engine/process_options.h"
#include "engine/run_control.h"
#include "platform/quicktime.h"

namespace fs = std::filesystem;
using testsupport::Fixture;
using testsupport::FrameMd5;
using testsupport::RunCommand;
using probe::PacketCounts;
using probe::StreamEntries;

namespace {

// Two seconds of NTSC DV at 30000/1001 with 48 kHz 16-bit stereo sound and a drop-frame start
// timecode, written as raw DV: 2.002 s is 60 frames of 1001/30000 s and 96096 sample frames.
const char* kDvNtsc = "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i sine=sample_rate=48000 -t 2.002 "
                      "-c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ac 2 -timecode 01:00:00\\;00 -f dv";

// A movie made from raw DV by copying its streams (the DV frames keep their
// subcode timecode).
std::string DvMovie()
{
    // An empty path from Fixture is treated as no DV file, and then no movie is made from it.
    const std::string dv = Fixture("general_ntsc.dv", kDvNtsc);
    const std::string mov = testsupport::BuildDir() + "/fixtures/general_ntsc.mov";
    // The movie is made once per build folder and reused; the path returned is empty whenever the
    // file does not exist, so callers assert on emptiness.
    if (!dv.empty() && !fs::exists(mov))
        RunCommand("ffmpeg -nostdin -v error -y -i '" + dv + "' -c copy '" + mov + "'");
    return fs::exists(mov) ? mov : std::string();
}

// Gives the data stream's codec tag, frame rate and timecode tag, joined as StreamEntries gives
// them, such as tmcd,30000/1001,01:00:00;00; the PAL case expects an empty string.
std::string TimecodeOf(const std::string& path)
{
    return StreamEntries(path, "d", "codec_tag_string,avg_frame_rate:stream_tags=timecode");
}

std::string MovieTimeScale(const std::string& path)
{
    // Takes the first line of ffprobe's trace log that holds 'time scale =' and keeps only the
    // text after '= '.
    auto r = RunCommand("ffprobe -v trace '" + path + "' 2>&1 | grep -m1 'time scale =' | sed 's/.*= //'");
    // Trailing newlines from the shell output are dropped so the value compares as a bare number
    // such as 30000.
    while (!r.out.empty() && r.out.back() == '\n')
        r.out.pop_back();
    return r.out;
}

// A user interface that asks for a stop when the loop reports a frame.
class StoppingUi : public testsupport::RecordingUi {
public:
    // The progress text at which a stop is requested; while it is empty, no stop is ever asked.
    std::string stopAt;
    void SetProgress(const std::string& text, int percent) override
    {
        RecordingUi::SetProgress(text, percent);
        // The progress is recorded by the base class before the stop flag is set, so the text at
        // which the stop was asked is still kept.
        if (!stopAt.empty() && text == stopAt)
            RunFlags().StopRequested = 1;
    }
};

class GeneralRoute : public ::testing::Test {
protected:
    // Each test starts from reset run state in its own temporary folder named after the test, with
    // this fixture's interface and movie engine installed.
    void SetUp() override
    {
        testsupport::ResetRunState();
        dir = testsupport::TempDir(std::string("general-") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        SetUserInterface(&ui);
        SetMovieEngine(&engine);
    }
    void TearDown() override
    {
        // Both are uninstalled before the fixture's members are destroyed; the image settings
        // chooser is cleared because one test installs a chooser that captures a local vector.
        SetMovieEngine(nullptr);
        SetUserInterface(nullptr);
        qt::SetImageSettingsChooser(nullptr);
    }
    // Copies the source into the test's folder (as `name`) and converts it
    // into QuickTime (quickTime) or AVI output; the result's path, "" when
    // the run did not complete.
    std::string Convert(const std::string& source, const std::string& name, bool quickTime)
    {
        // Copying is skipped when the source already sits at that path, as for avid.mov, because
        // copy_file reports an error when source and target are the same file.
        const std::string src = dir + "/" + name;
        if (source != src)
            fs::copy_file(source, src, fs::copy_options::overwrite_existing);
        Options().AlwaysMakeQuickTime = quickTime ? 1 : 0;
        // Boxes from the previous conversion are cleared so Texts reports only this run's
        // messages.
        ui.boxes.clear();
        if (!engine.Open(src))
            return "";
        // The processing body runs on this thread, so the conversion has ended when it returns.
        ProcessThreadProc();
        auto texts = ui.Texts();
        // Success is judged only by the last box reading Processing completed OK; any refusal,
        // abort or missing box gives an empty path.
        if (texts.empty() || texts.back() != "Processing completed OK")
            return "";
        return RunFlags().ResultPath();
    }
    // Returns the decoded sound of one audio stream as a byte string; the tests compare these
    // strings and their sizes.
    std::string Sound(const std::string& path, int stream = 0) { return dvtest::DecodedSound(path, stream); }

    // The per-test folder: sources are copied into it, and results land there as newmovie.mov or
    // newmovie.avi.
    std::string dir;
    StoppingUi ui;
    CMovieEngine engine;
};

} // namespace

TEST_F(GeneralRoute, DvMovieIntoQuickTimeAndAvi)
{
    const std::string source = DvMovie();
    ASSERT_FALSE(source.empty());
    const std::string sound = Sound(source);
    // 96096 sample frames of 4 bytes each: two 16-bit channels over 2.002 s at 48000 Hz.
    ASSERT_EQ(sound.size(), 96096u * 4);

    // QuickTime output, no options: DV again at the source's timing, the
    // sound unchanged, the source's timecode.
    std::string out = Convert(source, "ntsc.mov", true);
    // The text of the last box is printed when the path differs, to show why the run failed.
    ASSERT_EQ(out, dir + "/newmovie.mov") << (ui.boxes.empty() ? "" : ui.boxes.back().text);
    EXPECT_EQ(StreamEntries(out, "v:0", "codec_name,width,height,time_base"), "dvvideo,720,480,1/30000");
    // All 60 frames last 1001 units of the 1/30000 time base, which is the source's NTSC timing.
    EXPECT_EQ(PacketCounts(out, "v:0", "duration"), (std::map<long, int>{{1001, 60}}));
    EXPECT_EQ(MovieTimeScale(out), "30000");
    EXPECT_EQ(StreamEntries(out, "a:0", "codec_name,sample_rate,channels"), "pcm_s16le,48000,2");
    EXPECT_TRUE(Sound(out) == sound);
    EXPECT_EQ(TimecodeOf(out), "tmcd,30000/1001,01:00:00;00");
    // grep -ci counts the mediainfo lines that mention error in any case, and the count must be 0.
    EXPECT_EQ(RunCommand("mediainfo '" + out + "' 2>&1 | grep -ci error").out, "0\n");

    // AVI output: the frames pass unchanged.
    out = Convert(source, "ntsc.mov", false);
    ASSERT_EQ(out, dir + "/newmovie.avi");
    // Per-frame checksums of a stream copy compare the packets themselves, so the DV frames must
    // be byte-identical.
    EXPECT_EQ(FrameMd5(out, "-map 0:v -c copy"), FrameMd5(source, "-map 0:v -c copy"));
    EXPECT_EQ(StreamEntries(out, "v:0", "r_frame_rate"), "30000/1001");
    EXPECT_TRUE(Sound(out) == sound);
    EXPECT_EQ(RunCommand("mediainfo '" + out + "' 2>&1 | grep -ci error").out, "0\n");

    // Audio delay in frames of 2000 sample frames: silence first, or the
    // start left out.
    Options().DelayAudio = 2;
    // DelayAudio 2 shifts the sound by 2 × 2000 = 4000 sample frames: 16000 zero bytes come first,
    // and the sound grows to 96096 + 4000 = 100096 sample frames.
    out = Convert(source, "ntsc.mov", false);
    std::string delayed = Sound(out);
    ASSERT_EQ(delayed.size(), 100096u * 4);
    EXPECT_TRUE(delayed.substr(0, 16000) == std::string(16000, '\0'));
    EXPECT_TRUE(delayed.substr(16000) == sound);
    // A negative delay drops the start instead of padding it: -1 removes 2000 sample frames, which
    // is 8000 bytes.
    Options().DelayAudio = -1;
    out = Convert(source, "ntsc.mov", false);
    EXPECT_TRUE(Sound(out) == sound.substr(8000));

    // 24P film motion: groups of five, the same timing.
    Options() = ProcessOptions{};
    // The options are reset first so the audio delay does not carry into the 24P run.
    Options().FilmMotion24P = 1;
    out = Convert(source, "ntsc.mov", true);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(StreamEntries(out, "v:0", "time_base"), "1/30000");
    // Film motion keeps all 60 packets at 1001 units each, so the frame count and the length do
    // not change.
    EXPECT_EQ(PacketCounts(out, "v:0", "duration"), (std::map<long, int>{{1001, 60}}));
    EXPECT_TRUE(Sound(out) == sound);
}

TEST_F(GeneralRoute, SoundAndTimingOfOtherMovies)
{
    struct Case {
        const char* name;
        const char* args;
        bool quickTime;
        std::string video;           // codec_name,time_base of the output
        std::map<long, int> durations;   // QuickTime output only
        std::string audio;           // sample_rate,channels of the output
        // Builds the sound the output should have from the source's path.
        std::function<std::string(const std::string&)> expectedSound;
    };
    // Most cases expect the output's sound to equal the source's first decoded stream.
    auto same = [this](const std::string& src) { return Sound(src); };
    const char* pal = "-f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 -t 1 -c:v dvvideo "
                      "-pix_fmt yuv420p -c:a pcm_s16be -ac 2";
    const char* mjpeg = "-f lavfi -i testsrc2=size=1280x720:rate=2997/100 -f lavfi -i sine=sample_rate=44100 -t 1 "
                        "-c:v mjpeg -c:a pcm_s16le -ac 1 -video_track_timescale 2997";
    const char* low = "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=sample_rate=22050 -t 1 -c:v mjpeg "
                      "-c:a pcm_s16le";
    const char* high = "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=sample_rate=96000 -t 1 -c:v mjpeg "
                       "-c:a pcm_s16le -ac 2";
    const char* twoMono = "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=f=440:sample_rate=48000 -f lavfi "
                          "-i sine=f=1000:sample_rate=48000 -t 1 -map 0 -map 1 -map 2 -c:v mjpeg -c:a pcm_s16le";
    const char* twoStereo = "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=f=440:sample_rate=48000 -f "
                            "lavfi -i sine=f=1000:sample_rate=48000 -t 1 -map 0 -map 1 -map 2 -c:v mjpeg -c:a "
                            "pcm_s16le -ac 2";
    // For two mono streams the expected sound joins both into one stereo stream of raw 16-bit
    // little-endian samples, matching the output's two channels.
    auto joined = [](const std::string& src) {
        return RunCommand("ffmpeg -nostdin -v error -i '" + src +
                          "' -filter_complex '[0:a:0][0:a:1]join=inputs=2:channel_layout=stereo' -f s16le - "
                          "2>/dev/null")
            .out;
    };
    // QuickTime output at 25 fps uses a 1/12800 time base with frames of 12800 / 25 = 512 units,
    // while the 29.97 MJPEG source keeps its 1/2997 base with frames of 100 units. AVI output of
    // MJPEG is expected as rawvideo, and PAL DV keeps dvvideo at 1/25.
    const Case cases[] = {
        {"pal", pal, true, "dvvideo,1/12800", {{512, 25}}, "48000,2", same},
        {"pal", pal, false, "dvvideo,1/25", {}, "48000,2", same},
        {"mjpeg", mjpeg, true, "mjpeg,1/2997", {{100, 30}}, "44100,1", same},
        {"mjpeg", mjpeg, false, "rawvideo,100/2997", {}, "44100,1", same},
        {"low", low, false, "rawvideo,1/25", {}, "22050,1", same},
        {"high", high, true, "mjpeg,1/12800", {{512, 25}}, "96000,2", same},
        {"high", high, false, "rawvideo,1/25", {}, "96000,2", same},
        {"twomono", twoMono, true, "mjpeg,1/12800", {{512, 25}}, "48000,2", joined},
        {"twostereo", twoStereo, false, "rawvideo,1/25", {}, "48000,2", same},
    };
    for (const Case& c : cases) {
        const std::string source = Fixture(std::string("general_") + c.name + ".mov", c.args);
        ASSERT_FALSE(source.empty()) << c.name;
        const std::string out = Convert(source, std::string(c.name) + ".mov", c.quickTime);
        ASSERT_FALSE(out.empty()) << c.name << (ui.boxes.empty() ? "" : ": " + ui.boxes.back().text);
        EXPECT_EQ(StreamEntries(out, "v:0", "codec_name,time_base"), c.video) << c.name;
        // Packet durations are checked only for QuickTime output; AVI output must keep the
        // source's r_frame_rate.
        if (c.quickTime)
            EXPECT_EQ(PacketCounts(out, "v:0", "duration"), c.durations) << c.name;
        else
            EXPECT_EQ(StreamEntries(out, "v:0", "r_frame_rate"),
                      StreamEntries(source, "v:0", "r_frame_rate")) << c.name;
        EXPECT_EQ(StreamEntries(out, "a", "sample_rate,channels"), c.audio) << c.name;
        const std::string expected = c.expectedSound(source);
        // An empty expectation would let the sound comparison pass without any sound, so it is
        // rejected first.
        EXPECT_FALSE(expected.empty()) << c.name;
        EXPECT_TRUE(Sound(out) == expected) << c.name;
        EXPECT_EQ(RunCommand("mediainfo '" + out + "' 2>&1 | grep -ci error").out, "0\n") << c.name;
    }
    // PAL DV has no timecode to carry.
    const std::string palOut = Convert(Fixture("general_pal.mov", pal), "pal.mov", true);
    EXPECT_EQ(TimecodeOf(palOut), "");
}

TEST_F(GeneralRoute, AviSourcesIntoQuickTime)
{
    const std::string mjpeg = Fixture("general_mjpeg_mono.avi",
                                      "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=sample_rate=44100 "
                                      "-t 1 -c:v mjpeg -c:a pcm_s16le -ac 1");
    const std::string dv = Fixture("general_dv.avi", "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i "
                                                     "sine=sample_rate=48000 -t 1.001 -c:v dvvideo -pix_fmt yuv411p "
                                                     "-c:a pcm_s16le -ac 2");
    std::vector<std::string> offered;
    // The chooser records how many compressor choices each request offered and always answers with
    // JPEG settings.
    qt::SetImageSettingsChooser([&offered](const std::vector<qt::ImageCompressorChoice>& list) {
        offered.push_back(std::to_string(list.size()));
        qt::ImageSettings s;
        s.cType = qt::FourCC("jpeg");
        return std::optional<qt::ImageSettings>(s);
    });
    std::string out = Convert(mjpeg, "mjpeg.avi", true);
    ASSERT_FALSE(out.empty()) << (ui.boxes.empty() ? "" : ui.boxes.back().text);
    EXPECT_EQ(offered.size(), 1u);   // the settings were asked for
    EXPECT_EQ(Options().UserSelectsCompression, 1);   // and are the user's from now on
    // 25 frames is one second at 25 fps.
    EXPECT_EQ(StreamEntries(out, "v:0", "codec_name,nb_frames"), "mjpeg,25");
    EXPECT_EQ(StreamEntries(out, "a", "sample_rate,channels"), "44100,1");
    EXPECT_TRUE(Sound(out) == Sound(mjpeg));

    // A DV AVI gives its sound once.
    Options() = ProcessOptions{};
    // The options are reset first because the MJPEG run left UserSelectsCompression set.
    out = Convert(dv, "dv.avi", true);
    ASSERT_FALSE(out.empty()) << (ui.boxes.empty() ? "" : ui.boxes.back().text);
    EXPECT_EQ(StreamEntries(out, "v:0", "codec_name,nb_frames"), "dvvideo,30");
    EXPECT_EQ(StreamEntries(out, "a", "nb_frames"), StreamEntries(dv, "a", "nb_frames"));
    EXPECT_TRUE(Sound(out) == Sound(dv));
}

TEST_F(GeneralRoute, AviSoundOfWideOrFloatingPointSamples)
{
    // 24- and 32-bit integer samples keep their width in QuickTime output
    // (not played as 16-bit ones); floating-point samples in an extensible
    // format are no PCM: the output is silent after the warning, in either
    // output.
    struct Case {
        const char* name;
        const char* codec;
        bool quickTime;
        std::string audio;   // codec_name of the output's sound, "" for none
    };
    const Case cases[] = {
        {"s24", "pcm_s24le", true, "pcm_s24le"},
        {"s32", "pcm_s32le", true, "pcm_s32le"},
        {"s32", "pcm_s32le", false, "pcm_s32le"},
        {"f32", "pcm_f32le", true, ""},
        {"f32", "pcm_f32le", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.quickTime ? " into QuickTime" : " into AVI"));
        const std::string source =
            Fixture(std::string("general_dv_") + c.name + ".avi",
                    std::string("-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i sine=sample_rate=48000 "
                                "-t 0.5 -c:v dvvideo -pix_fmt yuv411p -ac 2 -c:a ") +
                        c.codec);
        ASSERT_FALSE(source.empty());
        const std::string out = Convert(source, std::string(c.name) + ".avi", c.quickTime);
        ASSERT_FALSE(out.empty()) << (ui.boxes.empty() ? "" : ui.boxes.back().text);
        if (c.audio.empty()) {
            // The warning is the first box, and it appears before the run goes on to complete.
            EXPECT_EQ(ui.Texts().front(),
                      "Unknown audio sample format, output soundtrack will be silent\nPress OK to continue.");
            EXPECT_TRUE(Sound(out).empty()) << "the floating-point samples were written as integers";
        } else {
            // Integer sample widths convert with no box except the completion message.
            EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Processing completed OK"});
            EXPECT_EQ(StreamEntries(out, "a", "codec_name,sample_rate,channels"), c.audio + ",48000,2");
            const std::string sound = Sound(source);
            // 0.5 s at 48000 Hz gives 24000 sample frames of 4 decoded bytes each.
            EXPECT_EQ(sound.size(), 24000u * 4);
            EXPECT_TRUE(Sound(out) == sound);
        }
    }
}

TEST_F(GeneralRoute, DvcproHdIsWrittenInItsOwnMode)
{
    struct Case {
        const char* args;
        bool deinterlace;
        long frameBytes;
        bool unchanged;
    };
    const char* hd60 = "-f lavfi -i testsrc2=size=1280x1080:rate=30000/1001 -t 0.2 -c:v dvvideo -pix_fmt yuv422p";
    const char* hd50 = "-f lavfi -i testsrc2=size=1440x1080:rate=25 -t 0.2 -c:v dvvideo -pix_fmt yuv422p";
    // The 60i HD source passes unchanged when it is not deinterlaced; when deinterlaced it is
    // re-encoded but keeps 480000-byte frames, and the 25 fps source is written with 576000-byte
    // frames.
    const Case cases[] = {{hd60, false, 480000, true}, {hd60, true, 480000, false}, {hd50, true, 576000, false}};
    for (const Case& c : cases) {
        // The fixture name comes from a hash of the arguments, so each source gets its own cached
        // file.
        const std::string source = Fixture(std::string("general_hd_") + std::to_string(std::hash<std::string>{}(c.args)) + ".mov", c.args);
        Options() = ProcessOptions{};
        Options().DeInterlace = c.deinterlace;
        const std::string out = Convert(source, "hd.mov", true);
        ASSERT_FALSE(out.empty()) << (ui.boxes.empty() ? "" : ui.boxes.back().text);
        const std::map<long, int> sizes = PacketCounts(out, "v:0", "size");
        // A single packet size shows that every frame was written in the same mode.
        ASSERT_EQ(sizes.size(), 1u) << c.args;
        EXPECT_EQ(sizes.begin()->first, c.frameBytes) << c.args;
        EXPECT_EQ(FrameMd5(out, "-map 0:v -c copy") == FrameMd5(source, "-map 0:v -c copy"), c.unchanged);
    }
}

TEST_F(GeneralRoute, RefusalsShowOneBoxAndNoSuccess)
{
    struct Case {
        const char* name;
        const char* args;
        std::vector<std::string> boxes;
    };
    const std::string noAudio = "Warning: No Audio in Movie\nPress OK to continue.";
    // Each case lists its boxes in order; the alpha and one-fps sources have no sound, so the
    // no-audio warning comes before the refusal.
    const Case cases[] = {
        {"alpha", "-f lavfi -i testsrc2=size=320x240:rate=25 -t 0.4 -c:v png -pix_fmt rgba",
         {noAudio, "Transparency or more than 24 bits/pixel not supported,\nuse Millions of Colors, Not Millions+"}},
        {"audio", "-f lavfi -i sine=sample_rate=48000 -t 1 -c:a pcm_s16le", {"No Video in Movie"}},
        {"onefps", "-f lavfi -i testsrc2=size=320x240:rate=1 -t 3 -c:v mjpeg -video_track_timescale 1000000",
         {noAudio, "Unexpected values for sample duration"}},
    };
    for (const Case& c : cases) {
        const std::string source = Fixture(std::string("general_refused_") + c.name + ".mov", c.args);
        EXPECT_EQ(Convert(source, std::string(c.name) + ".mov", true), "") << c.name;
        EXPECT_EQ(ui.Texts(), c.boxes) << c.name;
        // A refused run leaves no result file in the folder.
        EXPECT_FALSE(fs::exists(dir + "/newmovie.mov")) << c.name;
    }

    // A result is renamed before it is converted again.
    const std::string video = Fixture("general_video_only.mov",
                                      "-f lavfi -i testsrc2=size=320x240:rate=25 -t 0.4 -c:v mjpeg");
    // A source that already has the result's name is refused with a single box.
    EXPECT_EQ(Convert(video, "newmovie.mov", true), "");
    EXPECT_EQ(ui.Texts(),
              std::vector<std::string>{"newmovie must be renamed with File->SaveAs before further processing."});
    // The copy made under that name is removed before the next conversions write their own
    // newmovie.mov.
    fs::remove(dir + "/newmovie.mov");

    // An output folder that cannot be written.
    Options().UserSelectsOutputFolder = 1;
    // Movie file creation fails in a folder that does not exist, and the error shows as one box
    // after the sound warning.
    Options().OutputFolder = dir + "/no such folder";
    EXPECT_EQ(Convert(video, "video.mov", true), "");
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{noAudio, "CreateMovieFile Error\rDirectory with source movie "
                                                             "must be writable, err# -61"}));
    // The options are reset so the next runs use the source's folder again.
    Options() = ProcessOptions{};

    // A movie without sound: a warning, and no sound track.
    const std::string out = Convert(video, "video.mov", true);
    ASSERT_FALSE(out.empty());
    // The 320x240 size also draws the non-standard frame size warning as a box to press OK.
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{noAudio, "Warning: Frame size does not appear to be HD, DV-PAL "
                                                             "or DV-NTSC\nPress OK to continue.",
                                                    "Processing completed OK"}));
    EXPECT_EQ(StreamEntries(out, "a", "codec_name"), "");

    // A PAL DV movie whose sample entry says Avid DV.
    const std::string pal = Fixture("general_pal.mov", "-f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i "
                                                       "sine=sample_rate=48000 -t 1 -c:v dvvideo -pix_fmt yuv420p "
                                                       "-c:a pcm_s16be -ac 2");
    // The sample entry's codec code is patched in the file's bytes: the first occurrence of dvcp
    // is overwritten with AVdv.
    std::vector<uint8_t> bytes = testsupport::ReadFile(pal);
    const std::string code = "dvcp";
    auto at = std::search(bytes.begin(), bytes.end(), code.begin(), code.end());
    ASSERT_NE(at, bytes.end());
    // Only the four code bytes are written; the string literal's terminator is not copied.
    std::copy_n("AVdv", 4, at);
    testsupport::WriteFile(dir + "/avid.mov", bytes);
    ASSERT_FALSE(Convert(dir + "/avid.mov", "avid.mov", true).empty());
    EXPECT_EQ(ui.Texts(), (std::vector<std::string>{"Avid PAL codec requires that you set Option for 4:2:0 "
                                                    "sampling.\nPress OK to continue.",
                                                    "Processing completed OK"}));
}

TEST_F(GeneralRoute, StopMidwayKeepsTheFramesWritten)
{
    const std::string source = DvMovie();
    ASSERT_FALSE(source.empty());
    // The stop is asked when progress reports frame 20, and the movie keeps 21 frames, so that
    // frame is still written.
    ui.stopAt = "Processing frame 20...";
    EXPECT_EQ(Convert(source, "ntsc.mov", true), "");
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Processing aborted"});
    const std::string out = dir + "/newmovie.mov";
    // After the abort the movie is still readable and still has its sound track.
    EXPECT_EQ(StreamEntries(out, "v:0", "codec_name,nb_frames"), "dvvideo,21");
    EXPECT_EQ(StreamEntries(out, "a", "codec_name"), "pcm_s16le");
}

TEST_F(GeneralRoute, OutputFolderNamesAreNeverCommands)
{
    const std::string video = Fixture("general_video_only.mov",
                                      "-f lavfi -i testsrc2=size=320x240:rate=25 -t 0.4 -c:v mjpeg");
    // The folder name holds a space, a semicolon, $() and backquote substitutions, and both kinds
    // of quote, so passing it to a shell unescaped would create the files that the last checks
    // look for.
    const std::string folder = dir + "/out put; $(touch hacked) `touch hacked2` 'q' \"d\"";
    fs::create_directories(folder);
    // A leftover newmovie.mov.#res file must be gone after the run, while an unrelated file such
    // as keep.txt stays.
    testsupport::WriteFile(folder + "/newmovie.mov.#res", {1, 2, 3});
    testsupport::WriteFile(folder + "/keep.txt", {4});
    Options().UserSelectsOutputFolder = 1;
    Options().OutputFolder = folder;
    Options().AlwaysMakeQuickTime = 1;
    RunFlags().BatchRun = 1;   // the missing sound is not worth a word in a batch
    // The batch text lists one source path per line, ended by CR LF.
    RunFlags().SetBatchText(dir + "/video.mov\r\n");
    fs::copy_file(video, dir + "/video.mov");
    ProcessThreadProc();
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Batch processing completed OK"});
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // In a batch the result takes the source's name, video.mov, and no other file appears.
    EXPECT_EQ(names, (std::vector<std::string>{"keep.txt", "video.mov"}));
    EXPECT_FALSE(fs::exists(dir + "/hacked"));
    // These files are also checked in the current directory, where an unquoted command would run.
    EXPECT_FALSE(fs::exists("hacked"));
    EXPECT_FALSE(fs::exists("hacked2"));
}

TEST_F(GeneralRoute, PulldownRemovalOfAMovieMakes24PWithItsSoundAndTimecode)
{
    // 300 frames of NTSC DV over 10.01 s with a start timecode; removing 3:2 pulldown keeps four
    // of every five frames, which gives 240.
    const std::string dv = Fixture("general_ntsc_300.dv",
                                   "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i "
                                   "sine=sample_rate=48000 -t 10.01 -c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ac 2 "
                                   "-timecode 01:00:00\\;00 -f dv");
    ASSERT_FALSE(dv.empty());
    const std::string source = dir + "/film.mov";
    RunCommand("ffmpeg -nostdin -v error -y -i '" + dv + "' -c copy '" + source + "'");
    const std::string sound = Sound(source);
    // 10.01 s at 48000 Hz is 480480 sample frames of 4 bytes.
    ASSERT_EQ(sound.size(), 480480u * 4);

    // 23.976 exact: 240 frames of 125 units of 2997, the samples at 48000 Hz.
    Options().Remove32Pulldown = 1;
    // 240 frames × 125 / 2997 s = 10.01 s, the source's length, so the sound can keep 48000 Hz.
    std::string out = Convert(source, "film.mov", true);
    ASSERT_FALSE(out.empty()) << (ui.boxes.empty() ? "" : ui.boxes.back().text);
    EXPECT_EQ(StreamEntries(out, "v:0", "time_base"), "1/2997");
    EXPECT_EQ(PacketCounts(out, "v:0", "duration"), (std::map<long, int>{{125, 240}}));
    EXPECT_EQ(StreamEntries(out, "a", "sample_rate"), "48000");
    EXPECT_TRUE(Sound(out) == sound);
    // The timecode track runs at the output's 2997/125 rate, and its start time is written with a
    // colon instead of the drop-frame semicolon.
    EXPECT_EQ(TimecodeOf(out), "tmcd,2997/125,01:00:00:00");

    // 24 frames a second: the samples last as long at 48048 Hz.
    Options().Output23976Exact = 0;
    // At exactly 24 fps, 240 frames last 10 s, so the same 480480 samples are labelled 48048 Hz to
    // end with the video while their bytes stay the same.
    out = Convert(source, "film.mov", true);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(PacketCounts(out, "v:0", "duration"), (std::map<long, int>{{100, 240}}));
    EXPECT_EQ(StreamEntries(out, "a", "sample_rate"), "48048");
    EXPECT_TRUE(Sound(out) == sound);
    // AVI output of the same options shows 24/1, 240 frames and the same relabelled sample rate.
    out = Convert(source, "film.mov", false);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(StreamEntries(out, "v:0", "r_frame_rate,nb_frames"), "24/1,240");
    EXPECT_EQ(StreamEntries(out, "a", "sample_rate"), "48048");
    EXPECT_TRUE(Sound(out) == sound);
}
