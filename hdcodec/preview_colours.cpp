#include "hdcodec/preview_colours.h"

#include <algorithm>

#include <emmintrin.h>

namespace hdcodec {

void PreviewColoursPlain(const int16_t* y, const int16_t* cr, const int16_t* cb, uint32_t colours[16])
{
    auto clamp = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
    for (int p = 0; p < 4; ++p) {
        const int16_t* y0 = y + 16 * p;
        const int16_t* y1 = y0 + 8;
        for (int t = 0; t < 4; ++t) {
            const int yy = ((((y0[2 * t] + y0[2 * t + 1] + y1[2 * t] + y1[2 * t + 1]) >> 2) * 29) >> 5) + 112;
            const int vr = (cr[16 * p + t] + cr[16 * p + 8 + t]) >> 1;
            const int vb = (cb[16 * p + t] + cb[16 * p + 8 + t]) >> 1;
            colours[4 * p + t] = clamp((75 * yy + 129 * vb) >> 6) | clamp((75 * yy - 25 * vb - 52 * vr) >> 6) << 8 |
                                 clamp((75 * yy + 102 * vr) >> 6) << 16;
        }
    }
}

void PreviewColoursSse2(const int16_t* y, const int16_t* cr, const int16_t* cb, uint32_t colours[16])
{
    const __m128i ones = _mm_set1_epi16(1);
    auto load = [](const int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); };
    // The 4 chroma values of rows a and a + 2 side by side.
    auto rows = [](const int16_t* c, int a) {
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + 8 * a)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + 8 * a + 16)));
    };
    auto floorMean = [](__m128i a, __m128i b) {
        const __m128i odd = _mm_and_si128(_mm_and_si128(a, b), _mm_set1_epi16(1));
        return _mm_add_epi16(_mm_add_epi16(_mm_srai_epi16(a, 1), _mm_srai_epi16(b, 1)), odd);
    };
    for (int half = 0; half < 2; ++half) {
        // Pairs p = 2 half and 2 half + 1: rows 4 half .. 4 half + 3.
        const int16_t* rowsY = y + 32 * half;
        const __m128i s0 = _mm_add_epi32(_mm_madd_epi16(load(rowsY), ones), _mm_madd_epi16(load(rowsY + 8), ones));
        const __m128i s1 = _mm_add_epi32(_mm_madd_epi16(load(rowsY + 16), ones), _mm_madd_epi16(load(rowsY + 24), ones));
        // The sums of four 16-bit values shifted by 2 fit 16 bits again.
        const __m128i mean = _mm_packs_epi32(_mm_srai_epi32(s0, 2), _mm_srai_epi32(s1, 2));
        const __m128i k29 = _mm_set1_epi16(29);
        const __m128i lo = _mm_mullo_epi16(mean, k29), hi = _mm_mulhi_epi16(mean, k29);
        const __m128i k112 = _mm_set1_epi32(112);
        const __m128i yLo = _mm_add_epi32(_mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 5), k112);
        const __m128i yHi = _mm_add_epi32(_mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), 5), k112);
        const __m128i yy = _mm_packs_epi32(yLo, yHi);   // at most 29806 in size
        const __m128i vr = floorMean(rows(cr, 4 * half), rows(cr, 4 * half + 1));
        const __m128i vb = floorMean(rows(cb, 4 * half), rows(cb, 4 * half + 1));
        // ka a + kb b in 32 bits, lanes 0-3 and 4-7.
        struct Sums {
            __m128i lo, hi;
        };
        auto madd2 = [](__m128i a, __m128i b, int ka, int kb) {
            const __m128i k = _mm_set1_epi32((ka & 0xFFFF) | (kb << 16));
            return Sums{_mm_madd_epi16(_mm_unpacklo_epi16(a, b), k), _mm_madd_epi16(_mm_unpackhi_epi16(a, b), k)};
        };
        auto bytes = [](Sums v) {
            const __m128i w = _mm_packs_epi32(_mm_srai_epi32(v.lo, 6), _mm_srai_epi32(v.hi, 6));
            return _mm_packus_epi16(w, w);
        };
        const __m128i bb = bytes(madd2(yy, vb, 75, 129));
        const __m128i rr = bytes(madd2(yy, vr, 75, 102));
        const Sums g1 = madd2(yy, vb, 75, -25), g2 = madd2(vr, _mm_setzero_si128(), -52, 0);
        const __m128i gg = bytes({_mm_add_epi32(g1.lo, g2.lo), _mm_add_epi32(g1.hi, g2.hi)});
        // B | G << 8 | R << 16 per colour.
        const __m128i bg = _mm_unpacklo_epi8(bb, gg), r0 = _mm_unpacklo_epi8(rr, _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(colours + 8 * half), _mm_unpacklo_epi16(bg, r0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(colours + 8 * half + 4), _mm_unpackhi_epi16(bg, r0));
    }
}


} // namespace hdcodec
