/*
 * Routes decoded MPEG-2 sound by track, to the run's sound output for track 0 or to the caller's
 * file for the others, and adds to a per-track byte total only after the bytes were written.
 */
#include "engine/sound_bytes.h"

#include "engine/sound_output.h"

int64_t WriteSoundBytes(const uint8_t* data, int64_t n, std::FILE* file, int track)
{
    if (track < 0 || track >= SoundOutput::kMpegTracks || n < 0)
        return 0;
    SoundOutput& sound = RunSound();
    int64_t& total = sound.MpegTrackTotal(track);
    if (n == 0) {
        const int64_t was = total;
        total = 0;
        return was;
    }
    if (!data)
        return 0;
    if (track > 0) {
        if (!file || std::fwrite(data, 1, size_t(n), file) != size_t(n))
            return 0;
    } else if (!sound.Add(data, size_t(n))) {
        return 0;
    }
    total += n;
    return total;
}
