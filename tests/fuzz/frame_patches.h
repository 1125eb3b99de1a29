// Patches over a valid frame, as the fuzz entries that start from one read
// them from their input: each an op byte and its operands, offsets 24-bit
// and taken modulo the frame size.
//   op & 3 == 0: write (op >> 2) + 1 bytes at an offset;
//   op & 3 == 1: flip bit (op >> 2) & 7 at an offset;
//   op & 3 == 2: fill (next byte) * 4 + 1 bytes at an offset with a value,
//                or (op & 4) with noise that the value seeds;
//   op & 3 == 3: copy one 80-byte DIF block (16-bit number) over another.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

inline void ApplyFramePatches(const uint8_t* data, size_t size, std::vector<uint8_t>& frame)
{
    constexpr size_t kBlock = 80;
    const size_t n = frame.size();
    const size_t blocks = n / kBlock;
    if (blocks == 0)
        return;
    auto offset = [&](size_t at) { return (size_t{data[at]} << 16 | size_t{data[at + 1]} << 8 | data[at + 2]) % n; };
    size_t pos = 0;
    while (pos < size) {
        const uint8_t op = data[pos++];
        const size_t left = size - pos;
        switch (op & 3) {
        case 0: {
            if (left < 3)
                return;
            const size_t at = offset(pos);
            pos += 3;
            const size_t count = std::min({static_cast<size_t>(op >> 2) + 1, size - pos, n - at});
            std::memcpy(frame.data() + at, data + pos, count);
            pos += count;
            break;
        }
        case 1:
            if (left < 3)
                return;
            frame[offset(pos)] ^= static_cast<uint8_t>(1 << ((op >> 2) & 7));
            pos += 3;
            break;
        case 2: {
            if (left < 5)
                return;
            const size_t at = offset(pos);
            const size_t count = std::min(static_cast<size_t>(data[pos + 3]) * 4 + 1, n - at);
            if (op & 4) {
                uint32_t seed = data[pos + 4];
                for (size_t k = 0; k < count; ++k) {
                    seed = seed * 1103515245u + 12345u;
                    frame[at + k] = static_cast<uint8_t>(seed >> 16);
                }
            } else {
                std::memset(frame.data() + at, data[pos + 4], count);
            }
            pos += 5;
            break;
        }
        default: {
            if (left < 4)
                return;
            const size_t from = (size_t{data[pos]} << 8 | data[pos + 1]) % blocks;
            const size_t to = (size_t{data[pos + 2]} << 8 | data[pos + 3]) % blocks;
            std::memmove(frame.data() + to * kBlock, frame.data() + from * kBlock, kBlock);
            pos += 4;
            break;
        }
        }
    }
}
