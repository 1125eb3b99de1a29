// The stereo downmix of every coding mode, with its levels.
#include <gtest/gtest.h>

#include "mpeg/ac3_downmix.h"
#include "mpeg/clip_int16.h"

namespace {

using mpeg::Ac3Bsi;

// One downmix scenario: the coding mode, level codes and low-frequency flag copied into the
// Ac3Bsi, a constant value per channel, and the 16-bit left and right outputs expected after
// clipping.
struct MixCase {
    const char* name;
    int acmod, lfeon, cmixlev, surmixlev;
    double ch[6];  // steady value of each channel (index 5 low-frequency)
    // Expected samples after ClipToInt16; the "clipped" case gives ±1.5 and expects the saturated
    // 32767 and -32768.
    int left, right;
};

// left = sum of level x value over the channels heard on the left, at 32768.
const MixCase kCases[] = {
    {"2/0 at half scale", 2, 0, 0, 0, {0.5, -0.25, 0, 0, 0, 0}, 16384, -8192},
    {"3/2 all at 0.5, levels code 0", 7, 0, 0, 0, {0.5, 0.5, 0.5, 0.5, 0.5, 0}, 16382, 16382},
    {"3/2 with the low-frequency channel", 7, 1, 1, 1, {0.1, 0.2, 0.3, 0.4, 0.5, 0.25},
     /* 0.4143*0.1 + 0.2468*0.2 + 0.2071*0.4 + 0.4143*0.25 */ 9083, /* ...0.3, 0.5 */ 12477},
    {"1+1 hears only its first channel", 0, 0, 0, 0, {0.5, 0.9, 0, 0, 0, 0}, 11585, 11585},
    {"1/0", 1, 0, 0, 0, {-0.5, 0, 0, 0, 0, 0}, -11585, -11585},
    {"2/0 ignores the low-frequency channel", 2, 1, 0, 0, {0.1, 0.2, 0, 0, 0, 0.9}, 3277, 6554},
    {"3/0", 3, 0, 2, 0, {0.5, 0.4, 0.3, 0, 0, 0}, /* 0.4143*0.5 + 0.2071*0.4 */ 9502, 6787},
    {"2/1, surround level code 2 is silent", 4, 0, 0, 2, {0.5, 0.4, 0.9, 0, 0, 0}, 6788, 5430},
    {"3/1", 5, 0, 3, 3, {0.5, 0.4, 0.3, 0.2, 0, 0}, /* +0.2468*0.4 + 0.2071*0.2 */ 11380, 8665},
    {"2/2", 6, 0, 0, 1, {0.5, 0.4, 0.3, 0.2, 0, 0}, /* 0.4143*0.5 + 0.2071*0.3 */ 8824, 6788},
    {"clipped", 2, 0, 0, 0, {1.5, -1.5, 0, 0, 0, 0}, 32767, -32768},
};

TEST(Ac3Downmix, EveryModeAndItsLevels)
{
    for (const MixCase& c : kCases) {
        SCOPED_TRACE(c.name);
        Ac3Bsi bsi;
        bsi.acmod = c.acmod;
        bsi.lfeon = c.lfeon;
        bsi.cmixlev = c.cmixlev;
        bsi.surmixlev = c.surmixlev;
        // Full-bandwidth channel count from acmod: 0 (1+1) and 2 give 2, 1 gives 1, 3 and 4 give
        // 3, 5 and 6 give 4, 7 gives 5.
        bsi.nfchans = c.acmod == 0 ? 2 : c.acmod == 1 ? 1 : c.acmod == 2 ? 2 : c.acmod < 5 ? 3 : c.acmod < 7 ? 4 : 5;
        // Every sample of a channel holds the same value, so each output sample should equal the
        // same mix and any index can be checked.
        double pcm[6][256];
        for (int ch = 0; ch < 6; ch++)
            for (double& v : pcm[ch])
                v = c.ch[ch];
        // Output interleaves left and right, 256 pairs.
        double stereo[512];
        mpeg::Ac3Downmix(bsi, pcm, stereo);
        // Checks samples 0, 85, 170 and 255, covering both ends of the block.
        for (int n = 0; n < 256; n += 85) {
            EXPECT_EQ(ClipToInt16(stereo[2 * n]), c.left);
            EXPECT_EQ(ClipToInt16(stereo[2 * n + 1]), c.right);
        }
    }
}

} // namespace
