// The luma bytes of a decoded block row: 8 samples v to
// ((v * 29 + 16) >> 5) + 112, clamped to 0..255, in 32-bit precision so that
// no product wraps.  The SSE2 routine gives the same bytes as the plain one
// for every input.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

namespace hdcodec {

inline void LumaBytes8Plain(const int16_t* v, uint8_t* out)
{
    for (int k = 0; k < 8; ++k)
        out[k] = static_cast<uint8_t>(std::clamp(((v[k] * 29 + 16) >> 5) + 112, 0, 255));
}

// v must be 16-byte aligned.
inline void LumaBytes8Sse2(const int16_t* v, uint8_t* out)
{
    const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(v));
    const __m128i k29 = _mm_set1_epi16(29);
    const __m128i lo = _mm_mullo_epi16(x, k29), hi = _mm_mulhi_epi16(x, k29);
    const __m128i r16 = _mm_set1_epi32(16);
    const __m128i a = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), r16), 5);
    const __m128i b = _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), r16), 5);
    // Both halves lie within -29696..29695: the packing keeps them whole.
    const __m128i y = _mm_adds_epi16(_mm_packs_epi32(a, b), _mm_set1_epi16(112));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(y, y));
}

} // namespace hdcodec
