// The preview of sources that the program reads itself (AVIs other than DV,
// MXF clips): frame 0 when the source opens, then play, pause, seek and
// steps from the player.  The preview has its own reader, never the reader
// of a run; pictures go to the main window, positions to the player's
// slider.  It is silent.
#pragma once

#include <memory>
#include <string>

#include "engine/preview_playback.h"

class AviPreview {
public:
    // Pictures to the main window, positions to the player's slider.
    AviPreview();
    AviPreview(PreviewPlayback::PictureFn picture, PreviewPlayback::SliderFn slider);

    // Prepares the preview of the movie object's current source (an MXF
    // clip when the source is one, else an AVI) and shows its frame 0; no
    // thread is left running.  1 when the preview is ready; a message when
    // it cannot be.
    int Open(const std::string& path);
    // Stop, then Open.
    int Reopen(const std::string& path);
    void PlayPause();
    // Shows the frame at the slider's position (0 to 100).
    void Seek(int percent);
    // Shows the frame before (-1) or after (+1) the frame shown.
    void Step(int direction);
    // Ends a playback and waits for its thread.
    void Stop();
    bool IsRunning() const { return playback_.IsRunning(); }
    // Stops and lets go of the source (the movie object's close).
    void ClearOpen();
    bool IsOpen() const { return playback_.IsOpen(); }
    int64_t FrameShown() const { return playback_.FrameShown(); }
    bool IsPaused() const { return playback_.IsPaused(); }

private:
    void Started(bool started);

    PreviewPlayback playback_;
};

// The pictures of an AVI read by our own reader: a chunk of 24- or 32-bit
// pixels as it is, any other video through the AVI's Video for Windows
// decompressor into 32-bit pictures.  Null, after a message, when the AVI
// cannot be previewed.
std::unique_ptr<PreviewPictureSource> OpenAviPreviewPictures(const std::string& path);
