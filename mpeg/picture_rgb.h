// Decoded MPEG-2 pictures to 24-bit B,G,R bitmaps: the chroma up-sampling
// (4:2:0 to 4:2:2 by lines, then 4:2:2 to 4:4:4 by samples) and the colour
// conversion with fixed-point coefficients.  Each routine has a plain and
// an SSE2 form with the same results.
#pragma once

#include <cstdint>
#include <vector>

#include "mpeg/video_decoder.h"

namespace mpeg {

// Fixed point, 8192 = 1.0.  Y offset and scale apply to luma, the others to
// Cb and Cr centred on 128.
struct ColorCoefficients {
    int yOffset, yScale, cbToBlue, crToRed, cbToGreen, crToGreen;
};
// Studio range (16..235) and full range (0..255) luma.
inline constexpr ColorCoefficients kStudioRangeColors{16, 9539, 16525, 13075, -3209, -6660};
inline constexpr ColorCoefficients kFullRangeColors{0, 8192, 14516, 11485, -2819, -5850};

// The 4:2:2 chroma line of luma line y (0 .. 2 x rows - 1) of a 4:2:0 plane
// of `rows` lines `stride` bytes apart, `count` samples: for a progressive
// frame from the two nearest lines in quarter weights, else within its
// field in eighths (7/8 with 1/8, 5/8 with 3/8), rounded.  Lines beyond the
// plane's edges repeat the edge line.
void ChromaLineVertical(const uint8_t* plane, int stride, int rows, int y, bool progressive, int count,
                        uint8_t* out, bool simd);
// A 4:4:4 chroma line from a 4:2:2 line of `count` samples: sample 2i is
// sample i, sample 2i + 1 the rounded mean of samples i and i + 1, except
// that the last 8 samples are simply doubled.  Writes 2 x count samples.
void ChromaLineHorizontal(const uint8_t* in, int count, uint8_t* out, bool simd);
// One line of `width` pixels: B, G, R bytes, each
// ((Y - offset) x scale + 4096 + chroma terms) >> 13, clamped to 0..255.
void YuvLineToBgr(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int width, uint8_t* bgr,
                  const ColorCoefficients& c, bool simd);

// Converts pictures line by line with buffers of its own.
class PictureToBgr {
public:
    bool Simd = true;
    // Converts the picture lines of one parity (1: lines 1, 3, 5, ...; 0:
    // lines 0, 2, 4, ...) of the display area (horizontal x vertical size)
    // into a bottom-up bitmap of that size, rows of width x 3 bytes.
    void ConvertLines(const VideoPicture& picture, bool progressive, int parity, const ColorCoefficients& c,
                      uint8_t* bitmap);

private:
    std::vector<uint8_t> line_[2];   // Cb, Cr at 4:2:2
    std::vector<uint8_t> full_[2];   // Cb, Cr at 4:4:4
};

} // namespace mpeg
