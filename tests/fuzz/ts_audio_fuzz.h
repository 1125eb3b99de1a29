// The transport-stream audio extractor on arbitrary bytes: the entry that the
// libFuzzer target and the corpus replay share.
#pragma once

#include <cstddef>
#include <cstdint>

int FuzzTsAudio(const uint8_t* data, size_t size);
