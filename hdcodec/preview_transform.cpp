#include "hdcodec/preview_transform.h"

#include <emmintrin.h>

#include "hdcodec/inverse_dct_kernels.h"

namespace hdcodec {

namespace {

using idct::kCos4;
using idct::kRowRounder;
using idct::kTan1;
using idct::kTan2;
using idct::kTan3m1;
using idct::RowSse2;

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
inline void Out(int16_t* samples, int r, __m128i v)
{
    _mm_store_si128(reinterpret_cast<__m128i*>(samples) + r, _mm_srai_epi16(v, 6));
}
inline void Out(int16_t* samples, int r, Zero) { _mm_store_si128(reinterpret_cast<__m128i*>(samples) + r, _mm_setzero_si128()); }

// Row r of the column pass's input: the row pass of a row that may hold
// coefficients (which it then clears), the rounding term alone otherwise.
template <int r, int kRows>
inline auto ColumnInput(int16_t* coefficients)
{
    constexpr int kZeroRow = kRowRounder[r] >> 11;
    __m128i* c = reinterpret_cast<__m128i*>(coefficients) + r;
    if constexpr (r < kRows) {
        const __m128i x = RowSse2(_mm_load_si128(c), r);
        _mm_store_si128(c, _mm_setzero_si128());
        return x;
    } else if constexpr (kZeroRow != 0) {
        return _mm_set1_epi16(static_cast<int16_t>(kZeroRow));
    } else {
        return Zero{};
    }
}

template <int kRows>
void Transform(int16_t* coefficients, int16_t* samples)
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
    Out(samples, 0, Adds(a0, b0));
    Out(samples, 7, Subs(a0, b0));
    Out(samples, 1, Adds(a1, b1));
    Out(samples, 6, Subs(a1, b1));
    Out(samples, 2, Adds(a2, b2));
    Out(samples, 5, Subs(a2, b2));
    Out(samples, 3, Adds(a3, b3));
    Out(samples, 4, Subs(a3, b3));
}

} // namespace

void PreviewInverseDctSse2(int16_t* coefficients, int16_t* samples)
{
    Transform<8>(coefficients, samples);
}

void PreviewInverseDctDcSse2(int16_t* coefficients, int16_t* samples)
{
    Transform<1>(coefficients, samples);
}

} // namespace hdcodec
