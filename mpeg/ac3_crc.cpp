#include "mpeg/ac3_crc.h"

#include <array>

namespace mpeg {

namespace {

// kCrcTables[k][x]: the CRC register after byte x followed by k zero bytes,
// starting from 0; row 0 is the usual byte table.  Four rows take four
// bytes per step.
constexpr std::array<std::array<uint16_t, 256>, 4> MakeCrcTables()
{
    std::array<std::array<uint16_t, 256>, 4> t{};
    for (int i = 0; i < 256; i++) {
        uint16_t r = static_cast<uint16_t>(i << 8);
        for (int b = 0; b < 8; b++)
            r = static_cast<uint16_t>((r & 0x8000) ? (r << 1) ^ 0x8005 : r << 1);
        t[0][i] = r;
    }
    for (int k = 1; k < 4; k++) {
        for (int i = 0; i < 256; i++) {
            const uint16_t r = t[k - 1][i];
            t[k][i] = static_cast<uint16_t>(t[0][r >> 8] ^ ((r & 0xFF) << 8));
        }
    }
    return t;
}

constexpr auto kCrcTables = MakeCrcTables();

} // namespace

uint16_t Ac3Crc16(const uint8_t* data, size_t count, uint16_t crc)
{
    const auto& t = kCrcTables;
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        crc = static_cast<uint16_t>(t[3][data[i] ^ (crc >> 8)] ^ t[2][data[i + 1] ^ (crc & 0xFF)] ^
                                    t[1][data[i + 2]] ^ t[0][data[i + 3]]);
    }
    for (; i < count; i++)
        crc = static_cast<uint16_t>(t[0][data[i] ^ (crc >> 8)] ^ ((crc & 0xFF) << 8));
    return crc;
}

} // namespace mpeg
