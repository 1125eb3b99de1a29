/*
 * Writes a mu-law Sun audio header with a placeholder data size, then patches the played byte
 * count into it at the end.
 */
#include "mp2decode/audio_bytes.h"
#include "mp2decode/audio_modules.h"

namespace mp2decode {

int audio_snd::configure(format& f)
{
    f.precision = 8;
    uint8_t header[24];
    uint8_t* p = put_u32_be(put_bytes(header, ".snd"), 24);
    p = put_u32_be(p, 0xFFFFFFFF);
    p = put_u32_be(p, 1);   // 8-bit mu-law
    p = put_u32_be(p, f.speed);
    put_u32_be(p, f.channels);
    data_count_ = 0;
    writer_ = audio_pcm_mulaw;
    return write(header, sizeof header);
}

void audio_snd::played(unsigned, unsigned bytes)
{
    data_count_ += bytes;
}

int audio_snd::complete()
{
    uint8_t v[4];
    put_u32_be(v, data_count_);
    // Offset 8 is the data size, after the magic and the header length.
    return patch(8, v);
}

} // namespace mp2decode
