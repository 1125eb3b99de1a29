/*
 * Turns the reader's position into a file percentage and passes it to the slider and the progress
 * text as the state asks.
 */
#include "mpeg/mpeg_progress.h"

#include "engine/user_interface.h"
#include "mpeg/stream_reader.h"

int MpegShowProgress(const MpegStreamReader& reader, const MpegProgressState& s)
{
    int64_t size = reader.FileSize();
    // A size of zero or less gives 0; e.g. position 250 of 1000 gives 25.
    int percent = size > 0 ? static_cast<int>(reader.FilePosition() * 100 / size) : 0;
    if (s.continueMode)
        PlayerSetSlider(percent);
    if (s.converting) {
        if (s.pulldownPassCount == 2)
            SetProgress(Format("Pre-Processing, Check pulldown frame %d...", s.picturesDecoded), percent);
        else
            SetProgress(Format("Processing frame %d...", s.picturesDecoded), percent);
    }
    return percent;
}
