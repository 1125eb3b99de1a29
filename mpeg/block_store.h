// Writing transformed 8x8 blocks (samples -256..255) into a plane: added to
// the prediction already there (non-intra) or offset by 128 (intra), in
// saturating 16-bit arithmetic and clamped to 0..255.  The SSE2 routines
// equal the plain ones for every input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mpeg {

void AddBlockPlain(uint8_t* dst, ptrdiff_t stride, const int16_t* block);
void PutBlockPlain(uint8_t* dst, ptrdiff_t stride, const int16_t* block);
// block must be 16-byte aligned.
void AddBlockSse2(uint8_t* dst, ptrdiff_t stride, const int16_t* block);
void PutBlockSse2(uint8_t* dst, ptrdiff_t stride, const int16_t* block);
// Every sample of the block is value (the transform of a DC-only block).
void AddBlockConstant(uint8_t* dst, ptrdiff_t stride, int16_t value);
void PutBlockConstant(uint8_t* dst, ptrdiff_t stride, int16_t value);

} // namespace mpeg
