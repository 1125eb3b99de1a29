/*
 * Rewrites a 1920 x 1080 image description in place, in its extension bytes, for 1280 x 720 DVCPRO
 * HD output.
 */
#include "engine/dv_image_desc.h"

namespace {

// Offsets from the start of the whole description.
constexpr size_t kKindByte = 153;
constexpr size_t kWidth = 156;
constexpr size_t kHeight = 160;
constexpr int32_t k720FrameBytes = 240000;

// Offsets count from the start of the whole description, so offset 156 is extension index 70.
uint8_t* At(DvImageDescription& d, size_t offset) { return d.Extension.data() + (offset - kImageDescFixedBytes); }

int Be16(const uint8_t* p) { return (p[0] << 8) | p[1]; }

void PutBe16(uint8_t* p, int v)
{
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

} // namespace

bool FixImageDescFor720(DvImageDescription& desc, int outputWidth)
{
    // The extension must reach the end of the height field: 162 - 86 = 76 bytes.
    if (outputWidth != 1280 || desc.Extension.size() < kHeight + 2 - kImageDescFixedBytes)
        return false;
    if (Be16(At(desc, kWidth)) != 1920 || Be16(At(desc, kHeight)) != 1080)
        return false;
    PutBe16(At(desc, kWidth), 1280);
    PutBe16(At(desc, kHeight), 720);
    *At(desc, kKindByte) = 'b';
    desc.DataSize = k720FrameBytes;
    return true;
}
