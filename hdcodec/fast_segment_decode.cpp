// The preview decode of a video segment: blocks from their own areas only,
// no weighting, and one B, G, R colour for each 2 x 2 luma pixels written
// straight into the picture, at the coded width or widened to the display
// width.
#include <algorithm>
#include <cstring>

#include <emmintrin.h>

#include "hdcodec/ac_vlc.h"
#include "hdcodec/decoder_context.h"
#include "hdcodec/hd_tables.h"
#include "hdcodec/inverse_dct.h"

namespace hdcodec {

namespace {

// Where a block at coded column `column` lands at the display width.
int ExpandedColumn(int column, int mode)
{
    switch (mode) {
    case 1:
        return std::min(column * 1920 / 1280, 1906);
    case 3:
        return std::min(column * 1920 / 1440, 1908);
    default:
        return std::min(column * 1280 / 960, 1266);
    }
}

// The colour (0 to 3) of each pixel of a block row, from the block's left
// edge: two pixels each at the coded width; three each when widened 2 to 3
// or (1080 lines) 3 to 4, and 3, 2, 3, 3 when 720 lines are widened 3 to 4.
// The last colour goes on up to the right edge of the picture for the last
// block of a row.
constexpr int kMaxBlockPixels = 16;
constexpr uint8_t kPixelColour[3][kMaxBlockPixels] = {
    {0, 0, 1, 1, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
    {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3},
    {0, 0, 0, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3},
};

// The 16 colours of a luma block (samples y, 8 x 8) with the chroma of its
// half of the chroma blocks (cr and cb point at column 0 or 4 of theirs):
// colour 4p + t, for rows 2p and 2p + 1 and columns 2t and 2t + 1, as
// B | G << 8 | R << 16.  Y' = (((sum of the 4 luma samples) >> 2) x 29 >> 5)
// + 112, Cr' and Cb' the floor of the mean of the two rows, and
// B = (75 Y' + 129 Cb') >> 6, G = (75 Y' - 25 Cb' - 52 Cr') >> 6,
// R = (75 Y' + 102 Cr') >> 6, clamped to 0..255.  Every sum is exact in 32
// bits (the inputs are 16-bit), so nothing wraps.
void BlockColours(const int16_t* y, const int16_t* cr, const int16_t* cb, uint32_t colours[16])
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

} // namespace

void DecoderContext::DecodeSegmentFastCoefficients(int c, int i, int j, const uint8_t* frame, int mode)
{
    std::memset(coeffs_, 0, 40 * 64 * sizeof(int16_t));
    const DifBlockRef* dif = DifBlockOffsetTable(mode);
    for (int m = 0; m < 5; ++m) {
        // The video block with room for the readers' look-ahead.
        alignas(16) uint8_t video[kDifBlockBytes + 16] = {};
        std::memcpy(video, frame + dif[DifKey(c, i, m, j)].offset, kDifBlockBytes);
        const int qno = video[3] & 15;
        for (int b = 0; b < 8; ++b) {
            const uint8_t* area = video + BlockByteOffset(b);
            int dc = area[0] * 2 + (area[1] >> 7);
            if (dc >= 256)
                dc -= 512;
            if (b == 0)
                mbDctMode_[m] = static_cast<uint8_t>((area[1] >> 6) & 1);
            const int step = DecodeQuantStep[qno * 4 + ((area[1] >> 4) & 3)];
            int16_t* co = Coefficients(m, b);
            co[0] = static_cast<int16_t>(dc * 4);
            DecodeOwnAreaCodes(area, 12, 8 * BlockBytes(b), step, co, 1);
        }
    }
}

void DecoderContext::DecodeSegmentFast(int c, int i, int j, uint8_t* output, int width, int height,
                                       const uint8_t* frame, int yuv, int keepCodedWidth, int mode)
{
    (void)yuv;
    (void)keepCodedWidth;   // the expand flag of the job says it
    if (!Ready())
        return;
    DecodeSegmentFastCoefficients(c, i, j, frame, mode);
    for (int m = 0; m < 5; ++m)
        DrawMacroblockFast(c, i, j, m, output, width, height, mode);
}

void DecoderContext::DrawMacroblockFast(int c, int i, int j, int m, uint8_t* output, int width, int height, int mode)
{
    const size_t pitch = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    const int cw = CodedWidth(mode);
    for (int b = 4; b < 8; ++b)
        InverseDctSse2(Coefficients(m, b));
    const MacroblockPlace place = MacroblockPositionTable(mode)[PositionKey(c, m, i, j)];
    for (int b = 0; b < 4; ++b) {
        const int16_t* luma = Coefficients(m, b);
        InverseDctSse2(Coefficients(m, b));
        // A bottom strip has only 8 lines: it is drawn in frame order
        // whatever its mode bit says.
        const LumaBlockPlace at = PlaceLumaBlock(place, b, mbDctMode_[m], mode);
        const int line = at.line, column = at.column, rowStep = at.rowStep;
        // Columns: each block ends where the next one of its row begins; the
        // last one of a row reaches the right edge.
        int first, end;
        if (expand_) {
            first = ExpandedColumn(column, mode);
            end = column + 8 < cw ? ExpandedColumn(column + 8, mode) : width;
        } else {
            first = column;
            end = column + 8;
        }
        const uint8_t* pixelColour = kPixelColour[!expand_ ? 0 : Is720Mode(mode) ? 2 : 1];
        const int pixels = std::min(end - first, kMaxBlockPixels);
        uint32_t colours[16];
        BlockColours(luma, Coefficients(m, 4 + b / 2) + 4 * (b % 2), Coefficients(m, 6 + b / 2) + 4 * (b % 2),
                     colours);
        for (int r = 0; r < 8; r += 2) {
            const int l0 = line + r * rowStep, l1 = l0 + rowStep;
            uint8_t* row0 = output + static_cast<size_t>(flip_ ? height - 1 - l0 : l0) * pitch + 3 * first;
            uint8_t* row1 = output + static_cast<size_t>(flip_ ? height - 1 - l1 : l1) * pitch + 3 * first;
            // Each pixel but the last is stored as 4 bytes, the next one
            // overwriting the fourth; nothing is written past the block.
            const uint32_t* c = colours + 2 * r;
            int k = 0;
            for (; k < pixels - 1; ++k) {
                const uint32_t v = c[pixelColour[k]];
                std::memcpy(row0 + 3 * k, &v, 4);
                std::memcpy(row1 + 3 * k, &v, 4);
            }
            if (k < pixels) {
                const uint32_t v = c[pixelColour[k]];
                std::memcpy(row0 + 3 * k, &v, 3);
                std::memcpy(row1 + 3 * k, &v, 3);
            }
        }
    }
}

} // namespace hdcodec
