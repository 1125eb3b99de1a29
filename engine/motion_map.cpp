// The motion detector: per pair of lines and per column, the sum of squared
// differences of a frame with its previous and its next frame.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "engine/frame_filters.h"
#include "engine/process_options.h"

namespace {
struct MapBand {
    int first;  // first line
    int end;    // lines y < end are started
};

// d1^2 + d2^2 of 16 bytes (d1 = p - s, d2 = s - n), as four vectors of
// four 32-bit sums in byte order.
inline void SquaredDiffs16(const uint8_t* p, const uint8_t* s, const uint8_t* n, __m128i out[4])
{
    const __m128i z = _mm_setzero_si128();
    const __m128i pv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i nv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(n));
    const __m128i plo = _mm_unpacklo_epi8(pv, z), phi = _mm_unpackhi_epi8(pv, z);
    const __m128i slo = _mm_unpacklo_epi8(sv, z), shi = _mm_unpackhi_epi8(sv, z);
    const __m128i nlo = _mm_unpacklo_epi8(nv, z), nhi = _mm_unpackhi_epi8(nv, z);
    const __m128i d1lo = _mm_sub_epi16(plo, slo), d2lo = _mm_sub_epi16(slo, nlo);
    const __m128i d1hi = _mm_sub_epi16(phi, shi), d2hi = _mm_sub_epi16(shi, nhi);
    __m128i t = _mm_unpacklo_epi16(d1lo, d2lo);
    out[0] = _mm_madd_epi16(t, t);
    t = _mm_unpackhi_epi16(d1lo, d2lo);
    out[1] = _mm_madd_epi16(t, t);
    t = _mm_unpacklo_epi16(d1hi, d2hi);
    out[2] = _mm_madd_epi16(t, t);
    t = _mm_unpackhi_epi16(d1hi, d2hi);
    out[3] = _mm_madd_epi16(t, t);
}

// Luma d1^2 + d2^2 of 8 YUV pixels, as two vectors of four 32-bit sums.
inline void LumaSquaredDiffs8(const uint8_t* p, const uint8_t* s, const uint8_t* n, __m128i out[2])
{
    const __m128i mask = _mm_set1_epi16(0x00FF);
    const __m128i pl = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), mask);
    const __m128i sl = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), mask);
    const __m128i nl = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(n)), mask);
    const __m128i d1 = _mm_sub_epi16(pl, sl), d2 = _mm_sub_epi16(sl, nl);
    __m128i t = _mm_unpacklo_epi16(d1, d2);
    out[0] = _mm_madd_epi16(t, t);
    t = _mm_unpackhi_epi16(d1, d2);
    out[1] = _mm_madd_epi16(t, t);
}

// The sums of four pixels of three bytes from twelve sums in byte order,
// gathered by lane shuffles.
inline __m128i PixelSums(__m128i e0, __m128i e1, __m128i e2)
{
    const __m128 v0 = _mm_castsi128_ps(e0), v1 = _mm_castsi128_ps(e1), v2 = _mm_castsi128_ps(e2);
    const __m128 t0 = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(2, 1, 3, 2));   // e2 e3 e5 e6
    const __m128 t1 = _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(1, 0, 2, 1));   // e5 e6 e8 e9
    const __m128 a = _mm_shuffle_ps(v0, t1, _MM_SHUFFLE(3, 1, 3, 0));    // e0 e3 e6 e9
    const __m128 t2 = _mm_shuffle_ps(v0, v1, _MM_SHUFFLE(0, 0, 1, 1));   // e1 e1 e4 e4
    const __m128 t3 = _mm_shuffle_ps(v1, v2, _MM_SHUFFLE(2, 2, 3, 3));   // e7 e7 e10 e10
    const __m128 b = _mm_shuffle_ps(t2, t3, _MM_SHUFFLE(2, 0, 2, 0));    // e1 e4 e7 e10
    const __m128 c = _mm_shuffle_ps(t0, v2, _MM_SHUFFLE(3, 0, 2, 0));    // e2 e5 e8 e11
    return _mm_add_epi32(_mm_add_epi32(_mm_castps_si128(a), _mm_castps_si128(b)), _mm_castps_si128(c));
}

inline int Sq(int d)
{
    return d * d;
}
} // namespace

void FrameFilters::ClearMapRows(uint32_t* map, int firstRow, int endRow) const
{
    if (endRow > firstRow)
        std::memset(map + size_t(firstRow) * geo_.Width, 0,
                    size_t(endRow - firstRow) * geo_.Width * sizeof(uint32_t));
}

namespace {
MapBand MotionMapBand(int h)
{
    if (Options().CropLetterbox) {
        const int t = h / 8 - 2;
        return {t, h - t};
    }
    return {2, h - 2};
}
} // namespace

void FrameFilters::MotionMapRow(uint32_t* out, const uint8_t* const lines[6], bool lumaOnly)
{
    // lines: previous, current and next frame at line y, then at line y + 1.
    const uint8_t *p0 = lines[0], *s0 = lines[1], *n0 = lines[2];
    const uint8_t *p1 = lines[3], *s1 = lines[4], *n1 = lines[5];
    const int w = geo_.Width;
    auto squares = [&](int k) {
        return uint32_t(Sq(p0[k] - s0[k]) + Sq(s0[k] - n0[k]) + Sq(p1[k] - s1[k]) + Sq(s1[k] - n1[k]));
    };
    if (lumaOnly) {
        int x = 0;
        if (Simd) {
            for (; x + 8 <= w; x += 8) {
                __m128i a[2], b[2];
                LumaSquaredDiffs8(p0 + 2 * x, s0 + 2 * x, n0 + 2 * x, a);
                LumaSquaredDiffs8(p1 + 2 * x, s1 + 2 * x, n1 + 2 * x, b);
                for (int k = 0; k < 2; ++k) {
                    const __m128i v = _mm_add_epi32(a[k], b[k]);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4 * k),
                                     _mm_add_epi32(v, _mm_add_epi32(v, v)));
                }
            }
        }
        for (; x < w; ++x)
            out[x] = 3 * squares(2 * x);
        return;
    }
    if (!Simd) {
        for (int x = 0; x < w; ++x)
            out[x] = squares(3 * x) + squares(3 * x + 1) + squares(3 * x + 2);
        return;
    }
    // Sums per byte of 16 pixels (48 bytes), then per pixel of three bytes,
    // in registers.
    int x = 0;
    for (; x + 16 <= w; x += 16) {
        const int j = 3 * x;
        __m128i e[12];
        for (int c = 0; c < 3; ++c) {
            __m128i a[4], b[4];
            SquaredDiffs16(p0 + j + 16 * c, s0 + j + 16 * c, n0 + j + 16 * c, a);
            SquaredDiffs16(p1 + j + 16 * c, s1 + j + 16 * c, n1 + j + 16 * c, b);
            for (int k = 0; k < 4; ++k)
                e[4 * c + k] = _mm_add_epi32(a[k], b[k]);
        }
        for (int q = 0; q < 4; ++q)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x + 4 * q),
                             PixelSums(e[3 * q], e[3 * q + 1], e[3 * q + 2]));
    }
    for (; x < w; ++x)
        out[x] = squares(3 * x) + squares(3 * x + 1) + squares(3 * x + 2);
}

void FrameFilters::BuildMotionMapRows(int previous, int slot, int next, bool lumaOnly)
{
    const int h = geo_.Height;
    const int w = geo_.Width;
    const size_t rowBytes = geo_.RowBytes();
    const MapBand band = MotionMapBand(h);
    uint32_t* map = maps_[slot];
    // Each row of the map depends on the frames alone: bands of rows may be
    // built at once.
    const int pairs = band.end > band.first ? (band.end - band.first + 1) / 2 : 0;
    const auto build = [&](int firstPair, int endPair) {
        for (int i = firstPair; i < endPair; ++i) {
            const int y = band.first + 2 * i;
            const uint8_t* lines[6] = {ring_[previous] + y * rowBytes, ring_[slot] + y * rowBytes,
                                       ring_[next] + y * rowBytes};
            for (int k = 0; k < 3; ++k)
                lines[3 + k] = lines[k] + rowBytes;
            MotionMapRow(map + size_t(y / 2) * w, lines, lumaOnly);
        }
    };
    if (bands_)
        bands_->Run(pairs, 2 * rowBytes, build);
    else
        build(0, pairs);
    int firstRow = -1;
    int endRow = 0;
    if (pairs > 0) {
        firstRow = band.first / 2;
        endRow = (band.first + 2 * (pairs - 1)) / 2 + 1;
    }
    // Rows the band leaves out hold no stale values of an earlier frame or run.
    const int rows = (h + 1) / 2;
    if (firstRow < 0)
        firstRow = endRow = rows;
    ClearMapRows(map, 0, firstRow);
    ClearMapRows(map, endRow, rows);
}

void FrameFilters::BuildMotionMapRgb(int previous, int slot, int next)
{
    BuildMotionMapRows(previous, slot, next, false);
}

void FrameFilters::BuildMotionMapYuv(int previous, int slot, int next)
{
    BuildMotionMapRows(previous, slot, next, true);
}

void FrameFilters::BuildMotionMap(int previous, int slot, int next)
{
    if (geo_.Yuv)
        BuildMotionMapYuv(previous, slot, next);
    else
        BuildMotionMapRgb(previous, slot, next);
}
