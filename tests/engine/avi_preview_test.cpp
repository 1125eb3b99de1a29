// The preview of AVIs read by our own reader, with a recorder in place of
// the main window and the player's slider, against ffmpeg's decoding of the
// same files; the movie object and the driver stopping it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "avi_test_files.h"
#include "engine/avi_preview.h"
#include "engine/movie_engine.h"
#include "engine/movie_preview_pictures.h"
#include "engine/process_driver.h"
#include "engine/process_options.h"
#include "engine/run_control.h"
#include "engine/source_info.h"
#include "mxf_test_clips.h"
#include "preview_test_support.h"

namespace fs = std::filesystem;
using namespace previewtest;
using testsupport::Fixture;
using testsupport::ScopedRecorder;

namespace {

constexpr int kW = 64;
constexpr int kH = 48;

std::string Mjpeg()
{
    return Fixture("preview_mjpeg.avi", "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 10 -c:v mjpeg -q:v 2");
}

class AviPreviewTest : public ::testing::Test {
protected:
    void SetUp() override { Source() = SourceInfo{}; }
    void TearDown() override
    {
        preview_.ClearOpen();
        Source() = SourceInfo{};
    }
    void WaitEnded() { ASSERT_TRUE(WaitUntil([this] { return !preview_.IsRunning(); })); }
    std::vector<int> Shown(const std::vector<Picture>& reference) const
    {
        return FrameNumbers(rec_.Pictures(), reference);
    }
    int LastShown(const std::vector<Picture>& reference) const
    {
        std::vector<Picture> p = rec_.Pictures();
        return p.empty() ? -2 : FrameNumberOf(p.back(), reference);
    }

    ScopedRecorder boxes_;
    Recorder rec_;
    AviPreview preview_{rec_.PictureSink(), rec_.SliderSink()};
};

std::vector<Picture> DistinctReference(const std::string& path)
{
    std::vector<Picture> ref = ReferenceFrames(path, kW, kH);
    for (size_t i = 1; i < ref.size(); i++)
        EXPECT_NE(ref[i], ref[i - 1]) << "fixture frames " << i - 1 << " and " << i << " look alike";
    return ref;
}

} // namespace

TEST_F(AviPreviewTest, OpeningShowsFrameZeroAndLeavesNoThread)
{
    const std::string avi = Ntsc();
    ASSERT_FALSE(avi.empty());
    const std::vector<Picture> ref = DistinctReference(avi);
    ASSERT_EQ(ref.size(), 50u);

    ASSERT_EQ(preview_.Open(avi), 1);
    WaitEnded();
    EXPECT_EQ(Shown(ref), std::vector<int>{0});
    EXPECT_EQ(rec_.LastSize(), (std::pair<int, int>{kW, kH}));
    EXPECT_EQ(rec_.Sliders(), std::vector<int>{0});
    EXPECT_TRUE(boxes_.ui.boxes.empty());
}

TEST_F(AviPreviewTest, StepsAndSeeksShowTheFramesAsked)
{
    const std::string avi = Ntsc();
    const std::vector<Picture> ref = DistinctReference(avi);
    ASSERT_EQ(preview_.Open(avi), 1);
    WaitEnded();

    struct Case {
        const char* what;
        std::function<void(AviPreview&)> act;
        int frame;
    };
    const Case cases[] = {
        {"> three times", [](AviPreview& p) { p.Step(+1); p.Step(+1); p.Step(+1); }, 3},
        {"<", [](AviPreview& p) { p.Step(-1); }, 2},
        {"seek 50", [](AviPreview& p) { p.Seek(50); }, 25},
        {"seek 100: the last frame", [](AviPreview& p) { p.Seek(100); }, 49},
        {"> at the last frame", [](AviPreview& p) { p.Step(+1); }, 49},
        {"seek 0", [](AviPreview& p) { p.Seek(0); }, 0},
        {"< at frame 0", [](AviPreview& p) { p.Step(-1); }, 0},
        {"seek 10 then >", [](AviPreview& p) { p.Seek(10); p.Step(+1); }, 6},
    };
    for (const Case& c : cases) {
        c.act(preview_);
        WaitEnded();
        EXPECT_EQ(LastShown(ref), c.frame) << c.what;
        EXPECT_EQ(preview_.FrameShown(), c.frame) << c.what;
    }
    EXPECT_TRUE(boxes_.ui.boxes.empty());
}

TEST_F(AviPreviewTest, PlayShowsEveryFrameInOrderAndEnds)
{
    const std::string avi = Fast();
    const std::vector<Picture> ref = DistinctReference(avi);
    ASSERT_EQ(preview_.Open(avi), 1);
    WaitEnded();
    rec_.Clear();
    preview_.PlayPause();
    WaitEnded();
    std::vector<int> all;
    for (int i = 0; i < 50; i++)
        all.push_back(i);
    EXPECT_EQ(Shown(ref), all);
    const std::vector<int> sliders = rec_.Sliders();
    ASSERT_EQ(sliders.size(), 50u);
    EXPECT_EQ(sliders[25], 50);
    EXPECT_EQ(sliders.back(), 98);
}

TEST_F(AviPreviewTest, PauseResumeAndStopDuringPlay)
{
    const std::string avi = Ntsc();
    const std::vector<Picture> ref = DistinctReference(avi);
    ASSERT_EQ(preview_.Open(avi), 1);
    WaitEnded();
    preview_.PlayPause();
    ASSERT_TRUE(WaitUntil([this] { return rec_.Count() >= 3; }));
    preview_.PlayPause();
    ASSERT_TRUE(WaitUntil([this] { return preview_.IsPaused(); }));
    const int held = int(preview_.FrameShown());
    EXPECT_TRUE(preview_.IsRunning());
    preview_.PlayPause();
    ASSERT_TRUE(WaitUntil([this, held] { return preview_.FrameShown() >= held + 2; }));

    preview_.Stop();
    EXPECT_FALSE(preview_.IsRunning());
    const size_t drawn = rec_.Count();
    const std::vector<int> shown = Shown(ref);
    EXPECT_LT(shown.back(), 49);
    for (size_t i = 2; i < shown.size(); i++)
        EXPECT_EQ(shown[i], shown[i - 1] + 1);
    // Nothing comes after the stop has returned.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(rec_.Count(), drawn);
}

TEST_F(AviPreviewTest, CompressedVideoPlaysThroughItsDecompressor)
{
    const std::string avi = Mjpeg();
    ASSERT_FALSE(avi.empty());
    const std::vector<Picture> ref = ReferenceFrames(avi, kW, kH);
    ASSERT_EQ(ref.size(), 10u);
    ASSERT_EQ(preview_.Open(avi), 1);
    WaitEnded();
    preview_.PlayPause();
    WaitEnded();
    const std::vector<Picture> got = rec_.Pictures();
    ASSERT_EQ(got.size(), 11u);
    // The same decoder as ffmpeg's; the colour conversions may differ by a
    // step or two.
    for (size_t i = 1; i < got.size(); i++)
        EXPECT_LT(MeanDifference(got[i], ref[i - 1]), 3.0) << "frame " << i - 1;
}

TEST_F(AviPreviewTest, AnUnknownCodecIsNamedAndNothingIsShown)
{
    const std::string mjpeg = Mjpeg();
    const std::string dir = testsupport::TempDir("preview-unknown-codec");
    const std::string avi = dir + "/unknown.avi";
    std::vector<uint8_t> bytes = testsupport::ReadFile(mjpeg);
    int patched = 0;
    for (size_t i = 0; i + 4 <= bytes.size() && i < 4096; i++)
        if (std::memcmp(&bytes[i], "MJPG", 4) == 0) {
            std::memcpy(&bytes[i], "QQQQ", 4);
            patched++;
        }
    ASSERT_EQ(patched, 2);
    testsupport::WriteFile(avi, bytes);

    EXPECT_EQ(preview_.Open(avi), 0);
    EXPECT_EQ(boxes_.ui.Errors(), std::vector<std::string>{"Could not find codec \"QQQQ\" installed for this AVI"});
    EXPECT_FALSE(preview_.IsOpen());
    EXPECT_EQ(rec_.Count(), 0u);
    fs::remove_all(dir);
}

TEST_F(AviPreviewTest, ChunksWithoutAWholePictureAreNotDrawn)
{
    // 4 x 2 pictures of 24 bits, bottom-up: a whole one, a cut one, an
    // empty one (a dropped frame), a whole one.
    avitest::AviSpec spec;
    spec.width = 4;
    spec.height = 2;
    spec.frames = {avitest::Pattern(24, 1), avitest::Pattern(5, 2), {}, avitest::Pattern(24, 3)};
    const std::string dir = testsupport::TempDir("preview-short-chunks");
    const std::string avi = dir + "/short.avi";
    testsupport::WriteFile(avi, avitest::MakeAvi(spec));

    ASSERT_EQ(preview_.Open(avi), 1);
    WaitEnded();
    for (int i = 0; i < 3; i++) {
        preview_.Step(+1);
        WaitEnded();
    }
    EXPECT_EQ(preview_.FrameShown(), 3);
    const std::vector<Picture> got = rec_.Pictures();
    ASSERT_EQ(got.size(), 2u);
    // Bottom-up rows: the second row of the chunk is the picture's top.
    const avitest::Bytes first = avitest::Pattern(24, 1), last = avitest::Pattern(24, 3);
    EXPECT_EQ(Picture(got[0].begin(), got[0].begin() + 12), Picture(first.begin() + 12, first.end()));
    EXPECT_EQ(Picture(got[1].begin() + 12, got[1].end()), Picture(last.begin(), last.begin() + 12));
    EXPECT_TRUE(boxes_.ui.boxes.empty());
    preview_.ClearOpen();
    fs::remove_all(dir);
}

TEST_F(AviPreviewTest, AnMxfClipShowsItsPictures)
{
    // A clip that cannot be read shows nothing and says nothing.
    Source().MxfSource = 1;
    EXPECT_EQ(preview_.Open("/nowhere/clip.MXF"), 0);
    EXPECT_FALSE(preview_.IsRunning());
    EXPECT_TRUE(boxes_.ui.boxes.empty());

    // A 720-line DVCPRO HD clip: frame 0 at the display size, then every
    // frame while playing (the fast decode).
    const std::string dif = Fixture("preview_hd720.dif", "-f lavfi -i testsrc2=size=960x720:rate=60000/1001 "
                                                         "-frames:v 4 -c:v dvvideo -pix_fmt yuv422p -f dv");
    ASSERT_FALSE(dif.empty());
    mxftest::Clip c;
    c.width = 960;
    c.height = 720;
    c.rateNum = 60000;
    c.duration = 4;
    const std::string dir = testsupport::TempDir("preview-mxf");
    testsupport::WriteFile(dir + "/clip.MXF", mxftest::Make(c, testsupport::ReadFile(dif)));
    ASSERT_EQ(preview_.Open(dir + "/clip.MXF"), 1);
    WaitEnded();
    EXPECT_EQ(rec_.Count(), 1u);
    EXPECT_EQ(rec_.LastSize(), (std::pair<int, int>{1280, 720}));
    preview_.PlayPause();
    WaitEnded();
    EXPECT_EQ(rec_.Count(), 5u);
    const std::vector<Picture> shown = rec_.Pictures();
    EXPECT_NE(shown[1], shown[2]);
    EXPECT_TRUE(boxes_.ui.boxes.empty());

    // Frames the codec refuses (the 50 Hz flag of a 60 Hz clip): one box
    // for the frame shown at the opening, one for the playback, which the
    // first refused frame ends, as a refused frame of an AVI does; none is
    // drawn.
    mxftest::Bytes damaged = testsupport::ReadFile(dif);
    for (size_t at = 0; at < damaged.size(); at += 240000)
        damaged[at + 3] |= 0x80;
    testsupport::WriteFile(dir + "/damaged.MXF", mxftest::Make(c, damaged));
    rec_.Clear();
    ASSERT_EQ(preview_.Open(dir + "/damaged.MXF"), 1);
    WaitEnded();
    EXPECT_EQ(boxes_.ui.boxes.size(), 1u);
    preview_.PlayPause();
    WaitEnded();
    EXPECT_EQ(boxes_.ui.Texts(), std::vector<std::string>(2, "Brindell: Frame is not DVCPRO HD of the expected kind"));
    EXPECT_EQ(rec_.Count(), 0u);
    preview_.ClearOpen();
    fs::remove_all(dir);
}

namespace {

// The program's window thread in small: a box of another thread waits until
// the window thread serves it (for at most five seconds here, where the
// program would wait for ever).
class WindowThreadUi : public UserInterface {
public:
    void MessageBox(BoxKind, const std::string& text) override
    {
        std::unique_lock<std::mutex> l(m_);
        texts_.push_back(text);
        if (std::this_thread::get_id() == window_)
            return;
        const int mine = ++queued_;
        if (!servedCv_.wait_for(l, std::chrono::seconds(5), [&] { return served_ >= mine; }))
            unserved_++;
    }
    void ServeQueuedCalls() override
    {
        if (std::this_thread::get_id() != window_)
            return;
        std::lock_guard<std::mutex> l(m_);
        served_ = queued_;
        servedCv_.notify_all();
    }
    int Queued() const
    {
        std::lock_guard<std::mutex> l(m_);
        return queued_;
    }
    int Unserved() const
    {
        std::lock_guard<std::mutex> l(m_);
        return unserved_;
    }

private:
    const std::thread::id window_ = std::this_thread::get_id();
    mutable std::mutex m_;
    std::condition_variable servedCv_;
    std::vector<std::string> texts_;
    int queued_ = 0, served_ = 0, unserved_ = 0;
};

} // namespace

// The window thread that stops a preview whose thread waits for a box (a
// damaged DVCPRO HD frame, then another file opened at once, as a drop of
// two files does) shows the box meanwhile: neither waits for the other.
TEST_F(AviPreviewTest, StoppingAPreviewThatWaitsForABoxShowsTheBox)
{
    const std::string dif = Fixture("preview_hd720.dif", "-f lavfi -i testsrc2=size=960x720:rate=60000/1001 "
                                                         "-frames:v 4 -c:v dvvideo -pix_fmt yuv422p -f dv");
    ASSERT_FALSE(dif.empty());
    mxftest::Bytes damaged = testsupport::ReadFile(dif);
    for (size_t at = 0; at < damaged.size(); at += 240000)
        damaged[at + 3] |= 0x80;
    mxftest::Clip c;
    c.width = 960;
    c.height = 720;
    c.rateNum = 60000;
    c.duration = 4;
    const std::string dir = testsupport::TempDir("preview-mxf-box");
    testsupport::WriteFile(dir + "/damaged.MXF", mxftest::Make(c, damaged));
    Source().MxfSource = 1;

    WindowThreadUi ui;
    SetUserInterface(&ui);
    ASSERT_EQ(preview_.Open(dir + "/damaged.MXF"), 1);
    ASSERT_TRUE(WaitUntil([&ui] { return ui.Queued() == 1; }));
    ASSERT_EQ(preview_.Open(dir + "/damaged.MXF"), 1);
    // The window's event loop shows the box of the preview opened again.
    EXPECT_TRUE(WaitUntil([&] {
        ui.ServeQueuedCalls();
        return !preview_.IsRunning();
    }));
    preview_.ClearOpen();
    EXPECT_EQ(ui.Queued(), 2);
    EXPECT_EQ(ui.Unserved(), 0);
    SetUserInterface(&boxes_.ui);
    fs::remove_all(dir);
}

// The movie controller's pictures of a movie shown through the media
// services, taken from it one at a time.
TEST(MoviePreviewPictures, DvPicturesAtTheirRate)
{
    const std::string dv = Fixture("preview_dv25.avi", "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -frames:v "
                                                       "6 -c:v dvvideo -pix_fmt yuv411p");
    ASSERT_FALSE(dv.empty());
    std::unique_ptr<PreviewPictureSource> pictures = OpenMoviePreviewPictures(dv);
    ASSERT_NE(pictures, nullptr);
    EXPECT_EQ(pictures->FrameCount(), 6);
    EXPECT_EQ(PreviewPlayback::FramePeriodMs(pictures->Rate(), pictures->Scale()), 33);

    Recorder rec;
    PreviewPlayback playback(rec.PictureSink(), rec.SliderSink());
    ASSERT_TRUE(playback.Open(std::move(pictures), true));
    ASSERT_TRUE(WaitUntil([&] { return !playback.IsRunning(); }));
    playback.Seek(100);
    ASSERT_TRUE(WaitUntil([&] { return !playback.IsRunning(); }));
    const std::vector<Picture> got = rec.Pictures();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(rec.LastSize(), (std::pair<int, int>{720, 480}));
    const std::vector<Picture> ref = ReferenceFrames(dv, 720, 480);
    ASSERT_EQ(ref.size(), 6u);
    EXPECT_LT(MeanDifference(got[0], ref[0]), 4.0);
    EXPECT_LT(MeanDifference(got[1], ref[5]), 4.0);
    EXPECT_GT(MeanDifference(got[1], ref[0]), MeanDifference(got[1], ref[5]));
    EXPECT_EQ(OpenMoviePreviewPictures("/nowhere/movie.mov"), nullptr);
}

// A movie whose description claims pictures too large to preview (a picture
// of 12288 x 12288 of an unknown codec) offers none, rather than making a
// picture of that size for each frame.
TEST(MoviePreviewPictures, PicturesTooLargeToPreviewAreNotOffered)
{
    const std::string mov = Fixture("preview_small.mov", "-f lavfi -i testsrc2=size=64x48:rate=10 -f lavfi -i "
                                                         "sine=sample_rate=8000 -frames:v 3 -c:v mjpeg -c:a pcm_s16le");
    ASSERT_FALSE(mov.empty());
    std::vector<uint8_t> bytes = testsupport::ReadFile(mov);
    const std::string stsd = "stsd";
    auto at = std::search(bytes.begin(), bytes.end(), stsd.begin(), stsd.end());
    ASSERT_NE(at, bytes.end());
    const size_t entry = size_t(at - bytes.begin()) + 12;   // the first sample entry
    const uint8_t patch[] = {'z', 'z', 'z', 'z'};
    std::copy(std::begin(patch), std::end(patch), bytes.begin() + long(entry + 4));
    for (size_t k : {entry + 32, entry + 34}) {   // width and height
        bytes[k] = 0x30;
        bytes[k + 1] = 0x00;
    }
    const std::string dir = testsupport::TempDir("preview-large");
    testsupport::WriteFile(dir + "/large.mov", bytes);
    EXPECT_EQ(OpenMoviePreviewPictures(dir + "/large.mov"), nullptr);
    fs::remove_all(dir);
}

namespace {

// A movie object whose direct route notes whether its preview still ran.
class PreviewWatchingEngine : public CMovieEngine {
public:
    std::atomic<int> previewRanInRun{-1};
    int ProcessToAvi() override
    {
        previewRanInRun = Preview().IsRunning() || MoviePlayback().IsRunning();
        return 0;
    }
    void SetSource(const std::string& path)
    {
        path_ = path;
        openState_ = 1;
    }
};

} // namespace

TEST_F(AviPreviewTest, TheMovieObjectsCloseAndEveryRunStopThePreview)
{
    const std::string avi = Ntsc();
    PreviewWatchingEngine engine;
    ASSERT_EQ(engine.Preview().Open(avi), 1);
    ASSERT_TRUE(WaitUntil([&] { return !engine.Preview().IsRunning(); }));
    engine.Preview().PlayPause();
    ASSERT_TRUE(engine.Preview().IsRunning());
    engine.Close();
    EXPECT_FALSE(engine.Preview().IsRunning());
    EXPECT_FALSE(engine.Preview().IsOpen());

    // The driver stops it before the route runs.
    engine.SetSource(avi);
    Source().AviSource = 1;
    Source().OwnReader = 1;
    ASSERT_EQ(engine.Preview().Open(avi), 1);
    engine.Preview().PlayPause();
    ASSERT_TRUE(engine.Preview().IsRunning());
    SetMovieEngine(&engine);
    RunFlags().BatchRun = 0;
    Options() = ProcessOptions{};
    ProcessThreadProc();
    SetMovieEngine(nullptr);
    EXPECT_EQ(engine.previewRanInRun, 0);
    EXPECT_FALSE(engine.Preview().IsRunning());
    RunFlags().RunFailed = 0;
}
