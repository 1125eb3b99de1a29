// The 8x8 integer inverse DCT of the MPEG-2 video decoder: a row pass and a
// column pass in 32-bit fixed point (constants 2048 x sqrt(2) x cos(k pi/16)),
// results clipped to -256..255.  Coefficients in raster order (row = vertical
// frequency), transformed in place.  Arithmetic wraps like 32-bit machine
// words and the row results keep their low 16 bits, so every input, however
// hostile, gives a defined result; the SSE2 routine equals the plain one for
// every input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mpeg {

void IdctPlain(int16_t* block);
// block must be 16-byte aligned.
void IdctSse2(int16_t* block);

// The same for a block whose non-zero coefficients lie in the rows of the
// mask rows (bit r: row r), those with a non-zero term after the first in
// acRows: zero rows are passed over and rows of one term take a shortcut.
void IdctSse2Sparse(int16_t* block, unsigned rows, unsigned acRows);

// The transform of such a block stored into 8x8 pixels at dst: added to the
// prediction there (add) or offset by 128, in saturating 16-bit arithmetic
// and clamped to 0..255, as the block store does; the block is left zero.
void IdctStoreSse2(int16_t* block, unsigned rows, unsigned acRows, uint8_t* dst, ptrdiff_t stride, bool add);

// The value every sample takes when only the DC coefficient is non-zero.
inline int16_t IdctDcOnly(int16_t dc)
{
    const int row = static_cast<int16_t>(dc * 8);   // the row pass keeps 16 bits
    const int v = (row + 32) >> 6;
    return static_cast<int16_t>(v < -256 ? -256 : v > 255 ? 255 : v);
}

} // namespace mpeg
