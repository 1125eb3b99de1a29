#include "hdcodec/stretch.h"

#include <algorithm>
#include <cstring>

#include <emmintrin.h>

#include "hdcodec/hd_tables.h"

namespace hdcodec {

namespace {

inline uint8_t Clamp255(int v)
{
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

inline int16_t LoadI16(const uint8_t* p)
{
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

} // namespace

void ConvertPlanarRow(const uint8_t* planar, int width, int cw, uint8_t* bgr)
{
    const uint8_t* crRow = planar + width;
    const uint8_t* cbRow = planar + 2 * width;
    const int half = cw / 2;
    for (int p = 0; p < cw; ++p) {
        const int t = p >> 1;
        int cr, cb;
        if ((p & 1) == 0 || t + 1 >= half) {
            cr = LoadI16(crRow + 2 * t);
            cb = LoadI16(cbRow + 2 * t);
        } else {
            cr = (LoadI16(crRow + 2 * t) + LoadI16(crRow + 2 * t + 2)) >> 1;
            cb = (LoadI16(cbRow + 2 * t) + LoadI16(cbRow + 2 * t + 2)) >> 1;
        }
        const int y = 74 * planar[p];
        bgr[3 * p + 0] = Clamp255((y + 129 * cb) >> 6);
        bgr[3 * p + 1] = Clamp255((y - 25 * cb - 52 * cr) >> 6);
        bgr[3 * p + 2] = Clamp255((y + 102 * cr) >> 6);
    }
}

void SharpenRow(const uint8_t* in, uint8_t* out, int cw)
{
    const int n = 3 * cw;
    for (int k = 0; k < 3; ++k) {
        out[k] = in[k];
        out[n - 3 + k] = in[n - 3 + k];
    }
    for (int k = 3; k < n - 3; ++k)
        out[k] = Clamp255((18 * in[k] - in[k - 3] - in[k + 3]) >> 4);
}

void WidenRow(const uint8_t* in, uint8_t* out, int mode, int width)
{
    const int cw = CodedWidth(mode);
    auto at = [&](int p, int k) { return static_cast<int>(in[3 * std::clamp(p, 0, cw - 1) + k]); };
    if (mode == 1) {
        for (int q = 0; 3 * q + 2 < width; ++q)
            for (int k = 0; k < 3; ++k) {
                out[3 * (3 * q) + k] = Clamp255((11 * at(2 * q - 1, k) + 53 * at(2 * q, k)) >> 6);
                out[3 * (3 * q + 1) + k] = Clamp255((at(2 * q, k) + at(2 * q + 1, k) + 1) >> 1);
                out[3 * (3 * q + 2) + k] = Clamp255((53 * at(2 * q + 1, k) + 11 * at(2 * q + 2, k)) >> 6);
            }
        return;
    }
    int q = 0;
    for (; 4 * q < width - 4; ++q)
        for (int k = 0; k < 3; ++k) {
            out[3 * (4 * q) + k] = Clamp255((7 * at(3 * q, k) + at(3 * q - 1, k)) >> 3);
            out[3 * (4 * q + 1) + k] = Clamp255((3 * at(3 * q, k) + 5 * at(3 * q + 1, k)) >> 3);
            out[3 * (4 * q + 2) + k] = Clamp255((5 * at(3 * q + 1, k) + 3 * at(3 * q + 2, k)) >> 3);
            out[3 * (4 * q + 3) + k] = Clamp255((7 * at(3 * q + 2, k) + at(3 * q + 3, k)) >> 3);
        }
    int src = 3 * q;
    for (int o = 4 * q; o < width - 1; ++o, ++src)
        for (int k = 0; k < 3; ++k)
            out[3 * o + k] = static_cast<uint8_t>(at(src, k));
    for (int k = 0; k < 3; ++k)
        out[3 * (width - 1) + k] = out[3 * (width - 2) + k];
}

void StretchRowPlain(const uint8_t* src, uint8_t* dst, int width, int mode, bool stretch, uint8_t* line0, uint8_t* line2)
{
    const int cw = CodedWidth(mode);
    ConvertPlanarRow(src, width, cw, line0);
    if (!stretch) {
        std::memcpy(dst, line0, static_cast<size_t>(3 * cw));
        return;
    }
    SharpenRow(line0, line2, cw);
    WidenRow(line2, dst, mode, width);
}

namespace {

// The SSE2 path keeps a row as pixels of 4 x i16 (B, G, R, 0), one guard
// pixel before pixel 0 and four after the last.
constexpr int kGuardBefore = 1;

inline __m128i Load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(int16_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

inline __m128i Clamp255x16(__m128i v)
{
    return _mm_min_epi16(_mm_max_epi16(v, _mm_setzero_si128()), _mm_set1_epi16(255));
}

// Floor of the mean of two i16, without overflow.
inline __m128i FloorMean(__m128i a, __m128i b)
{
    const __m128i odd = _mm_and_si128(_mm_and_si128(a, b), _mm_set1_epi16(1));
    return _mm_add_epi16(_mm_add_epi16(_mm_srai_epi16(a, 1), _mm_srai_epi16(b, 1)), odd);
}

// Chroma of 8 pixels starting at pixel p (even): the value at p / 2 for even
// pixels, the mean with the right neighbour for odd ones (the last odd pixel
// of the row repeats its left neighbour).
inline __m128i Chroma8(const uint8_t* row, int p, bool last)
{
    const uint8_t* c = row + p;
    const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c));
    __m128i b;
    if (!last) {
        b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + 2));
    } else {
        // Values t+1, t+2, t+3, t+3, without reading past the row.
        b = _mm_shufflelo_epi16(a, _MM_SHUFFLE(3, 3, 2, 1));
    }
    return _mm_unpacklo_epi16(a, FloorMean(a, b));
}

// 32-bit sums of 8 pixels: (x * k0 + y * k1) >> 6 packed to i16 (saturating).
inline __m128i MaddShift(__m128i lo, __m128i hi, __m128i k)
{
    return _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(lo, k), 6), _mm_srai_epi32(_mm_madd_epi16(hi, k), 6));
}

// B, G, R of 8 pixels from their luma and chroma (i16 each), each clamped to
// 0..255.
inline void ConvertYuv8(__m128i y, __m128i cr, __m128i cb, __m128i& b, __m128i& g, __m128i& r)
{
    const __m128i kSmall = _mm_set1_epi16(365), kSmallNeg = _mm_set1_epi16(-365);
    // Chroma within +-365 keeps every sum below in 16 bits:
    // 129 Cb = 128 Cb + Cb, 102 Cr = 64 Cr + 38 Cr, -52 Cr = 12 Cr - 64 Cr.
    const __m128i big = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi16(cr, kSmall), _mm_cmplt_epi16(cr, kSmallNeg)),
                                     _mm_or_si128(_mm_cmpgt_epi16(cb, kSmall), _mm_cmplt_epi16(cb, kSmallNeg)));
    if (_mm_movemask_epi8(big) == 0) {
        const __m128i y74 = _mm_mullo_epi16(y, _mm_set1_epi16(74));
        b = _mm_add_epi16(_mm_srai_epi16(_mm_add_epi16(y74, cb), 6), _mm_add_epi16(cb, cb));
        r = _mm_add_epi16(_mm_srai_epi16(_mm_add_epi16(y74, _mm_mullo_epi16(cr, _mm_set1_epi16(38))), 6), cr);
        const __m128i gs = _mm_add_epi16(_mm_sub_epi16(y74, _mm_mullo_epi16(cb, _mm_set1_epi16(25))),
                                         _mm_mullo_epi16(cr, _mm_set1_epi16(12)));
        g = _mm_sub_epi16(_mm_srai_epi16(gs, 6), cr);
        b = Clamp255x16(b);
        g = Clamp255x16(g);
        r = Clamp255x16(r);
        return;
    }
    const __m128i kB = _mm_set1_epi32(74 | (129 << 16));
    const __m128i kG = _mm_set1_epi32(74 | (-25 << 16));
    const __m128i kGr = _mm_set1_epi32(0 | (-52 << 16));
    const __m128i kR = _mm_set1_epi32(74 | (102 << 16));
    const __m128i ycbLo = _mm_unpacklo_epi16(y, cb), ycbHi = _mm_unpackhi_epi16(y, cb);
    const __m128i ycrLo = _mm_unpacklo_epi16(y, cr), ycrHi = _mm_unpackhi_epi16(y, cr);
    b = Clamp255x16(MaddShift(ycbLo, ycbHi, kB));
    const __m128i gLo = _mm_add_epi32(_mm_madd_epi16(ycbLo, kG), _mm_madd_epi16(ycrLo, kGr));
    const __m128i gHi = _mm_add_epi32(_mm_madd_epi16(ycbHi, kG), _mm_madd_epi16(ycrHi, kGr));
    g = Clamp255x16(_mm_packs_epi32(_mm_srai_epi32(gLo, 6), _mm_srai_epi32(gHi, 6)));
    r = Clamp255x16(MaddShift(ycrLo, ycrHi, kR));
}

// B, G, R of the 8 pixels from pixel p (even) of a planar row.
inline void Convert8(const uint8_t* planar, const uint8_t* crRow, const uint8_t* cbRow, int p, bool last,
                     __m128i& b, __m128i& g, __m128i& r)
{
    const __m128i y =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(planar + p)), _mm_setzero_si128());
    ConvertYuv8(y, Chroma8(crRow, p, last), Chroma8(cbRow, p, last), b, g, r);
}

// 8 pixels given as B, G and R vectors, stored as 4 x i16 (B, G, R, 0).
inline void StorePixels8(int16_t* out, __m128i b, __m128i g, __m128i r)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i bgLo = _mm_unpacklo_epi16(b, g), bgHi = _mm_unpackhi_epi16(b, g);
    const __m128i r0Lo = _mm_unpacklo_epi16(r, zero), r0Hi = _mm_unpackhi_epi16(r, zero);
    Store(out + 0, _mm_unpacklo_epi32(bgLo, r0Lo));
    Store(out + 8, _mm_unpackhi_epi32(bgLo, r0Lo));
    Store(out + 16, _mm_unpacklo_epi32(bgHi, r0Hi));
    Store(out + 24, _mm_unpackhi_epi32(bgHi, r0Hi));
}

void ConvertRowSse2(const uint8_t* planar, int width, int cw, int16_t* px)
{
    const uint8_t* crRow = planar + width;
    const uint8_t* cbRow = planar + 2 * width;
    for (int p = 0; p < cw; p += 8) {
        __m128i b, g, r;
        Convert8(planar, crRow, cbRow, p, p + 8 >= cw, b, g, r);
        StorePixels8(px + 4 * p, b, g, r);
    }
}

// Rows widened 3 to 4 are converted to one plane per colour first: plane c
// holds cw i16 at line0 + c * PlaneStride16(cw) + kPlaneGuard16.
constexpr int kPlaneGuard16 = 8;
inline int PlaneStride16(int cw) { return cw + 2 * kPlaneGuard16; }

void ConvertRowPlanesSse2(const uint8_t* planar, int width, int cw, int16_t* planes)
{
    const uint8_t* crRow = planar + width;
    const uint8_t* cbRow = planar + 2 * width;
    const int stride = PlaneStride16(cw);
    int16_t* pb = planes + kPlaneGuard16;
    int16_t* pg = pb + stride;
    int16_t* pr = pg + stride;
    for (int p = 0; p < cw; p += 8) {
        __m128i b, g, r;
        Convert8(planar, crRow, cbRow, p, p + 8 >= cw, b, g, r);
        Store(pb + p, b);
        Store(pg + p, g);
        Store(pr + p, r);
    }
    // The sharpening reads one value past each end (and overwrites the end
    // values after).
    for (int c = 0; c < 3; ++c) {
        int16_t* plane = planes + c * stride + kPlaneGuard16;
        plane[-1] = 0;
        plane[cw] = 0;
    }
}

// Sharpens the converted planes into pixels of 4 x i16 (B, G, R, 0); the
// end pixels are copied.
void SharpenPlanesToPixelsSse2(const int16_t* planes, int16_t* px, int cw)
{
    const __m128i k18 = _mm_set1_epi16(18);
    const int stride = PlaneStride16(cw);
    const int16_t* pb = planes + kPlaneGuard16;
    const int16_t* pg = pb + stride;
    const int16_t* pr = pg + stride;
    auto sharpen = [&](const int16_t* in) {
        const __m128i v = _mm_subs_epi16(_mm_subs_epi16(_mm_mullo_epi16(Load(in), k18), Load(in - 1)), Load(in + 1));
        return Clamp255x16(_mm_srai_epi16(v, 4));
    };
    for (int p = 0; p < cw; p += 8) {
        const __m128i b = sharpen(pb + p), g = sharpen(pg + p), r = sharpen(pr + p);
        StorePixels8(px + 4 * p, b, g, r);
    }
    for (int p : {0, cw - 1}) {
        px[4 * p + 0] = pb[p];
        px[4 * p + 1] = pg[p];
        px[4 * p + 2] = pr[p];
        px[4 * p + 3] = 0;
    }
}

// The 2-to-3 widening works on the even and the odd pixels of each colour
// apart: plane 2c + k (k = 1 for odd) holds cw / 2 i16 at
// planes + (2c + k) * PlaneStride16(cw / 2) + kPlaneGuard16.
void ConvertRowEvenOddSse2(const uint8_t* planar, int width, int cw, int16_t* planes)
{
    const uint8_t* crRow = planar + width;
    const uint8_t* cbRow = planar + 2 * width;
    const int half = cw / 2, stride = PlaneStride16(half);
    int16_t* base = planes + kPlaneGuard16;
    const __m128i lowBytes = _mm_set1_epi16(0xFF);
    // Chroma of the odd pixels: the mean with the next value; the last odd
    // pixel of the row takes its own.
    auto next = [&](const uint8_t* row, int t, __m128i c) {
        if (t + 8 < half)
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 2 * t + 2));
        return _mm_or_si128(_mm_srli_si128(c, 2), _mm_slli_si128(_mm_srli_si128(c, 14), 14));
    };
    for (int t = 0; t < half; t += 8) {
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planar + 2 * t));
        const __m128i cr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(crRow + 2 * t));
        const __m128i cb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cbRow + 2 * t));
        __m128i even[3], odd[3];
        ConvertYuv8(_mm_and_si128(y, lowBytes), cr, cb, even[0], even[1], even[2]);
        ConvertYuv8(_mm_srli_epi16(y, 8), FloorMean(cr, next(crRow, t, cr)), FloorMean(cb, next(cbRow, t, cb)),
                    odd[0], odd[1], odd[2]);
        for (int c = 0; c < 3; ++c) {
            Store(base + 2 * c * stride + t, even[c]);
            Store(base + (2 * c + 1) * stride + t, odd[c]);
        }
    }
    // The sharpening reads one value past each end (and overwrites the end
    // values after).
    for (int k = 0; k < 6; ++k) {
        base[k * stride - 1] = 0;
        base[k * stride + half] = 0;
    }
}

// Sharpens the even and odd planes in place of the widening's input planes
// (out, same layout); the end pixels are copied, and one guard value beyond
// each end repeats the end pixel for the widening.
void SharpenEvenOddSse2(const int16_t* planes, int16_t* out, int cw)
{
    const __m128i k18 = _mm_set1_epi16(18);
    const int half = cw / 2, stride = PlaneStride16(half);
    for (int c = 0; c < 3; ++c) {
        const int16_t* e = planes + 2 * c * stride + kPlaneGuard16;
        const int16_t* o = e + stride;
        int16_t* se = out + 2 * c * stride + kPlaneGuard16;
        int16_t* so = se + stride;
        for (int t = 0; t < half; t += 8) {
            const __m128i ev = Load(e + t), od = Load(o + t);
            const __m128i sharpEven = _mm_subs_epi16(_mm_subs_epi16(_mm_mullo_epi16(ev, k18), Load(o + t - 1)), od);
            const __m128i sharpOdd = _mm_subs_epi16(_mm_subs_epi16(_mm_mullo_epi16(od, k18), ev), Load(e + t + 1));
            Store(se + t, Clamp255x16(_mm_srai_epi16(sharpEven, 4)));
            Store(so + t, Clamp255x16(_mm_srai_epi16(sharpOdd, 4)));
        }
        se[0] = e[0];
        so[half - 1] = o[half - 1];
        so[-1] = se[0];
        se[half] = so[half - 1];
    }
}

// 2 to 3 from the sharpened even and odd planes: for each q, outputs 3q,
// 3q + 1, 3q + 2 from inputs 2q - 1 .. 2q + 2, eight q at a time, written as
// 9 bytes per q.
void WidenEvenOdd2To3Sse2(const int16_t* planes, uint8_t* dst, int cw)
{
    const __m128i k11 = _mm_set1_epi16(11), k53 = _mm_set1_epi16(53);
    const int half = cw / 2, stride = PlaneStride16(half);
    for (int q = 0; q < half; q += 8) {
        __m128i o0[3], o1[3], o2[3];
        for (int c = 0; c < 3; ++c) {
            const int16_t* e = planes + 2 * c * stride + kPlaneGuard16 + q;
            const int16_t* o = e + stride;
            const __m128i oddBefore = Load(o - 1), even = Load(e), odd = Load(o), evenAfter = Load(e + 1);
            o0[c] = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(oddBefore, k11), _mm_mullo_epi16(even, k53)), 6);
            o1[c] = _mm_avg_epu16(even, odd);
            o2[c] = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(odd, k53), _mm_mullo_epi16(evenAfter, k11)), 6);
        }
        // Per q: B G of 3q, R of 3q and B of 3q + 1, G R of 3q + 1, B G of
        // 3q + 2 as four 16-bit words, then R of 3q + 2.
        const __m128i w1 = _mm_or_si128(o0[0], _mm_slli_epi16(o0[1], 8));
        const __m128i w2 = _mm_or_si128(o0[2], _mm_slli_epi16(o1[0], 8));
        const __m128i w3 = _mm_or_si128(o1[1], _mm_slli_epi16(o1[2], 8));
        const __m128i w4 = _mm_or_si128(o2[0], _mm_slli_epi16(o2[1], 8));
        const __m128i a = _mm_unpacklo_epi16(w1, w2), b = _mm_unpackhi_epi16(w1, w2);
        const __m128i c = _mm_unpacklo_epi16(w3, w4), d = _mm_unpackhi_epi16(w3, w4);
        const __m128i rec[4] = {_mm_unpacklo_epi32(a, c), _mm_unpackhi_epi32(a, c), _mm_unpacklo_epi32(b, d),
                                _mm_unpackhi_epi32(b, d)};
        uint8_t* out = dst + 9 * q;
        for (int k = 0; k < 4; ++k) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 18 * k), rec[k]);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 18 * k + 9), _mm_unpackhi_epi64(rec[k], rec[k]));
        }
        uint64_t last = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_packus_epi16(o2[2], o2[2])));
        for (int k = 0; k < 8; ++k, last >>= 8)
            out[9 * k + 8] = static_cast<uint8_t>(last);
    }
}

void SetGuards(int16_t* px, int n)
{
    std::memcpy(px - 4, px, 8);
    for (int k = 0; k < 4; ++k)
        std::memcpy(px + 4 * (n + k), px + 4 * (n - 1), 8);
}

// Four 4 x i16 pixels (two registers) to 12 bytes B, G, R.
inline void Store4Pixels(uint8_t* dst, __m128i p01, __m128i p23)
{
    const __m128i x = _mm_packus_epi16(p01, p23);
    const __m128i keep = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
    // In each 64-bit half: bytes 0-2 stay, bytes 4-6 move to 3-5.
    const __m128i lanes = _mm_or_si128(_mm_and_si128(x, keep), _mm_srli_epi64(_mm_andnot_si128(keep, x), 8));
    const __m128i y =
        _mm_or_si128(_mm_move_epi64(lanes), _mm_srli_si128(_mm_unpackhi_epi64(_mm_setzero_si128(), lanes), 2));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), y);
    const int32_t tail = _mm_cvtsi128_si32(_mm_srli_si128(y, 8));
    std::memcpy(dst + 8, &tail, 4);
}

// The same 12 bytes, written as two 8-byte stores: the 2 bytes after them
// are overwritten with junk, for the caller to write afterwards.
inline void Store4PixelsSpill(uint8_t* dst, __m128i p01, __m128i p23)
{
    const __m128i x = _mm_packus_epi16(p01, p23);
    const __m128i keep = _mm_set_epi32(0, 0x00FFFFFF, 0, 0x00FFFFFF);
    const __m128i lanes = _mm_or_si128(_mm_and_si128(x, keep), _mm_srli_epi64(_mm_andnot_si128(keep, x), 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), lanes);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 6), _mm_unpackhi_epi64(lanes, lanes));
}

// (a * wa + b * wb + round) >> 6 on pixel pairs; all terms non-negative.
inline __m128i Blend(__m128i a, __m128i wa, __m128i b, __m128i wb, __m128i round)
{
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, wa), _mm_mullo_epi16(b, wb)), round), 6);
}

inline __m128i Pair(int lo, int hi)
{
    return _mm_set_epi16(static_cast<int16_t>(hi), static_cast<int16_t>(hi), static_cast<int16_t>(hi),
                         static_cast<int16_t>(hi), static_cast<int16_t>(lo), static_cast<int16_t>(lo),
                         static_cast<int16_t>(lo), static_cast<int16_t>(lo));
}

// 3 to 4 (the 2-to-3 widening works on planes).  Outputs 4q .. 4q + 3 from
// inputs 3q - 1 .. 3q + 3.
void WidenRowSse2(const int16_t* in, uint8_t* dst, int width)
{
    const __m128i w0a = Pair(8, 24), w0b = Pair(56, 40), w1a = Pair(40, 56), w1b = Pair(24, 8);
    int q = 0;
    for (; 4 * q < width - 4; ++q) {
        const int16_t* p = in + 4 * (3 * q);
        const __m128i a = Load(p - 4), b = Load(p), c = Load(p + 4), d = Load(p + 8);
        Store4PixelsSpill(dst + 12 * q, Blend(a, w0a, b, w0b, _mm_setzero_si128()),
                          Blend(c, w1a, d, w1b, _mm_setzero_si128()));
    }
    // The last outputs (at least one pixel, over the junk of the last
    // store) copy the following inputs; the very last repeats.
    for (int o = 4 * q; o < width; ++o) {
        const int src = 3 * q + std::min(o, width - 2) - 4 * q;
        for (int k = 0; k < 3; ++k)
            dst[3 * o + k] = static_cast<uint8_t>(in[4 * src + k]);
    }
}

} // namespace

void StretchRowSse2(const uint8_t* src, uint8_t* dst, int width, int mode, bool stretch, uint8_t* line0,
                    uint8_t* line2)
{
    const int cw = CodedWidth(mode);
    if (!stretch) {
        int16_t* conv = reinterpret_cast<int16_t*>(line0) + 4 * kGuardBefore;
        ConvertRowSse2(src, width, cw, conv);
        for (int p = 0; p < cw; p += 4)
            Store4Pixels(dst + 3 * p, Load(conv + 4 * p), Load(conv + 4 * p + 8));
        return;
    }
    int16_t* planes = reinterpret_cast<int16_t*>(line0);
    if (mode == 1) {
        int16_t* sharp = reinterpret_cast<int16_t*>(line2);
        ConvertRowEvenOddSse2(src, width, cw, planes);
        SharpenEvenOddSse2(planes, sharp, cw);
        WidenEvenOdd2To3Sse2(sharp, dst, cw);
        return;
    }
    ConvertRowPlanesSse2(src, width, cw, planes);
    int16_t* sharp = reinterpret_cast<int16_t*>(line2) + 4 * kGuardBefore;
    SharpenPlanesToPixelsSse2(planes, sharp, cw);
    SetGuards(sharp, cw);
    WidenRowSse2(sharp, dst, width);
}

namespace {

// Narrows n-value rows read and written every `stride` bytes: 3 to 2 (mode
// 1) or 4 to 3, from `count` input values to count x 2 / 3 or count x 3 / 4.
void NarrowValues(const uint8_t* in, uint8_t* out, int stride, int count, bool threeToTwo)
{
    auto at = [&](int k) { return static_cast<int>(in[static_cast<size_t>(k) * stride]); };
    auto put = [&](int k, int v) { out[static_cast<size_t>(k) * stride] = static_cast<uint8_t>(v); };
    if (threeToTwo) {
        const int n = count * 2 / 3;
        for (int q = 0; q < n / 2 - 1; ++q) {
            put(2 * q, (3 * at(3 * q) + at(3 * q + 1)) >> 2);
            put(2 * q + 1, (at(3 * q + 1) + 3 * at(3 * q + 2)) >> 2);
        }
        put(n - 2, at(3 * (n / 2 - 1)));
        put(n - 1, at(3 * (n / 2 - 1)));
        return;
    }
    const int n = count * 3 / 4;
    int q = 0;
    for (; 3 * q < n - 3; ++q) {
        put(3 * q, (53 * at(4 * q) + 11 * at(4 * q + 1)) >> 6);
        put(3 * q + 1, (at(4 * q + 1) + at(4 * q + 2) + 1) >> 1);
        put(3 * q + 2, (11 * at(4 * q + 2) + 53 * at(4 * q + 3)) >> 6);
    }
    int src = 4 * q;
    for (int o = 3 * q; o < n - 1; ++o, ++src)
        put(o, at(src));
    put(n - 1, at(src - 1));
}

} // namespace

void NarrowRow(const uint8_t* in, uint8_t* out, int mode, int bytesPerPixel, int yuv)
{
    const int width = DisplayWidth(mode);
    const bool threeToTwo = mode == 1;
    if (!yuv) {
        for (int k = 0; k < bytesPerPixel; ++k)
            NarrowValues(in + k, out + k, bytesPerPixel, width, threeToTwo);
        return;
    }
    // Luma of every pixel; Cb of the even and Cr of the odd pixels, each a
    // row of half the width.
    NarrowValues(in, out, 2, width, threeToTwo);
    NarrowValues(in + 1, out + 1, 4, width / 2, threeToTwo);
    NarrowValues(in + 3, out + 3, 4, width / 2, threeToTwo);
}

} // namespace hdcodec
