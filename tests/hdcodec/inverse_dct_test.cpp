#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "common/idct_checks.h"
#include "hdcodec/inverse_dct.h"
#include "tests/hdcodec/lane_order.h"

using namespace hdcodec;

namespace {

struct alignas(16) Block {
    int16_t v[64] = {};
};

Block RunSse2(Block b)
{
    InverseDctSse2(b.v);
    return b;
}

Block RunPlain(Block b)
{
    InverseDctPlain(b.v);
    return b;
}

} // namespace

TEST(InverseDct, EdgeCases)
{
    struct Case {
        const char* what;
        int index;
        int16_t value;
        int16_t rows[8][8];
        bool rowsOnly;    // rows[r][0] holds the value of every sample of row r
    };
    const Case cases[] = {
        {"all zero", 0, 0, {{0}, {0}, {0}, {0}, {0}, {0}, {0}, {0}}, true},
        {"DC 8", 0, 8, {{1}, {1}, {1}, {1}, {1}, {1}, {1}, {1}}, true},
        {"DC -8", 0, -8, {{-1}, {-1}, {-1}, {-1}, {-1}, {-1}, {-1}, {-1}}, true},
        {"DC 12", 0, 12, {{2}, {2}, {2}, {1}, {1}, {2}, {2}, {2}}, true},
        {"DC 4", 0, 4, {{1}, {1}, {1}, {0}, {0}, {1}, {1}, {1}}, true},
        {"DC 800", 0, 800, {{100}, {100}, {100}, {100}, {100}, {100}, {100}, {100}}, true},
        {"DC 32767", 0, 32767, {{511}, {511}, {511}, {511}, {511}, {511}, {511}, {511}}, true},
        {"first horizontal frequency 64", 1, 64, {}, false},
    };
    const int16_t horizontal[8] = {11, 9, 6, 2, -2, -6, -9, -11};
    for (const Case& c : cases) {
        Block in;
        in.v[c.index] = c.value;
        for (const Block& out : {RunSse2(in), RunPlain(in)})
            for (int r = 0; r < 8; ++r)
                for (int k = 0; k < 8; ++k)
                    EXPECT_EQ(out.v[8 * r + k], c.rowsOnly ? c.rows[r][0] : horizontal[k])
                        << c.what << " row " << r << " column " << k;
    }
}

// IEEE 1180-1990 accuracy test: three input ranges, both signs, 10000 blocks.
TEST(InverseDct, Ieee1180Accuracy)
{
    testsupport::ExpectIeee1180Accuracy(InverseDctSse2);
}

// Random and extreme blocks, each also with rows 4..7 cleared (the SSE2
// routines take a shorter path for those), and blocks with only a few
// low rows or a DC, at extreme values too; and blocks whose coefficients
// below row 3 lie in columns 0..3 only (another shorter path), each with
// one extreme coefficient at (row, column) for every place, which takes
// them off that path where the column is 4 or more.
std::vector<Block> EqualityInputs()
{
    std::vector<Block> inputs;
    for (const testsupport::CoefficientBlock& c : testsupport::IdctEqualityInputs(1180, 20000)) {
        Block b;
        std::copy(c.begin(), c.end(), b.v);
        inputs.push_back(b);
        std::fill(b.v + 32, b.v + 64, int16_t{0});
        inputs.push_back(b);
    }
    std::mt19937 rng(27);
    const int16_t extremes[] = {-32768, -32767, -2048, -1, 1, 2047, 32766, 32767};
    for (int n = 0; n < 4000; ++n) {
        Block b;
        const int rows = 1 + static_cast<int>(rng() % 4);
        const int used = n % 3 == 0 ? 1 : 8 * rows;   // a DC alone, or the low rows
        for (int k = 0; k < used; ++k) {
            if (rng() % 3 == 0)
                continue;
            b.v[k] = n % 2 ? extremes[rng() % std::size(extremes)] : static_cast<int16_t>(rng());
        }
        if (n % 7 == 0)
            b.v[8 * (rows + 3)] = 1;   // one coefficient in a high row
        inputs.push_back(b);
    }
    for (int n = 0; n < 64 * 40; ++n) {
        Block b;
        for (int k = 0; k < 64; ++k)
            if (rng() % 2 == 0 && (k < 32 || k % 8 < 4))
                b.v[k] = n % 3 ? static_cast<int16_t>(rng() % 4096 - 2048) : extremes[rng() % std::size(extremes)];
        b.v[n % 64] = extremes[rng() % std::size(extremes)];
        inputs.push_back(b);
    }
    return inputs;
}

TEST(InverseDct, Sse2EqualsPlain)
{
    const std::vector<Block> inputs = EqualityInputs();
    for (size_t n = 0; n < inputs.size(); ++n) {
        const Block a = RunSse2(inputs[n]);
        const Block b = RunPlain(inputs[n]);
        ASSERT_EQ(std::memcmp(a.v, b.v, sizeof a.v), 0) << "input " << n;
    }
}

// The macroblock form that writes planar picture rows: luma pairs as bytes,
// chroma as i16, for each half of the macroblock at its own odd offset,
// bottom-up (negative stride) and top-down, leaving every other byte alone.
// The SSE2 form takes its blocks in lane order.
TEST(InverseDct, MacroblockSse2EqualsPlain)
{
    const std::vector<Block> inputs = EqualityInputs();
    constexpr ptrdiff_t kChroma = 37, kPitch = 3 * kChroma + 20;
    std::vector<uint8_t> plain(kPitch * 8), sse2(plain.size());
    alignas(16) int16_t blocks[8][64];
    alignas(16) int16_t laneBlocks[8][64];
    for (const ptrdiff_t stride : {-kPitch, kPitch}) {
        const ptrdiff_t first = stride < 0 ? 7 * kPitch : 0;
        for (size_t n = 0; n + 8 <= inputs.size(); n += 3) {
            for (int b = 0; b < 8; ++b) {
                std::copy(inputs[n + b].v, inputs[n + b].v + 64, blocks[b]);
                const std::array<int16_t, 64> lane = PermutedLaneOrder(blocks[b]);
                std::copy(lane.begin(), lane.end(), laneBlocks[b]);
            }
            std::fill(plain.begin(), plain.end(), uint8_t{0xA5});
            std::fill(sse2.begin(), sse2.end(), uint8_t{0xA5});
            // The halves side by side here (the decoder puts them on
            // different lines): 16 bytes of luma, then a gap.
            uint8_t* const plainOut[2] = {plain.data() + first + 1, plain.data() + first + 18};
            uint8_t* const sse2Out[2] = {sse2.data() + first + 1, sse2.data() + first + 18};
            InverseDctMacroblockPlain(blocks[0], plainOut, stride, kChroma);
            InverseDctMacroblockSse2(laneBlocks[0], sse2Out, stride, kChroma);
            ASSERT_EQ(plain, sse2) << "inputs " << n << ".." << n + 7 << " stride " << stride;
        }
    }
    // Each block lands where it belongs: flat blocks of samples 100 (DC 800)
    // and -8 as luma bytes 203 and 105, each chroma block its own value.
    std::fill(blocks[0], blocks[0] + 8 * 64, int16_t{0});
    const int16_t dc[8] = {800, -64, -64, 800, 8, 16, 24, 32};
    for (int b = 0; b < 8; ++b)
        blocks[b][0] = dc[b];
    std::vector<uint8_t> out(kPitch * 16);
    uint8_t* const halves[2] = {out.data(), out.data() + 8 * kPitch};
    InverseDctMacroblockSse2(blocks[0], halves, kPitch, kChroma);
    for (int r = 0; r < 16; ++r) {
        const uint8_t* row = out.data() + r * kPitch;
        const int h = r / 8;
        for (int k = 0; k < 16; ++k)
            ASSERT_EQ(row[k], (k < 8) == (h == 0) ? 203 : 105) << r << " " << k;
        for (int k = 0; k < 8; ++k) {
            int16_t cr, cb;
            std::memcpy(&cr, row + kChroma + 2 * k, 2);
            std::memcpy(&cb, row + 2 * kChroma + 2 * k, 2);
            ASSERT_EQ(cr, dc[4 + h] / 8) << r << " " << k;
            ASSERT_EQ(cb, dc[6 + h] / 8) << r << " " << k;
        }
    }
}
