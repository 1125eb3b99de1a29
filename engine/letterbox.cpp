// Letterbox: black bars over the top and bottom eighths (crop), or the whole
// picture squeezed into the middle three quarters of the height.
#include <algorithm>
#include <cstring>

#include "engine/frame_filters.h"

FrameFilters::LetterboxBand FrameFilters::PictureBand() const
{
    const int h = geo_.Height;
    return {h / 8, h - h / 8};
}

void FrameFilters::BlackLines(uint8_t* frame, int first, int end) const
{
    const size_t rowBytes = geo_.RowBytes();
    first = std::max(first, 0);
    end = std::min(end, geo_.Height);
    for (int y = first; y < end; ++y) {
        uint8_t* row = frame + y * rowBytes;
        if (!geo_.Yuv) {
            std::memset(row, 0, rowBytes);
            continue;
        }
        for (size_t i = 0; i < rowBytes; i += 2) {
            row[i] = 0x00;
            row[i + 1] = 0x80;
        }
    }
}

void FrameFilters::LetterboxBars(int slot)
{
    const LetterboxBand band = PictureBand();
    BlackLines(ring_[slot], 0, band.first);
    BlackLines(ring_[slot], band.end, geo_.Height);
}

void FrameFilters::LetterboxSqueeze(int slot)
{
    uint8_t* frame = ring_[slot];
    const int h = geo_.Height;
    const size_t rowBytes = geo_.RowBytes();
    std::memcpy(output_, frame, geo_.FrameBytes(h));
    const LetterboxBand band = PictureBand();
    for (int y = band.first; y < band.end; ++y) {
        const int k = y - band.first;
        // Source line 4k/3; the last lines of an odd-sized band would point
        // past the picture, so both lines are held to the last one.
        const int a = std::min(4 * k / 3, h - 1);
        const int b = std::min(a + 1, h - 1);
        const int f = (4 * k) % 3;
        const uint8_t* sa = output_ + a * rowBytes;
        const uint8_t* sb = output_ + b * rowBytes;
        uint8_t* d = frame + y * rowBytes;
        for (size_t i = 0; i < rowBytes; ++i)
            d[i] = static_cast<uint8_t>(sa[i] + ((sb[i] - sa[i]) * f) / 3);
    }
    BlackLines(frame, 0, band.first + 1);
    BlackLines(frame, band.end - 1, h);
}
