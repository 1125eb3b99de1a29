/*
 * Headerless output: precision defaults to 16 and is capped at 32, written little-endian with
 * unsigned 8-bit samples.
 */
#include "mp2decode/audio_modules.h"

namespace mp2decode {

int audio_raw::configure(format& f)
{
    if (f.precision == 0)
        f.precision = 16;
    else if (f.precision > 32)
        f.precision = 32;
    writer_ = audio_pcm_writer_le(f.precision);
    return 0;
}

} // namespace mp2decode
