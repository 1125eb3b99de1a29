// The luma bytes of decoded samples: v to ((v * 29 + 16) >> 5) + 112,
// clamped to 0..255.  The SSE2 form takes inverse-DCT outputs (within
// -512..511) and gives the same bytes as the plain one for all of them.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

namespace hdcodec {

// Any sample value: 32-bit precision, so that no product wraps.
inline void LumaBytes8Plain(const int16_t* v, uint8_t* out)
{
    for (int k = 0; k < 8; ++k)
        out[k] = static_cast<uint8_t>(std::clamp(((v[k] * 29 + 16) >> 5) + 112, 0, 255));
}

// Two rows of 8 samples within -512..511 (so that every step fits in 16
// bits) as 16 bytes, first's then second's; the unsigned packing clamps.
inline __m128i LumaBytes16Sse2(__m128i first, __m128i second)
{
    __m128i k29 = _mm_set1_epi16(29);
    // Hidden from the optimiser, which would otherwise turn the one multiply
    // into five shifts, additions and copies.
    asm("" : "+x"(k29));
    const __m128i offset = _mm_set1_epi16(16 + 112 * 32);
    const __m128i a = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(first, k29), offset), 5);
    const __m128i b = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(second, k29), offset), 5);
    return _mm_packus_epi16(a, b);
}

} // namespace hdcodec
