// AVI sources converted end to end through the direct route, checked by
// ffprobe and ffmpeg.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

#include "common/test_support.h"
#include "engine/avi_reader.h"
#include "engine/movie_engine.h"
#include "engine/process_driver.h"
#include "engine/process_options.h"
#include "engine/run_control.h"
#include "engine/source_info.h"
#include "platform/video_for_windows.h"

namespace fs = std::filesystem;
using testsupport::Fixture;
using testsupport::FrameMd5;
using testsupport::RunCommand;
using testsupport::TempDir;

namespace {

// Each fixture is a short lavfi test picture, with sine sound where given, cut by -t; the frame
// counts expected below follow from length times rate, e.g. 0.5 s at 30000/1001 gives the 15
// frames checked for kNtsc.
const char* kNtsc = "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i sine=sample_rate=48000 -t 0.5 "
                    "-c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ac 2";
const char* kPal = "-f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 -t 0.4 "
                   "-c:v dvvideo -pix_fmt yuv420p -c:a pcm_s16le -ac 2";
const char* kDv50 = "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i sine=sample_rate=48000 -t 0.3 "
                    "-c:v dvvideo -pix_fmt yuv422p -b:v 50M -c:a pcm_s16le -ac 2";
const char* kMjpeg = "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=sample_rate=48000 -t 0.4 "
                     "-c:v mjpeg -c:a pcm_s16le -ac 2";
// kRaw has no sound input, so its AVI holds video only; 0.3 s at 24000/1001 gives the 7 frames its
// cases expect.
const char* kRaw = "-f lavfi -i testsrc2=size=160x120:rate=24000/1001 -t 0.3 -c:v rawvideo -pix_fmt bgr24";

// Values as ffprobe reports them for the first video stream; rate keeps ffprobe's fraction text
// such as "30000/1001", and frames is the counted packet total, not a header field.
struct Probe {
    std::string codec;
    int width = 0, height = 0;
    std::string rate;
    int frames = 0;
};

// ffprobe prints one CSV line in the order codec_name,width,height,r_frame_rate,nb_read_packets;
// sscanf caps each text field at 63 characters so the 64-byte buffers hold it, and fields it
// cannot parse keep their zero or empty defaults, so a missing output shows up as failed
// expectations rather than a crash.
Probe ProbeVideo(const std::string& path)
{
    auto r = RunCommand("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                        "stream=codec_name,width,height,r_frame_rate,nb_read_packets -of csv=p=0 '" + path + "'");
    Probe p;
    char codec[64] = {}, rate[64] = {};
    std::sscanf(r.out.c_str(), "%63[^,],%d,%d,%63[^,],%d", codec, &p.width, &p.height, rate, &p.frames);
    p.codec = codec;
    p.rate = rate;
    return p;
}

std::string AudioMd5(const std::string& path)
{
    // Decodes only the sound streams and returns ffmpeg's md5 muxer line, so equal results mean
    // equal decoded samples whatever the container layout.
    return RunCommand("ffmpeg -nostdin -loglevel error -i '" + path + "' -map 0:a -f md5 - 2>/dev/null").out;
}

// The luma of one decoded frame, rows top down.
std::vector<uint8_t> Luma(const std::string& path, int frame, int width, int height)
{
    // The select filter keeps only frame number `frame` (its comma escaped for the filter parser),
    // and gray output gives one byte of luma per pixel.
    auto r = RunCommand("ffmpeg -nostdin -loglevel error -i '" + path + "' -vf \"select=eq(n\\," +
                        std::to_string(frame) + ")\" -frames:v 1 -f rawvideo -pix_fmt gray - 2>/dev/null");
    std::vector<uint8_t> y(r.out.begin(), r.out.end());
    // Output of any other size, from a failed decode or wrong dimensions, is returned empty so
    // callers can assert against it.
    if (y.size() != size_t(width) * height)
        y.clear();
    return y;
}

// The kinds of a file's chunks in file order: 'v' video, 'a' sound.
std::string ChunkOrder(const std::string& path)
{
    // ffprobe lists each packet as codec_type then byte position; the loop splits the output into
    // lines, keeps the type's first letter ('v' or 'a') and parses the position after the comma.
    auto r = RunCommand("ffprobe -v error -show_entries packet=pos,codec_type -of csv=p=0 '" + path + "'");
    std::vector<std::pair<long long, char>> chunks;
    size_t at = 0;
    while (at < r.out.size()) {
        size_t end = r.out.find('\n', at);
        std::string line = r.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? r.out.size() : end + 1;
        size_t comma = line.find(',');
        if (comma != std::string::npos)
            chunks.push_back({std::atoll(line.c_str() + comma + 1), line[0]});
    }
    // Pairs compare by position first, so sorting puts the chunks in file order.
    std::sort(chunks.begin(), chunks.end());
    std::string order;
    for (auto& c : chunks)
        order += c.second;
    return order;
}

// The chunk order that a conversion reading one frame ahead gives for the
// first `frames` frames of a source of chunk order `in`: each frame follows
// the sound read with the next one.  A finished run keeps the sound after
// the last frame last; a run stopped after `frames` frames ends with the
// sound read with the frame after them.
std::string OneAheadOrder(const std::string& in, size_t frames, bool finished)
{
    // Trace for "vavava" with 2 frames, not finished: the first 'v' is held; 'a' gives "a"; the
    // second 'v' releases the held frame, "av", and is held; the next 'a' gives "ava"; the third
    // 'v' passes the limit and breaks; the held frame is written last, "avav".
    std::string expected;
    size_t seen = 0;
    // With `finished`, the chunk right after the last frame releases that frame before its own
    // sound: "vava" finished with 2 frames gives "avva".
    const size_t lastVideo = in.rfind('v');
    bool held = false;
    for (size_t i = 0; i < in.size(); i++) {
        if (in[i] == 'v' && ++seen > frames)
            break;
        // A held frame is written only once the next frame, or the chunk after the last one, is
        // reached, so every frame lands after the sound read with its successor.
        if (in[i] == 'v' || (finished && i == lastVideo + 1)) {
            if (held)
                expected += 'v';
            held = in[i] == 'v';
        }
        if (in[i] == 'a')
            expected += 'a';
    }
    if (held)
        expected += 'v';
    return expected;
}

// Average luma of one row; the caller keeps row below the plane's height and width at the plane's
// width.
double RowMean(const std::vector<uint8_t>& y, int width, int row)
{
    double s = 0;
    for (int x = 0; x < width; x++)
        s += y[size_t(row) * width + x];
    return s / width;
}

// SetUp resets the shared run state, gives each test a temporary folder named after it and
// installs `engine` as the movie engine; TearDown uninstalls the engine and the compressor chooser
// so neither reaches the next test.
class DirectRoute : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::ResetRunState();
        dir = TempDir(std::string("direct-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        SetMovieEngine(&engine);
    }
    void TearDown() override
    {
        SetMovieEngine(nullptr);
        vfw::SetCompressorChooser(nullptr);
    }
    // Copies the fixture into the test's folder and converts it; returns the
    // result's path ("" when the run did not complete).
    std::string Convert(const std::string& fixture, const std::string& name)
    {
        std::string src = dir + "/" + name;
        fs::copy_file(fixture, src, fs::copy_options::overwrite_existing);
        // Clearing the recorded boxes first leaves only this run's messages, and success is judged
        // solely by the last of them.
        rec.ui.boxes.clear();
        if (!engine.Open(src))
            return "";
        ProcessThreadProc();
        auto texts = rec.ui.Texts();
        if (texts.empty() || texts.back() != "Processing completed OK")
            return "";
        // The path the run wrote, read back from the shared run flags.
        return RunFlags().ResultPath();
    }

    // Per-test working folder; sources, results and cut files are all made in it.
    std::string dir;
    // Records the message boxes and progress texts that tests inspect.
    testsupport::ScopedRecorder rec;
    CMovieEngine engine;
};

} // namespace

// Each DV flavour gets its own fixture file, named by a hash of its argument string; with default
// options the result must be newmovie.avi beside the source, with identical video packets and
// decoded sound, and the only message must be the completion text.
TEST_F(DirectRoute, WithoutOptionsDvFramesAndSoundPassUnchanged)
{
    for (const char* args : {kNtsc, kPal, kDv50}) {
        std::string fixture = Fixture(std::string("direct_") + std::to_string(std::hash<std::string>{}(args)) + ".avi",
                                      args);
        ASSERT_FALSE(fixture.empty());
        std::string out = Convert(fixture, "clip.avi");
        ASSERT_EQ(out, dir + "/newmovie.avi") << args;
        // Hashing with stream copy compares the compressed packets themselves, so equality means
        // the DV frames were passed on without being encoded again.
        EXPECT_EQ(FrameMd5(out, "-map 0:v -c copy"), FrameMd5(fixture, "-map 0:v -c copy")) << args;
        EXPECT_EQ(AudioMd5(out), AudioMd5(fixture)) << args;
        EXPECT_EQ(rec.ui.Texts(), std::vector<std::string>{"Processing completed OK"});
        // Removing the result keeps the next flavour from meeting an existing newmovie.avi.
        fs::remove(out);
    }
}

// Each case resets the options, applies its setter, converts and checks codec, size, rate and
// frame count; the table expects DV sources to stay DV except with ResizeOn alone, and the MJPEG
// and uncompressed sources to come out as raw video unless resized to 720x480.
TEST_F(DirectRoute, PictureOptionsReachTheOutput)
{
    std::string ntsc = Fixture("direct_ntsc.avi", kNtsc);
    std::string mjpeg = Fixture("direct_mjpeg.avi", kMjpeg);
    std::string raw = Fixture("direct_raw.avi", kRaw);
    struct Case {
        std::string source;
        std::function<void(ProcessOptions&)> set;
        Probe expect;
    } cases[] = {
        {ntsc, [](ProcessOptions& o) { o.DeInterlace = 1; }, {"dvvideo", 720, 480, "30000/1001", 15}},
        {ntsc, [](ProcessOptions& o) { o.CropLetterbox = 1; o.AddGrain = 1; o.RedBoost = 1; },
         {"dvvideo", 720, 480, "30000/1001", 15}},
        {ntsc, [](ProcessOptions& o) { o.ResizeOn = 1; }, {"rawvideo", 1440, 1080, "30000/1001", 15}},
        {ntsc, [](ProcessOptions& o) { o.FilmMotion24P = 1; }, {"dvvideo", 720, 480, "30000/1001", 15}},
        {ntsc, [](ProcessOptions& o) { o.YuvProcessing = 1; o.DeInterlace = 1; o.LineDetectorOn = 1; },
         {"dvvideo", 720, 480, "30000/1001", 15}},
        {mjpeg, [](ProcessOptions& o) { o.DeInterlace = 1; }, {"rawvideo", 320, 240, "25/1", 10}},
        {raw, [](ProcessOptions&) {}, {"rawvideo", 160, 120, "24000/1001", 7}},
        {raw, [](ProcessOptions& o) { o.ResizeOn = 1; o.ResizeWidth = 720; o.ResizeHeight = 480; },
         {"dvvideo", 720, 480, "24000/1001", 7}},
    };
    for (Case& c : cases) {
        // The options are shared state, so each case starts from defaults and no flag carries over
        // from the case before.
        Options() = ProcessOptions{};
        c.set(Options());
        std::string out = Convert(c.source, "clip.avi");
        // On failure the last message box explains why the run did not complete.
        ASSERT_FALSE(out.empty()) << (rec.ui.boxes.empty() ? "" : rec.ui.boxes.back().text);
        Probe p = ProbeVideo(out);
        EXPECT_EQ(p.codec, c.expect.codec);
        EXPECT_EQ(p.width, c.expect.width);
        EXPECT_EQ(p.height, c.expect.height);
        EXPECT_EQ(p.rate, c.expect.rate);
        EXPECT_EQ(p.frames, c.expect.frames);
        // Rows 10 and 470 lie in the bars and must be dark (mean below 24), while row 240 lies in
        // the picture and must be brighter than 60.
        if (Options().CropLetterbox) {
            // Black bars above and below the 16:9 band, picture inside.
            auto y = Luma(out, 5, 720, 480);
            ASSERT_FALSE(y.empty());
            EXPECT_LT(RowMean(y, 720, 10), 24.0);
            EXPECT_LT(RowMean(y, 720, 470), 24.0);
            EXPECT_GT(RowMean(y, 720, 240), 60.0);
        }
        fs::remove(out);
    }
}

// Three refusals, each judged by the one message shown and by the result file being absent or
// unchanged.
TEST_F(DirectRoute, RefusalsWriteNothing)
{
    std::string ntsc = Fixture("direct_ntsc.avi", kNtsc);
    std::string mjpeg = Fixture("direct_mjpeg.avi", kMjpeg);
    std::string raw = Fixture("direct_raw.avi", kRaw);

    // A result must be saved under another name before it is processed.
    fs::copy_file(ntsc, dir + "/newmovie.avi");
    // Opening a source named newmovie.avi succeeds; the refusal comes only when processing starts.
    ASSERT_EQ(engine.Open(dir + "/newmovie.avi"), 1);
    // The bytes are kept so the refused run can be shown to have left the file untouched.
    auto before = testsupport::ReadFile(dir + "/newmovie.avi");
    ProcessThreadProc();
    EXPECT_EQ(rec.ui.Texts(),
              std::vector<std::string>{"newmovie must be renamed with File->SaveAs before further processing."});
    EXPECT_EQ(testsupport::ReadFile(dir + "/newmovie.avi"), before);
    fs::remove(dir + "/newmovie.avi");

    // YUV processing stays set for both conversions below, and each is refused with the message
    // for its kind of source.
    Options().YuvProcessing = 1;
    EXPECT_EQ(Convert(raw, "raw.avi"), "");
    EXPECT_EQ(rec.ui.Texts(), std::vector<std::string>{"YUV processing (in Advanced Options) cannot be used with\n"
                                                       "uncompressed AVI source movie\nPress OK to continue."});
    EXPECT_EQ(Convert(mjpeg, "mjpeg.avi"), "");
    EXPECT_EQ(rec.ui.Texts(), std::vector<std::string>{"YUV processing (in Advanced Options) not supported\nwith "
                                                       "VfW-compressed AVI's\nPress OK to continue."});
    // Neither refused conversion leaves a result behind.
    EXPECT_FALSE(fs::exists(dir + "/newmovie.avi"));
}

TEST_F(DirectRoute, ASourceThatEndsEarlyKeepsItsFramesAndSaysSo)
{
    // The 15-frame fixture cut in the middle: the header still counts 15.
    std::string ntsc = Fixture("direct_ntsc.avi", kNtsc);
    auto bytes = testsupport::ReadFile(ntsc);
    // Keeping 11/20 of the bytes leaves the header, which still counts 15 frames, but drops the
    // later chunks.
    bytes.resize(bytes.size() * 11 / 20);
    const std::string cut = dir + "/cut-source.avi";
    testsupport::WriteFile(cut, bytes);

    for (bool batch : {false, true}) {
        Options() = ProcessOptions{};
        // Grain forces the frames to be decoded; without it they are copied, so the two passes
        // meet the short source on different paths.
        Options().AddGrain = batch;   // decoded, or passed unchanged
        std::string result;
        if (batch) {
            const std::string src = dir + "/cut.avi";
            fs::copy_file(cut, src, fs::copy_options::overwrite_existing);
            rec.ui.boxes.clear();
            // The batch list holds CRLF-ended paths; its result is named NEW plus the source's
            // name, in the source's folder.
            RunFlags().SetBatchText(src + "\r\n");
            RunFlags().BatchRun = 1;
            ProcessThreadProc();
            result = dir + "/NEWcut.avi";
        } else {
            result = Convert(cut, "cut.avi");
        }
        auto texts = rec.ui.Texts();
        ASSERT_EQ(texts.size(), 2u) << batch;
        int at = 0, of = 0;
        ASSERT_EQ(std::sscanf(texts[0].c_str(), "Warning: the source ends at frame %d of %d\nPress OK to continue.",
                              &at, &of),
                  2)
            << texts[0];
        EXPECT_EQ(of, 15);
        // The frame reached must lie past the first few frames and before the header's count of
        // 15, and the result must hold exactly that many.
        EXPECT_GT(at, 3);
        EXPECT_LT(at, 15);
        EXPECT_EQ(texts[1], batch ? "Batch processing completed OK" : "Processing completed OK");
        EXPECT_EQ(ProbeVideo(result).frames, at) << batch;
        // Clears the direct pass's result; the batch pass writes under another name.
        fs::remove(dir + "/newmovie.avi");
    }
}

TEST_F(DirectRoute, StopEndsTheRunWithoutSuccess)
{
    // Sets the stop flag when the third "Processing frame " progress text arrives (rfind at 0
    // tests for that prefix), so the run stops partway through a source of 15 frames.
    struct StopUi : testsupport::RecordingUi {
        int frames = 0;
        void SetProgress(const std::string& text, int) override
        {
            if (text.rfind("Processing frame ", 0) == 0 && ++frames == 3)
                RunFlags().StopRequested = 1;
        }
    } ui;
    SetUserInterface(&ui);
    Options().DeInterlace = 1;
    std::string src = dir + "/clip.avi";
    fs::copy_file(Fixture("direct_ntsc.avi", kNtsc), src);
    ASSERT_EQ(engine.Open(src), 1);
    ProcessThreadProc();
    EXPECT_EQ(ui.Texts(), std::vector<std::string>{"Processing aborted"});
    EXPECT_EQ(ui.frames, 3);
    // A stopped run must not ask for its result to be opened.
    EXPECT_EQ(RunFlags().OpenResultRequest, 0);
    // What was done before the stop is written in order, nothing after it.
    EXPECT_EQ(ChunkOrder(dir + "/newmovie.avi"), OneAheadOrder(ChunkOrder(src), 3, false));
    // Puts the recording UI back, since the local StopUi goes out of scope when the test ends.
    SetUserInterface(&rec.ui);
}

TEST_F(DirectRoute, ChosenCompressorOncePerBatch)
{
    std::string ntsc = Fixture("direct_ntsc.avi", kNtsc);
    Options().UserSelectsCompression = 1;
    int asked = 0;
    uint32_t answer = vfw::MakeFourCC("dvsd");
    bool cancel = false;
    // The chooser captures asked, answer and cancel by reference, so changing them later changes
    // what the next call returns and counts every call.
    vfw::SetCompressorChooser([&](const std::vector<vfw::CompressorEntry>&) {
        asked++;
        vfw::ChooserAnswer a;
        a.cancel = cancel;
        a.fccHandler = answer;
        return a;
    });
    std::string a = dir + "/a.avi", b = dir + "/b.avi", c = dir + "/c.avi";
    for (const std::string& p : {a, b, c})
        fs::copy_file(ntsc, p);
    RunFlags().SetBatchText(a + "\r\n" + b + "\r\n" + c + "\r\n");
    RunFlags().BatchRun = 1;
    ProcessThreadProc();
    // A batch of three sources asks for the compressor once and uses the answer for all three.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(rec.ui.Texts(), std::vector<std::string>{"Batch processing completed OK"});
    for (const char* n : {"NEWa.avi", "NEWb.avi", "NEWc.avi"}) {
        Probe p = ProbeVideo(dir + "/" + n);
        EXPECT_EQ(p.codec, "dvvideo") << n;
        EXPECT_EQ(p.frames, 15) << n;
    }

    // The uncompressed choice makes every frame width x height x 3 bytes.
    answer = 0;
    rec.ui.boxes.clear();
    std::string out = Convert(ntsc, "d.avi");
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(ProbeVideo(out).codec, "rawvideo");
    // A single conversion asks again, bringing the count to 2.
    EXPECT_EQ(asked, 2);

    // Cancel stops the whole batch.
    cancel = true;
    rec.ui.boxes.clear();
    RunFlags().SetBatchText(a + "\r\n" + b + "\r\n");
    RunFlags().BatchRun = 1;
    ProcessThreadProc();
    // The cancelled batch asks only once before stopping, so the count rises from 2 to 3.
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(rec.ui.Texts(),
              (std::vector<std::string>{"User aborted processing.", "Batch processing completed with errors"}));
}

namespace {
// Runs the other frame loops over an AVI source into an AVI output, as the
// routes that pick them do.
class LoopEngine : public CMovieEngine {
public:
    // Lets the test run ConvertAvi directly with a chosen slot, without the route that would pick
    // it.
    int RunLoop(int slot) { return ConvertAvi(slot); }
};
} // namespace

TEST_F(DirectRoute, PlainAndFrameGroupLoops)
{
    // 0.9 s at 30000/1001 gives the 27 frames expected of this source, and the 0.3 s MJPEG source
    // gives 9.
    std::string ntsc = Fixture("direct_ntsc_long.avi",
                               "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i "
                               "sine=sample_rate=48000 -t 0.9 -c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ac 2");
    std::string mjpeg = Fixture("direct_mjpeg_ntsc.avi", "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi "
                                                         "-i sine=sample_rate=48000 -t 0.3 -c:v mjpeg -c:a pcm_s16le");
    struct Case {
        std::string source;
        int slot;
        std::function<void(ProcessOptions&)> set;
        std::string codec;
        int frames;
    } cases[] = {
        {ntsc, 15, [](ProcessOptions& o) { o.DeInterlace = 1; }, "dvvideo", 27},
        {ntsc, 21, [](ProcessOptions& o) { o.FilmMotion24P = 1; }, "dvvideo", 27},
        {ntsc, 21, [](ProcessOptions& o) { o.FilmMotion24P = 1; o.YuvProcessing = 1; o.CropLetterbox = 1; },
         "dvvideo", 27},
        {mjpeg, 21, [](ProcessOptions& o) { o.FilmMotion24P = 1; }, "dvvideo", 9},
    };
    for (Case& c : cases) {
        Options() = ProcessOptions{};
        c.set(Options());
        std::string src = dir + "/clip.avi";
        fs::copy_file(c.source, src, fs::copy_options::overwrite_existing);
        LoopEngine e;
        ASSERT_EQ(e.Open(src), 1);
        rec.ui.boxes.clear();
        // The run values a route would set before a loop are set by hand, and the written count
        // and failure flag are cleared so the previous case cannot change what is checked below.
        RunValues().DecodePictures = 1;
        RunValues().DvAviOutput = 1;
        RunValues().FramesWritten = 0;
        RunFlags().RunFailed = 0;
        ASSERT_EQ(e.RunLoop(c.slot), 1) << (rec.ui.boxes.empty() ? "" : rec.ui.boxes.back().text);
        Probe p = ProbeVideo(dir + "/newmovie.avi");
        EXPECT_EQ(p.codec, c.codec) << c.slot;
        EXPECT_EQ(p.frames, c.frames) << c.slot;
        EXPECT_EQ(RunValues().FramesWritten, c.frames);
        EXPECT_EQ(AudioMd5(dir + "/newmovie.avi"), AudioMd5(src));
        // The slot 15 loop must keep the one-ahead chunk order for the whole source.
        if (c.slot == 15) {
            std::string in = ChunkOrder(src);
            EXPECT_EQ(ChunkOrder(dir + "/newmovie.avi"), OneAheadOrder(in, size_t(c.frames), true));
        }
        if (c.slot == 21) {
            // The last progress text covers the final group of up to five frames: with 27 frames,
            // (27-1)/5*5+1 = 26 gives "Processing frames 26-27... 100"; with 9, it is "6-9".
            int last = (c.frames - 1) / 5 * 5 + 1;
            std::string done = "Processing frames " + std::to_string(last) + "-" + std::to_string(c.frames) + "... 100";
            EXPECT_NE(std::find(rec.ui.progress.begin(), rec.ui.progress.end(), done), rec.ui.progress.end()) << done;
        }
        fs::remove(dir + "/newmovie.avi");
    }
}

// A 16:9 DV source is encoded anew by deinterlacing and grain; each frame's audio DIF blocks must
// equal the source's, the pictures must differ, and the display aspect must stay 16:9.
TEST_F(DirectRoute, ReencodedDvFramesKeepTheirAudioBlocks)
{
    std::string fixture = Fixture("direct_ntsc_tc.avi",
                                  "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i "
                                  "sine=sample_rate=48000 -t 0.3 -c:v dvvideo -pix_fmt yuv411p -aspect 16:9 -c:a "
                                  "pcm_s16le -ac 2");
    Options().DeInterlace = 1;
    Options().AddGrain = 1;
    std::string out = Convert(fixture, "clip.avi");
    ASSERT_FALSE(out.empty());

    // The audio DIF blocks of every frame: 9 per DIF sequence, each 80 bytes,
    // every 16th block from block 6 on.
    auto audioBlocks = [](const std::string& path) {
        AviReader r;
        uint32_t frames = 0;
        int ext = 0;
        std::vector<std::vector<uint8_t>> all;
        // A nonzero return from Open yields an empty list, which then fails the frame-count
        // assertion.
        if (r.Open(path, &frames, &ext) != 0)
            return all;
        std::vector<uint8_t> buf(200000);
        for (uint32_t f = 0; f < frames; f++) {
            uint32_t n = r.ReadFrame(buf.data(), static_cast<uint32_t>(buf.size()));
            std::vector<uint8_t> blocks;
            // Block 6 starts 6*80 = 480 bytes into a sequence, and each 16th block after it lies
            // 16*80 = 1280 bytes further on; a frame shorter than one full 12000-byte sequence
            // gives no blocks.
            for (size_t seq = 0; seq + 12000 <= n; seq += 12000)
                for (size_t k = 0; k < 9; k++)
                    blocks.insert(blocks.end(), buf.begin() + seq + 480 + k * 1280,
                                  buf.begin() + seq + 480 + k * 1280 + 80);
            all.push_back(blocks);
        }
        return all;
    };
    auto before = audioBlocks(fixture);
    auto after = audioBlocks(out);
    // 0.3 s at 30000/1001 gives 9 frames.
    ASSERT_EQ(before.size(), 9u);
    EXPECT_EQ(after, before);
    // The pictures were made anew, and the 16:9 display select survives.
    EXPECT_NE(FrameMd5(out, "-map 0:v -c copy"), FrameMd5(fixture, "-map 0:v -c copy"));
    auto aspect = RunCommand("ffprobe -v error -select_streams v:0 -show_entries stream=display_aspect_ratio -of "
                             "csv=p=0 '" + out + "'");
    EXPECT_EQ(aspect.out, "16:9\n");
}

// HD DV fixtures coded at 960x720 and 1440x1080 must come out raw at 1280x720 and 1920x1080, and
// their frame 2 must match ffmpeg's decoding scaled to that size.
TEST_F(DirectRoute, DvcproHdAviIsDecodedByTheBuiltInCodec)
{
    struct Case {
        const char* name;
        const char* args;
        int width, height;
    } cases[] = {
        {"direct_hd720.avi", "-f lavfi -i testsrc2=size=960x720:rate=60000/1001 -t 0.1 -c:v dvvideo -pix_fmt yuv422p",
         1280, 720},
        {"direct_hd1080.avi", "-f lavfi -i testsrc2=size=1440x1080:rate=25 -t 0.12 -c:v dvvideo -pix_fmt yuv422p",
         1920, 1080},
    };
    for (const Case& c : cases) {
        std::string fixture = Fixture(c.name, c.args);
        ASSERT_FALSE(fixture.empty());
        std::string out = Convert(fixture, "hd.avi");
        ASSERT_FALSE(out.empty()) << (rec.ui.boxes.empty() ? "" : rec.ui.boxes.back().text);
        Probe p = ProbeVideo(out);
        EXPECT_EQ(p.codec, "rawvideo");
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        // Our pictures against ffmpeg's decoding widened to the display size.
        auto ours = Luma(out, 2, c.width, c.height);
        auto r = RunCommand("ffmpeg -nostdin -loglevel error -i '" + fixture + "' -vf \"select=eq(n\\,2),scale=" +
                            std::to_string(c.width) + ":" + std::to_string(c.height) +
                            "\" -frames:v 1 -f rawvideo -pix_fmt gray - 2>/dev/null");
        ASSERT_EQ(ours.size(), r.out.size());
        double se = 0;
        for (size_t i = 0; i < ours.size(); i++) {
            double d = double(ours[i]) - double(uint8_t(r.out[i]));
            se += d * d;
        }
        // PSNR from the mean squared error; the 1e-9 floor keeps identical pictures from dividing
        // by zero, and above 30 dB counts as the same picture.
        double psnr = 10 * std::log10(255.0 * 255.0 / std::max(se / ours.size(), 1e-9));
        EXPECT_GT(psnr, 30.0) << c.name;
        fs::remove(out);
    }
}

// A DVCPRO HD AVI cut before its indexes is read by walking its chunks: its
// frames are still known as DVCPRO HD and decoded at the display width (the
// left part of the picture came out at the coded width).
TEST_F(DirectRoute, DvcproHdAviCutBeforeItsIndexesKeepsItsDisplayWidth)
{
    struct Case {
        const char* name;
        const char* args;
        int width, height;
    } cases[] = {
        {"direct_hd720.avi", "-f lavfi -i testsrc2=size=960x720:rate=60000/1001 -t 0.1 -c:v dvvideo -pix_fmt yuv422p",
         1280, 720},
        {"direct_hd1080_60.avi",
         "-f lavfi -i testsrc2=size=1280x1080:rate=30000/1001 -t 0.2 -c:v dvvideo -pix_fmt yuv422p", 1920, 1080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fixture = Fixture(c.name, c.args);
        ASSERT_FALSE(fixture.empty());
        auto bytes = testsupport::ReadFile(fixture);
        // Keeping two thirds of the bytes drops the end of the file while leaving several frames
        // readable.
        bytes.resize(bytes.size() * 2 / 3);
        const std::string cut = dir + "/cut-" + c.name;
        testsupport::WriteFile(cut, bytes);
        const std::string out = Convert(cut, "hd.avi");
        ASSERT_FALSE(out.empty()) << (rec.ui.boxes.empty() ? "" : rec.ui.boxes.back().text);
        const Probe p = ProbeVideo(out);
        EXPECT_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        // At least two frames are needed, since frame 1 is compared below.
        ASSERT_GE(p.frames, 2);
        // Frame 1 against ffmpeg's decoding of the whole fixture, widened.
        auto ours = Luma(out, 1, c.width, c.height);
        auto r = RunCommand("ffmpeg -nostdin -loglevel error -i '" + fixture + "' -vf \"select=eq(n\\,1),scale=" +
                            std::to_string(c.width) + ":" + std::to_string(c.height) +
                            "\" -frames:v 1 -f rawvideo -pix_fmt gray - 2>/dev/null");
        ASSERT_EQ(ours.size(), r.out.size());
        double se = 0;
        for (size_t i = 0; i < ours.size(); i++) {
            const double d = double(ours[i]) - double(uint8_t(r.out[i]));
            se += d * d;
        }
        EXPECT_GT(10 * std::log10(255.0 * 255.0 / std::max(se / ours.size(), 1e-9)), 30.0);
        fs::remove(out);
    }
}

// A source nobody may write to (read-only and, for root, immutable)
// converts through our reader and through the media services alike.
TEST_F(DirectRoute, ReadOnlySourcesConvert)
{
    std::string avi = Fixture("direct_ntsc_ro.avi", kNtsc);
    ASSERT_FALSE(avi.empty());
    std::string mov = dir + "/fixture.mov";
    // The MOV holds the same DV stream, copied into another container.
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -loglevel error -i '" + avi + "' -c copy '" + mov + "'").status, 0);
    struct Case {
        std::string fixture, name;
        int quickTime;
    } cases[] = {{avi, "ro.avi", 0}, {mov, "ro.mov", 0}, {mov, "ro2.mov", 1}};
    for (const Case& c : cases) {
        Options() = ProcessOptions{};
        Options().DeInterlace = 1;
        Options().AlwaysMakeQuickTime = c.quickTime;
        std::string src = dir + "/" + c.name;
        fs::copy_file(c.fixture, src, fs::copy_options::overwrite_existing);
        // Mode 0444 removes write permission for everyone; root ignores it, so as root the
        // immutable flag is tried as well.
        ASSERT_EQ(chmod(src.c_str(), 0444), 0);
        // The flag comes off however the case ends: an immutable file left
        // behind could not be removed with the test's folder.
        struct ImmutableFile {
            std::string path;
            bool set = false;
            void Clear()
            {
                if (set)
                    set = RunCommand("chattr -i '" + path + "'").status != 0;
            }
            ~ImmutableFile() { Clear(); }
        } guard{src};
        guard.set = geteuid() == 0 && RunCommand("chattr +i '" + src + "' 2>/dev/null").status == 0;
        // Where the flag cannot be set, the test goes on with a writable file and says so.
        if (geteuid() == 0 && !guard.set)
            std::printf("note: %s stays writable for root here\n", src.c_str());
        rec.ui.boxes.clear();
        ASSERT_EQ(engine.Open(src), 1) << c.name;
        ProcessThreadProc();
        // The source is closed before its flag is cleared and before the result is checked.
        engine.Close();
        guard.Clear();
        EXPECT_EQ(rec.ui.Texts(), std::vector<std::string>{"Processing completed OK"}) << c.name;
        const std::string out = dir + (c.quickTime ? "/newmovie.mov" : "/newmovie.avi");
        EXPECT_EQ(ProbeVideo(out).frames, 15) << c.name;
        // The source copy must come through the run unchanged.
        EXPECT_EQ(FrameMd5(c.fixture, "-map 0:v -c copy"), FrameMd5(src, "-map 0:v -c copy"));
        fs::remove(out);
    }
}

// Large pictures are converted in bands over several threads and decoded
// and written on threads of their own; DV frames are decoded and compressed
// several at once: the output is the same, byte for byte, for any number of
// threads.
TEST_F(DirectRoute, OutputsAreTheSameForAnyThreadCount)
{
    // Six 720p frames interleaved into interlaced pictures, with sound cut to the video's length
    // by -shortest.
    std::string raw = Fixture("direct_raw_720p.avi",
                              "-f lavfi -i testsrc2=size=1280x720:rate=60000/1001,tinterlace=mode=interleave_top "
                              "-f lavfi -i sine=sample_rate=48000 -frames:v 6 -c:v rawvideo -pix_fmt bgr24 "
                              "-c:a pcm_s16le -ac 2 -shortest");
    std::string hd = Fixture("direct_hd1080i.avi", "-f lavfi -i testsrc2=size=1440x1080:rate=25 -frames:v 4 "
                                                   "-c:v dvvideo -pix_fmt yuv422p");
    std::string dv = Fixture("direct_ntsc.avi", kNtsc);
    ASSERT_FALSE(raw.empty());
    ASSERT_FALSE(hd.empty());
    ASSERT_FALSE(dv.empty());
    std::string dvMov = dir + "/fixture.mov";
    // The same DV stream copied into a MOV container, for the QuickTime cases.
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -loglevel error -i '" + dv + "' -c copy '" + dvMov + "'").status, 0);
    struct Case {
        std::string fixture, name;
        std::function<void(ProcessOptions&)> set;
    } cases[] = {
        {raw, "clip.avi", [](ProcessOptions& o) { o.DeInterlace = 1; }},
        {raw, "clip.avi", [](ProcessOptions& o) { o.FilmMotion24P = 1; o.AddGrain = 1; }},
        {raw, "clip.avi", [](ProcessOptions& o) { o.Remove32Pulldown = 1; }},
        {hd, "clip.avi", [](ProcessOptions& o) { o.DeInterlace = 1; o.RedBoost = 1; }},
        // DV with sound, into DV AVI and QuickTime movies.
        {dv, "clip.avi", [](ProcessOptions& o) { o.DeInterlace = 1; }},
        {dv, "clip.avi", [](ProcessOptions& o) { o.FilmMotion24P = 1; o.BlurLines = 1; }},
        {dv, "clip.avi", [](ProcessOptions& o) { o.FilmMotion24P = 1; o.AlwaysMakeQuickTime = 1; }},
        {dvMov, "clip.mov", [](ProcessOptions& o) { o.DeInterlace = 1; o.AlwaysMakeQuickTime = 1; }},
        {dvMov, "clip.mov", [](ProcessOptions& o) { o.FilmMotion24P = 1; }},
    };
    for (Case& c : cases) {
        std::string first;
        // Thread counts 1, 2, 3 and 8 are run in turn; the md5sum of the one-thread output is the
        // reference the others must equal byte for byte.
        for (int threads : {1, 2, 3, 8}) {
            Options() = ProcessOptions{};
            c.set(Options());
            RunValues().BandThreads = threads;
            std::string out = Convert(c.fixture, c.name);
            // The thread count goes back to 0 after each conversion, so it never lasts beyond the
            // run it was set for.
            RunValues().BandThreads = 0;
            ASSERT_FALSE(out.empty()) << threads << (rec.ui.boxes.empty() ? "" : rec.ui.boxes.back().text);
            auto r = RunCommand("md5sum < '" + out + "'");
            if (threads == 1)
                first = r.out;
            else
                EXPECT_EQ(r.out, first) << threads << " threads";
            fs::remove(out);
        }
    }
}
