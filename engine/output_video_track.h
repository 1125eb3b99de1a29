// The output's pictures for callers that hand over whole pictures (the
// MPEG-2 hand-off): a 24-bit offscreen picture through which bottom-up
// B,G,R pictures reach the compressors, and either the video track of the
// QuickTime output (QtCompressFrame) or the DV chunks of the AVI output
// (DvAviCompressFrame).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/frame_filters.h"
#include "platform/quicktime.h"

class AviWriter;

// The video track of a QuickTime output movie: a track of width x height,
// its "vide" media at `timeScale` and the start of its edits.  Null after
// a message ("NewMovieTrack Error", "NewTrackMedia Error", "BeginMediaEdits
// Error").
qt::Media NewVideoTrackMedia(qt::Movie movie, int width, int height, qt::TimeScale timeScale, qt::Track* track);

// Ends the edits of a video media and puts all of it into its track,
// "Inserting video track..." at 25 percent.  With `quiet` (the run has
// already failed) failures show nothing.  1 on success.
int EndVideoTrackMedia(qt::Track track, qt::Media media, bool quiet);

class OutputVideoTrack {
public:
    OutputVideoTrack() = default;
    ~OutputVideoTrack();
    OutputVideoTrack(const OutputVideoTrack&) = delete;
    OutputVideoTrack& operator=(const OutputVideoTrack&) = delete;

    // The offscreen picture of the output size (the run works in RGB), the
    // check of the source size, then the video track of `movie` at the
    // run's output time scale.  True on success (else after a message).
    bool NewOutputVideoTrack(qt::Movie movie, int outWidth, int outHeight, int sourceWidth, int sourceHeight);
    // The offscreen picture only, for DV AVI output through `writer`.
    bool NewFrameGWorld(AviWriter* writer, int outWidth, int outHeight, int sourceWidth, int sourceHeight);

    // Compresses a bottom-up B,G,R picture of width x height (rows of
    // width x 3 bytes) with the user's QuickTime compression settings and
    // adds it to the video media for the run's output frame duration.  1,
    // or 0 after a message.
    int QtCompressFrame(const uint8_t* picture, int width, int height);
    // Compresses the picture to DV ("dvcp" for 576 lines, else "dvc ") and
    // writes it as the next video chunk of the AVI output.  1, or 0 after a
    // message.
    int DvAviCompressFrame(const uint8_t* picture, int width, int height);

    // Ends the media edits, puts the media into the track and disposes of
    // the offscreen picture.  1 on success.
    int FinishVideoTrack();
    // Disposes of the offscreen picture.  Returns 1.
    int DisposeFrameGWorld();

    qt::Track Track() const { return track_; }
    qt::Media Media() const { return media_; }

private:
    bool NewPicture(int outWidth, int outHeight, int sourceWidth, int sourceHeight);
    bool ToPicture(const uint8_t* picture, int width, int height);
    void ShowCompressError() const;

    std::unique_ptr<FrameFilters> filters_;
    qt::GWorldPtr world_ = nullptr;
    qt::PixMapHandle pixMap_ = nullptr;
    int worldWidth_ = 0, worldHeight_ = 0;
    qt::Track track_ = nullptr;
    qt::Media media_ = nullptr;
    AviWriter* writer_ = nullptr;
    qt::ImageDescription desc_;
    std::vector<uint8_t> data_;
};

// The output pictures of the run's MPEG-2 hand-off.
OutputVideoTrack& RunVideoTrack();
