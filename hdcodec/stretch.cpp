/*
 * Turns planar rows into B, G, R pixels and resizes rows between the coded and display widths with
 * fixed-point filters. StretchRowPlain runs ConvertPlanarRow into line0, SharpenRow into line2 and
 * WidenRow into dst, so the source row is fully read before dst is written. NarrowRow works the
 * other way for the encoder: it runs NarrowValues once per interleaved byte lane, using a stride.
 * The weights of each sharpening and resizing filter sum to a power of two, so a flat row keeps
 * its value.
 */
#include "hdcodec/stretch.h"

#include <algorithm>
#include <cstring>

#include "hdcodec/hd_tables.h"

namespace hdcodec {

namespace {

inline uint8_t Clamp255(int v)
{
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

inline int16_t LoadI16(const uint8_t* p)
{
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

} // namespace

void ConvertPlanarRow(const uint8_t* planar, int width, int cw, uint8_t* bgr)
{
    // Two chroma rows follow the luma row, each with one 16-bit value per pixel pair, so pair t
    // sits at byte offset 2 x t.
    const uint8_t* crRow = planar + width;
    const uint8_t* cbRow = planar + 2 * width;
    const int half = cw / 2;
    for (int p = 0; p < cw; ++p) {
        const int t = p >> 1;
        int cr, cb;
        // Odd pixels take the mean of their pair's value and the next pair's, except in the last
        // pair, which has no next value.
        if ((p & 1) == 0 || t + 1 >= half) {
            cr = LoadI16(crRow + 2 * t);
            cb = LoadI16(cbRow + 2 * t);
        } else {
            cr = (LoadI16(crRow + 2 * t) + LoadI16(crRow + 2 * t + 2)) >> 1;
            cb = (LoadI16(cbRow + 2 * t) + LoadI16(cbRow + 2 * t + 2)) >> 1;
        }
        // The coefficients are in 64ths: with Y 100 and zero chroma, 7400 >> 6 gives 115 in all
        // three bytes.
        const int y = 74 * planar[p];
        bgr[3 * p + 0] = Clamp255((y + 129 * cb) >> 6);
        bgr[3 * p + 1] = Clamp255((y - 25 * cb - 52 * cr) >> 6);
        bgr[3 * p + 2] = Clamp255((y + 102 * cr) >> 6);
    }
}

void SharpenRow(const uint8_t* in, uint8_t* out, int cw)
{
    const int n = 3 * cw;
    // The first and last pixels have only one neighbour, so they are copied unchanged.
    for (int k = 0; k < 3; ++k) {
        out[k] = in[k];
        out[n - 3 + k] = in[n - 3 + k];
    }
    // Each byte is weighed against the same colour byte of the pixels on either side, 3 bytes
    // away; the weights sum to 16, so 16 x v >> 4 keeps a flat row.
    for (int k = 3; k < n - 3; ++k)
        out[k] = Clamp255((18 * in[k] - in[k - 3] - in[k + 3]) >> 4);
}

void WidenRow(const uint8_t* in, uint8_t* out, int mode, int width)
{
    const int cw = CodedWidth(mode);
    // Indices are clamped to the coded row, so at q = 0 the missing left neighbour is pixel 0.
    auto at = [&](int p, int k) { return static_cast<int>(in[3 * std::clamp(p, 0, cw - 1) + k]); };
    // Mode 1 widens 2 pixels to 3 with weights in 64ths; other modes widen 3 to 4 in eighths.
    if (mode == 1) {
        for (int q = 0; 3 * q + 2 < width; ++q)
            for (int k = 0; k < 3; ++k) {
                out[3 * (3 * q) + k] = Clamp255((11 * at(2 * q - 1, k) + 53 * at(2 * q, k)) >> 6);
                out[3 * (3 * q + 1) + k] = Clamp255((at(2 * q, k) + at(2 * q + 1, k) + 1) >> 1);
                out[3 * (3 * q + 2) + k] = Clamp255((53 * at(2 * q + 1, k) + 11 * at(2 * q + 2, k)) >> 6);
            }
        return;
    }
    int q = 0;
    for (; 4 * q < width - 4; ++q)
        for (int k = 0; k < 3; ++k) {
            out[3 * (4 * q) + k] = Clamp255((7 * at(3 * q, k) + at(3 * q - 1, k)) >> 3);
            out[3 * (4 * q + 1) + k] = Clamp255((3 * at(3 * q, k) + 5 * at(3 * q + 1, k)) >> 3);
            out[3 * (4 * q + 2) + k] = Clamp255((5 * at(3 * q + 1, k) + 3 * at(3 * q + 2, k)) >> 3);
            out[3 * (4 * q + 3) + k] = Clamp255((7 * at(3 * q + 2, k) + at(3 * q + 3, k)) >> 3);
        }
    // Pixels after the last full group are copied unfiltered, and the final output pixel repeats
    // the one before it.
    int src = 3 * q;
    for (int o = 4 * q; o < width - 1; ++o, ++src)
        for (int k = 0; k < 3; ++k)
            out[3 * o + k] = static_cast<uint8_t>(at(src, k));
    for (int k = 0; k < 3; ++k)
        out[3 * (width - 1) + k] = out[3 * (width - 2) + k];
}

void StretchRowPlain(const uint8_t* src, uint8_t* dst, int width, int mode, bool stretch, uint8_t* line0, uint8_t* line2)
{
    const int cw = CodedWidth(mode);
    ConvertPlanarRow(src, width, cw, line0);
    if (!stretch) {
        // Without stretching, dst receives just the cw converted pixels.
        std::memcpy(dst, line0, static_cast<size_t>(3 * cw));
        return;
    }
    SharpenRow(line0, line2, cw);
    WidenRow(line2, dst, mode, width);
}

namespace {

// Narrows n-value rows read and written every `stride` bytes: 3 to 2 (mode
// 1) or 4 to 3, from `count` input values to count x 2 / 3 or count x 3 / 4.
void NarrowValues(const uint8_t* in, uint8_t* out, int stride, int count, bool threeToTwo)
{
    auto at = [&](int k) { return static_cast<int>(in[static_cast<size_t>(k) * stride]); };
    auto put = [&](int k, int v) { out[static_cast<size_t>(k) * stride] = static_cast<uint8_t>(v); };
    if (threeToTwo) {
        // For example, 1920 inputs give 1280 outputs: the loop fills 0 to 1277 from groups of
        // three.
        const int n = count * 2 / 3;
        for (int q = 0; q < n / 2 - 1; ++q) {
            put(2 * q, (3 * at(3 * q) + at(3 * q + 1)) >> 2);
            put(2 * q + 1, (at(3 * q + 1) + 3 * at(3 * q + 2)) >> 2);
        }
        // The last two outputs both copy one input value (1917 in the example) instead of
        // filtering it.
        put(n - 2, at(3 * (n / 2 - 1)));
        put(n - 1, at(3 * (n / 2 - 1)));
        return;
    }
    const int n = count * 3 / 4;
    int q = 0;
    for (; 3 * q < n - 3; ++q) {
        put(3 * q, (53 * at(4 * q) + 11 * at(4 * q + 1)) >> 6);
        put(3 * q + 1, (at(4 * q + 1) + at(4 * q + 2) + 1) >> 1);
        put(3 * q + 2, (11 * at(4 * q + 2) + 53 * at(4 * q + 3)) >> 6);
    }
    // The values left after the last full group of four are copied, and the last output repeats
    // the input before src.
    int src = 4 * q;
    for (int o = 3 * q; o < n - 1; ++o, ++src)
        put(o, at(src));
    put(n - 1, at(src - 1));
}

} // namespace

void NarrowRow(const uint8_t* in, uint8_t* out, int mode, int bytesPerPixel, int yuv)
{
    const int width = DisplayWidth(mode);
    const bool threeToTwo = mode == 1;
    if (!yuv) {
        for (int k = 0; k < bytesPerPixel; ++k)
            NarrowValues(in + k, out + k, bytesPerPixel, width, threeToTwo);
        return;
    }
    // Luma of every pixel; Cb of the even and Cr of the odd pixels, each a
    // row of half the width.
    NarrowValues(in, out, 2, width, threeToTwo);
    // Cb sits at byte 1 and Cr at byte 3 of every 4 bytes, one of each per pixel pair.
    NarrowValues(in + 1, out + 1, 4, width / 2, threeToTwo);
    NarrowValues(in + 3, out + 3, 4, width / 2, threeToTwo);
}

} // namespace hdcodec
