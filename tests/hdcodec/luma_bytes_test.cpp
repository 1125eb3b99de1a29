/*
 * Compares the SSE2 and plain luma byte conversions on every input from -512 to 511. It also
 * checks the plain form where its formula meets the clamps at 0 and 255.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "hdcodec/luma_bytes.h"

using namespace hdcodec;

// Every transform output value, once.
TEST(LumaBytes, Sse2EqualsPlainOnEveryTransformOutput)
{
    alignas(16) int16_t v[16];
    alignas(16) uint8_t sse2[16];
    uint8_t plain[16];
    // Sixteen consecutive values per step: two eight-value plain calls against one SSE2 call on
    // two vectors.
    for (int x = -512; x < 512; x += 16) {
        for (int k = 0; k < 16; ++k)
            v[k] = static_cast<int16_t>(x + k);
        LumaBytes8Plain(v, plain);
        LumaBytes8Plain(v + 8, plain + 8);
        const __m128i first = _mm_load_si128(reinterpret_cast<const __m128i*>(v));
        const __m128i second = _mm_load_si128(reinterpret_cast<const __m128i*>(v + 8));
        _mm_store_si128(reinterpret_cast<__m128i*>(sse2), LumaBytes16Sse2(first, second));
        ASSERT_TRUE(std::equal(plain, plain + 16, sse2)) << x;
    }
}

// The formula where it meets the clamps, and at the ends of the sample range.
TEST(LumaBytes, FormulaAndClamps)
{
    // -123 is the first input above 0 and 157 the last below 255, while 0 maps to 112.
    const int16_t v[8] = {-125, -124, -123, 0, 157, 158, -32768, 32767};
    uint8_t out[8];
    LumaBytes8Plain(v, out);
    EXPECT_EQ(std::vector<int>(out, out + 8), (std::vector<int>{0, 0, 1, 112, 254, 255, 0, 255}));
}
