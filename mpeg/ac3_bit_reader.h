// Big-endian bit reader over one AC-3 frame.  Reads past the end of the
// frame give zero bits and mark the reader overrun, so a damaged frame can
// never make the decoder read outside it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mpeg {

class Ac3BitReader {
public:
    // Starts reading `size` bytes at data, `skipBits` into them.
    void Init(const uint8_t* data, size_t size, int skipBits = 0)
    {
        p_ = data;
        end_ = data + size;
        cache_ = 0;
        bits_ = 0;
        consumed_ = 0;
        total_ = static_cast<uint64_t>(size) * 8;
        Skip(skipBits);
    }

    // Reads n bits (0 to 32).
    uint32_t Get(int n)
    {
        if (n == 0)
            return 0;
        if (bits_ < n)
            Refill();
        uint32_t v = static_cast<uint32_t>(cache_ >> (64 - n));
        cache_ <<= n;
        bits_ -= n;
        consumed_ += static_cast<uint64_t>(n);
        return v;
    }

    bool Flag() { return Get(1) != 0; }

    void Skip(int64_t n)
    {
        while (n > 0) {
            int step = n > 32 ? 32 : static_cast<int>(n);
            Get(step);
            n -= step;
        }
    }

    uint64_t BitPosition() const { return consumed_; }
    bool Overrun() const { return consumed_ > total_; }

private:
    void Refill()
    {
        if (end_ - p_ >= 8) {
            // Eight bytes at once; only whole bytes count as taken (the bits
            // below them are the same bytes' again at the next refill).
            uint64_t v = 0;
            for (int i = 0; i < 8; i++)
                v = (v << 8) | p_[i];
            cache_ |= v >> bits_;
            const int bytes = (64 - bits_) >> 3;
            p_ += bytes;
            bits_ += bytes * 8;
            return;
        }
        while (bits_ <= 56) {
            uint64_t b = p_ < end_ ? *p_++ : 0;
            cache_ |= b << (56 - bits_);
            bits_ += 8;
        }
    }

    const uint8_t* p_ = nullptr;
    const uint8_t* end_ = nullptr;
    uint64_t cache_ = 0;  // unread bits, top-aligned
    int bits_ = 0;        // count of unread bits in cache_
    uint64_t consumed_ = 0;
    uint64_t total_ = 0;
};

} // namespace mpeg
