// The bit window over an elementary stream: every mix of reads gives the
// file's bits in order, the last partial sector included.
#include <gtest/gtest.h>

#include <random>

#include "common/test_support.h"
#include "mpeg/stream_reader.h"

namespace {

// Reference: bit i of the data, most significant bit of each byte first.
uint32_t RefBits(const std::vector<uint8_t>& d, uint64_t bitPos, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
        uint64_t b = bitPos + i;
        int bit = b / 8 < d.size() ? (d[b / 8] >> (7 - b % 8)) & 1 : 0;
        v = (v << 1) | bit;
    }
    return v;
}

std::string WriteRandomFile(const std::string& dir, size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> d(size);
    for (auto& b : d)
        b = static_cast<uint8_t>(rng());
    std::string path = dir + "/data" + std::to_string(size) + ".m2v";
    testsupport::WriteFile(path, d);
    return path;
}

} // namespace

TEST(BitWindow, RandomReadsMatchTheFileBits)
{
    std::string dir = testsupport::TempDir("bit_window");
    for (size_t size : {size_t(9), size_t(2048), size_t(5000), size_t(200003)}) {
        std::string path = WriteRandomFile(dir, size, static_cast<uint32_t>(size));
        std::vector<uint8_t> d = testsupport::ReadFile(path);
        MpegStreamReader r;
        ASSERT_TRUE(r.Open(path));
        r.StreamInitBits();
        std::mt19937 rng(7);
        uint64_t at = 0;
        while (at + 32 <= d.size() * 8) {
            int n = 1 + static_cast<int>(rng() % 32);
            int op = static_cast<int>(rng() % 3);
            ASSERT_EQ(r.BitsShow(n), RefBits(d, at, n)) << size << " at bit " << at;
            if (op == 0) {
                ASSERT_EQ(r.BitsGet(n), RefBits(d, at, n)) << size << " at bit " << at;
            } else if (op == 1) {
                r.BitsFlush(n);
            } else {
                // byte alignment as the video syntax does it
                n = r.BitsLeft() % 8;
                r.BitsFlush(n);
            }
            at += n;
        }
        // The window still holds the real bits up to the file's end.
        ASSERT_EQ(r.RealBitsInWindow(), static_cast<int64_t>(d.size() * 8 - at)) << size;
        EXPECT_EQ(r.Status(), kMpegStatusEndOfData);
        while (r.RealBitsInWindow() > 0) {
            int n = std::min(8, r.RealBitsInWindow());
            ASSERT_EQ(r.BitsGet(n), RefBits(d, at, n));
            at += n;
        }
        EXPECT_EQ(at, d.size() * 8);
    }
}

TEST(BitWindow, SlowPathsAtEveryBitsLeft)
{
    std::string dir = testsupport::TempDir("bit_window_slow");
    std::string path = WriteRandomFile(dir, 4096, 11);
    std::vector<uint8_t> d = testsupport::ReadFile(path);
    // For every count of bits left, read exactly up to and past the word.
    for (int k = 1; k <= 32; ++k) {
        for (int n = k; n <= 32; ++n) {
            MpegStreamReader r;
            ASSERT_TRUE(r.Open(path));
            r.StreamInitBits();
            r.BitsFlush(32 - k);
            ASSERT_EQ(r.BitsLeft(), k);
            uint64_t at = 32 - k;
            if ((n + k) % 2) {
                ASSERT_EQ(r.BitsGetSlow(n), RefBits(d, at, n)) << k << " " << n;
            } else {
                r.BitsAdvance(n);
            }
            at += n;
            ASSERT_EQ(r.BitsLeft(), 32 - (n - k));
            ASSERT_EQ(r.BitsGet(32), RefBits(d, at, 32)) << k << " " << n;
        }
    }
}

TEST(BitWindow, SeekRestartsTheWindowAndClearsTheEnd)
{
    std::string dir = testsupport::TempDir("bit_window_seek");
    std::string path = WriteRandomFile(dir, 10000, 3);
    std::vector<uint8_t> d = testsupport::ReadFile(path);
    MpegStreamReader r;
    ASSERT_TRUE(r.Open(path));
    r.Seek(9990);
    r.StreamInitBits();
    EXPECT_EQ(r.BitsGet(32), RefBits(d, 9990 * 8, 32));
    for (int i = 0; i < 8; ++i)
        r.BitsGet(8);
    EXPECT_EQ(r.Status(), kMpegStatusEndOfData);
    r.Seek(4097);
    EXPECT_EQ(r.Status(), 0);
    r.StreamInitBits();
    EXPECT_EQ(r.BitsGet(24), RefBits(d, 4097 * 8, 24));
    // Read as 2048-byte sectors from the seek: the sector holding the
    // next byte ends at 4097 + 2048.
    EXPECT_EQ(r.FilePosition(), 4097 + 2048);
    r.Seek(0);
    r.StreamInitBits();
    EXPECT_EQ(r.FilePosition(), 2048);
}

TEST(BitWindow, MissingFileIsNotOpened)
{
    MpegStreamReader r;
    EXPECT_FALSE(r.Open(testsupport::TempDir("bit_window_missing") + "/none.m2v"));
    r.StreamInitBits();
    EXPECT_EQ(r.Status(), kMpegStatusEndOfData);
}
