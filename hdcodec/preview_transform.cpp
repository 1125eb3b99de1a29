#include "hdcodec/preview_transform.h"

#include <emmintrin.h>

#include "hdcodec/inverse_dct_kernels.h"

namespace hdcodec {

void PreviewLumaPlain(const int16_t* samples, int16_t luma[kPreviewLumaValues])
{
    for (int p = 0; p < 4; ++p)
        for (int t = 0; t < 4; ++t) {
            const int16_t* s = samples + 16 * p + 2 * t;
            const int mean = (s[0] + s[1] + s[8] + s[9]) >> 2;
            luma[4 * p + t] = static_cast<int16_t>(((mean * 29) >> 5) + 112);
        }
}

void PreviewChromaPlain(const int16_t* samples, int16_t chroma[kPreviewChromaValues])
{
    for (int p = 0; p < 4; ++p)
        for (int c = 0; c < 8; ++c)
            chroma[8 * p + c] = static_cast<int16_t>((samples[16 * p + c] + samples[16 * p + 8 + c]) >> 1);
}

namespace {

using idct::kCos4;
using idct::kRowRounder;
using idct::kTan1;
using idct::kTan2;
using idct::kTan3m1;

// A row of the column pass's input known to be zero: the operations that
// would give their other operand unchanged are left out at compile time.
struct Zero {};
inline __m128i Adds(__m128i a, __m128i b) { return _mm_adds_epi16(a, b); }
inline __m128i Adds(Zero, __m128i b) { return b; }
inline __m128i Adds(__m128i a, Zero) { return a; }
inline Zero Adds(Zero, Zero) { return {}; }
inline __m128i Subs(__m128i a, __m128i b) { return _mm_subs_epi16(a, b); }
inline __m128i Subs(Zero, __m128i b) { return _mm_subs_epi16(_mm_setzero_si128(), b); }
inline __m128i Subs(__m128i a, Zero) { return a; }
inline Zero Subs(Zero, Zero) { return {}; }
inline __m128i MulHi(__m128i a, int16_t k) { return _mm_mulhi_epi16(a, _mm_set1_epi16(k)); }
inline Zero MulHi(Zero, int16_t) { return {}; }
inline __m128i Sample(__m128i v) { return _mm_srai_epi16(v, 6); }
inline __m128i Sample(Zero) { return _mm_setzero_si128(); }

// Row r of the column pass's input: the row pass of a row that may hold
// coefficients (which it then clears), the rounding term alone otherwise.
template <int r, int kRows>
inline auto ColumnInput(int16_t* coefficients)
{
    constexpr int kZeroRow = kRowRounder[r] >> 11;
    __m128i* c = reinterpret_cast<__m128i*>(coefficients) + r;
    if constexpr (r < kRows) {
        const __m128i x = idct::RowInLaneOrderSse2(_mm_load_si128(c), r);
        _mm_store_si128(c, _mm_setzero_si128());
        return x;
    } else if constexpr (kZeroRow != 0) {
        return _mm_set1_epi16(static_cast<int16_t>(kZeroRow));
    } else {
        return Zero{};
    }
}

// The samples of the block (rows kRows to 7 of its coefficients zero), row
// by row in s[0..7].
template <int kRows>
inline void Transform(int16_t* coefficients, __m128i s[8])
{
    const auto x0 = ColumnInput<0, kRows>(coefficients);
    const auto x1 = ColumnInput<1, kRows>(coefficients);
    const auto x2 = ColumnInput<2, kRows>(coefficients);
    const auto x3 = ColumnInput<3, kRows>(coefficients);
    const auto x4 = ColumnInput<4, kRows>(coefficients);
    const auto x5 = ColumnInput<5, kRows>(coefficients);
    const auto x6 = ColumnInput<6, kRows>(coefficients);
    const auto x7 = ColumnInput<7, kRows>(coefficients);
    const auto tp04 = Adds(x0, x4), tm04 = Subs(x0, x4);
    const auto tm26 = Subs(MulHi(x2, kTan2), x6), tp26 = Adds(MulHi(x6, kTan2), x2);
    const auto a0 = Adds(tp04, tp26), a3 = Subs(tp04, tp26);
    const auto a1 = Adds(tm04, tm26), a2 = Subs(tm04, tm26);
    const auto tm17 = Subs(MulHi(x1, kTan1), x7), tp17 = Adds(MulHi(x7, kTan1), x1);
    const auto t35a = Adds(MulHi(x3, kTan3m1), x3), t35b = Adds(MulHi(x5, kTan3m1), x5);
    const auto tm35 = Subs(t35a, x5), tp35 = Adds(t35b, x3);
    const auto b0 = Adds(tp17, tp35), b3 = Subs(tm17, tm35);
    const auto t1 = Subs(tp17, tp35), t2 = Adds(tm17, tm35);
    const auto h1 = MulHi(Adds(t1, t2), kCos4), h2 = MulHi(Subs(t1, t2), kCos4);
    const auto b1 = Adds(h1, h1), b2 = Adds(h2, h2);
    s[0] = Sample(Adds(a0, b0));
    s[7] = Sample(Subs(a0, b0));
    s[1] = Sample(Adds(a1, b1));
    s[6] = Sample(Subs(a1, b1));
    s[2] = Sample(Adds(a2, b2));
    s[5] = Sample(Subs(a2, b2));
    s[3] = Sample(Adds(a3, b3));
    s[4] = Sample(Subs(a3, b3));
}

// Whether rows `from` to 7 of the coefficients are zero.
template <int from>
inline bool ZeroFrom(const int16_t* coefficients)
{
    const __m128i* c = reinterpret_cast<const __m128i*>(coefficients);
    __m128i any = _mm_load_si128(c + from);
    for (int r = from + 1; r < 8; ++r)
        any = _mm_or_si128(any, _mm_load_si128(c + r));
    return _mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) == 0xFFFF;
}

// The samples are in -512 .. 511, so every sum below fits 16 bits.
inline void Luma(const __m128i s[8], int16_t* luma)
{
    const __m128i ones = _mm_set1_epi16(1);
    for (int half = 0; half < 2; ++half) {
        const __m128i p0 = _mm_madd_epi16(_mm_add_epi16(s[4 * half], s[4 * half + 1]), ones);
        const __m128i p1 = _mm_madd_epi16(_mm_add_epi16(s[4 * half + 2], s[4 * half + 3]), ones);
        const __m128i mean = _mm_srai_epi16(_mm_packs_epi32(p0, p1), 2);
        const __m128i y = _mm_add_epi16(_mm_srai_epi16(_mm_mullo_epi16(mean, _mm_set1_epi16(29)), 5),
                                        _mm_set1_epi16(112));
        _mm_store_si128(reinterpret_cast<__m128i*>(luma) + half, y);
    }
}

inline void Chroma(const __m128i s[8], int16_t* chroma)
{
    for (int p = 0; p < 4; ++p)
        _mm_store_si128(reinterpret_cast<__m128i*>(chroma) + p, _mm_srai_epi16(_mm_add_epi16(s[2 * p], s[2 * p + 1]), 1));
}

// The samples of a block whose rows kShort to 7 are mostly zero: those
// rows are then left out of the row pass and of the column pass.
template <int kShort>
inline void TransformBlock(int16_t* coefficients, __m128i s[8])
{
    if (ZeroFrom<kShort>(coefficients))
        Transform<kShort>(coefficients, s);
    else
        Transform<8>(coefficients, s);
}

} // namespace

// Luma blocks mostly reach row 5 or 6, chroma blocks row 3 at most.
template <PreviewPlane kPlane, bool kDcOnly>
void PreviewTransformSse2(int16_t* coefficients, int16_t* values)
{
    __m128i s[8];
    if constexpr (kDcOnly)
        Transform<1>(coefficients, s);
    else
        TransformBlock<kPlane == PreviewPlane::Luma ? 6 : 4>(coefficients, s);
    if constexpr (kPlane == PreviewPlane::Luma)
        Luma(s, values);
    else
        Chroma(s, values);
}

template void PreviewTransformSse2<PreviewPlane::Luma, false>(int16_t*, int16_t*);
template void PreviewTransformSse2<PreviewPlane::Luma, true>(int16_t*, int16_t*);
template void PreviewTransformSse2<PreviewPlane::Chroma, false>(int16_t*, int16_t*);
template void PreviewTransformSse2<PreviewPlane::Chroma, true>(int16_t*, int16_t*);

} // namespace hdcodec
