// Opening a movie through the media services on arbitrary bytes: the entry
// that the libFuzzer target and the corpus replay share.
#pragma once

#include <cstddef>
#include <cstdint>

int FuzzMovieOpen(const uint8_t* data, size_t size);
