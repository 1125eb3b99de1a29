/*
 * Writes a RIFF WAVE stream of little-endian PCM. start() puts the RIFF header with a placeholder
 * size. configure() adds the fmt chunk and the data chunk header. played() adds each block's bytes
 * to both counts. complete() pads an odd data length and patches the real sizes into the header.
 */
#include "mp2decode/audio_bytes.h"
#include "mp2decode/audio_modules.h"

namespace mp2decode {

int audio_wave::start()
{
    uint8_t header[12];
    put_u32_le(put_bytes(header, "RIFF"), 0xFFFFFFFF);
    put_bytes(header + 8, "WAVE");
    riff_count_ = 4;
    data_count_ = 0;
    return write(header, sizeof header);
}

int audio_wave::configure(format& f)
{
    if (f.precision == 0)
        f.precision = 16;
    else if (f.precision > 32)
        f.precision = 32;
    // Bytes per sample frame: 2 channels of 16 bits give 4, so at 44100 Hz the byte rate is
    // 176400.
    const unsigned align = f.channels * ((f.precision + 7) / 8);

    uint8_t chunks[32];
    uint8_t* p = put_u32_le(put_bytes(chunks, "fmt "), 16);
    p = put_u16_le(p, 1);
    p = put_u16_le(p, static_cast<uint16_t>(f.channels));
    p = put_u32_le(p, f.speed);
    p = put_u32_le(p, f.speed * align);
    p = put_u16_le(p, static_cast<uint16_t>(align));
    p = put_u16_le(p, static_cast<uint16_t>(f.precision));
    // This is the offset of the "data" id, past the 24 bytes of the fmt chunk; complete() patches
    // the data size four bytes after it.
    data_position_ = position() + (p - chunks);
    put_u32_le(put_bytes(p, "data"), 0xFFFFFFFF);
    if (write(chunks, sizeof chunks) != 0)
        return -1;
    riff_count_ += sizeof chunks;

    writer_ = audio_pcm_writer_le(f.precision);
    return 0;
}

void audio_wave::played(unsigned, unsigned bytes)
{
    data_count_ += bytes;
    riff_count_ += bytes;
}

int audio_wave::complete()
{
    if (data_count_ & 1) {
        if (write_pad_byte() != 0)
            return -1;
        ++riff_count_;
    }
    uint8_t v[4];
    put_u32_le(v, riff_count_);
    if (patch(4, v) != 0)
        return -1;
    put_u32_le(v, data_count_);
    return patch(data_position_ + 4, v);
}

} // namespace mp2decode
