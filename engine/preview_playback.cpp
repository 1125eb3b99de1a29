/*
 * Runs one worker thread that serves requests from Open, PlayPause, Seek and Step. It shows a
 * single frame or plays from frame 0 paced to the source's rate, and reports pictures and slider
 * positions through the two callbacks. control_ orders the entry points against each other, m_
 * guards the flags shared with the thread, and wake_ rouses it. Each request sets showFrame_,
 * step_ or play_ and calls StartLocked, which wakes a running thread or starts one. Run serves one
 * request per pass and ends when none is left. Halt sets stop_, joins the thread and drops every
 * pending request.
 */
#include "engine/preview_playback.h"

#include <algorithm>
#include <chrono>
#include <system_error>

bool PreviewPictureTooLarge(int width, int height)
{
    constexpr int kMaxSide = 8192;
    // Compared in 64 bits, so width x height cannot overflow int.
    constexpr int64_t kMaxPixels = int64_t(8192) * 4352;
    return width > kMaxSide || height > kMaxSide || int64_t(width) * height > kMaxPixels;
}

PreviewPlayback::PreviewPlayback(PictureFn picture, SliderFn slider)
    : picture_(std::move(picture)), slider_(std::move(slider))
{
}

PreviewPlayback::~PreviewPlayback()
{
    Close();
}

int64_t PreviewPlayback::FrameAtPercent(int percent, int64_t frameCount)
{
    if (frameCount <= 0)
        return 0;
    const int64_t p = std::clamp(percent, 0, 100);
    // At 100 percent, p x frameCount / 100 equals frameCount, so it is clamped to the last frame.
    // For 250 frames, 100 gives 249 and 50 gives 125.
    return std::min(p * frameCount / 100, frameCount - 1);
}

int PreviewPlayback::PercentOfFrame(int64_t frame, int64_t frameCount)
{
    if (frameCount <= 0 || frame <= 0)
        return 0;
    // Frames past the end count as the end: frame 300 of 250 gives 100.
    return static_cast<int>(std::min<int64_t>(frame, frameCount) * 100 / frameCount);
}

int64_t PreviewPlayback::FramePeriodMs(uint32_t rate, uint32_t scale)
{
    // Truncates: rate 30000 and scale 1001 give 1001000 / 30000 = 33 ms.
    return rate == 0 ? 0 : static_cast<int64_t>(uint64_t(scale) * 1000 / rate);
}

bool PreviewPlayback::Open(std::unique_ptr<PreviewPictureSource> source, bool showFirst)
{
    std::lock_guard<std::mutex> c(control_);
    // Halt runs before the source is replaced, so the thread never reads a source that is being
    // destroyed.
    Halt();
    source_ = std::move(source);
    // A negative count is taken as 0, which makes every later request return at once.
    frameCount_ = source_ ? std::max<int64_t>(source_->FrameCount(), 0) : 0;
    periodMs_ = source_ ? FramePeriodMs(source_->Rate(), source_->Scale()) : 0;

    std::unique_lock<std::mutex> l(m_);
    shown_ = 0;
    if (!source_ || !showFirst || frameCount_ == 0)
        return true;
    showFrame_ = 0;
    showMovesSlider_ = true;
    // Only frame 0 is pending, so the new thread shows it and ends.
    return StartLocked(l);
}

void PreviewPlayback::Close()
{
    // Open with null halts the thread and drops the source. The destructor uses this, so the
    // thread never outlives the callbacks.
    Open(nullptr, false);
}

bool PreviewPlayback::IsOpen() const
{
    std::lock_guard<std::mutex> c(control_);
    return source_ != nullptr;
}

bool PreviewPlayback::StartLocked(std::unique_lock<std::mutex>& lock)
{
    (void)lock;
    // A running thread picks the request up on its next pass; the notify cuts short a pacing wait
    // or a pause.
    if (running_) {
        wake_.notify_all();
        return true;
    }
    // A thread that has ended (it clears running_ as its last step) is
    // joined before the next one starts.
    if (thread_.joinable())
        thread_.join();
    running_ = true;
    stop_ = false;
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // Everything the thread would have served is cleared, so no stale request survives to the
        // next start.
        running_ = playing_ = paused_ = play_ = false;
        showFrame_.reset();
        step_ = 0;
        stepPending_ = false;
        return false;
    }
    return true;
}

bool PreviewPlayback::PlayPause()
{
    std::lock_guard<std::mutex> c(control_);
    if (!source_ || frameCount_ == 0)
        return true;
    std::unique_lock<std::mutex> l(m_);
    // Only a playback in progress toggles the pause. Otherwise play_ is queued, and Run serves it
    // after any pending seek or step, since it checks those first.
    if (running_ && playing_) {
        paused_ = !paused_;
        wake_.notify_all();
        return true;
    }
    play_ = true;
    return StartLocked(l);
}

bool PreviewPlayback::Seek(int percent)
{
    std::lock_guard<std::mutex> c(control_);
    if (!source_ || frameCount_ == 0)
        return true;
    std::unique_lock<std::mutex> l(m_);
    // A seek drops pending steps and a queued play. The slider is left where the seek put it.
    showFrame_ = FrameAtPercent(percent, frameCount_);
    showMovesSlider_ = false;
    step_ = 0;
    stepPending_ = false;
    play_ = false;
    return StartLocked(l);
}

bool PreviewPlayback::Step(int direction)
{
    std::lock_guard<std::mutex> c(control_);
    if (!source_ || frameCount_ == 0 || direction == 0)
        return true;
    std::unique_lock<std::mutex> l(m_);
    if (showFrame_) {
        // A step after a seek not yet shown moves from the frame sought.
        showFrame_ = std::clamp<int64_t>(*showFrame_ + direction, 0, frameCount_ - 1);
        showMovesSlider_ = true;
    } else {
        // step_ stays relative to shown_ but is clamped against the whole range. With shown 5 of
        // 10 frames, two +1 steps give step_ 2; with shown 9, +1 leaves step_ 0.
        step_ = std::clamp<int64_t>(shown_ + step_ + direction, 0, frameCount_ - 1) - shown_;
        stepPending_ = true;
    }
    play_ = false;
    return StartLocked(l);
}

void PreviewPlayback::Stop()
{
    std::lock_guard<std::mutex> c(control_);
    Halt();
}

void PreviewPlayback::Halt()
{
    {
        std::unique_lock<std::mutex> l(m_);
        if (running_) {
            stop_ = true;
            paused_ = false;
            wake_.notify_all();
        }
        // A box the thread waits for (a codec's message) is shown meanwhile:
        // the window thread stopping it would otherwise wait for the thread,
        // and the thread for the window.
        while (running_ && thread_.get_id() != std::this_thread::get_id()) {
            l.unlock();
            Ui().ServeQueuedCalls();
            l.lock();
            // The short wait re-checks running_, so the loop ends soon after Run clears it.
            if (running_)
                wake_.wait_for(l, std::chrono::milliseconds(5));
        }
    }
    if (thread_.joinable())
        thread_.join();
    std::lock_guard<std::mutex> l(m_);
    // Cleared after the join, so a request that came while the thread was ending is not served by
    // the next start.
    stop_ = playing_ = paused_ = play_ = false;
    showFrame_.reset();
    step_ = 0;
    stepPending_ = false;
}

bool PreviewPlayback::IsRunning() const
{
    std::lock_guard<std::mutex> l(m_);
    return running_;
}

bool PreviewPlayback::IsPaused() const
{
    std::lock_guard<std::mutex> l(m_);
    return paused_;
}

int64_t PreviewPlayback::FrameShown() const
{
    std::lock_guard<std::mutex> l(m_);
    return shown_;
}

bool PreviewPlayback::HasRequestLocked() const
{
    return showFrame_.has_value() || stepPending_ || play_;
}

void PreviewPlayback::Run()
{
    using Clock = std::chrono::steady_clock;
    // Local to this thread, so a new thread starts with next at 0.
    int64_t next = 0;
    for (;;) {
        int64_t frame = 0;
        bool alone = true;
        bool moveSlider = true;
        {
            // What to show next; the thread ends here, under the same lock
            // as the requests, so that a request never finds it ending.
            std::lock_guard<std::mutex> l(m_);
            if (stop_) {
                running_ = playing_ = paused_ = false;
                return;
            }
            if (showFrame_) {
                frame = *showFrame_;
                moveSlider = showMovesSlider_;
                showFrame_.reset();
            } else if (stepPending_) {
                frame = std::clamp<int64_t>(shown_ + step_, 0, frameCount_ - 1);
                step_ = 0;
                stepPending_ = false;
            } else if (play_) {
                play_ = false;
                playing_ = true;
                paused_ = false;
                frame = 0;
                alone = false;
            } else if (playing_ && next < frameCount_) {
                frame = next;
                alone = false;
            } else {
                running_ = playing_ = paused_ = false;
                return;
            }
            // A frame shown on its own ends a playback (a paused one too).
            if (alone)
                playing_ = paused_ = false;
            // Steps that come while it is being shown move from it.
            shown_ = frame;
            next = frame + 1;
        }

        if (moveSlider)
            slider_(PercentOfFrame(frame, frameCount_));
        const Clock::time_point t0 = Clock::now();
        MainPicture picture;
        // Frame runs without m_ held, so entry points can post requests while a frame decodes.
        const PreviewPictureSource::Result result = source_->Frame(frame, alone, &picture);
        if (result == PreviewPictureSource::Result::Shown)
            picture_(picture);

        std::unique_lock<std::mutex> l(m_);
        // A failed frame ends a playback, but the loop goes on, so a request posted meanwhile is
        // still served.
        if (result == PreviewPictureSource::Result::Failed) {
            playing_ = paused_ = false;
            continue;
        }
        if (alone || !playing_)
            continue;
        const int64_t spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
        // Decode time is subtracted from the period. A 33 ms period with a 20 ms decode waits 13
        // ms; a decode longer than the period does not wait.
        if (periodMs_ - spent > 0)
            wake_.wait_for(l, std::chrono::milliseconds(periodMs_ - spent),
                           [this] { return stop_ || HasRequestLocked(); });
        // Paused: the frame shown stays until play, a seek, a step or stop.
        wake_.wait(l, [this] { return !paused_ || stop_ || HasRequestLocked(); });
    }
}
