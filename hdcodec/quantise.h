// Weighting and quantising of the encoder's coefficient blocks, in SSE2 and
// in plain C++ with identical results for every input.
#pragma once

#include <cstdint>

namespace hdcodec {

// Weights the AC coefficients of a block (raster order, 16-byte aligned) in
// place: a x reciprocal / 2048 (a x 32 x reciprocal / 65536) in 32 bits,
// rounded toward zero and limited to -32767..32767; the DC is kept.
void WeightBlockPlain(int16_t* block, const int16_t* reciprocal);
void WeightBlockSse2(int16_t* block, const int16_t* reciprocal);

// Quantises 64 weighted values (16-byte aligned): (w x multiplier + 64) >> 7
// in 32 bits (halves upward), limited to -255..255.
void QuantisePlain(const int16_t* w, int multiplier, int16_t* q);
void QuantiseSse2(const int16_t* w, int multiplier, int16_t* q);

// Bit k set when q[k] is not 0.
uint64_t NonzeroMask(const int16_t* q);

// The sizes of 64 values (16-byte aligned; -32768 gives 32767) into
// magnitude; returns the largest.
int Magnitudes(const int16_t* w, int16_t* magnitude);

} // namespace hdcodec
