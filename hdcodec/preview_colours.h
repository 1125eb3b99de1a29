// The colours of the preview decode and their placement: one B, G, R colour
// for each 2 x 2 luma samples of a block, spread over the block's pixels in
// the picture; in SSE2 and in plain C++ with identical results for every
// input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hdcodec {

// The 16 colours of a luma block from what the preview's transform gives
// (preview_transform.h): luma holds its 16 Y' values, cr and cb point at
// column 0 or 4 of the chroma values of its half of the chroma blocks (row
// pair p at 8p).  Colour 4p + t (rows 2p and 2p + 1, columns 2t and 2t + 1)
// as B | G << 8 | R << 16: B = (75 Y' + 129 Cb') >> 6,
// G = (75 Y' - 25 Cb' - 52 Cr') >> 6, R = (75 Y' + 102 Cr') >> 6, clamped
// to 0..255.  Y' is in -352 .. 575 and Cr', Cb' in -512 .. 511 (the plain
// form takes any 16-bit values, every sum exact in 32 bits).
void PreviewColoursPlain(const int16_t* luma, const int16_t* cr, const int16_t* cb, uint32_t colours[16]);
void PreviewColoursSse2(const int16_t* luma, const int16_t* cr, const int16_t* cb, uint32_t colours[16]);

// How the four colours of a block row spread over its pixels, from the
// block's left edge: two pixels each at the coded width; three each when
// widened 2 to 3 or (1080 lines) 3 to 4; 3, 2, 3, 3 when 720 lines are
// widened 3 to 4.  The last colour goes on for the rest of the block (the
// last block of a row reaches the right edge of the picture).
enum class PreviewSpread : uint8_t { Coded, Wide, Wide720 };
inline constexpr int kMaxPreviewBlockPixels = 16;
inline constexpr uint8_t kPreviewPixelColour[3][kMaxPreviewBlockPixels] = {
    {0, 0, 1, 1, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
    {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3},
    {0, 0, 0, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3},
};

// Draws a luma block's colours (arguments as PreviewColours*; luma 16-byte
// aligned) into the
// first `pixels` pixels (0 .. kMaxPreviewBlockPixels) of its 8 rows, row r
// starting at first + r * stride (stride may be negative).  Exactly
// 3 x pixels bytes of each row are written, nothing else; with `slack` the
// SSE2 form may also write anything into the kPreviewSlackBytes after them,
// for a block whose right neighbour is drawn after it.
inline constexpr int kPreviewSlackBytes = 16;
void DrawPreviewBlockPlain(const int16_t* luma, const int16_t* cr, const int16_t* cb, PreviewSpread spread, int pixels,
                           uint8_t* first, ptrdiff_t stride);
void DrawPreviewBlockSse2(const int16_t* luma, const int16_t* cr, const int16_t* cb, PreviewSpread spread, int pixels,
                          uint8_t* first, ptrdiff_t stride, bool slack = false);
// The SSE2 form for the block widths of the picture's inner blocks, chosen
// once for blocks of the same spread, width and slack; null for the others
// (DrawPreviewBlockSse2 draws every width).
using PreviewBlockDrawer = void (*)(const int16_t* luma, const int16_t* cr, const int16_t* cb, uint8_t* first,
                                    ptrdiff_t stride);
PreviewBlockDrawer PreviewBlockDrawerSse2(PreviewSpread spread, int pixels, bool slack);

// Where the luma blocks of a picture row land: block k (coded columns 8k ..
// 8k + 7) from pixel first[k], pixels[k] pixels wide, at the coded width or
// (expand) at scaled columns of the display width, the last block of a row
// reaching its right edge.
inline constexpr int kMaxPreviewRowBlocks = 180;
struct PreviewRowLayout {
    PreviewSpread spread = PreviewSpread::Coded;
    int mode = 0;
    bool expand = false;
    int width = 0;    // of the picture
    int blocks = 0;   // coded width / 8
    uint16_t first[kMaxPreviewRowBlocks] = {};
    uint8_t pixels[kMaxPreviewRowBlocks] = {};
};
// The layout of a mode (1..4) in a picture `width` pixels wide (the coded or
// the display width; expand only at the display width).
PreviewRowLayout MakePreviewRowLayout(int mode, bool expand, int width);

// The colours of a luma block (arguments as PreviewColours*) stored four to
// a row pair: colours 4p .. 4p + 3 at first + p * step.
void PreviewColourRowsSse2(const int16_t* luma, const int16_t* cr, const int16_t* cb, uint32_t* first,
                           ptrdiff_t step);

// Draws the first `blocks` blocks of a picture row from their colours
// (block k's four at colours + 4k, B | G << 8 | R << 16): the plain form
// exactly the bytes that they cover; the SSE2 form may also write up to
// kPreviewSlackBytes past them.
void DrawPreviewRowPlain(const uint32_t* colours, const PreviewRowLayout& layout, int blocks, uint8_t* row);
void DrawPreviewRowSse2(const uint32_t* colours, const PreviewRowLayout& layout, int blocks, uint8_t* row);

// Copies `bytes` bytes of a drawn row to the picture (as std::memcpy), in
// streaming stores where the target allows: they go to memory without the
// picture's lines being read first.  The caller fences them (_mm_sfence)
// before the picture is handed on.
void StreamPreviewRow(const uint8_t* from, size_t bytes, uint8_t* to);

} // namespace hdcodec
