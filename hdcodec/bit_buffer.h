// Bit-stream slots that collect the unused bits of a macroblock's DCT blocks.
// Bits are stored most significant first (stream bit k is bit 31 - k % 32 of
// word k / 32).  Slot kChain names slots 0 to 4 read as one stream.
#pragma once

#include <cstdint>
#include <vector>

namespace hdcodec {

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
    int PutBits(int s, uint32_t value, int n);
    // Without consuming: up to n (at most 32) bits left-aligned, zeros after;
    // got = how many were available.
    uint32_t GetBits(int s, int n, int& got) const;
    // Consumes up to n bits; returns how many could not be consumed.
    int SkipBits(int s, int n);

    int Size(int s) const { return size_[s]; }
    int WritePosition(int s) const { return write_[s]; }
    int ReadPosition(int s) const { return read_[s]; }
    bool HasStorage(int s) const { return !words_[s].empty(); }

private:
    uint32_t Read32(int s, int pos) const;

    std::vector<uint32_t> words_[kSlots];
    int size_[kSlots] = {};
    int write_[kSlots] = {};
    int read_[kSlots] = {};
};

} // namespace hdcodec
