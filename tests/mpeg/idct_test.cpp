/*
 * Checks the MPEG inverse DCT variants against one another, with the plain transform as the
 * reference. The full SSE2 transform, the DC-only shortcut and the sparse SSE2 form each have to
 * match it bit for bit. The sparse form is told which rows hold coefficients. The fused
 * transform-and-store has to equal a plain transform followed by PutBlockPlain or AddBlockPlain,
 * and it must leave its coefficient block zeroed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "common/idct_checks.h"
#include "mpeg/block_store.h"
#include "mpeg/idct.h"

using namespace mpeg;

namespace {

// Sixty-four coefficients in row-major order, with index 8 * row + col as the mask lambda reads
// them. The array is 16-byte aligned so it can go straight to the SSE2 routines, and zeroed so a
// case sets only the coefficients it needs.
struct alignas(16) Block {
    int16_t v[64] = {};
};

} // namespace

TEST(MpegIdct, Ieee1180Accuracy)
{
    // Both full transforms go through the same shared accuracy check.
    testsupport::ExpectIeee1180Accuracy(IdctSse2);
    testsupport::ExpectIeee1180Accuracy(IdctPlain);
}

// A DC-only block of 64: rows give 512 along the first row, columns
// (512 + 32) >> 6 = 8 everywhere; stored as intra every pixel is 136.  The
// row shortcut keeps 16 bits and the column result is clipped.
TEST(MpegIdct, DcOnlyBlocks)
{
    // Larger DCs show the 16-bit wrap and the clip to -256..255. For 4096, the row value 32768
    // wraps to -32768, (-32768 + 32) >> 6 = -512, and that clips to -256. For 32767, the row value
    // wraps to -8, and (-8 + 32) >> 6 = 0.
    struct Case {
        int16_t dc;
        int16_t sample;
    } cases[] = {{64, 8}, {0, 0}, {-64, -8}, {-1024, -128}, {1016, 127}, {2047, 255}, {-2048, -256},
                 {4095, 255}, {4096, -256}, {-4097, 255}, {32767, 0}};
    for (const Case& c : cases) {
        // The shortcut's value must also be what each full transform writes to every one of the 64
        // positions.
        EXPECT_EQ(IdctDcOnly(c.dc), c.sample) << c.dc;
        for (auto idct : {IdctPlain, IdctSse2}) {
            Block b;
            b.v[0] = c.dc;
            idct(b.v);
            for (int16_t s : b.v)
                ASSERT_EQ(s, c.sample) << c.dc;
        }
    }
    Block b;
    b.v[0] = 64;
    IdctSse2(b.v);
    uint8_t pixels[8 * 8];
    // Stride 8 packs the eight rows of eight pixels into the 64-byte array.
    PutBlockSse2(pixels, 8, b.v);
    for (uint8_t p : pixels)
        EXPECT_EQ(p, 136);
}

TEST(MpegIdct, Sse2EqualsPlain)
{
    const auto inputs = testsupport::IdctEqualityInputs(13818, 40000);
    for (size_t n = 0; n < inputs.size(); ++n) {
        Block a, b;
        std::copy(inputs[n].begin(), inputs[n].end(), a.v);
        std::copy(inputs[n].begin(), inputs[n].end(), b.v);
        IdctSse2(a.v);
        IdctPlain(b.v);
        // The results must match byte for byte, and each sample must also stay inside the clipped
        // range.
        ASSERT_EQ(std::memcmp(a.v, b.v, sizeof a.v), 0) << "input " << n;
        for (int16_t s : a.v)
            ASSERT_TRUE(s >= -256 && s <= 255) << "input " << n;
    }
}

// The sparse form, given the rows that hold coefficients, equals the full
// transform: on sparse random blocks of one to four rows, and on the
// equality inputs with their true masks.
TEST(MpegIdct, SparseEqualsPlain)
{
    // Bit r of rows is set when row r has any nonzero coefficient, and bit r of acRows only when
    // that coefficient lies beyond column 0. For example, v[8] alone gives rows 2 and acRows 0,
    // and v[9] alone sets both to 2.
    auto masks = [](const Block& b, unsigned& rows, unsigned& acRows) {
        rows = acRows = 0;
        for (int k = 0; k < 64; ++k)
            if (b.v[k]) {
                rows |= 1u << (k / 8);
                if (k % 8)
                    acRows |= 1u << (k / 8);
            }
    };
    std::vector<Block> inputs;
    for (const auto& c : testsupport::IdctEqualityInputs(7, 4000)) {
        Block b;
        std::copy(c.begin(), c.end(), b.v);
        inputs.push_back(b);
    }
    std::mt19937 rng(99);
    for (int n = 0; n < 40000; ++n) {
        Block b;
        // One to four rows are drawn at random, and they may repeat. Every third block has one
        // term per row. Every fifth block puts its first term at column 0, giving DC-only rows.
        // Every seventh block takes raw 16-bit values, and the others take values in -2048..2047.
        const int rowCount = 1 + n % 4;
        for (int r = 0; r < rowCount; ++r) {
            const int row = static_cast<int>(rng() % 8);
            const int terms = n % 3 == 0 ? 1 : 1 + static_cast<int>(rng() % 8);
            for (int t = 0; t < terms; ++t) {
                const int col = t == 0 && n % 5 == 0 ? 0 : static_cast<int>(rng() % 8);
                b.v[8 * row + col] = static_cast<int16_t>(n % 7 == 0 ? rng() : static_cast<int>(rng() % 4096) - 2048);
            }
        }
        inputs.push_back(b);
    }
    for (size_t n = 0; n < inputs.size(); ++n) {
        // a goes through the sparse transform, b through the plain reference, and c through the
        // fused store.
        Block a = inputs[n], b = inputs[n], c = inputs[n];
        unsigned rows, acRows;
        masks(a, rows, acRows);
        IdctSse2Sparse(a.v, rows, acRows);
        IdctPlain(b.v);
        ASSERT_EQ(std::memcmp(a.v, b.v, sizeof a.v), 0) << "input " << n;
        // Transformed straight into pixels, the block left zero.
        uint8_t want[8 * 12], got[8 * 12];
        // Each row is 12 bytes wide, so 4 bytes per row lie outside the block and must come back
        // unchanged. The pattern changes with n, so the add case starts from varied pixels.
        for (int i = 0; i < 8 * 12; ++i)
            want[i] = got[i] = static_cast<uint8_t>(i * 37 + n);
        const bool add = n % 2;
        if (add)
            AddBlockPlain(want, 12, b.v);
        else
            PutBlockPlain(want, 12, b.v);
        IdctStoreSse2(c.v, rows, acRows, got, 12, add);
        ASSERT_EQ(std::memcmp(want, got, sizeof want), 0) << "input " << n;
        for (int16_t v : c.v)
            ASSERT_EQ(v, 0) << "input " << n;
    }
}

