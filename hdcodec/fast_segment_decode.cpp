// The preview decode of a video segment: blocks from their own areas only,
// no weighting, and one B, G, R colour for each 2 x 2 luma pixels written
// straight into the picture, at the coded width or widened to the display
// width.
#include <algorithm>
#include <type_traits>

#include <emmintrin.h>

#include "hdcodec/ac_vlc.h"
#include "hdcodec/decoder_context.h"
#include "hdcodec/hd_tables.h"
#include "hdcodec/preview_colours.h"
#include "hdcodec/preview_order.h"
#include "hdcodec/preview_transform.h"

namespace hdcodec {

namespace {

// The DCT mode bit of a macroblock's video block.
int PreviewDctMode(const uint8_t* video)
{
    return (video[BlockByteOffset(0) + 1] >> 6) & 1;
}

// Zeroes the first 64 values of the 8 blocks.
void ClearPreviewCoefficients(int16_t* coefficients)
{
    for (int b = 0; b < 8; ++b) {
        __m128i* block = reinterpret_cast<__m128i*>(coefficients + kPreviewBlockValues * b);
        for (int k = 0; k < 8; ++k)
            _mm_store_si128(block + k, _mm_setzero_si128());
    }
}

} // namespace

void DecoderContext::FastMacroblockCoefficients(int m, const uint8_t* video)
{
    alignas(16) int16_t coefficients[8 * kPreviewBlockValues];
    ClearPreviewCoefficients(coefficients);
    mbDctMode_[m] = static_cast<uint8_t>(PreviewDctMode(video));
    DecodePreviewBlocks(video, coefficients);
    // Back to raster order.
    for (int b = 0; b < 8; ++b)
        for (int k = 0; k < 64; ++k)
            Coefficients(m, b)[k] = coefficients[kPreviewBlockValues * b + LaneOrderIndex(k)];
}

void DecoderContext::DecodeSegmentFastCoefficients(int c, int i, int j, const uint8_t* frame, int mode)
{
    const DifBlockRef* dif = DifBlockOffsetTable(mode);
    for (int m = 0; m < 5; ++m)
        FastMacroblockCoefficients(m, frame + dif[DifKey(c, i, m, j)].offset);
}

void DecoderContext::DecodeSegmentFast(int c, int i, int j, uint8_t* output, int width, int height,
                                       const uint8_t* frame, int yuv, int keepCodedWidth, int mode)
{
    (void)yuv;
    (void)keepCodedWidth;   // the expand flag of the job says it
    const MacroblockPlace* places = MacroblockPositionTable(mode);
    const DifBlockRef* dif = DifBlockOffsetTable(mode);
    PreviewMacroblock macroblocks[5];
    for (int m = 0; m < 5; ++m)
        macroblocks[m] = {dif[DifKey(c, i, m, j)].offset, places[PositionKey(c, m, i, j)]};
    DecodeMacroblocksFast(macroblocks, 5, output, width, height, frame, mode, false);
}

void DecoderContext::ColourMacroblockFast(MacroblockPlace place, int top, bool field, int mode)
{
    const int16_t* luma = Coefficients(2, 0);
    const int16_t* chroma = luma + 4 * kPreviewLumaValues;
    // Row pair p of a block on band lines l + 2p and l + 2p + 1 (frame
    // mode, l = 0 or 8) goes to colour row l / 2 + p; on lines l + 4p and
    // l + 4p + 2 (field mode, l = 0 or 1) to colour row l + 2p.
    auto colour = [&](auto fieldMode) {
        constexpr int kField = decltype(fieldMode)::value;
        for (int b = 0; b < 4; ++b) {
            const LumaBlockPlace at = PlaceLumaBlock(place, b, kField, mode);
            const int row = kField ? at.line - top : (at.line - top) / 2;
            const int16_t* c = chroma + kPreviewChromaValues * (b / 2) + 4 * (b % 2);
            PreviewColourRowsSse2(luma + kPreviewLumaValues * b, c, c + 2 * kPreviewChromaValues,
                                  bandColours_ + row * kBandColourStride + at.column / 2,
                                  (kField + 1) * kBandColourStride);
        }
    };
    if (field)
        colour(std::true_type{});
    else
        colour(std::false_type{});
}

void DecoderContext::DrawBandRowsFast(int top, int blocks, bool field, uint8_t* output, int width, int height)
{
    if (blocks == 0)
        return;
    const ptrdiff_t pitch = static_cast<ptrdiff_t>(PicturePitch(width));
    const int lines = std::min(kPreviewBandLines, height - top);
    const size_t first = 3 * rowLayout_.first[0];
    const size_t bytes = 3 * static_cast<size_t>(rowLayout_.first[blocks - 1] + rowLayout_.pixels[blocks - 1]) - first;
    // Each row is drawn in a buffer (its blocks' stores overlap and run
    // past their ends) and streamed to its two lines: the picture is
    // written once, in whole lines, without reading it first.  Colour row r
    // goes to band lines 2r and 2r + 1 in frame mode, to lines
    // r / 2 * 4 + r % 2 and the one 2 below in field mode.
    static constexpr int kFieldLines[4] = {0, 2, 1, 3};
    for (int k = 0; k < lines; ++k) {
        const int line = field ? k / 4 * 4 + kFieldLines[k % 4] : k;
        const int picture = top + line;
        uint8_t* row = output + (flip_ ? height - 1 - picture : picture) * pitch;
        if (k % 2 == 0)
            DrawPreviewRowSse2(bandColours_ + k / 2 * kBandColourStride, rowLayout_, blocks, rowBuffer_);
        StreamPreviewRow(rowBuffer_ + first, bytes, row + first);
    }
    _mm_sfence();
}

void DecoderContext::DecodeMacroblocksFast(const PreviewMacroblock* macroblocks, int count, uint8_t* output, int width,
                                           int height, const uint8_t* frame, int mode, bool inOrder)
{
    if (!Ready())
        return;
    if (rowLayout_.mode != mode || rowLayout_.expand != expand_ || rowLayout_.width != width)
        rowLayout_ = MakePreviewRowLayout(mode, expand_, width);
    // A whole band is drawn row by row once the colours of all its blocks
    // are in place: a row of colours for each line pair, or, when all its
    // macroblocks are in field mode, for each two lines of a field; anything
    // else block by block.  In a band of both modes the first macroblock in
    // field mode ends the rows: those of the macroblocks before it are
    // drawn, and the rest of the band block by block.
    const int cw = CodedWidth(mode);
    const int top = count > 0 ? macroblocks[0].place.y / kPreviewBandLines * kPreviewBandLines : 0;
    const bool strip = count > 0 && macroblocks[0].place.y >= 1072;
    bool inRows = inOrder && count * (strip ? 32 : 16) == cw;
    // The bottom strip and the 720-line modes are in frame order whatever
    // the mode bit says.
    const bool fieldModes = !strip && !Is720Mode(mode);
    bool bandField = inRows && fieldModes;
    for (int k = 0; k < count && bandField; ++k)
        bandField = PreviewDctMode(frame + macroblocks[k].offset) == 1;
    // The coefficients in macroblock slots 0 and 1 (blocks of
    // kPreviewBlockValues), kept zero between macroblocks (the transform
    // clears them); what the transform gives the colours in slot 2.
    int16_t* coefficients = Coefficients(0, 0);
    static_assert(8 * kPreviewBlockValues == 2 * 8 * 64);
    ClearPreviewCoefficients(coefficients);
    int16_t* luma = Coefficients(2, 0);
    int16_t* chroma = luma + 4 * kPreviewLumaValues;
    // The video blocks of a band lie all over the frame: each is fetched a
    // few macroblocks ahead.
    constexpr int kAhead = 6;
    auto fetch = [&](int k) {
        const uint8_t* video = frame + macroblocks[k].offset;
        _mm_prefetch(reinterpret_cast<const char*>(video), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(video + kDifBlockBytes - 1), _MM_HINT_T0);
    };
    for (int k = 0; k < std::min(count, kAhead); ++k)
        fetch(k);
    for (int k = 0; k < count; ++k) {
        if (k + kAhead < count)
            fetch(k + kAhead);
        const uint8_t* video = frame + macroblocks[k].offset;
        mbDctMode_[2] = static_cast<uint8_t>(PreviewDctMode(video));
        const int coded = DecodePreviewBlocks(video, coefficients);
        for (int b = 0; b < 4; b += 2) {
            PreviewTransformPairSse2<PreviewPlane::Luma>(coefficients + kPreviewBlockValues * b,
                                                         luma + kPreviewLumaValues * b, coded >> b & 3);
            PreviewTransformPairSse2<PreviewPlane::Chroma>(coefficients + kPreviewBlockValues * (4 + b),
                                                           chroma + kPreviewChromaValues * b, coded >> (4 + b) & 3);
        }
        const MacroblockPlace place = macroblocks[k].place;
        const bool field = mbDctMode_[2] == 1 && fieldModes;
        if (inRows && field != bandField) {
            DrawBandRowsFast(top, place.x / 8, bandField, output, width, height);
            inRows = false;
        }
        if (inRows)
            ColourMacroblockFast(place, top, field, mode);
        else
            DrawMacroblockFast(2, place, output, width, height, mode, inOrder);
    }
    if (inRows)
        DrawBandRowsFast(top, rowLayout_.blocks, bandField, output, width, height);
}

void DecoderContext::DrawMacroblockFast(int m, MacroblockPlace place, uint8_t* output, int width, int height, int mode,
                                        bool inOrder)
{
    const int16_t* luma = Coefficients(m, 0);
    const int16_t* chroma = luma + 4 * kPreviewLumaValues;
    const ptrdiff_t pitch = static_cast<ptrdiff_t>(PicturePitch(width));
    const int cw = CodedWidth(mode);
    const PreviewRowLayout& layout = rowLayout_;
    const PreviewSpread spread = layout.spread;
    // Where a block at coded column `column` begins and where the next one
    // of its row begins: the last one of a row reaches the right edge.
    auto first = [&](int column) { return static_cast<int>(layout.first[column / 8]); };
    auto end = [&](int column) { return layout.first[column / 8] + layout.pixels[column / 8]; };
    // A block with a neighbour to its right, which is drawn after it in
    // picture order, may write over that neighbour's first bytes.
    auto draw = [&](int b, PreviewBlockDrawer drawer, int from, int to, bool slack) {
        const LumaBlockPlace at = PlaceLumaBlock(place, b, mbDctMode_[m], mode);
        const int row = flip_ ? height - 1 - at.line : at.line;
        const ptrdiff_t stride = (flip_ ? -pitch : pitch) * at.rowStep;
        const int16_t* c = chroma + kPreviewChromaValues * (b / 2) + 4 * (b % 2);
        const int16_t* y = luma + kPreviewLumaValues * b;
        uint8_t* target = output + row * pitch + 3 * from;
        if (drawer)
            drawer(y, c, c + 2 * kPreviewChromaValues, target, stride);
        else
            DrawPreviewBlockSse2(y, c, c + 2 * kPreviewChromaValues, spread,
                                 std::clamp(to - from, 0, kMaxPreviewBlockPixels), target, stride, slack);
    };
    if (place.y >= 1072) {
        // A bottom strip: four blocks side by side on its 8 lines, in frame
        // order whatever its mode bit says.
        for (int b = 0; b < 4; ++b) {
            const int column = 2 * place.x + 8 * b;
            draw(b, nullptr, first(column), end(column), inOrder && column + 8 < cw);
        }
        return;
    }
    // Blocks 0 and 2 share their columns and their drawing, as do 1 and 3.
    const int left = first(place.x), middle = first(place.x + 8), right = end(place.x + 8);
    const bool slackRight = inOrder && place.x + 16 < cw;
    auto drawer = [&](int from, int to, bool slack) {
        return PreviewBlockDrawerSse2(spread, std::clamp(to - from, 0, kMaxPreviewBlockPixels), slack);
    };
    const PreviewBlockDrawer drawLeft = drawer(left, middle, inOrder), drawRight = drawer(middle, right, slackRight);
    draw(0, drawLeft, left, middle, inOrder);
    draw(1, drawRight, middle, right, slackRight);
    draw(2, drawLeft, left, middle, inOrder);
    draw(3, drawRight, middle, right, slackRight);
}

} // namespace hdcodec
