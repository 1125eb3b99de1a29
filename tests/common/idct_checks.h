// Checks shared by the tests of the inverse DCTs.
//
// The IEEE 1180-1990 accuracy procedure for 8x8 inverse DCTs: 10000 blocks
// of random pixels in three ranges and both signs, transformed forward in
// double precision, rounded and clamped to -2048..2047, then compared with
// the double-precision inverse after clipping both to -256..255.  Reports
// failures through GoogleTest expectations.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace testsupport {

// idct transforms a 16-byte aligned block of 64 coefficients in place.
void ExpectIeee1180Accuracy(void (*idct)(int16_t* block));

// Blocks on which a SIMD transform must equal its plain version: random
// values over the full 16-bit range, over -2048..2047, sparse small values,
// and extreme patterns (every coefficient, the DC term, alternating signs,
// one column at the range ends), and an all-zero block.
using CoefficientBlock = std::array<int16_t, 64>;
std::vector<CoefficientBlock> IdctEqualityInputs(unsigned seed, int randomBlocks);

} // namespace testsupport
