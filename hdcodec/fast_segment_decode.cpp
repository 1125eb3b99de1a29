// The preview decode of a video segment: blocks from their own areas only,
// no weighting, and one B, G, R colour for each 2 x 2 luma pixels written
// straight into the picture, at the coded width or widened to the display
// width.
#include <algorithm>
#include <cstring>

#include "hdcodec/ac_vlc.h"
#include "hdcodec/decoder_context.h"
#include "hdcodec/hd_tables.h"
#include "hdcodec/inverse_dct.h"
#include "hdcodec/preview_colours.h"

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
        int steps[8];
        for (int b = 0; b < 8; ++b) {
            const uint8_t* area = video + BlockByteOffset(b);
            const int dc = DcValue(area);
            if (b == 0)
                mbDctMode_[m] = static_cast<uint8_t>((area[1] >> 6) & 1);
            steps[b] = DecodeQuantStep[qno * 4 + ((area[1] >> 4) & 3)];
            Coefficients(m, b)[0] = static_cast<int16_t>(dc * 4);
        }
        for (int b = 0; b < 8; b += 2) {
            const uint8_t* const areas[2] = {video + BlockByteOffset(b), video + BlockByteOffset(b + 1)};
            int16_t* const blocks[2] = {Coefficients(m, b), Coefficients(m, b + 1)};
            DecodeOwnAreaCodesPair(areas, 12, 8 * BlockBytes(b), steps + b, blocks);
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
        PreviewColoursSse2(luma, Coefficients(m, 4 + b / 2) + 4 * (b % 2), Coefficients(m, 6 + b / 2) + 4 * (b % 2),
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
