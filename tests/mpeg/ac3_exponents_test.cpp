// Exponent groups expanded by strategy, and the groups that cannot be used.
#include <gtest/gtest.h>

#include <vector>

#include "mpeg/ac3_exponents.h"

namespace {

// Group code of three differentials -2..2.
uint8_t Group(int a, int b, int c)
{
    return static_cast<uint8_t>(25 * (a + 2) + 5 * (b + 2) + (c + 2));
}

TEST(Ac3Exponents, StrategiesRepeatEachExponent)
{
    const uint8_t groups[] = {Group(1, -2, 0), Group(2, 2, -1)};
    struct Case {
        int strategy;
        bool coupling;
        int start;
        std::vector<int> want;
    } cases[] = {
        {1, false, 0, {10, 11, 9, 9, 11, 13, 12}},
        {2, false, 0, {10, 11, 11, 9, 9, 9, 9, 11, 11, 13, 13, 12, 12}},
        {3, false, 0, {10, 11, 11, 11, 11, 9, 9, 9, 9, 9, 9, 9, 9, 11, 11, 11, 11, 13, 13, 13, 13, 12, 12, 12, 12}},
        // The coupling channel writes no absolute exponent and starts at its first bin.
        {1, true, 37, {11, 9, 9, 11, 13, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strategy);
        uint8_t exps[256] = {};
        ASSERT_TRUE(mpeg::Ac3DecodeExponents(c.strategy, 10, groups, 2, c.coupling, c.start, exps));
        for (size_t i = 0; i < c.want.size(); i++)
            EXPECT_EQ(exps[c.start + i], c.want[i]) << i;
        EXPECT_EQ(exps[c.start + c.want.size()], 0);
    }
}

TEST(Ac3Exponents, UnusableGroups)
{
    uint8_t exps[256];
    // A code above 124 ends the channel there; the rest keep their values.
    std::fill(std::begin(exps), std::end(exps), 7);
    const uint8_t stop[] = {Group(0, 0, 1), 125, Group(1, 1, 1)};
    EXPECT_TRUE(mpeg::Ac3DecodeExponents(1, 3, stop, 3, false, 0, exps));
    EXPECT_EQ(exps[3], 4);
    EXPECT_EQ(exps[4], 7);
    // Exponents below 0 or above 24 refuse the block.
    const uint8_t down[] = {Group(-2, -2, 0)};
    EXPECT_FALSE(mpeg::Ac3DecodeExponents(1, 3, down, 1, false, 0, exps));
    const uint8_t up[] = {Group(2, 2, 2)};
    EXPECT_FALSE(mpeg::Ac3DecodeExponents(1, 20, up, 1, false, 0, exps));
    EXPECT_FALSE(mpeg::Ac3DecodeExponents(1, 25, up, 0, false, 0, exps));
}

} // namespace
