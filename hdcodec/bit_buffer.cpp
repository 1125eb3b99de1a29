#include "hdcodec/bit_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace hdcodec {

bool BitBuffer::Allocate(int s, int bits)
{
    const size_t words = static_cast<size_t>(std::max(bits, 0)) / 32 + 2;
    if (words_[s].size() < words) {
        try {
            words_[s].assign(words, 0);
        } catch (const std::bad_alloc&) {
            words_[s].clear();
            size_[s] = write_[s] = read_[s] = 0;
            return false;
        }
    }
    size_[s] = std::max(bits, 0);
    Clear(s);
    return true;
}

void BitBuffer::Clear(int s)
{
    // Only the words written so far can be nonzero.
    const size_t used = std::min(words_[s].size(), static_cast<size_t>(write_[s]) / 32 + 1);
    if (used)
        std::memset(words_[s].data(), 0, used * sizeof(uint32_t));
    write_[s] = 0;
    read_[s] = 0;
}

int BitBuffer::PutBits(int s, uint32_t value, int n)
{
    n = std::min(n, size_[s] - write_[s]);
    if (n <= 0)
        return 0;
    if (n < 32)
        value &= ~0u << (32 - n);
    const int pos = write_[s];
    const int w = pos >> 5, sh = pos & 31;
    uint32_t* d = words_[s].data();
    d[w] |= value >> sh;
    if (sh)
        d[w + 1] |= value << (32 - sh);
    write_[s] = pos + n;
    return n;
}

uint32_t BitBuffer::Read32(int s, int pos) const
{
    const uint32_t* d = words_[s].data();
    const int w = pos >> 5;
    const uint64_t v = (static_cast<uint64_t>(d[w]) << 32) | d[w + 1];
    return static_cast<uint32_t>(v << (pos & 31) >> 32);
}

uint32_t BitBuffer::GetBits(int s, int n, int& got) const
{
    n = std::min(n, 32);
    if (s == kChain) {
        uint32_t v = 0;
        got = 0;
        for (int k = 0; k < kChainSlots && got < n; ++k) {
            int g = 0;
            const uint32_t part = GetBits(k, n - got, g);
            if (g) {
                v |= part >> got;
                got += g;
            }
        }
        return v;
    }
    got = std::max(0, std::min(n, write_[s] - read_[s]));
    if (got == 0)
        return 0;
    return Read32(s, read_[s]) & (~0u << (32 - got));
}

int BitBuffer::SkipBits(int s, int n)
{
    if (n <= 0)
        return 0;
    if (s == kChain) {
        for (int k = 0; k < kChainSlots && n > 0; ++k)
            n = SkipBits(k, n);
        return n;
    }
    const int take = std::min(n, write_[s] - read_[s]);
    read_[s] += take;
    return n - take;
}

} // namespace hdcodec
