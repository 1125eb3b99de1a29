// The playback thread behind the previews: shows one frame of a picture
// source (a seek, a step, the first frame of a new source) or plays the
// source from its first frame, paced to its rate, moving a position slider.
// The window thread and the processing worker call the entry points; the
// thread never waits for either of them (pictures and positions are handed
// to callbacks that copy and post them).  The preview is silent.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "engine/user_interface.h"

// Where the pictures of a preview come from.  Used by one thread at a time:
// the playback thread while it runs, its owner otherwise.
class PreviewPictureSource {
public:
    virtual ~PreviewPictureSource() = default;

    virtual int64_t FrameCount() const = 0;
    // The frame rate as rate / scale frames per second (0: not paced).
    virtual uint32_t Rate() const = 0;
    virtual uint32_t Scale() const = 0;

    enum class Result {
        Shown,    // *picture holds the frame (valid until the next call)
        Skipped,  // nothing to draw for this frame: the previous picture stays
        Failed,   // the frame cannot be decoded: the playback ends
    };
    // Reads and decodes frame n (0 <= n < FrameCount()).  fullQuality is
    // set for a frame shown on its own (open, seek, step) and clear while
    // playing.
    virtual Result Frame(int64_t n, bool fullQuality, MainPicture* picture) = 0;
};

// Pictures larger than this are not previewed (a preview keeps a picture or
// two of 4 bytes a pixel): more than 8192 pixels a side, or more than
// 8192 x 4352 in all.
bool PreviewPictureTooLarge(int width, int height);

// A picture source of type T (with bool Open(path)) opened on path; null
// when it does not open.
template <class T>
std::unique_ptr<PreviewPictureSource> OpenedPictures(const std::string& path)
{
    auto pictures = std::make_unique<T>();
    if (!pictures->Open(path))
        return nullptr;
    return pictures;
}

class PreviewPlayback {
public:
    using PictureFn = std::function<void(const MainPicture&)>;
    using SliderFn = std::function<void(int percent)>;

    PreviewPlayback(PictureFn picture, SliderFn slider);
    ~PreviewPlayback();
    PreviewPlayback(const PreviewPlayback&) = delete;
    PreviewPlayback& operator=(const PreviewPlayback&) = delete;

    // Stops the playback and takes source in place of the one before (null:
    // none).  showFirst: the thread shows frame 0 and ends.  False when the
    // thread could not be started.
    bool Open(std::unique_ptr<PreviewPictureSource> source, bool showFirst);
    // Stops the playback and lets go of the source.
    void Close();
    bool IsOpen() const;

    // While playing: pauses or resumes.  Otherwise plays from frame 0 (after
    // a frame shown on its own, once it is shown).  False when the thread
    // could not be started.
    bool PlayPause();
    // Shows the frame at percent (0 to 100) of the source, the last frame at
    // 100, and ends a playback on it.
    bool Seek(int percent);
    // Shows the frame before (-1) or after (+1) the frame shown, clamped to
    // the source, and ends a playback on it.  Steps that arrive before the
    // thread has served the last one add up.
    bool Step(int direction);
    // Ends the playback at once (the pacing sleep and a pause included) and
    // joins the thread.
    void Stop();
    bool IsRunning() const;
    bool IsPaused() const;
    // The frame last shown (0 before any).
    int64_t FrameShown() const;

    // The frame shown for a slider position, and the slider position of a
    // frame.
    static int64_t FrameAtPercent(int percent, int64_t frameCount);
    static int PercentOfFrame(int64_t frame, int64_t frameCount);
    // The pause between frames, in whole milliseconds (scale x 1000 / rate;
    // 0 when the rate is 0).
    static int64_t FramePeriodMs(uint32_t rate, uint32_t scale);

private:
    // Starts the thread when none runs (the lock is held); false when it
    // could not be created.
    bool StartLocked(std::unique_lock<std::mutex>& lock);
    bool HasRequestLocked() const;
    // Ends the thread and joins it; every request is dropped (control_ is
    // held).
    void Halt();
    void Run();

    PictureFn picture_;
    SliderFn slider_;

    // Serialises the entry points (never taken by the thread).
    mutable std::mutex control_;
    std::thread thread_;
    std::unique_ptr<PreviewPictureSource> source_;
    int64_t frameCount_ = 0;
    int64_t periodMs_ = 0;

    // Shared with the thread.
    mutable std::mutex m_;
    std::condition_variable wake_;
    bool running_ = false;
    bool stop_ = false;
    bool playing_ = false;
    bool paused_ = false;
    // Requests not yet served: a frame to show (a seek, possibly moved by
    // later steps), steps from the frame shown, a play from frame 0.
    std::optional<int64_t> showFrame_;
    bool showMovesSlider_ = false;
    int64_t step_ = 0;
    bool stepPending_ = false;
    bool play_ = false;
    int64_t shown_ = 0;
};
