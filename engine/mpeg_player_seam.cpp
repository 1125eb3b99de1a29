#include "engine/mpeg_player_seam.h"

int MpegOpen(const std::string& path)
{
    (void)path;
    return 0;
}

void MpegClose() {}

void MpegPlayPause(bool preview)
{
    (void)preview;
}

void MpegSeek(int percent)
{
    (void)percent;
}

void MpegStepForward() {}

void MpegStartDecodeForRun() {}

bool MpegIsRunning()
{
    return false;
}
