// Downmix of a decoded AC-3 block to stereo, at 16-bit full scale.
#pragma once

#include "mpeg/ac3_syntax.h"

namespace mpeg {

// Which channels the stereo mix hears: the first channel of 1+1 only, and
// the low-frequency channel only in 3/2.
bool Ac3ChannelHeard(const Ac3Bsi& bsi, int ch);

// Mixes the 256 samples of each channel of pcm (channels in stream order,
// the low-frequency channel at index 5) into 256 interleaved left/right
// pairs scaled to 16-bit full scale (not yet rounded).
void Ac3Downmix(const Ac3Bsi& bsi, const double (*pcm)[256], double* stereo);

} // namespace mpeg
