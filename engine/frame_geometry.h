// The shape of the working frames of a run and the ring of frames that the
// filters address by slot.
//
// Working frames come in two formats:
//  - YUV 4:2:2, 2 bytes per pixel: luma, then one colour difference (Cb on
//    even pixels, Cr on odd ones); black is 0x00 0x80;
//  - RGB, 3 bytes per pixel in R, G, B order.
// Rows run top down, RowLength pixels apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr int kMinFrameWidth = 16;
constexpr int kMinFrameHeight = 16;
constexpr int kRingSlots = 7;

struct FrameGeometry {
    int BytesPerPixel = 3;  // 2 for YUV, 3 for RGB
    int Yuv = 0;
    int Width = 0;          // what the filters iterate over
    int Height = 0;
    int SourceWidth = 0;    // set by the frame-size check at the start of a run
    int SourceHeight = 0;
    int RowLength = 0;      // pixels between rows, at least Width
    int OutputLines = 0;    // lines of preview and output images

    size_t RowBytes() const { return size_t(RowLength) * size_t(BytesPerPixel); }
    // Bytes of one frame of the given number of lines.
    size_t FrameBytes(int lines) const { return size_t(lines) * RowBytes(); }
};

// True when width x height lies within 16 x 16 .. 1920 x 1200.
bool FrameSizeInRange(int width, int height);

// Seven frame pointers, slots 0 to 6; each slot has its own motion map.
using FrameRing = std::array<uint8_t*, kRingSlots>;
