// The encoder's weighting and quantising: SSE2 against plain C++ on random
// and extreme blocks, and the values that matter.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "hdcodec/encode_tables.h"
#include "hdcodec/quantise.h"

using namespace hdcodec;

namespace {

struct alignas(16) Block {
    int16_t v[64] = {};
};

} // namespace

TEST(Quantise, ValuesThatMatter)
{
    const EncodeTables& t = GetEncodeTables();
    Block b;
    b.v[0] = 1234;   // the DC is kept
    b.v[1] = -1;     // weight 24: -1 x 32 / 24 toward zero
    b.v[62] = -1;    // weight 464: small values stay 0 in both signs
    b.v[2] = 1;
    b.v[3] = -32768;
    b.v[63] = 1000;
    WeightBlockSse2(b.v, t.chromaReciprocals720);
    EXPECT_EQ(b.v[0], 1234);
    EXPECT_EQ(b.v[1], -1);
    EXPECT_EQ(b.v[62], 0);
    EXPECT_EQ(b.v[2], 1);
    // The expected values use the reciprocal 65536 / weight and then a divide by 2048; for example
    // -32768 × 1820 / 2048 = -29120.
    EXPECT_EQ(b.v[3], -32768 * (65536 / 36) / 2048);
    EXPECT_EQ(b.v[63], 1000 * (65536 / 492) / 2048);
    Block w, q;
    w.v[1] = 63;
    w.v[2] = 64;
    w.v[3] = -64;
    w.v[4] = -65;
    w.v[5] = 32767;
    QuantiseSse2(w.v, QuantMultiplier(64), q.v);   // multiplier 2: halves upward
    EXPECT_EQ(q.v[1], 1);
    EXPECT_EQ(q.v[2], 1);
    EXPECT_EQ(q.v[3], -1);
    EXPECT_EQ(q.v[4], -1);
    // 32767 saturates at 255.
    EXPECT_EQ(q.v[5], 255);
    QuantiseSse2(w.v, QuantMultiplier(1), q.v);    // step 1 keeps the value
    EXPECT_EQ(q.v[1], 63);
    EXPECT_EQ(q.v[4], -65);
    // Only coefficients 1..5 are nonzero after step 1, so bits 1..5 are set, giving 0x3E.
    EXPECT_EQ(NonzeroMask(q.v), uint64_t{0x3E});
}

TEST(Quantise, Sse2EqualsPlain)
{
    const EncodeTables& t = GetEncodeTables();
    const int16_t* reciprocals[4] = {t.lumaReciprocals1080, t.chromaReciprocals1080, t.lumaReciprocals720,
                                     t.chromaReciprocals720};
    std::mt19937 rng(4);
    // A third of the blocks use values within ±2048, a third use any 16-bit value, and a third use
    // only the two extremes. The reciprocals cycle through all four tables.
    for (int n = 0; n < 20000; ++n) {
        Block in;
        for (int16_t& x : in.v) {
            switch (n % 3) {
            case 0:
                x = static_cast<int16_t>(static_cast<int>(rng() % 4096) - 2048);
                break;
            case 1:
                x = static_cast<int16_t>(rng());
                break;
            default:
                x = rng() % 2 ? 32767 : -32768;
            }
        }
        Block a = in, b = in;
        WeightBlockSse2(a.v, reciprocals[n % 4]);
        WeightBlockPlain(b.v, reciprocals[n % 4]);
        ASSERT_EQ(std::memcmp(a.v, b.v, sizeof a.v), 0);
        // A random step from 1 to 112.
        const int step = 1 + static_cast<int>(rng() % 112);
        Block qa, qb;
        // Quantising is checked on the unweighted input, separately from the weighting above.
        QuantiseSse2(in.v, QuantMultiplier(step), qa.v);
        QuantisePlain(in.v, QuantMultiplier(step), qb.v);
        ASSERT_EQ(std::memcmp(qa.v, qb.v, sizeof qa.v), 0);
        // The mask is rebuilt bit by bit: bit k is set when coefficient k of the SSE2 output is
        // nonzero.
        uint64_t mask = 0;
        for (int k = 0; k < 64; ++k)
            mask |= uint64_t{qa.v[k] != 0} << k;
        ASSERT_EQ(NonzeroMask(qa.v), mask);
    }
}
