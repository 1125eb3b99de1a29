// Resize (separable, linear, 16.16 fixed point) and the colour pre-filter
// that precedes an enlargement of DV pictures.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "engine/frame_filters.h"
#include "engine/pixel_words.h"
#include "engine/source_info.h"
#include "engine/user_interface.h"

namespace {
uint8_t Clamp255(int v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

inline uint8_t Lerp16(int a, int b, int f)
{
    return static_cast<uint8_t>(a + (((b - a) * f) >> 16));
}

// Index of the pixel of the given parity (0 even, 1 odd) nearest below or at
// i, within a row of width pixels.
inline int SameParity(int i, int parity, int width)
{
    int p = 2 * i + parity;
    const int last = (width - 1) - (((width - 1) & 1) != parity);
    return p > last ? last : p;
}

// The two source pixels of output pixel X and the weight of the second:
// `PixelTap` for whole pixels, `ChromaTap` for the Cb or Cr of a 2-byte YUV
// pixel, taken between pixels of X's parity.
struct Tap {
    int a, b, f;
};

inline Tap PixelTap(int X, int stepX, int w)
{
    const int p = X * stepX;
    const int i = p >> 16;
    return {i, std::min(i + 1, w - 1), p & 0xFFFF};
}

inline Tap ChromaTap(int X, int stepX, int w)
{
    const int parity = X & 1;
    const int p = (X >> 1) * stepX;
    const int k = p >> 16;
    return {SameParity(k, parity, w), SameParity(k + 1, parity, w), p & 0xFFFF};
}

// a + (((b - a) * f) >> 16) on eight 16-bit lanes, a and b <= 255 and f
// unsigned: with b * f and a * f split into high and low halves, the
// quotient is the difference of the highs less one when the low halves
// borrow.
inline __m128i Lerp16x8(__m128i a, __m128i b, __m128i f)
{
    const __m128i sign = _mm_set1_epi16(int16_t(0x8000));
    const __m128i high = _mm_sub_epi16(_mm_mulhi_epu16(b, f), _mm_mulhi_epu16(a, f));
    const __m128i borrow = _mm_cmplt_epi16(_mm_xor_si128(_mm_mullo_epi16(b, f), sign),
                                           _mm_xor_si128(_mm_mullo_epi16(a, f), sign));
    return _mm_add_epi16(_mm_add_epi16(a, high), borrow);
}

// Row a to b at f of `bytes` bytes into d.
void LerpRowSse2(uint8_t* d, const uint8_t* a, const uint8_t* b, int f, size_t bytes)
{
    const __m128i z = _mm_setzero_si128();
    const __m128i fv = _mm_set1_epi16(int16_t(f));
    size_t j = 0;
    for (; j + 16 <= bytes; j += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + j));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + j));
        const __m128i lo = Lerp16x8(_mm_unpacklo_epi8(va, z), _mm_unpacklo_epi8(vb, z), fv);
        const __m128i hi = Lerp16x8(_mm_unpackhi_epi8(va, z), _mm_unpackhi_epi8(vb, z), fv);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + j), _mm_packus_epi16(lo, hi));
    }
    for (; j < bytes; ++j)
        d[j] = Lerp16(a[j], b[j], f);
}
} // namespace

template <typename Rows>
void FrameFilters::InRows(int count, size_t rowBytes, const Rows& rows)
{
    if (bands_)
        bands_->Run(count, rowBytes, rows);
    else
        rows(0, count);
}

void FrameFilters::ResizeTaps(int newWidth, int oldWidth)
{
    // Per output byte: the offsets of the two source bytes and the weight of
    // the second, as the plain pass finds them.
    const int W = newWidth, w = oldWidth;
    const int bpp = geo_.BytesPerPixel;
    const size_t bytes = size_t(W) * bpp;
    resizeTaps_.resize(3 * bytes);
    int32_t* first = resizeTaps_.data();
    int32_t* second = first + bytes;
    uint16_t* weight = reinterpret_cast<uint16_t*>(second + bytes);
    const int stepX = int((int64_t(w) << 16) / W);
    for (int X = 0; X < W; ++X) {
        const Tap t = PixelTap(X, stepX, w);
        if (bpp == 3) {
            for (int c = 0; c < 3; ++c) {
                first[X * 3 + c] = t.a * 3 + c;
                second[X * 3 + c] = t.b * 3 + c;
                weight[X * 3 + c] = uint16_t(t.f);
            }
            continue;
        }
        first[X * 2] = t.a * 2;
        second[X * 2] = t.b * 2;
        weight[X * 2] = uint16_t(t.f);
        const Tap c = ChromaTap(X, stepX, w);
        first[X * 2 + 1] = c.a * 2 + 1;
        second[X * 2 + 1] = c.b * 2 + 1;
        weight[X * 2 + 1] = uint16_t(c.f);
    }
}

void FrameFilters::ResizeRowsSse2(uint8_t* frame, int newWidth, int oldWidth, int first, int end)
{
    // The horizontal pass over rows [first, end) through the taps, eight
    // bytes at a time.
    const int bpp = geo_.BytesPerPixel;
    const size_t bytes = size_t(newWidth) * bpp;
    const size_t sourceRow = size_t(StrideFor(oldWidth)) * bpp;
    const int32_t* o0 = resizeTaps_.data();
    const int32_t* o1 = o0 + bytes;
    const uint16_t* fw = reinterpret_cast<const uint16_t*>(o1 + bytes);
    const __m128i z = _mm_setzero_si128();
    for (int y = first; y < end; ++y) {
        const uint8_t* s = frame + size_t(y) * sourceRow;
        uint8_t* d = output_ + size_t(y) * bytes;
        if (newWidth == oldWidth) {
            // Every weight is 0: the row as it is.
            std::memcpy(d, s, bytes);
            continue;
        }
        size_t j = 0;
        if (bpp == 3) {
            // Four RGB pixels at a time from whole words while the word of
            // each second pixel lies within the row.
            const int32_t rowEnd = 3 * oldWidth;
            for (; j + 12 <= bytes && o1[j + 9] + 4 <= rowEnd; j += 12) {
                const __m128i a = _mm_set_epi32(int(Load32(s + o0[j + 9])), int(Load32(s + o0[j + 6])),
                                                int(Load32(s + o0[j + 3])), int(Load32(s + o0[j])));
                const __m128i b = _mm_set_epi32(int(Load32(s + o1[j + 9])), int(Load32(s + o1[j + 6])),
                                                int(Load32(s + o1[j + 3])), int(Load32(s + o1[j])));
                const __m128i f = _mm_set_epi16(0, 0, 0, 0, int16_t(fw[j + 9]), int16_t(fw[j + 6]),
                                                int16_t(fw[j + 3]), int16_t(fw[j]));
                const __m128i f2 = _mm_unpacklo_epi16(f, f);
                const __m128i lo = Lerp16x8(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z), _mm_unpacklo_epi32(f2, f2));
                const __m128i hi = Lerp16x8(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z), _mm_unpackhi_epi32(f2, f2));
                const __m128i v = _mm_and_si128(_mm_packus_epi16(lo, hi), _mm_set1_epi32(0xFFFFFF));
                StoreFourPixels(d + j, uint32_t(_mm_cvtsi128_si32(v)), uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(v, 4))),
                                uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(v, 8))),
                                uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(v, 12))));
            }
        }
        for (; j + 8 <= bytes; j += 8) {
            const int32_t* p = o0 + j;
            const int32_t* q = o1 + j;
            const __m128i a = _mm_set_epi16(s[p[7]], s[p[6]], s[p[5]], s[p[4]], s[p[3]], s[p[2]], s[p[1]], s[p[0]]);
            const __m128i b = _mm_set_epi16(s[q[7]], s[q[6]], s[q[5]], s[q[4]], s[q[3]], s[q[2]], s[q[1]], s[q[0]]);
            const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fw + j));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + j), _mm_packus_epi16(Lerp16x8(a, b, f), z));
        }
        for (; j < bytes; ++j)
            d[j] = Lerp16(s[o0[j]], s[o1[j]], fw[j]);
    }
}

int FrameFilters::ResizeFrame(uint8_t* frame, int newWidth, int oldWidth, int newHeight,
                              int oldHeight)
{
    if (!FrameSizeInRange(newWidth, newHeight) || !FrameSizeInRange(oldWidth, oldHeight)) {
        ShowError(Format("Cannot resize %d x %d to %d x %d: sizes must lie within 16 x 16 and "
                         "1920 x 1200", oldWidth, oldHeight, newWidth, newHeight));
        return 1;
    }
    const int W = newWidth, w = oldWidth, H = newHeight, h = oldHeight;
    const int bpp = geo_.BytesPerPixel;
    const int stride = StrideFor(w);
    if (W > w && Source().DvAvi)
        ChromaPrefilter(frame, w, h);

    if (Simd) {
        ResizeTaps(W, w);
        const size_t rowBytes = size_t(W) * bpp;
        InRows(h, rowBytes, [&](int first, int end) { ResizeRowsSse2(frame, W, w, first, end); });
        const int stepY = int((int64_t(h) << 16) / H);
        InRows(H, rowBytes, [&](int first, int end) {
            for (int Y = first; Y < end; ++Y) {
                const int p = Y * stepY;
                const int i = std::min(p >> 16, h - 1);
                const int i1 = std::min(i + 1, h - 1);
                LerpRowSse2(frame + Y * rowBytes, output_ + i * rowBytes, output_ + i1 * rowBytes, p & 0xFFFF,
                            rowBytes);
            }
        });
        return 0;
    }

    // Horizontal pass into the output image, rows of W pixels.
    const int stepX = int((int64_t(w) << 16) / W);
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = frame + size_t(y) * stride * bpp;
        uint8_t* d = output_ + size_t(y) * W * bpp;
        for (int X = 0; X < W; ++X) {
            const Tap t = PixelTap(X, stepX, w);
            if (bpp == 3) {
                for (int c = 0; c < 3; ++c)
                    d[X * 3 + c] = Lerp16(s[t.a * 3 + c], s[t.b * 3 + c], t.f);
                continue;
            }
            d[X * 2] = Lerp16(s[t.a * 2], s[t.b * 2], t.f);
            // Cb and Cr are interpolated each between pixels of its own parity.
            const Tap c = ChromaTap(X, stepX, w);
            d[X * 2 + 1] = Lerp16(s[c.a * 2 + 1], s[c.b * 2 + 1], c.f);
        }
    }

    // Vertical pass back into the frame, rows of W pixels.
    const size_t rowBytes = size_t(W) * bpp;
    const int stepY = int((int64_t(h) << 16) / H);
    for (int Y = 0; Y < H; ++Y) {
        const int p = Y * stepY;
        const int i = std::min(p >> 16, h - 1);
        const int i1 = std::min(i + 1, h - 1);
        const int f = p & 0xFFFF;
        const uint8_t* a = output_ + i * rowBytes;
        const uint8_t* b = output_ + i1 * rowBytes;
        uint8_t* d = frame + Y * rowBytes;
        if (f == 0) {
            std::memcpy(d, a, rowBytes);
            continue;
        }
        for (size_t j = 0; j < rowBytes; ++j)
            d[j] = Lerp16(a[j], b[j], f);
    }
    return 0;
}

void FrameFilters::ChromaPrefilter(uint8_t* frame, int width, int height)
{
    // The colour differences are taken from RGB pixels only.
    if (geo_.Yuv || !FrameSizeInRange(width, height))
        return;
    const int w = width;
    const int h = height;
    const size_t stride = size_t(StrideFor(w)) * 3;
    // Five rows of luma and three differences, rows y - 2 .. y + 2.
    auto rowOf = [&](int y) { return prefilterRows_.data() + size_t(y % 5) * 4 * w; };
    auto load = [&](int y) {
        int16_t* r = rowOf(y);
        const uint8_t* p = frame + y * stride;
        for (int x = 0; x < w; ++x, p += 3) {
            const int lum = ((p[0] + p[1] + p[2]) * 85) >> 8;
            r[x] = int16_t(lum);
            r[w + x] = int16_t(p[0] - lum);
            r[2 * w + x] = int16_t(p[1] - lum);
            r[3 * w + x] = int16_t(p[2] - lum);
        }
    };
    const bool fewLines = h < 500;
    const bool manyLines = h > 500;
    int loaded = 0;
    for (int y = 0; y < h; ++y) {
        while (loaded <= std::min(y + 2, h - 1))
            load(loaded++);
        const int16_t* r = rowOf(y);
        uint8_t* p = frame + y * stride;
        const bool smoothRow = y >= 2 && y <= h - 3;
        for (int c = 0; c < 3; ++c) {
            const int16_t* d = r + (c + 1) * w;
            const int16_t* up = rowOf(std::max(y - 2, 0)) + (c + 1) * w;
            const int16_t* down = rowOf(std::min(y + 2, h - 1)) + (c + 1) * w;
            for (int x = 0; x < w; ++x) {
                int diff = d[x];
                if (smoothRow && fewLines && x >= 2 && x <= w - 3) {
                    const int sum = d[x - 2] + d[x - 1] + d[x] + d[x + 1] + d[x + 2];
                    diff = (sum * 51) >> 8;
                } else if (smoothRow && manyLines && x >= 1 && x <= w - 4) {
                    int sum = 0;
                    for (int k = -1; k <= 1; ++k)
                        sum += up[x + k] + d[x + k] + down[x + k];
                    diff = sum / 9;
                }
                p[x * 3 + c] = Clamp255(r[x] + diff);
            }
        }
    }
}
