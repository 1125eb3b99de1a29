// The AC-3 decoder on damaged payloads: the entry that the libFuzzer target
// and the corpus replay share.
#pragma once

#include <cstddef>
#include <cstdint>

int FuzzAc3Decoder(const uint8_t* data, size_t size);
