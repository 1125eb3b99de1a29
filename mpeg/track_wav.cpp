/*
 * Writes a 44-byte WAV header with both lengths zero, and once the data is written patches the
 * RIFF and data chunk lengths in place as little-endian 32-bit values.
 */
#include "mpeg/track_wav.h"

#include <algorithm>

namespace {

void Put32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

} // namespace

void WavWriteHeader(std::FILE* f)
{
    static const uint8_t header[kWavHeaderBytes] = {
        'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E',
        'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
        0x80, 0xBB, 0, 0,             // 48000 samples per second
        0x00, 0xEE, 0x02, 0,          // 192000 bytes per second
        4, 0, 16, 0,
        'd', 'a', 't', 'a', 0, 0, 0, 0,
    };
    std::fwrite(header, 1, sizeof header, f);
}

void WavPatchLengths(std::FILE* f, int64_t n)
{
    // A negative n becomes 0, and the top is held back by 36 so that data + 36 still fits the RIFF
    // field.
    uint32_t data = static_cast<uint32_t>(std::clamp<int64_t>(n, 0, 0xFFFFFFFFll - 36));
    uint8_t b[4];
    Put32(b, data);
    std::fseek(f, 40, SEEK_SET);
    std::fwrite(b, 1, 4, f);
    Put32(b, data + 36);
    std::fseek(f, 4, SEEK_SET);
    std::fwrite(b, 1, 4, f);
}
