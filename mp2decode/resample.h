// Linear-interpolation resampling of one channel between the MPEG audio
// sample rates (48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000).
#pragma once

#include <cstdint>

#include "mp2decode/audio_command.h"

namespace mp2decode {

struct resample_state {
    uint32_t ratio = 0;       // old rate / new rate, 4.28 fixed point
    int64_t position = 0;     // 4.28; the whole part counts from the last sample
    audio_sample last = 0;    // the last input sample of the previous block
};

// The index of a rate in the list above, -1 for another.
int resample_ratio_index(unsigned rate);
// Sets up old rate -> new rate: 0, or -1 when either rate is not in the list.
int resample_init(resample_state* state, unsigned old_rate, unsigned new_rate);
// The most output samples a block of n input samples can give at the largest
// ratio of the list (8000 -> 48000).
constexpr unsigned resample_max_output(unsigned nsamples) { return nsamples * 6 + 2; }
// Resamples one block; returns the output count (at most `capacity`).
unsigned resample_block(resample_state* state, unsigned nsamples, const audio_sample* in, audio_sample* out,
                        unsigned capacity);

} // namespace mp2decode
