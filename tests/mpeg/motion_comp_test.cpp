/*
 * Compares each SSE2 motion-compensated prediction with the plain one. It covers the averaging
 * cases, random planes, and the paired chroma form, which must equal two separate plain
 * predictions. It also compares the SSE2 block stores with the plain ones, and the constant stores
 * with a general store of a filled block. Planes gives every test a source and a destination of
 * the same shape, and Args points into them at fixed offsets.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "mpeg/block_store.h"
#include "mpeg/motion_comp.h"

using namespace mpeg;

namespace {

// The width is 40 bytes because the source offset of 3, a 16-wide block and one half-sample column
// to the right need only 20 of them.
constexpr int kStride = 40;

// A reference area and a destination, both kStride wide and 24 rows.
struct Planes {
    // There are 24 rows, enough for a 16-row frame prediction plus its half-sample row. It also
    // fits an 8-row field prediction at double stride: the last read row starts at 7 * 80 + 80 =
    // 640.
    std::vector<uint8_t> src = std::vector<uint8_t>(kStride * 24);
    std::vector<uint8_t> dst = std::vector<uint8_t>(kStride * 24);
};

PredictArgs Args(Planes& p, int width, int height, int halfX, int halfY, bool average, ptrdiff_t lx,
                 ptrdiff_t rowStep)
{
    // The destination starts at byte 2 and the source at byte 3, so the right neighbour (src[4])
    // and the lower one (src[3 + kStride]) lie inside the plane.
    return PredictArgs{p.dst.data() + 2, p.src.data() + 3, lx, rowStep, width, height, halfX, halfY, average};
}

} // namespace

// Each row of the averaging table, on one pixel with a = b = c = e = 255 and
// p = 0, and on mixed values.
TEST(MpegPrediction, AveragingTable)
{
    // a and b are the pixel and its right neighbour, c and e the two below, and p the prior
    // destination pixel. For example, halfX and halfY give (10 + 11 + 12 + 12 + 2) >> 2 = 11.
    // Averaging then gives (0 + 11 + 1) >> 1 = 6.
    struct Case {
        int average, halfX, halfY;
        uint8_t a, b, c, e, p, want;
    } cases[] = {
        {0, 0, 0, 200, 0, 0, 0, 9, 200},      {0, 0, 1, 10, 0, 13, 0, 9, 12},
        {0, 1, 0, 10, 13, 0, 0, 9, 12},       {0, 1, 1, 10, 11, 12, 12, 9, 11},
        {1, 0, 0, 10, 0, 0, 0, 13, 12},       {1, 0, 1, 10, 0, 13, 0, 3, 8},
        {1, 1, 0, 10, 13, 0, 0, 3, 8},        {1, 1, 1, 255, 255, 255, 255, 0, 128},
        {1, 1, 1, 10, 11, 12, 12, 0, 6},      {0, 1, 1, 255, 255, 255, 254, 0, 255},
    };
    for (const Case& c : cases)
        for (auto predict : {PredictPlain, PredictSse2}) {
            Planes p;
            p.src[3] = c.a;
            p.src[4] = c.b;
            p.src[3 + kStride] = c.c;
            p.src[4 + kStride] = c.e;
            p.dst[2] = c.p;
            // The block is one row of width 8, and only its first pixel is checked.
            PredictArgs a = Args(p, 8, 1, c.halfX, c.halfY, c.average != 0, kStride, kStride);
            predict(a);
            EXPECT_EQ(p.dst[2], c.want) << c.average << c.halfX << c.halfY;
        }
}

TEST(MpegPrediction, Sse2EqualsPlain)
{
    std::mt19937 rng(7);
    for (int n = 0; n < 4000; ++n) {
        Planes a, b;
        const int kind = n % 3;
        for (size_t i = 0; i < a.src.size(); ++i) {
            // The three kinds of source are fully random, all 0 or 255, and near saturation in
            // 250..255.
            a.src[i] = kind == 0 ? static_cast<uint8_t>(rng()) : kind == 1 ? static_cast<uint8_t>(rng() % 2 ? 255 : 0)
                                                                            : static_cast<uint8_t>(250 + rng() % 6);
            a.dst[i] = static_cast<uint8_t>(rng());
        }
        b = a;
        // The low bits of n choose the width, the height (4, 8 or 16), the half-sample flags,
        // averaging, and field mode.
        const int width = (n & 1) ? 16 : 8, height = 4 << (n % 3);
        const int halfX = (n >> 1) & 1, halfY = (n >> 2) & 1;
        const bool average = (n >> 3) & 1;
        const bool field = (n >> 4) & 1;
        // Field mode doubles the stride to step over the other field. It caps the height at 8 so
        // the reads stay within the 24 rows.
        const ptrdiff_t lx = field ? 2 * kStride : kStride;
        const int h = field ? std::min(height, 8) : height;
        PredictPlain(Args(a, width, h, halfX, halfY, average, lx, lx));
        PredictSse2(Args(b, width, h, halfX, halfY, average, lx, lx));
        ASSERT_EQ(a.dst, b.dst) << n;
    }
}

// Two chroma areas at once equal each predicted on its own.
TEST(MpegPrediction, PairEqualsTwoPlain)
{
    std::mt19937 rng(8);
    for (int n = 0; n < 2000; ++n) {
        Planes a, b, a2, b2;
        for (size_t i = 0; i < a.src.size(); ++i) {
            a.src[i] = static_cast<uint8_t>(rng());
            a.dst[i] = static_cast<uint8_t>(rng());
            // On odd n the second area sits near 255 while the first stays random.
            a2.src[i] = static_cast<uint8_t>(n % 2 ? 255 - (rng() % 3) : rng());
            a2.dst[i] = static_cast<uint8_t>(rng());
        }
        b = a;
        b2 = a2;
        const int halfX = n & 1, halfY = (n >> 1) & 1, height = 4 << ((n >> 2) % 3);
        const bool average = (n >> 3) & 1;
        PredictPlain(Args(a, 8, height, halfX, halfY, average, kStride, kStride));
        PredictPlain(Args(a2, 8, height, halfX, halfY, average, kStride, kStride));
        // The pair call takes its size, flags and strides from the first area's arguments, and
        // only the second destination and source pointers.
        PredictPairSse2(Args(b, 8, height, halfX, halfY, average, kStride, kStride), b2.dst.data() + 2,
                        b2.src.data() + 3);
        ASSERT_EQ(a.dst, b.dst) << n;
        ASSERT_EQ(a2.dst, b2.dst) << n;
    }
}

TEST(MpegBlockStore, Sse2EqualsPlain)
{
    std::mt19937 rng(11);
    for (int n = 0; n < 4000; ++n) {
        alignas(16) int16_t block[64];
        uint8_t a[8 * 12], b[8 * 12];
        for (int16_t& v : block)
            v = n % 3 == 0 ? static_cast<int16_t>(rng()) : static_cast<int16_t>(static_cast<int>(rng() % 512) - 256);
        for (uint8_t& v : a)
            v = static_cast<uint8_t>(rng());
        std::memcpy(b, a, sizeof a);
        // Odd n adds to the destination and even n overwrites it. Both use a 12-byte stride over 8
        // rows.
        if (n & 1) {
            AddBlockPlain(a, 12, block);
            AddBlockSse2(b, 12, block);
        } else {
            PutBlockPlain(a, 12, block);
            PutBlockSse2(b, 12, block);
        }
        ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << n;
    }
    // Constant blocks (DC-only transforms) equal the general store.
    for (int16_t value : {-256, -3, 0, 1, 127, 128, 255}) {
        alignas(16) int16_t block[64];
        std::fill(block, block + 64, value);
        uint8_t a[8 * 8], b[8 * 8];
        for (int i = 0; i < 64; ++i)
            a[i] = b[i] = static_cast<uint8_t>(i * 4);
        AddBlockPlain(a, 8, block);
        // The constant form takes only the value, and it must match adding a block filled with it.
        AddBlockConstant(b, 8, value);
        EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << value;
        PutBlockPlain(a, 8, block);
        PutBlockConstant(b, 8, value);
        EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << value;
    }
}
