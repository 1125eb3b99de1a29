// The image description of DVCPRO HD output made for 720-line pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The parts of a compressed picture's image description that the 720-line
// fix touches: the data size of its fixed part and the bytes of the
// extensions that follow the 86-byte fixed part.
struct DvImageDescription {
    int32_t DataSize = 0;
    std::vector<uint8_t> Extension;
};

constexpr size_t kImageDescFixedBytes = 86;

// When the output is 1280 wide and the description, made for 1920 x 1080,
// says so in its extension, rewrites it for 1280 x 720 DVCPRO HD frames of
// 240000 bytes.  Returns true when it changed the description.
bool FixImageDescFor720(DvImageDescription& desc, int outputWidth);
