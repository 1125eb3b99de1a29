/*
 * Stores big- and little-endian integers, text without its terminator, and 80-bit extended numbers
 * into header buffers. Each returns the position just past what it stored, so calls can be
 * chained.
 */
#include "mp2decode/audio_bytes.h"

#include <cstring>

namespace mp2decode {

uint8_t* put_u32_be(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
    return p + 4;
}

uint8_t* put_u16_be(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
    return p + 2;
}

uint8_t* put_u32_le(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
    return p + 4;
}

uint8_t* put_u16_le(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    return p + 2;
}

uint8_t* put_bytes(uint8_t* p, const char* text)
{
    size_t n = std::strlen(text);
    std::memcpy(p, text, n);
    return p + n;
}

uint8_t* put_ieee_extended(uint8_t* p, int32_t value)
{
    std::memset(p, 0, 10);
    if (value == 0)
        return p + 10;
    // Negating in unsigned arithmetic also handles the most negative value.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    unsigned e = 31;
    while (!(magnitude & (1u << e)))
        --e;
    // The explicit leading bit goes to the top of the mantissa: for 44100 the highest bit is 15,
    // giving exponent 0x400E and mantissa 0xAC440000 followed by zeros.
    unsigned exponent = e + 16383;
    p[0] = static_cast<uint8_t>((value < 0 ? 0x80 : 0) | (exponent >> 8));
    p[1] = static_cast<uint8_t>(exponent & 0xFF);
    put_u32_be(p + 2, magnitude << (31 - e));
    return p + 10;
}

} // namespace mp2decode
