// Conversion of packed 24-bit RGB into 4:1:1 planar YUV (the layout of NTSC
// DV25, limited range, BT.601) at the same size.  Each group of four pixels
// gets the mean chroma of the group (a last, shorter group counts its last
// pixel again).  The row routine has a plain version and an SSE2 version
// with the same results.
#pragma once

#include <cstdint>

namespace qt {

struct Yuv411Planes {
    uint8_t* y;
    uint8_t* u;
    uint8_t* v;
    int yStride, uStride, vStride;
};

// One row of `width` pixels.
void Rgb24RowToYuv411Plain(const uint8_t* rgb, uint8_t* y, uint8_t* u, uint8_t* v, int width);
void Rgb24RowToYuv411Sse2(const uint8_t* rgb, uint8_t* y, uint8_t* u, uint8_t* v, int width);

// A whole picture.
void Rgb24ToYuv411(const uint8_t* rgb, int rgbStride, const Yuv411Planes& dst, int width, int height);

}  // namespace qt
