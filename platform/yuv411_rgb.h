// Conversion of packed 24-bit RGB into 4:1:1 planar YUV (the layout of NTSC
// DV25, limited range, BT.601) at the same size.  Each group of four pixels
// gets the mean chroma of the group (a last, shorter group counts its last
// pixel again).  The row routine has a plain version and an SSE2 version
// with the same results.
//
// And back: 4:1:1 YUV into packed R,G,B bytes at the same size, the same
// pictures as the media layer's scaler makes (bicubic chroma at twice its
// width, shared by each pair of pixels; BT.601, limited range).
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

// Whether pictures `width` pixels wide convert back to RGB here: a whole
// number of chroma samples, at least eight.
inline bool Yuv411ToRgb24Fits(int width) { return width >= 32 && width % 4 == 0 && width <= 16384; }
// One row of `width` pixels (Yuv411ToRgb24Fits(width)), plain and SSE2 (the
// same bytes).
void Yuv411RowToRgb24Plain(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb, int width);
void Yuv411RowToRgb24Sse2(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb, int width);
// A whole picture.
void Yuv411ToRgb24(const Yuv411Planes& src, uint8_t* rgb, int rgbStride, int width, int height);

}  // namespace qt
