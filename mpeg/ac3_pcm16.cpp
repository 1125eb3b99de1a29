/*
 * Converts double samples to 16-bit little-endian bytes. The plain form clips each sample with
 * ClipToInt16. The SSE2 form handles four samples per pass and leaves the last 0 to 3 samples to
 * the plain form.
 */
#include "mpeg/ac3_pcm16.h"

#include <emmintrin.h>

#include "mpeg/clip_int16.h"

namespace mpeg {

void Ac3StorePcm16Plain(const double* in, int count, uint8_t* out)
{
    for (int i = 0; i < count; i++) {
        const uint16_t v = static_cast<uint16_t>(ClipToInt16(in[i]));
        out[2 * i] = static_cast<uint8_t>(v);
        out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
}

void Ac3StorePcm16Sse2(const double* in, int count, uint8_t* out)
{
    const __m128d lo = _mm_set1_pd(-32768.0);
    const __m128d hi = _mm_set1_pd(32767.0);
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128d a = _mm_loadu_pd(in + i);
        __m128d b = _mm_loadu_pd(in + i + 2);
        // NaN becomes 0; then clamp, and round in the current mode.
        a = _mm_and_pd(a, _mm_cmpord_pd(a, a));
        b = _mm_and_pd(b, _mm_cmpord_pd(b, b));
        a = _mm_min_pd(_mm_max_pd(a, lo), hi);
        b = _mm_min_pd(_mm_max_pd(b, lo), hi);
        // Each conversion gives two 32-bit integers; unpacking the two conversions puts all four
        // in one register.
        const __m128i ints = _mm_unpacklo_epi64(_mm_cvtpd_epi32(a), _mm_cvtpd_epi32(b));
        // The values are already clamped, so the saturating pack changes none of them; the low 8
        // bytes are four samples, in x86 little-endian order as the plain form writes them.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * i), _mm_packs_epi32(ints, ints));
    }
    Ac3StorePcm16Plain(in + i, count - i, out + 2 * i);
}

} // namespace mpeg
