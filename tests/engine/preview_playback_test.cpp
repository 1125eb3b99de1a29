// The preview's playback thread with a picture source of the test's own:
// what it shows for each request, how requests that arrive while it works
// are served, pacing, pause, stop and decode errors.
#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "engine/preview_playback.h"
#include "preview_test_support.h"

using namespace previewtest;

namespace {

// Frame n is a 1 x 1 picture of value n; a frame can be held until the test
// releases it, fail, or have nothing to draw.
class FakeSource : public PreviewPictureSource {
public:
    struct Log {
        std::mutex m;
        std::condition_variable cv;
        std::vector<int64_t> served;
        std::vector<bool> fullQuality;
        int64_t holdAt = -1;
        bool holding = false;
        int64_t failAt = -1;
        int64_t skipAt = -1;

        void Hold(int64_t frame)
        {
            std::lock_guard<std::mutex> l(m);
            holdAt = frame;
        }
        // Lets the held frame go; nextHold is held next.
        void Release(int64_t nextHold = -1)
        {
            std::lock_guard<std::mutex> l(m);
            holdAt = nextHold;
            cv.notify_all();
        }
        // The thread waits in frame `frame` (any frame for -1).
        bool Holding(int64_t frame = -1)
        {
            std::lock_guard<std::mutex> l(m);
            return holding && (frame < 0 || served.back() == frame);
        }
        std::vector<int64_t> Served()
        {
            std::lock_guard<std::mutex> l(m);
            return served;
        }
    };

    FakeSource(std::shared_ptr<Log> log, int64_t frames, uint32_t rate, uint32_t scale)
        : log_(std::move(log)), frames_(frames), rate_(rate), scale_(scale)
    {
    }
    int64_t FrameCount() const override { return frames_; }
    uint32_t Rate() const override { return rate_; }
    uint32_t Scale() const override { return scale_; }
    Result Frame(int64_t n, bool fullQuality, MainPicture* picture) override
    {
        std::unique_lock<std::mutex> l(log_->m);
        log_->served.push_back(n);
        log_->fullQuality.push_back(fullQuality);
        log_->holding = n == log_->holdAt;
        log_->cv.wait(l, [&] { return n != log_->holdAt; });
        log_->holding = false;
        if (n == log_->failAt)
            return Result::Failed;
        if (n == log_->skipAt)
            return Result::Skipped;
        pixel_[0] = pixel_[1] = pixel_[2] = static_cast<uint8_t>(n);
        *picture = {pixel_, 1, 1, 24, 4, false};
        return Result::Shown;
    }

private:
    std::shared_ptr<Log> log_;
    int64_t frames_;
    uint32_t rate_, scale_;
    uint8_t pixel_[4] = {};
};

class Playback : public ::testing::Test {
protected:
    // A source of `frames` frames at rate / scale frames per second; frame
    // holdAt is held until Release.
    void Open(int64_t frames, uint32_t rate, uint32_t scale, int64_t holdAt = -1, bool showFirst = true)
    {
        log_->Hold(holdAt);
        ASSERT_TRUE(playback_.Open(std::make_unique<FakeSource>(log_, frames, rate, scale), showFirst));
    }
    void WaitEnded() { ASSERT_TRUE(WaitUntil([this] { return !playback_.IsRunning(); })); }
    void WaitHolding(int64_t frame = -1)
    {
        ASSERT_TRUE(WaitUntil([this, frame] { return log_->Holding(frame); }));
    }
    // The values of the pictures drawn.
    std::vector<int64_t> Drawn() const
    {
        std::vector<int64_t> v;
        for (const Picture& p : rec_.Pictures())
            v.push_back(p[0]);
        return v;
    }

    std::shared_ptr<FakeSource::Log> log_ = std::make_shared<FakeSource::Log>();
    Recorder rec_;
    PreviewPlayback playback_{rec_.PictureSink(), rec_.SliderSink()};
};

using V = std::vector<int64_t>;

} // namespace

TEST(PlaybackArithmetic, PacingAndSliderPositions)
{
    // Whole milliseconds per frame: scale x 1000 / rate.
    EXPECT_EQ(PreviewPlayback::FramePeriodMs(30000, 1001), 33);
    EXPECT_EQ(PreviewPlayback::FramePeriodMs(2997, 100), 33);  // an MXF clip at 29.97
    EXPECT_EQ(PreviewPlayback::FramePeriodMs(25, 1), 40);
    EXPECT_EQ(PreviewPlayback::FramePeriodMs(0, 1), 0);
    EXPECT_EQ(PreviewPlayback::FramePeriodMs(1, 4000000000u), 4000000000000);

    struct Case {
        int percent;
        int64_t frames;
        int64_t frame;
    };
    for (const Case& c : {Case{0, 50, 0}, Case{50, 50, 25}, Case{99, 50, 49}, Case{100, 50, 49}, Case{150, 50, 49},
                          Case{-5, 50, 0}, Case{100, 1, 0}, Case{50, 0, 0}})
        EXPECT_EQ(PreviewPlayback::FrameAtPercent(c.percent, c.frames), c.frame) << c.percent << " of " << c.frames;
    EXPECT_EQ(PreviewPlayback::PercentOfFrame(0, 50), 0);
    EXPECT_EQ(PreviewPlayback::PercentOfFrame(25, 50), 50);
    EXPECT_EQ(PreviewPlayback::PercentOfFrame(49, 50), 98);
    EXPECT_EQ(PreviewPlayback::PercentOfFrame(3, 0), 0);
}

TEST_F(Playback, OpenShowsFrameZeroAloneAndEnds)
{
    Open(10, 25, 1);
    WaitEnded();
    EXPECT_EQ(log_->Served(), V{0});
    EXPECT_EQ(Drawn(), V{0});
    EXPECT_EQ(rec_.Sliders(), std::vector<int>{0});
    EXPECT_TRUE(log_->fullQuality[0]);
    EXPECT_TRUE(playback_.IsOpen());
}

TEST_F(Playback, RequestsThatArriveWhileAFrameIsShownAreAllServed)
{
    // Steps add up from the frame shown.
    Open(10, 25, 1, 0);
    WaitHolding();
    playback_.Step(+1);
    playback_.Step(+1);
    playback_.Step(+1);
    log_->Release();
    WaitEnded();
    EXPECT_EQ(Drawn(), (V{0, 3}));

    // A seek leaves the slider where the user put it.
    rec_.Clear();
    playback_.Seek(100);
    WaitEnded();
    EXPECT_EQ(Drawn(), V{9});
    EXPECT_TRUE(rec_.Sliders().empty());

    // A step after a seek moves from the frame sought, and moves the slider.
    rec_.Clear();
    log_->Hold(4);
    playback_.Seek(40);
    WaitHolding();
    playback_.Seek(50);
    playback_.Step(+1);
    log_->Release();
    WaitEnded();
    EXPECT_EQ(Drawn(), (V{4, 6}));
    EXPECT_EQ(rec_.Sliders(), std::vector<int>{60});

    // A seek after a step wins over it.
    rec_.Clear();
    log_->Hold(7);
    playback_.Seek(70);
    WaitHolding();
    playback_.Step(+1);
    playback_.Seek(20);
    log_->Release();
    WaitEnded();
    EXPECT_EQ(Drawn(), (V{7, 2}));
}

TEST_F(Playback, StepsStayInsideTheSource)
{
    Open(5, 25, 1);
    WaitEnded();
    playback_.Step(-1);
    WaitEnded();
    EXPECT_EQ(playback_.FrameShown(), 0);
    playback_.Seek(100);
    WaitEnded();
    playback_.Step(+1);
    WaitEnded();
    EXPECT_EQ(playback_.FrameShown(), 4);
    EXPECT_EQ(Drawn(), (V{0, 0, 4, 4}));
}

TEST_F(Playback, PlayShowsEveryFrameInOrderAndEnds)
{
    Open(20, 1000, 1);
    WaitEnded();
    rec_.Clear();
    ASSERT_TRUE(playback_.PlayPause());
    WaitEnded();
    V all;
    for (int i = 0; i < 20; i++)
        all.push_back(i);
    EXPECT_EQ(Drawn(), all);
    std::vector<int> sliders = rec_.Sliders();
    ASSERT_EQ(sliders.size(), 20u);
    EXPECT_EQ(sliders.back(), 95);
    // Played frames may be decoded fast; none was shown on its own.
    EXPECT_FALSE(log_->fullQuality.back());
}

TEST_F(Playback, PlayRequestedWhileAFrameIsShownPlaysFromTheStartAfterIt)
{
    Open(5, 1000, 1, 0);
    WaitHolding();
    playback_.PlayPause();
    log_->Release();
    WaitEnded();
    EXPECT_EQ(Drawn(), (V{0, 0, 1, 2, 3, 4}));

    // Play after a seek starts again at frame 0.
    rec_.Clear();
    playback_.Seek(60);
    WaitEnded();
    playback_.PlayPause();
    WaitEnded();
    EXPECT_EQ(Drawn(), (V{3, 0, 1, 2, 3, 4}));
}

TEST_F(Playback, PauseHoldsTheFrameUntilPlayOrASeek)
{
    Open(50, 1000, 1);
    WaitEnded();
    log_->Hold(5);
    playback_.PlayPause();
    WaitHolding(5);
    playback_.PlayPause();  // pause: frame 5 is shown, then the thread waits
    log_->Release(8);
    ASSERT_TRUE(WaitUntil([this] { return rec_.Count() == 7; }));  // 0, then 0 to 5
    EXPECT_TRUE(playback_.IsPaused());
    EXPECT_TRUE(playback_.IsRunning());
    EXPECT_EQ(playback_.FrameShown(), 5);
    // Resumes from the frame after.
    playback_.PlayPause();
    WaitHolding(8);
    EXPECT_FALSE(playback_.IsPaused());
    playback_.PlayPause();
    log_->Release();
    ASSERT_TRUE(WaitUntil([this] { return rec_.Count() == 10; }));
    // A seek while paused ends the paused playback on the frame sought.
    playback_.Seek(100);
    WaitEnded();
    EXPECT_FALSE(playback_.IsPaused());
    EXPECT_EQ(Drawn().back(), 49);
    EXPECT_EQ(log_->Served().size(), 11u);  // 0, 0..8, 49
}

TEST_F(Playback, StopEndsThePacingSleepAndThePauseAtOnce)
{
    // 1000 seconds a frame.
    Open(10, 1, 1000, -1, false);
    playback_.PlayPause();
    ASSERT_TRUE(WaitUntil([this] { return rec_.Count() == 1; }));
    auto stopped = std::async(std::launch::async, [this] { playback_.Stop(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(playback_.IsRunning());

    playback_.PlayPause();
    ASSERT_TRUE(WaitUntil([this] { return rec_.Count() == 2; }));
    playback_.PlayPause();
    ASSERT_TRUE(WaitUntil([this] { return playback_.IsPaused(); }));
    stopped = std::async(std::launch::async, [this] { playback_.Stop(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_FALSE(playback_.IsRunning());
    EXPECT_FALSE(playback_.IsPaused());
    EXPECT_EQ(Drawn(), (V{0, 0}));
}

TEST_F(Playback, ADecodeErrorEndsThePlaybackAndAnEmptyFrameKeepsThePicture)
{
    log_->failAt = 4;
    log_->skipAt = 2;
    Open(10, 1000, 1, -1, false);
    playback_.PlayPause();
    WaitEnded();
    EXPECT_EQ(log_->Served(), (V{0, 1, 2, 3, 4}));
    EXPECT_EQ(Drawn(), (V{0, 1, 3}));
    // The next play starts again from the first frame.
    playback_.PlayPause();
    WaitEnded();
    EXPECT_EQ(log_->Served().size(), 10u);
}

TEST_F(Playback, CloseStopsAndAnEmptySourceShowsNothing)
{
    Open(10, 1, 1000, -1, false);
    playback_.PlayPause();
    ASSERT_TRUE(WaitUntil([this] { return rec_.Count() == 1; }));
    playback_.Close();
    EXPECT_FALSE(playback_.IsRunning());
    EXPECT_FALSE(playback_.IsOpen());
    // Nothing to steer without a source.
    EXPECT_TRUE(playback_.PlayPause());
    EXPECT_TRUE(playback_.Seek(50));
    EXPECT_FALSE(playback_.IsRunning());

    Open(0, 25, 1);
    EXPECT_FALSE(playback_.IsRunning());
    playback_.PlayPause();
    playback_.Step(1);
    EXPECT_FALSE(playback_.IsRunning());
    EXPECT_EQ(rec_.Count(), 1u);
}
