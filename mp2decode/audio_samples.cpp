/*
 * Quantizes 4.28 fixed-point samples. Every path clips through audio_clip, which also keeps the
 * statistics, then either rounds, dithers with error feedback, or encodes mu-law.
 */
#include "mp2decode/audio_samples.h"

namespace mp2decode {

bool audio_clip(int64_t& sample, audio_stats* stats)
{
    bool clipped = false;
    int64_t over = 0;
    if (sample > AUDIO_SAMPLE_MAX) {
        over = sample - AUDIO_SAMPLE_MAX;
        sample = AUDIO_SAMPLE_MAX;
        clipped = true;
    } else if (sample < AUDIO_SAMPLE_MIN) {
        over = AUDIO_SAMPLE_MIN - sample;
        sample = AUDIO_SAMPLE_MIN;
        clipped = true;
    }
    if (stats) {
        if (clipped) {
            ++stats->clipped_samples;
            uint32_t o = over > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(over);
            if (o > stats->peak_clipping)
                stats->peak_clipping = o;
        }
        uint32_t magnitude = static_cast<uint32_t>(sample < 0 ? -sample : sample);
        if (magnitude > stats->peak_sample)
            stats->peak_sample = magnitude;
    }
    return clipped;
}

uint32_t audio_random(uint32_t state)
{
    // A linear congruential step; the arithmetic wraps modulo 2^32.
    return state * 1664525u + 1013904223u;
}

// Bits above 28 need no rounding: the clipped sample is moved up.
static int32_t widen(unsigned bits, int64_t sample, audio_stats* stats)
{
    audio_clip(sample, stats);
    // For 32 bits the shift is 3, so 1.0 - 2^-28 becomes 0x7FFFFFF8; for 29 bits nothing moves.
    return static_cast<int32_t>(static_cast<uint64_t>(sample) << (bits - 29));
}

int32_t audio_round(unsigned bits, audio_sample sample, audio_stats* stats)
{
    if (bits >= 29)
        return widen(bits, sample, stats);
    // Adds half an output step before the shift: for 16 bits, 0.5 (0x08000000) plus 0x1000,
    // shifted right by 13, gives 16384.
    int64_t s = static_cast<int64_t>(sample) + (int64_t{1} << (28 - bits));
    audio_clip(s, stats);
    return static_cast<int32_t>(s >> (29 - bits));
}

int32_t audio_dither(unsigned bits, audio_sample sample, audio_dither_state* state, audio_stats* stats)
{
    // Feeds back the last three quantization errors; the older two are already halved as they
    // shift down.
    int64_t s = static_cast<int64_t>(sample) + state->error[0] - state->error[1] + state->error[2];
    state->error[2] = state->error[1];
    state->error[1] = state->error[0] / 2;
    if (bits >= 29) {
        state->error[0] = 0;
        return widen(bits, s, stats);
    }

    const int64_t mask = (int64_t{1} << (29 - bits)) - 1;
    uint32_t random = audio_random(state->random);
    // The difference of two successive random values, masked to one output step, gives triangular
    // noise around the half-step offset.
    int64_t out = s + (int64_t{1} << (28 - bits)) + (random & mask) - (state->random & mask);
    state->random = random;

    // When the output clipped, the stored error uses the clamped input, so it cannot grow without
    // bound.
    if (audio_clip(out, stats)) {
        if (s > AUDIO_SAMPLE_MAX)
            s = AUDIO_SAMPLE_MAX;
        else if (s < AUDIO_SAMPLE_MIN)
            s = AUDIO_SAMPLE_MIN;
    }
    // Clears the bits below one output step; the next sample receives the difference between input
    // and output.
    out &= ~mask;
    state->error[0] = s - out;
    return static_cast<int32_t>(out >> (29 - bits));
}

uint8_t audio_mulaw_encode(audio_sample sample)
{
    int64_t v;
    uint8_t sign;
    if (sample < 0) {
        v = 0x108000 - static_cast<int64_t>(sample);
        sign = 0x7F;
    } else {
        v = static_cast<int64_t>(sample) + 0x108000;
        sign = 0xFF;
    }
    // Inputs whose biased magnitude reaches 1.0 saturate to the end codes.
    if (v >= 0x10000000)
        return sample < 0 ? 0x00 : 0x80;
    unsigned segment = 7;
    // The segment is the highest set bit among bits 21..27, or 0 if none; the mantissa is the four
    // bits below it.
    while (segment > 0 && !(v & (int64_t{1} << (segment + 20))))
        --segment;
    unsigned mantissa = static_cast<unsigned>(v >> (segment + 16)) & 15;
    // The sign mask inverts all bits for positive samples and the low seven for negative ones.
    return static_cast<uint8_t>((segment * 16 + mantissa) ^ sign);
}

audio_sample audio_mulaw_decode(uint8_t code)
{
    unsigned c = static_cast<uint8_t>(~code);
    int mantissa = c & 15;
    int segment = (c >> 4) & 7;
    int magnitude = ((mantissa * 2) | 33) << segment;
    return (c & 0x80) == 0 ? (magnitude - 33) * 32768 : (33 - magnitude) * 32768;
}

uint8_t audio_mulaw_round(audio_sample sample, audio_stats* stats)
{
    int64_t s = sample;
    audio_clip(s, stats);
    return audio_mulaw_encode(static_cast<audio_sample>(s));
}

uint8_t audio_mulaw_dither(audio_sample sample, int64_t* error, audio_stats* stats)
{
    int64_t s = static_cast<int64_t>(sample) + *error;
    audio_clip(s, stats);
    uint8_t code = audio_mulaw_encode(static_cast<audio_sample>(s));
    *error = s - audio_mulaw_decode(code);
    return code;
}

} // namespace mp2decode
