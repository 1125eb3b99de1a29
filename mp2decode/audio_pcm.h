// Sample writers: fixed-point channel arrays to interleaved integer bytes
// (left, right), through rounding or dither.  Each returns the bytes
// produced, 0 for an unknown mode.
#pragma once

#include <cstdint>

#include "mp2decode/audio_command.h"
#include "mp2decode/audio_samples.h"

namespace mp2decode {

using audio_pcm_writer = unsigned (*)(uint8_t* data, unsigned nsamples, const audio_sample* left,
                                      const audio_sample* right, audio_mode mode, audio_stats* stats,
                                      audio_pcm_state* state);

unsigned audio_pcm_u8(uint8_t*, unsigned, const audio_sample*, const audio_sample*, audio_mode, audio_stats*, audio_pcm_state*);
unsigned audio_pcm_s8(uint8_t*, unsigned, const audio_sample*, const audio_sample*, audio_mode, audio_stats*, audio_pcm_state*);
unsigned audio_pcm_s16le(uint8_t*, unsigned, const audio_sample*, const audio_sample*, audio_mode, audio_stats*, audio_pcm_state*);
unsigned audio_pcm_s16be(uint8_t*, unsigned, const audio_sample*, const audio_sample*, audio_mode, audio_stats*, audio_pcm_state*);
unsigned audio_pcm_s24le(uint8_t*, unsigned, const audio_sample*, const audio_sample*, audio_mode, audio_stats*, audio_pcm_state*);
unsigned audio_pcm_s24be(uint8_t*, unsigned, const audio_sample*, const audio_sample*, audio_mode, audio_stats*, audio_pcm_state*);
unsigned audio_pcm_s32le(uint8_t*, unsigned, const audio_sample*, const audio_sample*, audio_mode, audio_stats*, audio_pcm_state*);
unsigned audio_pcm_s32be(uint8_t*, unsigned, const audio_sample*, const audio_sample*, audio_mode, audio_stats*, audio_pcm_state*);
unsigned audio_pcm_mulaw(uint8_t*, unsigned, const audio_sample*, const audio_sample*, audio_mode, audio_stats*, audio_pcm_state*);

// The writer for a bit depth: 1..8, 9..16, 17..24, 25..32, with 8-bit
// samples unsigned or signed; little-endian or big-endian.
audio_pcm_writer audio_pcm_writer_le(unsigned bits);   // 8 bits unsigned
audio_pcm_writer audio_pcm_writer_be(unsigned bits);   // 8 bits signed

} // namespace mp2decode
