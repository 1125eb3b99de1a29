// The MPEG-2 video decoder (headers, slices, macroblocks, prediction and the
// transform) on arbitrary bytes read as a stream: the entry that the
// libFuzzer target runs.
#pragma once

#include <cstddef>
#include <cstdint>

int FuzzMpegVideo(const uint8_t* data, size_t size);
