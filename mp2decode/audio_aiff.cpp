/*
 * Writes AIFF in one pass: start and configure emit the FORM, COMM and SSND headers with
 * placeholder sizes, each play adds to three running counts, and complete pads odd-length sound
 * data and patches the frame count and both chunk sizes in place.
 */
#include "mp2decode/audio_bytes.h"
#include "mp2decode/audio_modules.h"

namespace mp2decode {

int audio_aiff::start()
{
    uint8_t header[12];
    put_u32_be(put_bytes(header, "FORM"), 0xFFFFFFFF);
    put_bytes(header + 8, "AIFF");
    // Counts the "AIFF" tag; each later chunk adds its whole length, so with no sound data it
    // reaches 4 + 26 + 16 = 46.
    form_count_ = 4;
    frames_ = 0;
    ssnd_count_ = 0;
    return write(header, sizeof header);
}

int audio_aiff::configure(format& f)
{
    if (f.precision == 0)
        f.precision = 16;
    else if (f.precision > 32)
        f.precision = 32;

    uint8_t comm[26];
    uint8_t* p = put_u32_be(put_bytes(comm, "COMM"), 18);
    p = put_u16_be(p, static_cast<uint16_t>(f.channels));
    p = put_u32_be(p, 0xFFFFFFFF);
    p = put_u16_be(p, static_cast<uint16_t>(f.precision));
    put_ieee_extended(p, static_cast<int32_t>(f.speed));
    comm_position_ = position();
    if (write(comm, sizeof comm) != 0)
        return -1;
    form_count_ += sizeof comm;

    uint8_t ssnd[16];
    p = put_u32_be(put_bytes(ssnd, "SSND"), 0xFFFFFFFF);
    put_u32_be(put_u32_be(p, 0), 0);
    ssnd_position_ = position();
    if (write(ssnd, sizeof ssnd) != 0)
        return -1;
    form_count_ += sizeof ssnd;
    // Counts the offset and block-size fields that come before the samples.
    ssnd_count_ = 8;

    writer_ = audio_pcm_writer_be(f.precision);
    return 0;
}

void audio_aiff::played(unsigned nsamples, unsigned bytes)
{
    frames_ += nsamples;
    ssnd_count_ += bytes;
    form_count_ += bytes;
}

int audio_aiff::complete()
{
    if (ssnd_count_ & 1) {
        if (write_pad_byte() != 0)
            return -1;
        ++form_count_;
    }
    uint8_t v[4];
    put_u32_be(v, frames_);
    // The frame count sits after the id, the size and the channel count.
    if (patch(comm_position_ + 10, v) != 0)
        return -1;
    put_u32_be(v, ssnd_count_);
    if (patch(ssnd_position_ + 4, v) != 0)
        return -1;
    put_u32_be(v, form_count_);
    return patch(4, v);
}

} // namespace mp2decode
