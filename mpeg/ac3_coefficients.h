// AC-3 transform coefficients of one audio block: the mantissas read by
// their bit-allocation pointers and scaled by their exponents, the coupled
// channels restored from the coupling channel, and rematrixing.
#pragma once

#include <cstdint>

#include "engine/rand15.h"
#include "mpeg/ac3_bit_reader.h"
#include "mpeg/ac3_syntax.h"

namespace mpeg {

inline constexpr int kAc3CoefficientChannels = 6;  // five full-bandwidth channels and the low-frequency channel
inline constexpr int kAc3LfeCoefficients = 5;      // index of the low-frequency channel's coefficients

using Ac3Coefficients = double[kAc3CoefficientChannels][256];

// Reads mantissas.  Mantissas of the 3-, 5- and 11-level quantisers come in
// groups; a group read for one channel serves the next ones too, so the
// reader lives for a whole block.
class Ac3MantissaReader {
public:
    void Reset() { n1_ = n2_ = n4_ = 0; }
    // The mantissa of pointer bap (1..15) as a 16-bit fraction; sets bad on
    // a code that no quantiser level has.
    int Get(int bap, Ac3BitReader& br, bool& bad);

private:
    int n1_ = 0, n2_ = 0, n4_ = 0;  // values left in each group
    int16_t g1_[3] = {}, g2_[3] = {}, g4_[2] = {};
};

// A dither value for a bin without bits: a 16-bit fraction within about
// plus or minus 0.707.
int Ac3Dither(Rand15& rng);

// Reads the block's mantissas into coefficients of nfchans + lfeon
// channels, restores the coupled channels and rematrixes a 2/0 block.
// False when a mantissa code is invalid.
bool Ac3UnpackCoefficients(Ac3BitReader& br, const Ac3Bsi& bsi, const Ac3AudioBlock& blk, Rand15& rng,
                           Ac3Coefficients& coef);

void Ac3Rematrix(const Ac3AudioBlock& blk, Ac3Coefficients& coef);

} // namespace mpeg
