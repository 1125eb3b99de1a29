// Whole-word moves of 3-byte pixels: four pixels held as 32-bit words of
// [c0 c1 c2 0] (memory order, little-endian values) and stored as twelve
// bytes.
#pragma once

#include <cstdint>
#include <cstring>

inline uint32_t Load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void Store32(uint8_t* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

inline void StoreFourPixels(uint8_t* d, uint32_t q0, uint32_t q1, uint32_t q2, uint32_t q3)
{
    Store32(d, q0 | q1 << 24);
    Store32(d + 4, q1 >> 8 | q2 << 16);
    Store32(d + 8, q2 >> 16 | q3 << 8);
}
