/*
 * Resamples one channel by linear interpolation. It steps through the input by a 4.28 fixed-point
 * ratio of old to new rate, taken from a table of the nine MPEG rates built at compile time.
 * resample_init picks the ratio and clears the carried state. resample_block then runs block after
 * block, carrying the fractional position and the last sample so that interpolation continues
 * across block edges.
 */
#include "mp2decode/resample.h"

#include <array>
#include <cstring>

namespace mp2decode {

namespace {

constexpr unsigned kRates[9] = {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
constexpr int64_t kOne = int64_t{1} << 28;
constexpr int64_t kFraction = kOne - 1;

// [old][new]: old / new in 4.28 fixed point, rounded to the nearest.
constexpr std::array<std::array<uint32_t, 9>, 9> make_ratios()
{
    std::array<std::array<uint32_t, 9>, 9> t{};
    for (unsigned i = 0; i < 9; ++i)
        for (unsigned j = 0; j < 9; ++j)
            t[i][j] = static_cast<uint32_t>((uint64_t{kRates[i]} * kOne + kRates[j] / 2) / kRates[j]);
    return t;
}

constexpr auto kRatios = make_ratios();

} // namespace

int resample_ratio_index(unsigned rate)
{
    for (int i = 0; i < 9; ++i)
        if (kRates[i] == rate)
            return i;
    return -1;
}

int resample_init(resample_state* state, unsigned old_rate, unsigned new_rate)
{
    int o = resample_ratio_index(old_rate);
    int n = resample_ratio_index(new_rate);
    if (o < 0 || n < 0)
        return -1;
    state->ratio = kRatios[o][n];
    state->position = 0;
    state->last = 0;
    return 0;
}

unsigned resample_block(resample_state* state, unsigned nsamples, const audio_sample* in, audio_sample* out,
                        unsigned capacity)
{
    if (nsamples == 0)
        return 0;
    if (state->ratio == kOne) {
        unsigned n = nsamples < capacity ? nsamples : capacity;
        std::memcpy(out, in, n * sizeof *in);
        state->last = in[nsamples - 1];
        return n;
    }

    const int64_t end = int64_t{nsamples} << 28;
    int64_t pos = state->position;
    unsigned count = 0;
    while (pos < end && count < capacity) {
        const int64_t i = pos >> 28;
        // Position 0 stands on the previous block's last sample, so a whole part i lies between
        // in[i-1] and in[i]. For example, a ratio of 0.5 over two samples outputs last, the
        // midpoint of last and in[0], then in[0], then the midpoint of in[0] and in[1].
        const int64_t a = i == 0 ? state->last : in[i - 1];
        const int64_t b = in[i];
        out[count++] = static_cast<audio_sample>(a + (((pos & kFraction) * (b - a)) >> 28));

        pos += state->ratio;
        // Within 2^-21 of a sample: on it.
        const int64_t f = pos & kFraction;
        if (f < 128)
            pos -= f;
        else if (f > kOne - 128)
            pos += kOne - f;
    }
    state->position = pos < end ? 0 : pos - end;
    state->last = in[nsamples - 1];
    return count;
}

} // namespace mp2decode
