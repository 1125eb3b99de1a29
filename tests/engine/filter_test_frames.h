// Frames for the filter tests: a run's filter object on the process's frame
// store, and fillers for synthetic pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/frame_filters.h"
#include "engine/frame_store.h"
#include "engine/process_options.h"

namespace filtertest {

// Options back to their defaults, the store allocated and a filter object
// for a w x h picture in YUV or RGB.
inline std::unique_ptr<FrameFilters> MakeFilters(int w, int h, bool yuv)
{
    Options() = ProcessOptions{};
    EXPECT_EQ(AllocFrameStore(), 1);
    auto f = std::make_unique<FrameFilters>(Frames());
    if (yuv)
        f->SelectYuvWorking();
    else
        f->SelectRgbWorking();
    EXPECT_EQ(f->CheckFrameSize(h, w, w * f->Geometry().BytesPerPixel), 1);
    return f;
}

inline uint8_t* Picture(int i)
{
    return Frames().Pictures[i].get();
}

inline size_t FrameBytes(const FrameFilters& f)
{
    return f.Geometry().FrameBytes(f.Geometry().SourceHeight);
}

inline std::vector<uint8_t> Snapshot(const FrameFilters& f, const uint8_t* frame)
{
    return std::vector<uint8_t>(frame, frame + FrameBytes(f));
}

inline void FillRandom(const FrameFilters& f, uint8_t* frame, uint32_t seed)
{
    std::mt19937_64 gen(seed);
    const size_t n = FrameBytes(f);
    for (size_t i = 0; i < n; i += 8) {
        const uint64_t v = gen();
        std::memcpy(frame + i, &v, std::min<size_t>(8, n - i));
    }
}

// Extreme content: whole lines alternate between 0 and 255, with a block of
// random pixels, so every weight from 0 to 256 occurs.
inline void FillExtreme(const FrameFilters& f, uint8_t* frame, uint32_t seed)
{
    std::mt19937 gen(seed);
    const FrameGeometry& g = f.Geometry();
    for (int y = 0; y < g.SourceHeight; ++y) {
        uint8_t* row = frame + y * g.RowBytes();
        for (size_t i = 0; i < g.RowBytes(); ++i)
            row[i] = ((y + seed) & 1) ? 255 : 0;
        if (y % 7 < 3)
            for (size_t i = 0; i < g.RowBytes() / 2; ++i)
                row[i] = uint8_t(gen());
    }
}

inline void Fill(const FrameFilters& f, uint8_t* frame, uint8_t value)
{
    std::memset(frame, value, FrameBytes(f));
}

inline const uint8_t* Line(const FrameFilters& f, const uint8_t* frame, int y)
{
    return frame + y * f.Geometry().RowBytes();
}

inline std::vector<uint8_t> LineCopy(const FrameFilters& f, const uint8_t* frame, int y)
{
    const uint8_t* l = Line(f, frame, y);
    return std::vector<uint8_t>(l, l + size_t(f.Geometry().Width) * f.Geometry().BytesPerPixel);
}

// True when the picture part of line y is black in the frame's format.
inline bool LineIsBlack(const FrameFilters& f, const uint8_t* frame, int y)
{
    const FrameGeometry& g = f.Geometry();
    const uint8_t* l = Line(f, frame, y);
    for (int i = 0; i < g.Width * g.BytesPerPixel; ++i) {
        const uint8_t want = (g.Yuv && (i & 1)) ? 0x80 : 0x00;
        if (l[i] != want)
            return false;
    }
    return true;
}

} // namespace filtertest
