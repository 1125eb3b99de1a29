// Constant tables of the DVCPRO HD encoder, each built from its definition:
// the reciprocals of the weights, the largest class of each QNO, and the
// code words and lengths of the AC code for the run/amplitude pairs the
// encoder writes.
#pragma once

#include <cstdint>

namespace hdcodec {

struct EncodeTables {
    // floor(65536 / weight) in raster order, 0 at the DC position; luma and
    // chroma of 1080 lines, then of 720 lines.
    int16_t lumaReciprocals1080[64];
    int16_t chromaReciprocals1080[64];
    int16_t lumaReciprocals720[64];
    int16_t chromaReciprocals720[64];
    // The largest class with a step in QuantStepTable for each QNO (255 for
    // QNO 0, which has none).
    uint8_t maxClassByQno[16];
    // Every pair of the published code with run below 15 and amplitude
    // below 32: the length with the sign bit (0 = no code) and the code
    // word with a 0 sign bit, right-aligned.  The amplitude-0 pairs have no
    // sign bit.
    uint32_t vlcLength[15][32];
    uint32_t vlcCode[15][32];
    // The length of the run-0 code of amplitudes 0 to 17 (0 for 0).
    uint32_t amplitudeCodeLength[18];
    // The code for `run` zeros (1 to 62) before a coefficient that has no
    // code of its own with that run: the amplitude-0 pair of run - 1 for
    // runs up to 6, else the zero-run escape.
    uint32_t zeroRunCode[63];
    uint8_t zeroRunLength[63];
    // What `run` zeros (0 to 62) and then amplitude a (1 to 31) cost: the
    // pair's own code, or the zero-run code followed by the run-0 code of
    // a (or the amplitude escape): the length and the bits, sign bit 0,
    // right-aligned.  Amplitudes from 32 take the zero-run code and the
    // escape.
    uint8_t pairLength[63][32];
    uint32_t pairCode[63][32];
};

// Built once, read-only after.
const EncodeTables& GetEncodeTables();

// The quantiser's multiplier for a step: 128 / step (integer division).  A
// weighted coefficient w quantises to (w x multiplier + 64) >> 7.
inline constexpr int QuantMultiplier(int step) { return 128 / step; }

} // namespace hdcodec
