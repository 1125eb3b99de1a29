/*
 * Discards audio while still tracking the peak magnitude of what the player would output.
 */
#include "mp2decode/audio_modules.h"

namespace mp2decode {

int audio_null::config(unsigned& channels, unsigned& speed, unsigned& precision)
{
    (void)channels;
    (void)speed;
    // Only precision is adjusted; channels and speed are answered as asked.
    if (precision == 0)
        precision = 16;
    else if (precision > 32)
        precision = 32;
    return 0;
}

int audio_null::play(unsigned nsamples, const audio_sample* left, const audio_sample* right, audio_mode,
                     audio_stats* stats)
{
    if (!stats)
        return 0;
    for (const audio_sample* channel : {left, right}) {
        if (!channel)
            continue;
        for (unsigned i = 0; i < nsamples; ++i) {
            // Widened so that negating the most negative sample cannot overflow; unlike
            // audio_clip, nothing is clipped or counted.
            int64_t s = channel[i];
            uint32_t magnitude = static_cast<uint32_t>(s < 0 ? -s : s);
            if (magnitude > stats->peak_sample)
                stats->peak_sample = magnitude;
        }
    }
    return 0;
}

} // namespace mp2decode
