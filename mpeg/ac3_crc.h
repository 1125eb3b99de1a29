// The CRC-16 of AC-3 frames: polynomial 0x8005, most significant bit first,
// register starting at 0.  A frame is intact when the CRC over everything
// after its sync word is 0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mpeg {

uint16_t Ac3Crc16(const uint8_t* data, size_t count, uint16_t crc = 0);

} // namespace mpeg
