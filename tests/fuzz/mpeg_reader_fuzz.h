// The MPEG sector reader and demultiplexer, with the AC-3 decoder and the
// track WAV files behind it, on arbitrary bytes: the entry that the
// libFuzzer target and the corpus replay share.
#pragma once

#include <cstddef>
#include <cstdint>

int FuzzMpegReader(const uint8_t* data, size_t size);
