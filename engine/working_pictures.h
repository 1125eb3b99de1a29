// The offscreen pictures that serve as a frame loop's working frames.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/quicktime.h"

// Lets a picture made for the larger of two sizes stand for a picture of
// width x height, rows packed.
inline void ShapePixMap(qt::PixMapHandle pm, int width, int height, int bytesPerPixel)
{
    pm->bounds = qt::Rect{};
    pm->bounds.right = static_cast<int16_t>(width);
    pm->bounds.bottom = static_cast<int16_t>(height);
    pm->rowBytes = bytesPerPixel * width;
}

class WorkingPictures {
public:
    WorkingPictures() = default;
    WorkingPictures(const WorkingPictures&) = delete;
    WorkingPictures& operator=(const WorkingPictures&) = delete;
    ~WorkingPictures()
    {
        for (qt::GWorldPtr g : worlds_)
            if (g)
                qt::DisposeGWorld(g);
    }
    // `count` pictures of width x height ('yuvs' or 24-bit RGB), each shaped
    // as rowPixels x rows.
    qt::OSErr Make(int count, bool yuv, int width, int height, int bytesPerPixel, int rowPixels, int rows)
    {
        qt::Rect r;
        r.right = static_cast<int16_t>(width);
        r.bottom = static_cast<int16_t>(height);
        for (int i = 0; i < count; i++) {
            qt::GWorldPtr g = nullptr;
            qt::OSErr err = qt::QTNewGWorld(&g, yuv ? qt::fourcc::kYuvsPixelFormat : qt::k24RGBPixelFormat, &r,
                                            nullptr, nullptr, 0);
            if (err != qt::noErr || !g)
                return err != qt::noErr ? err : qt::memFullErr;
            worlds_.push_back(g);
            qt::PixMapHandle pm = qt::GetGWorldPixMap(g);
            qt::LockPixels(pm);
            ShapePixMap(pm, rowPixels, rows, bytesPerPixel);
            pixmaps_.push_back(pm);
            bases_.push_back(qt::GetPixBaseAddr(pm));
        }
        return qt::noErr;
    }
    uint8_t* const* Bases() const { return bases_.data(); }
    qt::PixMapHandle PixMap(int i) const { return pixmaps_[size_t(i)]; }
    void Swap(int i, int j)
    {
        std::swap(worlds_[size_t(i)], worlds_[size_t(j)]);
        std::swap(pixmaps_[size_t(i)], pixmaps_[size_t(j)]);
        std::swap(bases_[size_t(i)], bases_[size_t(j)]);
    }

private:
    std::vector<qt::GWorldPtr> worlds_;
    std::vector<qt::PixMapHandle> pixmaps_;
    std::vector<uint8_t*> bases_;
};
