// Decompression of an AVI source through an installable decompressor, into
// 32-bit bottom-up pictures.
#pragma once

#include <cstdint>

#include "platform/video_for_windows.h"

class AviReader;

class VfwDecompressor {
public:
    VfwDecompressor() = default;
    VfwDecompressor(const VfwDecompressor&) = delete;
    VfwDecompressor& operator=(const VfwDecompressor&) = delete;
    ~VfwDecompressor() { End(); }
    // Opens the decompressor the AVI names for width x height pictures.
    bool Begin(const AviReader& reader, int width, int height);
    bool Frame(uint8_t* out, const uint8_t* data, uint32_t size);
    void End();

private:
    vfw::HIC hic_ = nullptr;
    vfw::BitmapFormat in_;
    vfw::BitmapInfoHeader out_;
};
