/*
 * Converts per-channel fixed-point arrays into interleaved integer bytes. One template handles 8-,
 * 16-, 24- and 32-bit linear samples in either byte order, a separate loop produces mu-law bytes,
 * and the selector functions pick a writer by bit depth. Rounding, dither and clipping come from
 * the sample functions, with dither and mu-law error kept per channel in the caller's state.
 */
#include "mp2decode/audio_pcm.h"

namespace mp2decode {

namespace {

// Stores one sample of `bytes` bytes, low byte first or high byte first.
template <unsigned bytes, bool bigEndian>
inline uint8_t* store(uint8_t* out, int32_t value)
{
    uint32_t v = static_cast<uint32_t>(value);
    for (unsigned i = 0; i < bytes; ++i) {
        // Big-endian writes the high byte first: a 24-bit 0x123456 becomes 12 34 56, and
        // little-endian gives 56 34 12.
        unsigned shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
        out[i] = static_cast<uint8_t>(v >> shift);
    }
    return out + bytes;
}

template <unsigned bits, bool bigEndian, uint8_t flip = 0>
unsigned write_linear(uint8_t* data, unsigned nsamples, const audio_sample* left, const audio_sample* right,
                      audio_mode mode, audio_stats* stats, audio_pcm_state* state)
{
    constexpr unsigned bytes = bits / 8;
    if (mode != AUDIO_MODE_ROUND && mode != AUDIO_MODE_DITHER)
        return 0;
    // A null right array means mono; left must hold nsamples entries.
    const unsigned channels = right ? 2 : 1;
    uint8_t* out = data;
    for (unsigned i = 0; i < nsamples; ++i) {
        for (unsigned ch = 0; ch < channels; ++ch) {
            audio_sample s = ch == 0 ? left[i] : right[i];
            // Rounds to the container width from the template, not the configured precision, so a
            // 20-bit format gets full 24-bit samples.
            int32_t v = mode == AUDIO_MODE_ROUND ? audio_round(bits, s, stats)
                                                 : audio_dither(bits, s, &state->dither[ch], stats);
            out = store<bytes, bigEndian>(out, v);
            // Only the 8-bit unsigned writer flips: XOR 0x80 on the sign bit turns -128..127 into
            // 0..255, so 0 becomes 128 and -1 becomes 127.
            if constexpr (flip != 0)
                out[-1] ^= flip;
        }
    }
    // This is nsamples × channels × bytes; for 100 stereo 16-bit samples it is 400.
    return static_cast<unsigned>(out - data);
}

} // namespace

unsigned audio_pcm_u8(uint8_t* d, unsigned n, const audio_sample* l, const audio_sample* r, audio_mode m, audio_stats* s, audio_pcm_state* st)
{
    return write_linear<8, false, 0x80>(d, n, l, r, m, s, st);
}
unsigned audio_pcm_s8(uint8_t* d, unsigned n, const audio_sample* l, const audio_sample* r, audio_mode m, audio_stats* s, audio_pcm_state* st)
{
    return write_linear<8, false>(d, n, l, r, m, s, st);
}
unsigned audio_pcm_s16le(uint8_t* d, unsigned n, const audio_sample* l, const audio_sample* r, audio_mode m, audio_stats* s, audio_pcm_state* st)
{
    return write_linear<16, false>(d, n, l, r, m, s, st);
}
unsigned audio_pcm_s16be(uint8_t* d, unsigned n, const audio_sample* l, const audio_sample* r, audio_mode m, audio_stats* s, audio_pcm_state* st)
{
    return write_linear<16, true>(d, n, l, r, m, s, st);
}
unsigned audio_pcm_s24le(uint8_t* d, unsigned n, const audio_sample* l, const audio_sample* r, audio_mode m, audio_stats* s, audio_pcm_state* st)
{
    return write_linear<24, false>(d, n, l, r, m, s, st);
}
unsigned audio_pcm_s24be(uint8_t* d, unsigned n, const audio_sample* l, const audio_sample* r, audio_mode m, audio_stats* s, audio_pcm_state* st)
{
    return write_linear<24, true>(d, n, l, r, m, s, st);
}
unsigned audio_pcm_s32le(uint8_t* d, unsigned n, const audio_sample* l, const audio_sample* r, audio_mode m, audio_stats* s, audio_pcm_state* st)
{
    return write_linear<32, false>(d, n, l, r, m, s, st);
}
unsigned audio_pcm_s32be(uint8_t* d, unsigned n, const audio_sample* l, const audio_sample* r, audio_mode m, audio_stats* s, audio_pcm_state* st)
{
    return write_linear<32, true>(d, n, l, r, m, s, st);
}

unsigned audio_pcm_mulaw(uint8_t* data, unsigned nsamples, const audio_sample* left, const audio_sample* right,
                         audio_mode mode, audio_stats* stats, audio_pcm_state* state)
{
    if (mode != AUDIO_MODE_ROUND && mode != AUDIO_MODE_DITHER)
        return 0;
    const unsigned channels = right ? 2 : 1;
    uint8_t* out = data;
    for (unsigned i = 0; i < nsamples; ++i) {
        for (unsigned ch = 0; ch < channels; ++ch) {
            // Each channel carries its own quantization error between plays.
            audio_sample s = ch == 0 ? left[i] : right[i];
            *out++ = mode == AUDIO_MODE_ROUND ? audio_mulaw_round(s, stats)
                                              : audio_mulaw_dither(s, &state->mulaw_error[ch], stats);
        }
    }
    // One byte per sample per channel.
    return static_cast<unsigned>(out - data);
}

audio_pcm_writer audio_pcm_writer_le(unsigned bits)
{
    // Bits are grouped into container widths: 12 selects 16-bit, 20 selects 24-bit, and anything
    // above 24 selects 32-bit.
    if (bits <= 8)
        return audio_pcm_u8;
    if (bits <= 16)
        return audio_pcm_s16le;
    if (bits <= 24)
        return audio_pcm_s24le;
    return audio_pcm_s32le;
}

audio_pcm_writer audio_pcm_writer_be(unsigned bits)
{
    // Unlike the little-endian selector, 8-bit samples stay signed here.
    if (bits <= 8)
        return audio_pcm_s8;
    if (bits <= 16)
        return audio_pcm_s16be;
    if (bits <= 24)
        return audio_pcm_s24be;
    return audio_pcm_s32be;
}

} // namespace mp2decode
