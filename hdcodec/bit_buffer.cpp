/*
 * Manages slot storage and reads slots 0 to 4 as one stream, taking each slot's unread bits in
 * order before moving to the next.
 */
#include "hdcodec/bit_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace hdcodec {

bool BitBuffer::Allocate(int s, int bits)
{
    // Two spare words keep in range the second word that PutBits and Read32 touch: 100 bits give 5
    // words, and bit 99 lies in word 3 with word 4 after it.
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

uint32_t BitBuffer::GetChainBits(int n, int& got) const
{
    n = std::min(n, 32);
    uint32_t v = 0;
    got = 0;
    for (int k = 0; k < kChainSlots && got < n; ++k) {
        int g = 0;
        const uint32_t part = GetBits(k, n - got, g);
        if (g) {
            // part is left-aligned, so the shift puts it just after the bits gathered from earlier
            // slots.
            v |= part >> got;
            got += g;
        }
    }
    return v;
}

int BitBuffer::SkipChainBits(int n)
{
    for (int k = 0; k < kChainSlots && n > 0; ++k)
        n = SkipBits(k, n);
    return n;
}

} // namespace hdcodec
