// Bit-stream slots that collect the unused bits of a macroblock's DCT blocks.
// Bits are stored most significant first (stream bit k is bit 31 - k % 32 of
// word k / 32).  Slot kChain names slots 0 to 4 read as one stream.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace hdcodec {

// The 8 bytes at p as one big-endian number: stream bit 0 is bit 63.
inline uint64_t ReadBigEndian64(const uint8_t* p)
{
    uint64_t v;
    __builtin_memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

class BitBuffer {
public:
    static constexpr int kSlots = 8;
    static constexpr int kChain = -1;
    static constexpr int kChainSlots = 5;

    // Gives slot s room for `bits` bits (storage is kept and reused) and
    // empties it.  False when the storage could not be allocated.
    bool Allocate(int s, int bits);
    // Empties slot s.
    void Clear(int s);
    // Storage is kept for reuse.
    void ReleaseSlot(int s) { (void)s; }

    // Appends the n (0..32) most significant bits of value; bits beyond the
    // slot's size are dropped.  Returns the number of bits appended.
    int PutBits(int s, uint32_t value, int n)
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
    // Without consuming: up to n (at most 32) bits left-aligned, zeros after;
    // got = how many were available.
    uint32_t GetBits(int s, int n, int& got) const
    {
        if (s == kChain)
            return GetChainBits(n, got);
        got = std::max(0, std::min({n, 32, write_[s] - read_[s]}));
        if (got == 0)
            return 0;
        return Read32(s, read_[s]) & (~0u << (32 - got));
    }
    // Consumes up to n bits; returns how many could not be consumed.
    int SkipBits(int s, int n)
    {
        if (n <= 0)
            return 0;
        if (s == kChain)
            return SkipChainBits(n);
        const int take = std::min(n, write_[s] - read_[s]);
        read_[s] += take;
        return n - take;
    }

    int Size(int s) const { return size_[s]; }
    int WritePosition(int s) const { return write_[s]; }
    int ReadPosition(int s) const { return read_[s]; }
    bool HasStorage(int s) const { return !words_[s].empty(); }

private:
    uint32_t Read32(int s, int pos) const
    {
        const uint32_t* d = words_[s].data();
        const int w = pos >> 5;
        const uint64_t v = (static_cast<uint64_t>(d[w]) << 32) | d[w + 1];
        return static_cast<uint32_t>(v << (pos & 31) >> 32);
    }
    uint32_t GetChainBits(int n, int& got) const;
    int SkipChainBits(int n);

    std::vector<uint32_t> words_[kSlots];
    int size_[kSlots] = {};
    int write_[kSlots] = {};
    int read_[kSlots] = {};
};

} // namespace hdcodec
