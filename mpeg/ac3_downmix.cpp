/*
 * Mixes one decoded block of every channel into 256 interleaved left/right pairs at 16-bit full
 * scale. Ac3Downmix picks its formula from the channel mode (acmod) and weights the centre and
 * surround channels by the mix level codes from the BSI. Ac3ChannelHeard answers the same question
 * channel by channel, so it agrees with which pcm rows each case reads.
 */
#include "mpeg/ac3_downmix.h"

namespace mpeg {

namespace {

constexpr double kFullScale = 32768.0;
// Indexed by the 2-bit cmixlev code, so every code 0 to 3 has an entry.
constexpr double kCentreLevel[4] = {0.2928, 0.2468, 0.2071, 0.2468};
// Indexed by the 2-bit surmixlev code; code 2 weighs the surrounds at 0.0, so they drop out of the
// mix.
constexpr double kSurroundLevel[4] = {0.2928, 0.2071, 0.0, 0.2071};
constexpr double kMono = 0.7071;
constexpr double kFront = 0.4143;
constexpr double kLfe = 0.4143;

} // namespace

bool Ac3ChannelHeard(const Ac3Bsi& bsi, int ch)
{
    // Index 5 is the low-frequency channel, and only the default case (acmod 7) adds it.
    if (ch == 5)
        return bsi.lfeon && bsi.acmod == 7;
    // In 1+1 mode cases 0 and 1 read only pcm[0], so the second channel is never mixed.
    if (bsi.acmod == 0)
        return ch == 0;
    return ch < bsi.nfchans;
}

void Ac3Downmix(const Ac3Bsi& bsi, const double (*pcm)[256], double* out)
{
    const double g = kFullScale;  // output level 1.0, dynamic range gain 1.0
    // Computed for every mode, but only the cases with a centre (3, 5, default) read c and only
    // those with surrounds (4, 5, 6, default) read s.
    const double c = kCentreLevel[bsi.cmixlev] * g;
    const double s = kSurroundLevel[bsi.surmixlev] * g;
    const double f = kFront * g;
    switch (bsi.acmod) {
    case 0:
    case 1:
        for (int n = 0; n < 256; n++)
            out[2 * n] = out[2 * n + 1] = kMono * g * pcm[0][n];
        break;
    case 2:
        for (int n = 0; n < 256; n++) {
            // Plain stereo passes through at full scale with no attenuation.
            out[2 * n] = g * pcm[0][n];
            out[2 * n + 1] = g * pcm[1][n];
        }
        break;
    case 3:  // L C R
        for (int n = 0; n < 256; n++) {
            out[2 * n] = f * pcm[0][n] + c * pcm[1][n];
            out[2 * n + 1] = f * pcm[2][n] + c * pcm[1][n];
        }
        break;
    case 4:  // L R S
        for (int n = 0; n < 256; n++) {
            out[2 * n] = f * pcm[0][n] + s * pcm[2][n];
            out[2 * n + 1] = f * pcm[1][n] + s * pcm[2][n];
        }
        break;
    case 5:  // L C R S
        for (int n = 0; n < 256; n++) {
            out[2 * n] = f * pcm[0][n] + c * pcm[1][n] + s * pcm[3][n];
            out[2 * n + 1] = f * pcm[2][n] + c * pcm[1][n] + s * pcm[3][n];
        }
        break;
    case 6:  // L R Ls Rs
        for (int n = 0; n < 256; n++) {
            out[2 * n] = f * pcm[0][n] + s * pcm[2][n];
            out[2 * n + 1] = f * pcm[1][n] + s * pcm[3][n];
        }
        break;
    default: {  // L C R Ls Rs, with the low-frequency channel when present
        const double l = bsi.lfeon ? kLfe * g : 0.0;
        for (int n = 0; n < 256; n++) {
            // The centre and low-frequency terms are the same on both sides, so they are computed
            // once per sample.
            const double common = c * pcm[1][n] + l * pcm[5][n];
            out[2 * n] = f * pcm[0][n] + common + s * pcm[3][n];
            out[2 * n + 1] = f * pcm[2][n] + common + s * pcm[4][n];
        }
        break;
    }
    }
}

} // namespace mpeg
