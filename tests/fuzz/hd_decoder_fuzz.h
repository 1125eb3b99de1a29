// The DVCPRO HD frame decoder on damaged frames: the entry that the
// libFuzzer target and the corpus replay share.
#pragma once

#include <cstddef>
#include <cstdint>

int FuzzHdDecoder(const uint8_t* data, size_t size);
