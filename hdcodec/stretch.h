// Colour conversion of planar rows to 24-bit B, G, R pixels, and the sharpen
// and widen steps that take a row from the coded width to the display width;
// for the encoder, the narrowing of rows from the display width to the coded
// width.
#pragma once

#include <cstdint>

namespace hdcodec {

// Room for one row of up to 1920 pixels held as 4 x i16, with guard pixels.
inline constexpr int kLineBufferBytes = 16384;

// Converts the cw pixels of a planar row (picture width `width`) to B, G, R.
void ConvertPlanarRow(const uint8_t* planar, int width, int cw, uint8_t* bgr);
// Sharpens cw B, G, R pixels, per colour byte.
void SharpenRow(const uint8_t* in, uint8_t* out, int cw);
// Widens a row of the mode's coded width to `width` pixels (the display
// width), per colour byte.
void WidenRow(const uint8_t* in, uint8_t* out, int mode, int width);

// One row of the stretch pass: planar source row to B, G, R destination
// row, through the two line buffers (so src and dst may be the same row).
// stretch: widen from the coded width to `width`; otherwise `width` is the
// coded width and the row is only converted.  The SSE2 routine gives the same
// bytes as the plain one.
void StretchRowPlain(const uint8_t* src, uint8_t* dst, int width, int mode, bool stretch, uint8_t* line0,
                     uint8_t* line2);
void StretchRowSse2(const uint8_t* src, uint8_t* dst, int width, int mode, bool stretch, uint8_t* line0,
                    uint8_t* line2);

// Narrows one row of the mode's display width to its coded width for the
// encoder: 3 to 2 in mode 1 and 4 to 3 otherwise, per colour byte of B, G,
// R pixels (bytesPerPixel 3 or 4), or with yuv (2 bytes per pixel) the luma
// of every pixel, and the Cb of the even and the Cr of the odd pixels as
// two rows of half the width.
void NarrowRow(const uint8_t* in, uint8_t* out, int mode, int bytesPerPixel, int yuv);

} // namespace hdcodec
