// Builds bit strings for the codec tests, most significant bit first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct BitWriter {
    std::vector<int> bits;

    BitWriter& Put(uint32_t v, int n)
    {
        for (int k = n - 1; k >= 0; --k)
            bits.push_back((v >> k) & 1);
        return *this;
    }
    BitWriter& Append(const BitWriter& other)
    {
        bits.insert(bits.end(), other.bits.begin(), other.bits.end());
        return *this;
    }
    // The bits as bytes, zero-padded (or cut) to size.
    std::vector<uint8_t> Bytes(size_t size) const
    {
        std::vector<uint8_t> out(size, 0);
        for (size_t k = 0; k < bits.size() && k / 8 < size; ++k)
            if (bits[k])
                out[k / 8] |= static_cast<uint8_t>(0x80 >> (k % 8));
        return out;
    }
};
