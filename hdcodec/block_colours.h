// The colours of the preview decode: one B, G, R colour for each 2 x 2
// luma pixels of a block.  The SSE2 routine gives the same colours as the
// plain one for every input.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>

namespace hdcodec {

// The 16 colours of a luma block (samples y, 8 x 8) with the chroma of its
// half of the chroma blocks (cr and cb point at column 0 or 4 of theirs):
// colour 4p + t, for rows 2p and 2p + 1 and columns 2t and 2t + 1, as
// B | G << 8 | R << 16.  Y' = (((sum of the 4 luma samples) >> 2) x 29 >> 5)
// + 112, Cr' and Cb' the floor of the mean of the two rows, and
// B = (75 Y' + 129 Cb') >> 6, G = (75 Y' - 25 Cb' - 52 Cr') >> 6,
// R = (75 Y' + 102 Cr') >> 6, clamped to 0..255.  Every sum is exact in 32
// bits (the inputs are 16-bit), so nothing wraps.  y must be 16-byte aligned.
inline void BlockColoursPlain(const int16_t* y, const int16_t* cr, const int16_t* cb, uint32_t colours[16])
{
    auto byte = [](int v) { return static_cast<uint32_t>(std::clamp(v >> 6, 0, 255)); };
    for (int p = 0; p < 4; ++p)
        for (int t = 0; t < 4; ++t) {
            const int16_t* top = y + 16 * p + 2 * t;
            const int sum = top[0] + top[1] + top[8] + top[9];
            const int luma = ((sum >> 2) * 29 >> 5) + 112;
            const int r = (cr[16 * p + t] + cr[16 * p + 8 + t]) >> 1;
            const int b = (cb[16 * p + t] + cb[16 * p + 8 + t]) >> 1;
            colours[4 * p + t] = byte(75 * luma + 129 * b) | byte(75 * luma - 25 * b - 52 * r) << 8 |
                                 byte(75 * luma + 102 * r) << 16;
        }
}

inline void BlockColoursSse2(const int16_t* y, const int16_t* cr, const int16_t* cb, uint32_t colours[16])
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
