/*
 * Counts the bytes written per track (0..7); track 0 goes to track0_, the others to file. A count
 * of n <= 0 returns the track's total and resets it.
 */
#include "mpeg/mpeg_sound_output.h"

int64_t FileSoundOutput::WriteSoundBytes(const uint8_t* data, int64_t n, std::FILE* file, int track)
{
    if (track < 0 || track > 7)
        return 0;
    if (n <= 0) {
        int64_t total = totals_[track];
        totals_[track] = 0;
        return total;
    }
    std::FILE* to = track == 0 ? track0_ : file;
    if (to)
        std::fwrite(data, 1, static_cast<size_t>(n), to);
    totals_[track] += n;
    return totals_[track];
}
