/*
 * Opens a movie file through the media services and serves its video frames to the preview one at
 * a time as 24-bit B,G,R pictures. OpenMoviePreviewPictures leaves the opening to OpenedPictures
 * with this type, whose Open keeps the movie, counts the video media's samples and takes the
 * pacing from the gap between two video sample times. Frame turns a frame number into a movie time
 * inside that frame and asks the movie for an R,G,B picture into the one bgr_ buffer. It then
 * swaps the bytes in place and points the caller's picture at that buffer, so each call overwrites
 * the picture of the call before.
 */
#include "engine/movie_preview_pictures.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "engine/movie_times.h"
#include "platform/quicktime.h"

namespace {

class MoviePictures : public PreviewPictureSource {
public:
    // A movie kept by an Open that failed after making it is disposed here too; movie_ stays null
    // only when no movie was made.
    ~MoviePictures() override
    {
        if (movie_)
            qt::DisposeMovie(movie_);
    }
    bool Open(const std::string& path);

    int64_t FrameCount() const override { return frames_; }
    uint32_t Rate() const override { return rate_; }
    uint32_t Scale() const override { return scale_; }
    Result Frame(int64_t n, bool fullQuality, MainPicture* picture) override;

private:
    qt::Movie movie_ = nullptr;
    int64_t frames_ = 0;
    uint32_t rate_ = 0;    // the movie's time scale
    uint32_t scale_ = 0;   // one frame, in movie time
    // Reused by every Frame call, and the picture handed out points into it, so that picture is
    // valid only until the next Frame.
    std::vector<uint8_t> bgr_;
};

bool MoviePictures::Open(const std::string& path)
{
    qt::FSSpec spec;
    qt::FSMakeFSSpec(0, 0, path, &spec);
    qt::MovieFile file = nullptr;
    if (qt::OpenMovieFile(&spec, &file, qt::fsRdPerm) != qt::noErr || !file)
        return false;
    int16_t resId = 0;
    const qt::OSErr err = qt::NewMovieFromFile(&movie_, file, &resId, nullptr, qt::newMovieActive, nullptr);
    // The movie file is closed as soon as the movie has been made from it, whether or not that
    // worked.
    qt::CloseMovieFile(file);
    if (err != qt::noErr || !movie_)
        return false;
    qt::Track video =
        qt::GetMovieIndTrackType(movie_, 1, qt::fourcc::kVisualCharacteristic, qt::movieTrackCharacteristic);
    if (!video)
        return false;
    // The frame count is the video media's sample count, not a duration divided by a frame time.
    frames_ = qt::GetMediaSampleCount(qt::GetTrackMedia(video));
    // The pictures are made at the size of the media's description.
    qt::ImageDescription desc;
    if (qt::GetMediaSampleDescription(qt::GetTrackMedia(video), 1, &desc) != qt::noErr ||
        PreviewPictureTooLarge(desc.width, desc.height))
        return false;
    // Two successive video sample start times give one frame's length; e.g. at time scale 600 with
    // samples starting at 20 and 40, rate_ is 600 and scale_ is 20, which is 30 frames a second.
    const qt::TimeValue t0 = NextVideoSampleTime(movie_, 0);
    const qt::TimeValue t1 = t0 >= 0 ? NextVideoSampleTime(movie_, t0) : -1;
    const qt::TimeScale scale = qt::GetMovieTimeScale(movie_);
    // A movie with one frame has no second sample and opens with rate_ and scale_ left at 0, while
    // a movie of more frames without a usable gap is refused.
    if (t0 >= 0 && t1 > t0 && t1 - t0 <= UINT32_MAX && scale > 0) {
        rate_ = static_cast<uint32_t>(scale);
        scale_ = static_cast<uint32_t>(t1 - t0);
    } else if (frames_ > 1) {
        return false;
    }
    return frames_ > 0;
}

// fullQuality is ignored, so every frame is fetched the same way; with scale_ 20, frame 3 is asked
// for at 3 x 20 + 10 = 70.
PreviewPictureSource::Result MoviePictures::Frame(int64_t n, bool fullQuality, MainPicture* picture)
{
    (void)fullQuality;
    // The middle of the frame's time, so that no rounding between the
    // movie's and the media's time scales lands in the frame before.
    const qt::TimeValue time = n * qt::TimeValue(scale_) + scale_ / 2;
    int32_t width = 0, height = 0;
    // Fails when no picture comes back or the buffer holds fewer than width x height x 3 bytes;
    // e.g. a 720 x 480 picture needs 1,036,800 bytes.
    if (qt::GetMoviePictureRgb(movie_, time, &bgr_, &width, &height) != qt::noErr || width <= 0 || height <= 0 ||
        bgr_.size() < size_t(width) * size_t(height) * 3)
        return Result::Failed;
    // R,G,B to B,G,R.
    for (size_t i = 0; i + 2 < bgr_.size(); i += 3)
        std::swap(bgr_[i], bgr_[i + 2]);
    *picture = {bgr_.data(), width, height, 24, size_t(width) * 3, true};
    return Result::Shown;
}

} // namespace

std::unique_ptr<PreviewPictureSource> OpenMoviePreviewPictures(const std::string& path)
{
    return OpenedPictures<MoviePictures>(path);
}
