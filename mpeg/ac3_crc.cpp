#include "mpeg/ac3_crc.h"

#include <array>

namespace mpeg {

namespace {

constexpr std::array<uint16_t, 256> MakeCrcTable()
{
    std::array<uint16_t, 256> t{};
    for (int i = 0; i < 256; i++) {
        uint16_t r = static_cast<uint16_t>(i << 8);
        for (int b = 0; b < 8; b++)
            r = static_cast<uint16_t>((r & 0x8000) ? (r << 1) ^ 0x8005 : r << 1);
        t[i] = r;
    }
    return t;
}

constexpr std::array<uint16_t, 256> kCrcTable = MakeCrcTable();

} // namespace

uint16_t Ac3Crc16(const uint8_t* data, size_t count, uint16_t crc)
{
    for (size_t i = 0; i < count; i++)
        crc = static_cast<uint16_t>(kCrcTable[data[i] ^ (crc >> 8)] ^ ((crc & 0xFF) << 8));
    return crc;
}

} // namespace mpeg
