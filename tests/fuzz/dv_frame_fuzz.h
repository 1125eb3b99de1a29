// What the engine reads from DV25 and DV50 frames (source control, audio
// blocks and sound, timecode) and the 720-line image description fix, on
// damaged input: the entry that the libFuzzer target and the corpus replay
// share.
#pragma once

#include <cstddef>
#include <cstdint>

int FuzzDvFrame(const uint8_t* data, size_t size);
