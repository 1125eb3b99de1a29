/*
 * Converts decoded Y, Cb and Cr planes into bottom-up B,G,R lines, one line parity per
 * ConvertLines call. For 4:2:0 each chroma line is first blended from two plane lines with
 * TapsFor's weights. It is then doubled horizontally, and both steps use scratch lines owned by
 * the object. YuvLineToBgr then applies the colour coefficients in fixed point with 13 fractional
 * bits. Each stage has an SSE2 loop for whole 16-sample steps and a scalar loop with the same
 * formula for the rest; the simd flag decides whether the SSE2 loops run.
 */
#include "mpeg/picture_rgb.h"

#include <emmintrin.h>

#include <algorithm>

namespace mpeg {

namespace {

// The two lines that make a 4:2:2 chroma line and their weights.
struct VerticalTaps {
    const uint8_t* near;
    const uint8_t* far;
    int nearWeight, farWeight, round, shift;
};

VerticalTaps TapsFor(const uint8_t* plane, int stride, int rows, int y, bool progressive)
{
    if (progressive) {
        const int k = std::min(y >> 1, rows - 1);
        const int other = std::clamp((y & 1) ? k + 1 : k - 1, 0, rows - 1);
        return {plane + size_t(k) * stride, plane + size_t(other) * stride, 3, 1, 2, 2};
    }
    // Within the field of line y: its chroma lines are the plane's lines of
    // the same parity.  Top-field chroma sits a quarter of a field line below
    // its first luma line, bottom-field chroma three quarters.
    const int f = y & 1;
    const int m = y >> 1;
    // The count of plane lines of parity f, at least 1; 240 rows give 120 for either parity.
    const int fieldRows = std::max(1, (rows - f + 1) / 2);
    const int k = std::min(m >> 1, fieldRows - 1);
    const bool upper = (m & 1) == 0;
    const int nearWeight = (f == 0) == upper ? 7 : 5;
    const int other = std::clamp(upper ? k - 1 : k + 1, 0, fieldRows - 1);
    // Field lines map back to plane lines of the same parity, kept at most rows - 1.
    const int line = std::min(2 * k + f, rows - 1);
    const int otherLine = std::min(2 * other + f, rows - 1);
    return {plane + size_t(line) * stride, plane + size_t(otherLine) * stride, nearWeight, 8 - nearWeight, 4, 3};
}

int Clamp255(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

} // namespace

void ChromaLineVertical(const uint8_t* plane, int stride, int rows, int y, bool progressive, int count,
                        uint8_t* out, bool simd)
{
    const VerticalTaps t = TapsFor(plane, stride, rows, y, progressive);
    int i = 0;
    if (simd) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i wn = _mm_set1_epi16(static_cast<int16_t>(t.nearWeight));
        const __m128i wf = _mm_set1_epi16(static_cast<int16_t>(t.farWeight));
        const __m128i rnd = _mm_set1_epi16(static_cast<int16_t>(t.round));
        const __m128i sh = _mm_cvtsi32_si128(t.shift);
        for (; i + 16 <= count; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.near + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.far + i));
            // In 16-bit lanes at most 255 x 8 + 4 = 2044, so the logical shift and unsigned pack
            // match the scalar clamp.
            __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(a, zero), wn),
                                       _mm_mullo_epi16(_mm_unpacklo_epi8(b, zero), wf));
            __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(a, zero), wn),
                                       _mm_mullo_epi16(_mm_unpackhi_epi8(b, zero), wf));
            lo = _mm_srl_epi16(_mm_add_epi16(lo, rnd), sh);
            hi = _mm_srl_epi16(_mm_add_epi16(hi, rnd), sh);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
        }
    }
    for (; i < count; ++i)
        out[i] = static_cast<uint8_t>(
            Clamp255((t.near[i] * t.nearWeight + t.far[i] * t.farWeight + t.round) >> t.shift));
}

// Each sample goes to the even output slot, and its rounded mean with the right neighbour to the
// odd slot. The last eight samples (all of them when count is 8 or less) repeat themselves in the
// odd slot. 2 x count bytes are written.
void ChromaLineHorizontal(const uint8_t* in, int count, uint8_t* out, bool simd)
{
    const int averaged = std::max(0, count - 8);   // samples whose odd neighbour is a mean
    int i = 0;
    if (simd) {
        // Steps stay below averaged, so reads of in + i + 1 stay within count; e.g. count 40 gives
        // steps at 0 and 16 and samples 32 to 39 in the scalar loop.
        for (; i + 16 <= averaged; i += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 1));
            const __m128i mean = _mm_avg_epu8(a, b);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi8(a, mean));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16), _mm_unpackhi_epi8(a, mean));
        }
    }
    for (; i < count; ++i) {
        out[2 * i] = in[i];
        out[2 * i + 1] = i < averaged ? static_cast<uint8_t>((in[i] + in[i + 1] + 1) >> 1) : in[i];
    }
}

namespace {

// B, G and R of eight pixels as 16-bit lanes (before the clamp to 0..255).
struct Bgr16 {
    __m128i b, g, r;
};

inline Bgr16 EightPixels(__m128i y8, __m128i u8, __m128i v8, const ColorCoefficients& c)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i yy = _mm_sub_epi16(y8, _mm_set1_epi16(static_cast<int16_t>(c.yOffset)));
    const __m128i u = _mm_sub_epi16(u8, _mm_set1_epi16(128));
    const __m128i v = _mm_sub_epi16(v8, _mm_set1_epi16(128));
    // Pairs for the multiply-adds: (Y, 1) x (scale, 4096), (Cb, Cr) x (Cb to
    // green, Cr to green), (Cb, 0) x (Cb to blue, 0), (Cr, 0) x (Cr to red, 0).
    const __m128i kY = _mm_set1_epi32(int32_t(uint32_t(uint16_t(c.yScale)) | (4096u << 16)));
    const __m128i kG =
        _mm_set1_epi32(int32_t(uint32_t(uint16_t(c.cbToGreen)) | (uint32_t(uint16_t(c.crToGreen)) << 16)));
    // The high halves of kB and kR are zero, so pairing Cb or Cr with 0 makes the multiply-add a
    // plain product.
    const __m128i kB = _mm_set1_epi32(int32_t(uint16_t(c.cbToBlue)));
    const __m128i kR = _mm_set1_epi32(int32_t(uint16_t(c.crToRed)));
    const __m128i one = _mm_set1_epi16(1);
    // 4096 is half of 1 << 13, so the shift by 13 rounds to nearest; e.g. a Y term of 100 x 8192
    // gives (819200 + 4096) >> 13 = 100.
    const __m128i yLo = _mm_madd_epi16(_mm_unpacklo_epi16(yy, one), kY);
    const __m128i yHi = _mm_madd_epi16(_mm_unpackhi_epi16(yy, one), kY);
    const __m128i bLo = _mm_add_epi32(yLo, _mm_madd_epi16(_mm_unpacklo_epi16(u, zero), kB));
    const __m128i bHi = _mm_add_epi32(yHi, _mm_madd_epi16(_mm_unpackhi_epi16(u, zero), kB));
    const __m128i rLo = _mm_add_epi32(yLo, _mm_madd_epi16(_mm_unpacklo_epi16(v, zero), kR));
    const __m128i rHi = _mm_add_epi32(yHi, _mm_madd_epi16(_mm_unpackhi_epi16(v, zero), kR));
    const __m128i gLo = _mm_add_epi32(yLo, _mm_madd_epi16(_mm_unpacklo_epi16(u, v), kG));
    const __m128i gHi = _mm_add_epi32(yHi, _mm_madd_epi16(_mm_unpackhi_epi16(u, v), kG));
    // The signed pack saturates to 16 bits and the caller's unsigned pack clamps to 0..255, as
    // Clamp255 does.
    return {_mm_packs_epi32(_mm_srai_epi32(bLo, 13), _mm_srai_epi32(bHi, 13)),
            _mm_packs_epi32(_mm_srai_epi32(gLo, 13), _mm_srai_epi32(gHi, 13)),
            _mm_packs_epi32(_mm_srai_epi32(rLo, 13), _mm_srai_epi32(rHi, 13))};
}

// Four B,G,R,0 pixels written as twelve bytes; 4 bytes past them are
// overwritten too.
inline void StoreFourPixels(uint8_t* o, __m128i bgrx)
{
    // Within each 64-bit lane: pixel 0's three bytes, then pixel 1's.
    const __m128i low = _mm_set1_epi64x(0xFFFFFF);
    const __m128i high = _mm_set1_epi64x(0xFFFFFF000000);
    // Keeping each lane's low three bytes and the next pixel shifted down one byte joins two
    // pixels into six contiguous bytes; the store at o + 6 puts the high lane's pair right after.
    const __m128i q = _mm_or_si128(_mm_and_si128(bgrx, low), _mm_and_si128(_mm_srli_epi64(bgrx, 8), high));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), q);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + 6), _mm_unpackhi_epi64(q, q));
}

} // namespace

void YuvLineToBgr(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int width, uint8_t* bgr,
                  const ColorCoefficients& c, bool simd)
{
    int x = 0;
    if (simd) {
        const __m128i zero = _mm_setzero_si128();
        // Sixteen pixels a step; a step's stores reach 4 bytes into the next
        // pixel, so the last pixel of the line is always left to the plain code.
        for (; x + 16 < width; x += 16) {
            // Example width 33: steps at 0 and 16, pixel 32 in the scalar loop; width 32 runs only
            // the step at 0.
            const __m128i y16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
            const __m128i u16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + x));
            const __m128i v16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + x));
            const Bgr16 lo = EightPixels(_mm_unpacklo_epi8(y16, zero), _mm_unpacklo_epi8(u16, zero),
                                         _mm_unpacklo_epi8(v16, zero), c);
            const Bgr16 hi = EightPixels(_mm_unpackhi_epi8(y16, zero), _mm_unpackhi_epi8(u16, zero),
                                         _mm_unpackhi_epi8(v16, zero), c);
            const __m128i b = _mm_packus_epi16(lo.b, hi.b);
            const __m128i g = _mm_packus_epi16(lo.g, hi.g);
            const __m128i r = _mm_packus_epi16(lo.r, hi.r);
            // B and G as byte pairs, R with zero, then interleaved as 16-bit pairs, give B,G,R,0
            // per pixel.
            const __m128i bgLo = _mm_unpacklo_epi8(b, g), bgHi = _mm_unpackhi_epi8(b, g);
            const __m128i rLo = _mm_unpacklo_epi8(r, zero), rHi = _mm_unpackhi_epi8(r, zero);
            uint8_t* o = bgr + size_t(x) * 3;
            StoreFourPixels(o, _mm_unpacklo_epi16(bgLo, rLo));
            StoreFourPixels(o + 12, _mm_unpackhi_epi16(bgLo, rLo));
            StoreFourPixels(o + 24, _mm_unpacklo_epi16(bgHi, rHi));
            StoreFourPixels(o + 36, _mm_unpackhi_epi16(bgHi, rHi));
        }
    }
    for (; x < width; ++x) {
        const int yy = (y[x] - c.yOffset) * c.yScale + 4096;
        const int u = cb[x] - 128, v = cr[x] - 128;
        uint8_t* o = bgr + size_t(x) * 3;
        o[0] = static_cast<uint8_t>(Clamp255((yy + u * c.cbToBlue) >> 13));
        o[1] = static_cast<uint8_t>(Clamp255((yy + u * c.cbToGreen + v * c.crToGreen) >> 13));
        o[2] = static_cast<uint8_t>(Clamp255((yy + v * c.crToRed) >> 13));
    }
}

void PictureToBgr::ConvertLines(const VideoPicture& picture, bool progressive, int parity,
                                const ColorCoefficients& c, uint8_t* bitmap)
{
    const VideoGeometry& g = *picture.geometry;
    const int width = g.horizontalSize, height = g.verticalSize;
    // Rounded up; e.g. width 721 gives 361 chroma samples, doubled to 722.
    const int chromaCount = (width + 1) / 2;
    for (int k = 0; k < 2; ++k) {
        line_[k].resize(size_t(chromaCount) + 16);
        full_[k].resize(size_t(2 * chromaCount) + 32);
    }
    const bool halfHeight = g.chromaFormat == kChroma420;
    // Only lines of the given parity are converted, so calls with parities 1 and 0 cover the
    // picture.
    for (int y = parity & 1; y < height; y += 2) {
        for (int k = 0; k < 2; ++k) {
            const uint8_t* plane = picture.planes[k + 1];
            const uint8_t* line;
            if (halfHeight) {
                ChromaLineVertical(plane, g.chromaWidth, g.chromaHeight, y, progressive, chromaCount,
                                   line_[k].data(), Simd);
                line = line_[k].data();
            } else {
                // Other chroma formats use plane line y directly, with chromaWidth as the stride.
                line = plane + size_t(y) * g.chromaWidth;
            }
            ChromaLineHorizontal(line, chromaCount, full_[k].data(), Simd);
        }
        // Bottom-up: picture line y is bitmap row height - 1 - y.
        YuvLineToBgr(picture.planes[0] + size_t(y) * g.codedWidth, full_[0].data(), full_[1].data(), width,
                     bitmap + size_t(height - 1 - y) * size_t(width) * 3, c, Simd);
    }
}

} // namespace mpeg
