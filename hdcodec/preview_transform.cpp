#include "hdcodec/preview_transform.h"

#include <emmintrin.h>

#include "hdcodec/ac_vlc.h"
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

#define PREVIEW_INLINE inline __attribute__((always_inline))

// A row of the column pass's input known to be zero: the operations that
// would give their other operand unchanged are left out at compile time.
struct Zero {};
PREVIEW_INLINE __m128i Adds(__m128i a, __m128i b) { return _mm_adds_epi16(a, b); }
PREVIEW_INLINE __m128i Adds(Zero, __m128i b) { return b; }
PREVIEW_INLINE __m128i Adds(__m128i a, Zero) { return a; }
PREVIEW_INLINE Zero Adds(Zero, Zero) { return {}; }
PREVIEW_INLINE __m128i Subs(__m128i a, __m128i b) { return _mm_subs_epi16(a, b); }
PREVIEW_INLINE __m128i Subs(Zero, __m128i b) { return _mm_subs_epi16(_mm_setzero_si128(), b); }
PREVIEW_INLINE __m128i Subs(__m128i a, Zero) { return a; }
PREVIEW_INLINE Zero Subs(Zero, Zero) { return {}; }
PREVIEW_INLINE __m128i MulHi(__m128i a, int16_t k) { return _mm_mulhi_epi16(a, _mm_set1_epi16(k)); }
PREVIEW_INLINE Zero MulHi(Zero, int16_t) { return {}; }
PREVIEW_INLINE __m128i Sample(__m128i v) { return _mm_srai_epi16(v, 6); }
PREVIEW_INLINE __m128i Sample(Zero) { return _mm_setzero_si128(); }

// Row r of the column pass's input: for r < kRows the row pass of the row
// (its columns 4 to 7 zero from row kWide on), whose coefficients it clears;
// for a row of zeros, its rounding term alone.
template <int r, int kRows, int kWide>
PREVIEW_INLINE auto RowPass(int16_t* coefficients)
{
    __m128i* c = reinterpret_cast<__m128i*>(coefficients) + r;
    if constexpr (r < kRows) {
        const __m128i in = _mm_load_si128(c);
        _mm_store_si128(c, _mm_setzero_si128());
        if constexpr (r < kWide)
            return idct::RowInLaneOrderSse2(in, r);
        else
            return idct::RowNarrowInLaneOrderSse2(in, r);
    } else if constexpr ((kRowRounder[r] >> 11) != 0) {
        return _mm_set1_epi16(static_cast<int16_t>(kRowRounder[r] >> 11));
    } else {
        return Zero{};
    }
}

// The samples of a block whose coefficients are zero from row kRows on, and
// in columns 4 to 7 from row kWide on, row by row in s[0..7].
template <int kRows, int kWide>
PREVIEW_INLINE void Transform(int16_t* coefficients, __m128i s[8])
{
    const auto x0 = RowPass<0, kRows, kWide>(coefficients);
    const auto x1 = RowPass<1, kRows, kWide>(coefficients);
    const auto x2 = RowPass<2, kRows, kWide>(coefficients);
    const auto x3 = RowPass<3, kRows, kWide>(coefficients);
    const auto x4 = RowPass<4, kRows, kWide>(coefficients);
    const auto x5 = RowPass<5, kRows, kWide>(coefficients);
    const auto x6 = RowPass<6, kRows, kWide>(coefficients);
    const auto x7 = RowPass<7, kRows, kWide>(coefficients);
    const auto tp04 = Adds(x0, x4), tm04 = Subs(x0, x4);
    const auto tm26 = Subs(MulHi(x2, kTan2), x6), tp26 = Adds(MulHi(x6, kTan2), x2);
    const auto a0 = Adds(tp04, tp26), a3 = Subs(tp04, tp26);
    const auto a1 = Adds(tm04, tm26), a2 = Subs(tm04, tm26);
    const auto tm17 = Subs(MulHi(x1, kTan1), x7), tp17 = Adds(MulHi(x7, kTan1), x1);
    // Apart: the two may be of different types (a zero row is Zero).
    const auto t35a = Adds(MulHi(x3, kTan3m1), x3);
    const auto t35b = Adds(MulHi(x5, kTan3m1), x5);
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

// What the colours take of the samples: luma's are in -512 .. 511, so every
// sum below fits 16 bits.
template <PreviewPlane kPlane>
PREVIEW_INLINE void Reduce(const __m128i s[8], int16_t* values)
{
    __m128i* out = reinterpret_cast<__m128i*>(values);
    if constexpr (kPlane == PreviewPlane::Luma) {
        const __m128i ones = _mm_set1_epi16(1);
        // One multiply, not the shifts and adds the compiler makes of it.
        __m128i k29 = _mm_set1_epi16(29);
        asm("" : "+x"(k29));
        for (int half = 0; half < 2; ++half) {
            const __m128i p0 = _mm_madd_epi16(_mm_add_epi16(s[4 * half], s[4 * half + 1]), ones);
            const __m128i p1 = _mm_madd_epi16(_mm_add_epi16(s[4 * half + 2], s[4 * half + 3]), ones);
            const __m128i mean = _mm_srai_epi16(_mm_packs_epi32(p0, p1), 2);
            _mm_store_si128(out + half, _mm_add_epi16(_mm_srai_epi16(_mm_mullo_epi16(mean, k29), 5),
                                                      _mm_set1_epi16(112)));
        }
    } else {
        for (int p = 0; p < 4; ++p)
            _mm_store_si128(out + p, _mm_srai_epi16(_mm_add_epi16(s[2 * p], s[2 * p + 1]), 1));
    }
}

inline constexpr int kValues[2] = {kPreviewLumaValues, kPreviewChromaValues};

// A shape of block: its coefficients are zero from row `rows` on, and in
// columns 4 to 7 from row `wide` on.
struct Shape {
    int rows, wide;
};
inline constexpr Shape kDcAlone{1, 0};
inline constexpr Shape kAny{8, 8};

// One block of shape kFirst, or two side by side (the second
// kPreviewBlockValues on, of shape kSecond) whose work then interleaves.
// Each shape has a function of its own, free of branches, so that the
// samples stay in registers.
template <PreviewPlane kPlane, Shape kFirst, Shape kSecond = Shape{0, 0}>
__attribute__((noinline)) void Form(int16_t* coefficients, int16_t* values)
{
    __m128i s[8], t[8];
    Transform<kFirst.rows, kFirst.wide>(coefficients, s);
    if constexpr (kSecond.rows > 0)
        Transform<kSecond.rows, kSecond.wide>(coefficients + kPreviewBlockValues, t);
    Reduce<kPlane>(s, values);
    if constexpr (kSecond.rows > 0)
        Reduce<kPlane>(t, values + kValues[static_cast<int>(kPlane)]);
}

PREVIEW_INLINE __m128i Row(const int16_t* coefficients, int r)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(coefficients) + r);
}

PREVIEW_INLINE bool IsZero(__m128i v)
{
    return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xFFFF;
}

// The shape most blocks of a plane have, and whether a block has it: a
// wrong guess costs more than the rows it saves, so the shape is one that
// busy pictures nearly always give.  Luma blocks end anywhere from row 3 on
// but hold nothing in columns 4 to 7 from row 5 on; chroma blocks end in
// row 3 at most.
inline constexpr Shape kUsual[2] = {{8, 5}, {4, 4}};

template <PreviewPlane kPlane>
PREVIEW_INLINE bool Usual(const int16_t* c)
{
    if constexpr (kPlane == PreviewPlane::Luma) {
        const __m128i r57 = _mm_or_si128(_mm_or_si128(Row(c, 5), Row(c, 6)), Row(c, 7));
        return IsZero(_mm_and_si128(r57, _mm_set_epi32(-1, -1, 0, 0)));
    } else {
        return IsZero(_mm_or_si128(_mm_or_si128(Row(c, 4), Row(c, 5)), _mm_or_si128(Row(c, 6), Row(c, 7))));
    }
}

} // namespace

template <PreviewPlane kPlane, bool kDcOnly>
void PreviewTransformSse2(int16_t* coefficients, int16_t* values)
{
    if constexpr (kDcOnly)
        Form<kPlane, kDcAlone>(coefficients, values);
    else if (Usual<kPlane>(coefficients))
        Form<kPlane, kUsual[static_cast<int>(kPlane)]>(coefficients, values);
    else
        Form<kPlane, kAny>(coefficients, values);
}

template <PreviewPlane kPlane>
void PreviewTransformPairSse2(int16_t* coefficients, int16_t* values, int coded)
{
    constexpr Shape kShape = kUsual[static_cast<int>(kPlane)];
    int16_t* second = coefficients + kPreviewBlockValues;
    if (coded == 3) {
        switch (int{Usual<kPlane>(coefficients)} | int{Usual<kPlane>(second)} << 1) {
        case 3:
            return Form<kPlane, kShape, kShape>(coefficients, values);
        case 2:
            return Form<kPlane, kAny, kShape>(coefficients, values);
        case 1:
            return Form<kPlane, kShape, kAny>(coefficients, values);
        default:
            return Form<kPlane, kAny, kAny>(coefficients, values);
        }
    }
    // Flat areas give blocks of a DC alone.
    if (coded == 0)
        return Form<kPlane, kDcAlone, kDcAlone>(coefficients, values);
    int16_t* secondValues = values + kValues[static_cast<int>(kPlane)];
    if (coded & 1)
        PreviewTransformSse2<kPlane, false>(coefficients, values);
    else
        PreviewTransformSse2<kPlane, true>(coefficients, values);
    if (coded & 2)
        PreviewTransformSse2<kPlane, false>(second, secondValues);
    else
        PreviewTransformSse2<kPlane, true>(second, secondValues);
}

template void PreviewTransformSse2<PreviewPlane::Luma, false>(int16_t*, int16_t*);
template void PreviewTransformSse2<PreviewPlane::Luma, true>(int16_t*, int16_t*);
template void PreviewTransformSse2<PreviewPlane::Chroma, false>(int16_t*, int16_t*);
template void PreviewTransformSse2<PreviewPlane::Chroma, true>(int16_t*, int16_t*);
template void PreviewTransformPairSse2<PreviewPlane::Luma>(int16_t*, int16_t*, int);
template void PreviewTransformPairSse2<PreviewPlane::Chroma>(int16_t*, int16_t*, int);

} // namespace hdcodec
