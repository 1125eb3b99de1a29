// The command record that the MPEG audio player hands to an output module,
// and the statistics the sample conversion keeps.  Samples are 32-bit signed
// fixed point with 28 fractional bits (1.0 = 0x10000000), one array per
// channel.
#pragma once

#include <cstdint>

namespace mp2decode {

using audio_sample = int32_t;   // 4.28 fixed point, libmad's form

inline constexpr audio_sample AUDIO_SAMPLE_ONE = 0x10000000;
inline constexpr audio_sample AUDIO_SAMPLE_MAX = AUDIO_SAMPLE_ONE - 1;
inline constexpr audio_sample AUDIO_SAMPLE_MIN = -AUDIO_SAMPLE_ONE;

enum audio_command_code {
    AUDIO_COMMAND_INIT = 0,
    AUDIO_COMMAND_CONFIG = 1,
    AUDIO_COMMAND_PLAY = 2,
    AUDIO_COMMAND_STOP = 3,
    AUDIO_COMMAND_FINISH = 4,
};

enum audio_mode {
    AUDIO_MODE_ROUND = 0,
    AUDIO_MODE_DITHER = 1,
};

// Kept by the sample conversion, all in fixed point.
struct audio_stats {
    unsigned long clipped_samples = 0;
    uint32_t peak_clipping = 0;   // largest overshoot past the limits
    uint32_t peak_sample = 0;     // largest magnitude after clipping
};

struct audio_command {
    audio_command_code command = AUDIO_COMMAND_INIT;
    struct {
        const char* path = nullptr;   // none or "-": standard output
    } init;
    struct {
        unsigned channels = 0;
        unsigned speed = 0;        // samples per second
        unsigned precision = 0;    // bits per sample, 0 asks for the default
    } config;                      // the module answers with what it uses
    struct {
        unsigned nsamples = 0;
        const audio_sample* samples[2] = {nullptr, nullptr};   // right none: mono
        audio_mode mode = AUDIO_MODE_DITHER;
        audio_stats* stats = nullptr;
    } play;
    struct {
        bool flush = false;
    } stop;
};

// Clears the record for the command; the conversion mode defaults to dither.
void audio_control_init(audio_command* command, audio_command_code code);

} // namespace mp2decode
