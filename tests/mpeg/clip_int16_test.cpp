/*
 * Checks ClipToInt16 on ties, values near both limits, infinities and NaN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "mpeg/clip_int16.h"

TEST(ClipToInt16, RoundsTiesToEvenAndClamps)
{
    // Ties go to even (2.5 gives 2, -2.5 gives -2). 32767.5 clamps to 32767 instead of rounding to
    // 32768, and NaN gives 0.
    const struct {
        double in;
        int out;
    } cases[] = {
        {0.0, 0},         {0.4999, 0},      {0.5, 0},          {1.5, 2},          {2.5, 2},
        {-0.5, 0},        {-1.5, -2},       {-2.5, -2},        {3.5001, 4},       {-3.4999, -3},
        {32766.5, 32766}, {32767.0, 32767}, {32767.49, 32767}, {32767.5, 32767},  {40000.0, 32767},
        {-32767.5, -32768}, {-32768.0, -32768}, {-32768.5, -32768}, {-1e12, -32768}, {1e300, 32767},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClipToInt16(c.in), c.out) << c.in;
    EXPECT_EQ(ClipToInt16(std::numeric_limits<double>::infinity()), 32767);
    EXPECT_EQ(ClipToInt16(-std::numeric_limits<double>::infinity()), -32768);
    EXPECT_EQ(ClipToInt16(std::nan("")), 0);
}
