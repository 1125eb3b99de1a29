/*
 * Builds a 24-bit offscreen picture, converts each incoming picture into it through FrameFilters,
 * and compresses it either into a QuickTime video media or as DV into an AVI writer.
 * NewOutputVideoTrack or NewFrameGWorld must run first. Each compress call then reuses desc_ and
 * data_ as scratch and raises the run's written-frame count on success. FinishVideoTrack ends the
 * media edits, inserts the media and releases the picture. The destructor releases it again, which
 * does nothing once world_ is null.
 */
#include "engine/output_video_track.h"

#include "engine/avi_writer.h"
#include "engine/qt_compression.h"
#include "engine/source_info.h"
#include "engine/user_interface.h"

namespace {

qt::OSErr LastError()
{
    const qt::OSErr err = qt::GetMoviesError();
    // A null result with no recorded movies error still reports paramErr, so ShowQtError sees a
    // failure.
    return err != qt::noErr ? err : qt::paramErr;
}

} // namespace

qt::Media NewVideoTrackMedia(qt::Movie movie, int width, int height, qt::TimeScale timeScale, qt::Track* track)
{
    *track = qt::NewMovieTrack(movie, qt::Fixed(width) << 16, qt::Fixed(height) << 16, 0);
    if (!*track) {
        ShowQtError(LastError(), "NewMovieTrack Error");
        return nullptr;
    }
    qt::Media media = qt::NewTrackMedia(*track, qt::fourcc::kVideoMedia, timeScale, nullptr, 0);
    if (!media) {
        ShowQtError(LastError(), "NewTrackMedia Error");
        return nullptr;
    }
    // Samples can be added only between BeginMediaEdits here and EndMediaEdits in
    // EndVideoTrackMedia.
    if (ShowQtError(qt::BeginMediaEdits(media), "BeginMediaEdits Error"))
        return nullptr;
    return media;
}

int EndVideoTrackMedia(qt::Track track, qt::Media media, bool quiet)
{
    const qt::OSErr ended = qt::EndMediaEdits(media);
    if (ended != qt::noErr) {
        if (!quiet)
            ShowQtError(ended, "EndMediaEdits Error");
        return 0;
    }
    if (!quiet)
        SetProgress("Inserting video track...", 25);
    // The whole media duration goes in at track time 0, at normal speed (kFixed1).
    const qt::OSErr inserted = qt::InsertMediaIntoTrack(track, 0, 0, qt::GetMediaDuration(media), qt::kFixed1);
    if (inserted != qt::noErr) {
        if (!quiet)
            ShowQtError(inserted, "InsertMediaIntoTrack Error\rOut of Memory?");
        return 0;
    }
    qt::SetTrackLoadSettings(track, 0, qt::GetMediaDuration(media), 0, 256);
    return 1;
}

OutputVideoTrack& RunVideoTrack()
{
    // One instance for the program, created on first use.
    static OutputVideoTrack track;
    return track;
}

OutputVideoTrack::~OutputVideoTrack()
{
    DisposeFrameGWorld();
}

bool OutputVideoTrack::NewPicture(int outWidth, int outHeight, int sourceWidth, int sourceHeight)
{
    // Any earlier picture is released first, so a second call does not leave the first GWorld
    // behind.
    DisposeFrameGWorld();
    qt::Rect r;
    r.right = static_cast<int16_t>(outWidth);
    r.bottom = static_cast<int16_t>(outHeight);
    // A size that does not fit the 16-bit Rect fields is refused with paramErr instead of being
    // used.
    const qt::OSErr err = outWidth > 0 && outHeight > 0 && outWidth <= 32767 && outHeight <= 32767
                              ? qt::NewGWorld(&world_, 24, &r, nullptr, nullptr, 0)
                              : qt::paramErr;
    if (ShowQtError(err, "NewGWorld Error\rDisplay depth not 24 bits minimum\nOr out of memory"))
        return false;
    pixMap_ = qt::GetGWorldPixMap(world_);
    qt::LockPixels(pixMap_);
    worldWidth_ = outWidth;
    worldHeight_ = outHeight;
    filters_ = std::make_unique<FrameFilters>();
    filters_->SelectRgbWorking();
    // The source rows are checked as width x 3 bytes, matching the B,G,R pictures later handed to
    // ToPicture.
    return filters_->CheckFrameSize(sourceHeight, sourceWidth, sourceWidth * 3) != 0;
}

bool OutputVideoTrack::NewOutputVideoTrack(qt::Movie movie, int outWidth, int outHeight, int sourceWidth,
                                           int sourceHeight)
{
    // Handles from an earlier use are cleared first, so a failure below leaves no stale track,
    // media or writer.
    track_ = nullptr;
    media_ = nullptr;
    writer_ = nullptr;
    if (!NewPicture(outWidth, outHeight, sourceWidth, sourceHeight))
        return false;
    media_ = NewVideoTrackMedia(movie, outWidth, outHeight, RunValues().OutputTimeScale, &track_);
    return media_ != nullptr;
}

bool OutputVideoTrack::NewFrameGWorld(AviWriter* writer, int outWidth, int outHeight, int sourceWidth,
                                      int sourceHeight)
{
    track_ = nullptr;
    media_ = nullptr;
    writer_ = writer;
    return NewPicture(outWidth, outHeight, sourceWidth, sourceHeight);
}

bool OutputVideoTrack::ToPicture(const uint8_t* picture, int width, int height)
{
    // The picture may be smaller than the GWorld but never larger. The bounds and rowBytes are
    // narrowed to it, so the compressor sees only width x height.
    if (!pixMap_ || !picture || width <= 0 || height <= 0 || width > worldWidth_ || height > worldHeight_)
        return false;
    pixMap_->bounds = qt::Rect{};
    pixMap_->bounds.right = static_cast<int16_t>(width);
    pixMap_->bounds.bottom = static_cast<int16_t>(height);
    pixMap_->rowBytes = width * 3;
    return filters_->DibToWorkingRgb(qt::GetPixBaseAddr(pixMap_), picture, height, width, 3) == 0;
}

void OutputVideoTrack::ShowCompressError() const
{
    ShowError("CompressImage Error, Possible problem: Codec not installed\n");
}

int OutputVideoTrack::QtCompressFrame(const uint8_t* picture, int width, int height)
{
    // No media, a refused picture, a compressor error and empty output all give the same codec
    // message.
    if (!media_ || !ToPicture(picture, width, height) ||
        qt::SCCompressImage(QtCompression().Component(), pixMap_, nullptr, &desc_, &data_) != qt::noErr ||
        data_.empty()) {
        ShowCompressError();
        return 0;
    }
    // One sample per picture, lasting the run's output frame duration, with no sample flags.
    const qt::OSErr err = qt::AddMediaSample(media_, data_.data(), 0, int64_t(data_.size()),
                                             RunValues().OutputFrameDuration, &desc_, 1, 0, nullptr);
    if (ShowQtError(err, Format("AddMediaSample Error %d\rOut of disk space?", static_cast<int>(err))))
        return 0;
    RunValues().FramesWritten++;
    return 1;
}

int OutputVideoTrack::DvAviCompressFrame(const uint8_t* picture, int width, int height)
{
    // The DV type is chosen by height alone; the width is not checked here.
    const qt::CodecType type = height == 576 ? qt::FourCC("dvcp") : qt::FourCC("dvc ");
    if (!writer_ || !ToPicture(picture, width, height) ||
        qt::CompressImage(pixMap_, nullptr, qt::codecMaxQuality, type, &desc_, &data_) != qt::noErr ||
        data_.empty()) {
        ShowCompressError();
        return 0;
    }
    // A writer failure returns 0 without the codec message.
    if (!writer_->WriteVideoFrame(data_.data(), static_cast<uint32_t>(data_.size())))
        return 0;
    RunValues().FramesWritten++;
    return 1;
}

int OutputVideoTrack::FinishVideoTrack()
{
    int result = 1;
    // With no media (the DV AVI path) there is nothing to end, and the result stays 1.
    if (media_)
        result = EndVideoTrackMedia(track_, media_, false);
    media_ = nullptr;
    DisposeFrameGWorld();
    return result;
}

int OutputVideoTrack::DisposeFrameGWorld()
{
    if (world_)
        qt::DisposeGWorld(world_);
    world_ = nullptr;
    pixMap_ = nullptr;
    worldWidth_ = worldHeight_ = 0;
    return 1;
}
