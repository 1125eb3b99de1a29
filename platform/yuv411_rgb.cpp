// 24-bit RGB <-> 4:1:1 YUV in fixed point (BT.601, limited range).
#include "platform/yuv411_rgb.h"

#include <algorithm>
#include <array>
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
        __m128i y32[4], rbs[4], gs[4];
        for (int k = 0; k < 4; k++) {
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 3 * (x + 4 * k)));
            // One pixel a lane: R in bits 0-7, G in 8-15, B in 16-23.
            const __m128i d = _mm_unpacklo_epi64(_mm_unpacklo_epi32(b, _mm_srli_si128(b, 3)),
                                                 _mm_unpacklo_epi32(_mm_srli_si128(b, 6), _mm_srli_si128(b, 9)));
            const __m128i rb = _mm_and_si128(d, low8);
            const __m128i g = _mm_and_si128(_mm_srli_epi32(d, 8), byte0);
            y32[k] = _mm_srai_epi32(
                _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(rb, rbY), _mm_madd_epi16(g, gY)), bias), 15);
            rbs[k] = rb;
            gs[k] = g;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x),
                         _mm_packus_epi16(_mm_packs_epi32(y32[0], y32[1]), _mm_packs_epi32(y32[2], y32[3])));
        // The sums of R and B (16 bits each, no carry) and of G of each
        // group, then its chroma.
        const __m128i sumRb = sums(rbs), sumG = sums(gs);
        const int32_t u4 = chroma(_mm_add_epi32(_mm_madd_epi16(sumRb, rbU), _mm_madd_epi16(sumG, gU)));
        const int32_t v4 = chroma(_mm_add_epi32(_mm_madd_epi16(sumRb, rbV), _mm_madd_epi16(sumG, gV)));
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

namespace {
// Chroma at twice its stored width: bicubic taps with 14 fractional bits
// (the nearest sample, the next, and the two beyond), the sum kept to 15
// bits, then rounded to 8.  The first outputs lean on fewer samples.
constexpr int kNearTap = 14284, kNextTap = 3943, kBeyondNextTap = -1382, kBeyondNearTap = -461;

uint8_t RoundChroma(int sum)
{
    const int h = std::clamp(sum >> 7, 0, 32767);
    return static_cast<uint8_t>(std::min((h + 64) >> 7, 255));
}

int EvenTaps(int a, int b, int c, int d)
{
    return kBeyondNearTap * a + kNextTap * b + kNearTap * c + kBeyondNextTap * d;
}

// Outputs 2m and 2m + 1 for m in [first, end): output 2m lies a quarter
// sample before sample m, output 2m + 1 a quarter after (2 <= first, end <=
// count - 2: every tap inside).
void WidenInterior(const uint8_t* c, uint8_t* out, int first, int end)
{
    for (int m = first; m < end; m++) {
        out[2 * m] = RoundChroma(EvenTaps(c[m - 2], c[m - 1], c[m], c[m + 1]));
        out[2 * m + 1] = RoundChroma(EvenTaps(c[m + 2], c[m + 1], c[m], c[m - 1]));
    }
}

// The outputs near the ends of `count` samples (at least eight).
void WidenEdges(const uint8_t* c, int count, uint8_t* out)
{
    out[0] = RoundChroma(17729 * c[0] - 1345 * c[1]);
    out[1] = RoundChroma(EvenTaps(c[2], c[1], c[0], c[0]));
    out[2] = RoundChroma(3835 * c[0] + 13894 * c[1] - 1345 * c[2]);
    out[3] = RoundChroma(EvenTaps(c[3], c[2], c[1], c[0]));
    // The last sample stands for those past the end.
    const int last = count - 1;
    for (int m = count - 2; m < count; m++) {
        out[2 * m] = RoundChroma(EvenTaps(c[m - 2], c[m - 1], c[m], c[std::min(m + 1, last)]));
        out[2 * m + 1] = RoundChroma(
            EvenTaps(c[std::min(m + 2, last)], c[std::min(m + 1, last)], c[m], c[m - 1]));
    }
}

// `count` chroma samples (at least eight) into 2 * count.
void WidenChromaPlain(const uint8_t* c, int count, uint8_t* out)
{
    WidenEdges(c, count, out);
    WidenInterior(c, out, 2, count - 2);
}

// Two taps of 16-bit pairs (a, b): a * low + b * high in each 32-bit lane.
__m128i TapPair(int low, int high)
{
    return _mm_set1_epi32(int(uint32_t(uint16_t(low)) | uint32_t(high) << 16));
}

// Eight sums of 32 bits to eight rounded chroma values of 16 bits (0..256).
__m128i RoundChroma8(__m128i low, __m128i high)
{
    const __m128i h = _mm_max_epi16(_mm_packs_epi32(_mm_srai_epi32(low, 7), _mm_srai_epi32(high, 7)),
                                    _mm_setzero_si128());
    // h + 64 stays below 2^16: an unsigned shift.
    return _mm_srli_epi16(_mm_add_epi16(h, _mm_set1_epi16(64)), 7);
}

void WidenChromaSse2(const uint8_t* c, int count, uint8_t* out)
{
    WidenEdges(c, count, out);
    const __m128i zero = _mm_setzero_si128();
    const __m128i evenFar = TapPair(kBeyondNearTap, kNextTap), evenNear = TapPair(kNearTap, kBeyondNextTap);
    const __m128i oddNear = TapPair(kBeyondNextTap, kNearTap), oddFar = TapPair(kNextTap, kBeyondNearTap);
    int m = 2;
    // Eight samples a step, reading samples m - 2 to m + 13.
    for (; m + 14 <= count; m += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c + m - 2));
        const __m128i s0 = _mm_unpacklo_epi8(x, zero);                    // samples m - 2 ...
        const __m128i s1 = _mm_unpacklo_epi8(_mm_srli_si128(x, 1), zero);  // m - 1 ...
        const __m128i s2 = _mm_unpacklo_epi8(_mm_srli_si128(x, 2), zero);  // m ...
        const __m128i s3 = _mm_unpacklo_epi8(_mm_srli_si128(x, 3), zero);  // m + 1 ...
        const __m128i s4 = _mm_unpacklo_epi8(_mm_srli_si128(x, 4), zero);  // m + 2 ...
        const __m128i even = RoundChroma8(
            _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(s0, s1), evenFar),
                          _mm_madd_epi16(_mm_unpacklo_epi16(s2, s3), evenNear)),
            _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(s0, s1), evenFar),
                          _mm_madd_epi16(_mm_unpackhi_epi16(s2, s3), evenNear)));
        const __m128i odd = RoundChroma8(
            _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(s1, s2), oddNear),
                          _mm_madd_epi16(_mm_unpacklo_epi16(s3, s4), oddFar)),
            _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(s1, s2), oddNear),
                          _mm_madd_epi16(_mm_unpackhi_epi16(s3, s4), oddFar)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * m),
                         _mm_packus_epi16(_mm_unpacklo_epi16(even, odd), _mm_unpackhi_epi16(even, odd)));
    }
    WidenInterior(c, out, m, count - 2);
}

// Each colour is ramp[luma + an offset of the pixel pair's chroma]: the
// offsets of V for red, of U and V for green and of U for blue.
constexpr int kRampBias = 512;
struct YuvColourTables {
    std::array<uint8_t, 2 * kRampBias + 256> ramp{};
    std::array<int16_t, 256> redV{}, greenU{}, greenV{}, blueU{};
};

constexpr YuvColourTables MakeYuvColourTables()
{
    YuvColourTables t;
    for (int i = 0; i < int(t.ramp.size()); i++)
        t.ramp[size_t(i)] = static_cast<uint8_t>(std::clamp((9538 * (i - kRampBias) - 163040) >> 13, 0, 255));
    for (int c = 0; c < 256; c++) {
        t.redV[size_t(c)] = static_cast<int16_t>(((11229 * c) >> 13) - 175);
        t.greenU[size_t(c)] = static_cast<int16_t>(((-2756 * c) >> 13) + 44);
        t.greenV[size_t(c)] = static_cast<int16_t>(((-5719 * c) >> 13) + 90);
        t.blueU[size_t(c)] = static_cast<int16_t>(((14192 * c) >> 13) - 221);
    }
    return t;
}

constexpr YuvColourTables kYuvColours = MakeYuvColourTables();
}  // namespace

namespace {
// Pixels [first, end) of a row (first even) from its widened chroma.
void PairsToRgb(const uint8_t* y, const uint8_t* wideU, const uint8_t* wideV, uint8_t* rgb, int first, int end)
{
    const YuvColourTables& t = kYuvColours;
    const uint8_t* ramp = t.ramp.data() + kRampBias;
    for (int x = first; x < end; x++) {
        const int j = x / 2;
        rgb[3 * x] = ramp[y[x] + t.redV[wideV[j]]];
        rgb[3 * x + 1] = ramp[y[x] + t.greenU[wideU[j]] + t.greenV[wideV[j]]];
        rgb[3 * x + 2] = ramp[y[x] + t.blueU[wideU[j]]];
    }
}

// Eight chroma offsets (16 bits): (factor * c) >> 13, plus add.
__m128i ChromaOffsets(__m128i c16, int factor, int add)
{
    const __m128i f = _mm_set1_epi32(factor & 0xFFFF);
    const __m128i low = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(c16, _mm_setzero_si128()), f), 13);
    const __m128i high = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(c16, _mm_setzero_si128()), f), 13);
    return _mm_add_epi16(_mm_packs_epi32(low, high), _mm_set1_epi16(int16_t(add)));
}

// The ramp of eight indices (16 bits) as eight values of 16 bits.
__m128i Ramp8(__m128i index)
{
    // (index, -20) . (9538, 8152) = 9538 * index - 163040
    const __m128i taps = TapPair(9538, 8152), bias = _mm_set1_epi16(-20);
    return _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(index, bias), taps), 13),
                           _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(index, bias), taps), 13));
}

// Sixteen bytes of one colour for the pixels of luma y (two halves of
// eight) and the offsets of their pairs.
__m128i Colour16(__m128i yLow, __m128i yHigh, __m128i offsets)
{
    return _mm_packus_epi16(Ramp8(_mm_add_epi16(yLow, _mm_unpacklo_epi16(offsets, offsets))),
                            Ramp8(_mm_add_epi16(yHigh, _mm_unpackhi_epi16(offsets, offsets))));
}

// Four pixels as R,G,B,0 in 32-bit lanes to twelve bytes at out; writes two
// bytes more.
void StoreFourPixels(uint8_t* out, __m128i p)
{
    const __m128i q = _mm_or_si128(_mm_and_si128(p, _mm_set1_epi64x(0xFFFFFF)),
                                   _mm_and_si128(_mm_srli_epi64(p, 8), _mm_set1_epi64x(0xFFFFFF000000)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), q);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 6), _mm_srli_si128(q, 8));
}
}  // namespace

void Yuv411RowToRgb24Plain(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb, int width)
{
    std::array<uint8_t, 8192> wideU, wideV;
    WidenChromaPlain(u, width / 4, wideU.data());
    WidenChromaPlain(v, width / 4, wideV.data());
    PairsToRgb(y, wideU.data(), wideV.data(), rgb, 0, width);
}

void Yuv411RowToRgb24Sse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb, int width)
{
    std::array<uint8_t, 8192> wideU, wideV;
    WidenChromaSse2(u, width / 4, wideU.data());
    WidenChromaSse2(v, width / 4, wideV.data());
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    // Sixteen pixels a step; the last store writes two bytes into the next
    // pixel.
    for (; x + 17 <= width; x += 16) {
        const __m128i u16 =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(wideU.data() + x / 2)), zero);
        const __m128i v16 =
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(wideV.data() + x / 2)), zero);
        const __m128i red = ChromaOffsets(v16, 11229, -175);
        const __m128i green = _mm_add_epi16(ChromaOffsets(u16, -2756, 44), ChromaOffsets(v16, -5719, 90));
        const __m128i blue = ChromaOffsets(u16, 14192, -221);
        const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
        const __m128i yLow = _mm_unpacklo_epi8(luma, zero), yHigh = _mm_unpackhi_epi8(luma, zero);
        const __m128i r = Colour16(yLow, yHigh, red);
        const __m128i g = Colour16(yLow, yHigh, green);
        const __m128i b = Colour16(yLow, yHigh, blue);
        const __m128i rgLow = _mm_unpacklo_epi8(r, g), rgHigh = _mm_unpackhi_epi8(r, g);
        const __m128i bLow = _mm_unpacklo_epi8(b, zero), bHigh = _mm_unpackhi_epi8(b, zero);
        uint8_t* out = rgb + 3 * x;
        StoreFourPixels(out, _mm_unpacklo_epi16(rgLow, bLow));
        StoreFourPixels(out + 12, _mm_unpackhi_epi16(rgLow, bLow));
        StoreFourPixels(out + 24, _mm_unpacklo_epi16(rgHigh, bHigh));
        StoreFourPixels(out + 36, _mm_unpackhi_epi16(rgHigh, bHigh));
    }
    PairsToRgb(y, wideU.data(), wideV.data(), rgb, x, width);
}

void Yuv411ToRgb24(const Yuv411Planes& src, uint8_t* rgb, int rgbStride, int width, int height)
{
    for (int row = 0; row < height; row++)
        Yuv411RowToRgb24Sse2(src.y + std::ptrdiff_t(row) * src.yStride, src.u + std::ptrdiff_t(row) * src.uStride,
                             src.v + std::ptrdiff_t(row) * src.vStride, rgb + std::ptrdiff_t(row) * rgbStride,
                             width);
}

}  // namespace qt
