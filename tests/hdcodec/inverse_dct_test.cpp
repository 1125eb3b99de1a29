#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/idct_checks.h"
#include "hdcodec/inverse_dct.h"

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

TEST(InverseDct, Sse2EqualsPlain)
{
    std::vector<Block> inputs;
    for (const testsupport::CoefficientBlock& c : testsupport::IdctEqualityInputs(1180, 20000)) {
        Block b;
        std::copy(c.begin(), c.end(), b.v);
        inputs.push_back(b);
    }
    for (size_t n = 0; n < inputs.size(); ++n) {
        const Block a = RunSse2(inputs[n]);
        const Block b = RunPlain(inputs[n]);
        ASSERT_EQ(std::memcmp(a.v, b.v, sizeof a.v), 0) << "input " << n;
    }
}
