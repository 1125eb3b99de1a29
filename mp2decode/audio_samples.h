// Turning fixed-point samples into integer samples: clipping, rounding or
// noise-shaped dither to n bits, and G.711 mu-law.
#pragma once

#include <cstdint>

#include "mp2decode/audio_command.h"

namespace mp2decode {

// Per-channel state of the dither: three error terms and the last random
// number.
struct audio_dither_state {
    int64_t error[3] = {0, 0, 0};
    uint32_t random = 0;
};

// What the sample writers carry from one play to the next, per channel.
struct audio_pcm_state {
    audio_dither_state dither[2];
    int64_t mulaw_error[2] = {0, 0};
};

// Limits the sample to -1.0 .. 1.0 - 2^-28; counts a clip and the overshoot
// and raises the peak.  True when the sample was clipped.
bool audio_clip(int64_t& sample, audio_stats* stats);

uint32_t audio_random(uint32_t state);

// Rounded and dithered n-bit samples (1 <= bits <= 32), right-aligned.
int32_t audio_round(unsigned bits, audio_sample sample, audio_stats* stats);
int32_t audio_dither(unsigned bits, audio_sample sample, audio_dither_state* state, audio_stats* stats);

uint8_t audio_mulaw_encode(audio_sample sample);
audio_sample audio_mulaw_decode(uint8_t code);
uint8_t audio_mulaw_round(audio_sample sample, audio_stats* stats);
uint8_t audio_mulaw_dither(audio_sample sample, int64_t* error, audio_stats* stats);

} // namespace mp2decode
