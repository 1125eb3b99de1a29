#include "mpeg/motion_comp.h"

#include <emmintrin.h>

namespace mpeg {

void PredictPlain(const PredictArgs& a)
{
    const uint8_t* s = a.src;
    uint8_t* d = a.dst;
    const ptrdiff_t lx = a.lx;
    for (int y = 0; y < a.height; ++y, s += a.rowStep, d += a.rowStep)
        for (int i = 0; i < a.width; ++i) {
            const int p = d[i], sa = s[i];
            int v;
            if (!a.halfX && !a.halfY)
                v = a.average ? (p + sa + 1) >> 1 : sa;
            else if (!a.halfX)
                v = a.average ? (2 * p + sa + s[i + lx] + 3) >> 2 : (sa + s[i + lx] + 1) >> 1;
            else if (!a.halfY)
                v = a.average ? (2 * p + sa + s[i + 1] + 3) >> 2 : (sa + s[i + 1] + 1) >> 1;
            else {
                const int sum = sa + s[i + 1] + s[i + lx] + s[i + lx + 1];
                v = a.average ? (4 * p + sum + 6) >> 3 : (sum + 2) >> 2;
            }
            d[i] = static_cast<uint8_t>(v);
        }
}

namespace {

// The averaged forms equal (p + interpolated + 1) >> 1, and the two-sample
// interpolations equal the rounded byte average.
template <int Width>
inline __m128i Load(const uint8_t* p)
{
    if constexpr (Width == 16)
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    else
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

template <int Width>
inline void Store(uint8_t* p, __m128i v)
{
    if constexpr (Width == 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
    else
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

inline __m128i Avg4(__m128i a, __m128i b, __m128i c, __m128i e)
{
    const __m128i z = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    const __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, z), _mm_unpacklo_epi8(b, z)),
                                     _mm_add_epi16(_mm_unpacklo_epi8(c, z), _mm_unpacklo_epi8(e, z)));
    const __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, z), _mm_unpackhi_epi8(b, z)),
                                     _mm_add_epi16(_mm_unpackhi_epi8(c, z), _mm_unpackhi_epi8(e, z)));
    return _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(lo, two), 2), _mm_srli_epi16(_mm_add_epi16(hi, two), 2));
}

template <int Width, int Half, bool Average>
void PredictRows(const PredictArgs& a)
{
    const uint8_t* s = a.src;
    uint8_t* d = a.dst;
    const ptrdiff_t lx = a.lx;
    for (int y = 0; y < a.height; ++y, s += a.rowStep, d += a.rowStep) {
        __m128i v;
        if constexpr (Half == 0)
            v = Load<Width>(s);
        else if constexpr (Half == 1)
            v = _mm_avg_epu8(Load<Width>(s), Load<Width>(s + lx));
        else if constexpr (Half == 2)
            v = _mm_avg_epu8(Load<Width>(s), Load<Width>(s + 1));
        else
            v = Avg4(Load<Width>(s), Load<Width>(s + 1), Load<Width>(s + lx), Load<Width>(s + lx + 1));
        if constexpr (Average)
            v = _mm_avg_epu8(v, Load<Width>(d));
        Store<Width>(d, v);
    }
}

template <int Width>
void PredictWidth(const PredictArgs& a)
{
    const int half = (a.halfX ? 2 : 0) | (a.halfY ? 1 : 0);
    switch (half | (a.average ? 4 : 0)) {
    case 0: PredictRows<Width, 0, false>(a); break;
    case 1: PredictRows<Width, 1, false>(a); break;
    case 2: PredictRows<Width, 2, false>(a); break;
    case 3: PredictRows<Width, 3, false>(a); break;
    case 4: PredictRows<Width, 0, true>(a); break;
    case 5: PredictRows<Width, 1, true>(a); break;
    case 6: PredictRows<Width, 2, true>(a); break;
    default: PredictRows<Width, 3, true>(a); break;
    }
}

} // namespace

void PredictSse2(const PredictArgs& a)
{
    if (a.width == 16)
        PredictWidth<16>(a);
    else if (a.width == 8)
        PredictWidth<8>(a);
    else
        PredictPlain(a);
}

} // namespace mpeg
