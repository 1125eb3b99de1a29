#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/idct_checks.h"
#include "mpeg/block_store.h"
#include "mpeg/idct.h"

using namespace mpeg;

namespace {

struct alignas(16) Block {
    int16_t v[64] = {};
};

} // namespace

TEST(MpegIdct, Ieee1180Accuracy)
{
    testsupport::ExpectIeee1180Accuracy(IdctSse2);
    testsupport::ExpectIeee1180Accuracy(IdctPlain);
}

// A DC-only block of 64: rows give 512 along the first row, columns
// (512 + 32) >> 6 = 8 everywhere; stored as intra every pixel is 136.  The
// row shortcut keeps 16 bits and the column result is clipped.
TEST(MpegIdct, DcOnlyBlocks)
{
    struct Case {
        int16_t dc;
        int16_t sample;
    } cases[] = {{64, 8}, {0, 0}, {-64, -8}, {-1024, -128}, {1016, 127}, {2047, 255}, {-2048, -256},
                 {4095, 255}, {4096, -256}, {-4097, 255}, {32767, 0}};
    for (const Case& c : cases) {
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
        ASSERT_EQ(std::memcmp(a.v, b.v, sizeof a.v), 0) << "input " << n;
        for (int16_t s : a.v)
            ASSERT_TRUE(s >= -256 && s <= 255) << "input " << n;
    }
}
