// 24-bit RGB -> 4:1:1 YUV in fixed point (BT.601, limited range).
#include "platform/yuv411_rgb.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include <emmintrin.h>

namespace qt {

namespace {
// RGB -> YUV, 15 fractional bits (chroma rows of each set sum to zero).
constexpr int kRToY = 8414, kGToY = 16519, kBToY = 3208;
constexpr int kRToU = -4857, kGToU = -9535, kBToU = 14392;
constexpr int kRToV = 14392, kGToV = -12052, kBToV = -2340;
}  // namespace

void Rgb24RowToYuv411Plain(const uint8_t* rgb, uint8_t* y, uint8_t* u, uint8_t* v, int width)
{
    constexpr int kYBias = (16 << 15) + (1 << 14);
    constexpr int kCBias = (128 << 17) + (1 << 16);
    for (int x0 = 0, k = 0; x0 < width; x0 += 4, k++) {
        int sr = 0, sg = 0, sb = 0;
        for (int j = 0; j < 4; j++) {
            const int x = std::min(x0 + j, width - 1);
            const int r = rgb[3 * x], g = rgb[3 * x + 1], b = rgb[3 * x + 2];
            if (x == x0 + j)
                y[x] = static_cast<uint8_t>((kRToY * r + kGToY * g + kBToY * b + kYBias) >> 15);
            sr += r;
            sg += g;
            sb += b;
        }
        u[k] = static_cast<uint8_t>((kRToU * sr + kGToU * sg + kBToU * sb + kCBias) >> 17);
        v[k] = static_cast<uint8_t>((kRToV * sr + kGToV * sg + kBToV * sb + kCBias) >> 17);
    }
}

void Rgb24RowToYuv411Sse2(const uint8_t* rgb, uint8_t* y, uint8_t* u, uint8_t* v, int width)
{
    constexpr int kCBias = (128 << 17) + (1 << 16);
    const __m128i bias = _mm_set1_epi32((16 << 15) + (1 << 14));
    const __m128i low8 = _mm_set1_epi32(0x00FF00FF), byte0 = _mm_set1_epi32(0xFF);
    const __m128i rbY = _mm_set_epi16(kBToY, kRToY, kBToY, kRToY, kBToY, kRToY, kBToY, kRToY);
    const __m128i gY = _mm_set1_epi32(kGToY);
    const __m128i rbU = _mm_set_epi16(kBToU, kRToU, kBToU, kRToU, kBToU, kRToU, kBToU, kRToU);
    const __m128i gU = _mm_set1_epi32(kGToU & 0xFFFF);
    const __m128i rbV = _mm_set_epi16(kBToV, kRToV, kBToV, kRToV, kBToV, kRToV, kBToV, kRToV);
    const __m128i gV = _mm_set1_epi32(kGToV & 0xFFFF);
    const __m128i cBias = _mm_set1_epi32(kCBias);
    // Lane k: the sum of the four lanes of a[k].
    auto sums = [](const __m128i* a) {
        const __m128i t0 = _mm_add_epi32(_mm_unpacklo_epi32(a[0], a[1]), _mm_unpackhi_epi32(a[0], a[1]));
        const __m128i t1 = _mm_add_epi32(_mm_unpacklo_epi32(a[2], a[3]), _mm_unpackhi_epi32(a[2], a[3]));
        return _mm_add_epi32(_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1));
    };
    // Four 32-bit chroma sums to four bytes.
    auto chroma = [cBias](__m128i sum) {
        const __m128i c = _mm_srai_epi32(_mm_add_epi32(sum, cBias), 17);
        return _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(c, c), _mm_setzero_si128()));
    };
    int x = 0;
    // Each group of four pixels is read as 16 bytes: stay two pixels clear
    // of the row's end.
    for (; x + 18 <= width; x += 16) {
        __m128i y32[4], cu[4], cv[4];
        for (int k = 0; k < 4; k++) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 3 * (x + 4 * k)));
            // One pixel a lane: R in bits 0-7, G in 8-15, B in 16-23.
            const __m128i d = _mm_unpacklo_epi64(_mm_unpacklo_epi32(b, _mm_srli_si128(b, 3)),
                                                 _mm_unpacklo_epi32(_mm_srli_si128(b, 6), _mm_srli_si128(b, 9)));
            const __m128i rb = _mm_and_si128(d, low8);
            const __m128i g = _mm_and_si128(_mm_srli_epi32(d, 8), byte0);
            y32[k] = _mm_srai_epi32(
                _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(rb, rbY), _mm_madd_epi16(g, gY)), bias), 15);
            cu[k] = _mm_add_epi32(_mm_madd_epi16(rb, rbU), _mm_madd_epi16(g, gU));
            cv[k] = _mm_add_epi32(_mm_madd_epi16(rb, rbV), _mm_madd_epi16(g, gV));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x),
                         _mm_packus_epi16(_mm_packs_epi32(y32[0], y32[1]), _mm_packs_epi32(y32[2], y32[3])));
        const int32_t u4 = chroma(sums(cu)), v4 = chroma(sums(cv));
        std::memcpy(u + x / 4, &u4, 4);
        std::memcpy(v + x / 4, &v4, 4);
    }
    if (x < width)
        Rgb24RowToYuv411Plain(rgb + 3 * x, y + x, u + x / 4, v + x / 4, width - x);
}

void Rgb24ToYuv411(const uint8_t* rgb, int rgbStride, const Yuv411Planes& dst, int width, int height)
{
    for (int row = 0; row < height; row++)
        Rgb24RowToYuv411Sse2(rgb + std::ptrdiff_t(row) * rgbStride, dst.y + std::ptrdiff_t(row) * dst.yStride,
                         dst.u + std::ptrdiff_t(row) * dst.uStride, dst.v + std::ptrdiff_t(row) * dst.vStride, width);
}

}  // namespace qt
