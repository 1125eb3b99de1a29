// The standard AC-3 tables: frame sizes, channel counts, the bit-allocation
// tables, quantiser sizes, rematrix bands and the transform window.  Their
// values are generated at build time from ac3-tables.tsv.
#pragma once

#include <cstdint>

namespace mpeg {

inline constexpr int kAc3FrameSizeCodes = 38;  // codes 38 to 63 are reserved
inline constexpr int kAc3Bands = 50;           // bit-allocation bands
inline constexpr int kAc3Bins = 256;           // coefficients per block and channel

extern const int32_t kAc3SampleRate[3];                       // by fscod 0..2
extern const uint16_t kAc3BitRateKbps[kAc3FrameSizeCodes];    // by frmsizecod
extern const uint16_t kAc3FrameWords[3][kAc3FrameSizeCodes];  // [fscod][frmsizecod], sync word included
extern const uint8_t kAc3FullChannels[8];                     // nfchans by acmod
extern const int16_t kAc3SlowDecay[4];
extern const int16_t kAc3FastDecay[4];
extern const int16_t kAc3SlowGain[4];
extern const int16_t kAc3DbPerBit[4];
extern const int16_t kAc3Floor[8];
extern const int16_t kAc3FastGain[8];
extern const uint8_t kAc3BandStart[kAc3Bands];
extern const uint8_t kAc3BandSize[kAc3Bands];
extern const uint8_t kAc3MaskTab[kAc3Bins];                   // band of each bin
extern const int16_t kAc3LogAdd[256];
extern const int16_t kAc3HearingThreshold[3][kAc3Bands];      // [fscod][band]
extern const uint8_t kAc3BapTab[64];
extern const uint8_t kAc3MantissaBits[16];                    // code bits by bap
extern const int32_t kAc3QuantizerLevels[16];                 // levels by bap
extern const int16_t kAc3RematrixLow[4];
extern const int16_t kAc3RematrixHigh[4];
extern const double kAc3Window[256];                          // first half; the second mirrors it

} // namespace mpeg
