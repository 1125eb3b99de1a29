// The constants of the decoder's 8x8 inverse DCT and its SSE2 row pass, for
// every form that computes it (inverse_dct.cpp and the preview's transform):
// each gives the results of InverseDctPlain.
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace hdcodec::idct {

// Row constants C4, C2, C6, C1, C3, C5, C7 for the four row kinds, laid out
// for multiply-add on the pairs (x0,x2), (x4,x6), (x1,x3), (x5,x7).
#define HDCODEC_IDCT_ROW_TABLE(C4, C2, C6, C1, C3, C5, C7)                    \
    {C4, C2, C4, C6, C4, -C6, C4, -C2}, {C4, C6, -C4, -C2, -C4, C2, C4, -C6}, \
        {C1, C3, C3, -C7, C5, -C1, C7, -C5}, {C5, C7, -C1, -C5, C7, C3, C3, -C1}
alignas(16) inline constexpr int16_t kRowTables[4][4][8] = {
    {HDCODEC_IDCT_ROW_TABLE(16384, 21407, 8867, 22725, 19266, 12873, 4520)},
    {HDCODEC_IDCT_ROW_TABLE(22725, 29692, 12299, 31521, 26722, 17855, 6270)},
    {HDCODEC_IDCT_ROW_TABLE(21407, 27969, 11585, 29692, 25172, 16819, 5906)},
    {HDCODEC_IDCT_ROW_TABLE(19266, 25172, 10426, 26722, 22654, 15137, 5315)},
};
#undef HDCODEC_IDCT_ROW_TABLE

// The kind of each row, and its rounding term (added before the >> 11; a
// row of zeros gives kRowRounder[r] >> 11 in every column).
inline constexpr int kRowKind[8] = {0, 1, 2, 3, 0, 3, 2, 1};
inline constexpr int kRowRounder[8] = {65536, 3597, 2260, 1203, 0, 120, 512, 512};

// The column pass's constants.
inline constexpr int16_t kTan1 = 13036;     // tan(pi/16), 1/65536
inline constexpr int16_t kTan2 = 27146;     // tan(pi/8), 1/65536
inline constexpr int16_t kTan3m1 = -21746;  // tan(3pi/16) - 1, 1/65536
inline constexpr int16_t kCos4 = 23170;     // cos(pi/4), 1/32768

// Row r of the row pass: 32-bit multiply-accumulate, the rounding term,
// >> 11 and saturation to eight 16-bit results; the first form takes the
// row's columns in the order 0, 2, 1, 3, 4, 6, 5, 7.
inline __m128i RowInLaneOrderSse2(__m128i x, int r)
{
    const __m128i* t = reinterpret_cast<const __m128i*>(kRowTables[kRowKind[r]]);
    const __m128i x02 = _mm_shuffle_epi32(x, 0x00);
    const __m128i x13 = _mm_shuffle_epi32(x, 0x55);
    const __m128i x46 = _mm_shuffle_epi32(x, 0xAA);
    const __m128i x57 = _mm_shuffle_epi32(x, 0xFF);
    __m128i even = _mm_add_epi32(_mm_madd_epi16(x02, t[0]), _mm_madd_epi16(x46, t[1]));
    even = _mm_add_epi32(even, _mm_set1_epi32(kRowRounder[r]));
    const __m128i odd = _mm_add_epi32(_mm_madd_epi16(x13, t[2]), _mm_madd_epi16(x57, t[3]));
    const __m128i s = _mm_srai_epi32(_mm_add_epi32(even, odd), 11);
    const __m128i d = _mm_shuffle_epi32(_mm_srai_epi32(_mm_sub_epi32(even, odd), 11), 0x1B);
    return _mm_packs_epi32(s, d);
}
inline __m128i RowSse2(__m128i x, int r)
{
    x = _mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 2, 0));
    x = _mm_shufflehi_epi16(x, _MM_SHUFFLE(3, 1, 2, 0));
    return RowInLaneOrderSse2(x, r);
}

// RowSse2 for a row whose columns 4..7 are zero (same results): their two
// multiply-adds are left out.
inline __m128i RowNarrowSse2(__m128i x, int r)
{
    const __m128i* t = reinterpret_cast<const __m128i*>(kRowTables[kRowKind[r]]);
    x = _mm_shufflelo_epi16(x, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i x02 = _mm_shuffle_epi32(x, 0x00);
    const __m128i x13 = _mm_shuffle_epi32(x, 0x55);
    const __m128i even = _mm_add_epi32(_mm_madd_epi16(x02, t[0]), _mm_set1_epi32(kRowRounder[r]));
    const __m128i odd = _mm_madd_epi16(x13, t[2]);
    const __m128i s = _mm_srai_epi32(_mm_add_epi32(even, odd), 11);
    const __m128i d = _mm_shuffle_epi32(_mm_srai_epi32(_mm_sub_epi32(even, odd), 11), 0x1B);
    return _mm_packs_epi32(s, d);
}

} // namespace hdcodec::idct
