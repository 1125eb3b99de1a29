// Decoded samples to 16-bit little-endian output: each rounded to the
// nearest integer (ties to even) and clamped, as ClipToInt16 does.  The
// SSE2 form gives the same bytes as the plain one.
#pragma once

#include <cstdint>

namespace mpeg {

void Ac3StorePcm16Plain(const double* in, int count, uint8_t* out);
void Ac3StorePcm16Sse2(const double* in, int count, uint8_t* out);

inline void Ac3StorePcm16(const double* in, int count, uint8_t* out)
{
    Ac3StorePcm16Sse2(in, count, out);
}

} // namespace mpeg
