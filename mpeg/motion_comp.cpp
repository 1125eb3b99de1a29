/*
 * Computes motion-compensated predictions in one of two ways. The plain loop works pixel by pixel
 * and follows the header's table. The SSE2 path uses a flag mask to pick one of eight
 * instantiations of a templated row loop, which builds the interpolated row from byte averages
 * and, when averaging, averages once more with the destination. Widths other than 8 or 16 go to
 * the plain loop. The pair routine packs two 8-wide areas of two planes into the halves of one
 * register, so both go through a single pass.
 */
#include "mpeg/motion_comp.h"

#include <emmintrin.h>

namespace mpeg {

void PredictPlain(const PredictArgs& a)
{
    const uint8_t* s = a.src;
    uint8_t* d = a.dst;
    const ptrdiff_t lx = a.lx;
    // src and dst both advance by rowStep, which is independent of lx, the offset used for the
    // vertical neighbour.
    for (int y = 0; y < a.height; ++y, s += a.rowStep, d += a.rowStep)
        for (int i = 0; i < a.width; ++i) {
            // p is read before d[i] is written, so the averaging forms mix in the prediction
            // already stored there; e.g. average with half x, p = 10, a = 20, b = 21: (20 + 20 +
            // 21 + 3) >> 2 = 16.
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
    // Width 16 reads 16 unaligned bytes; any other width reads 8 into the low half and zeroes the
    // high half.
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

// (a + b + c + e + 2) >> 2 from byte averages: the average of the two pair
// averages is one too large exactly when a pair sum is odd and the two pair
// averages differ in their lowest bit.
inline __m128i Avg4(__m128i a, __m128i b, __m128i c, __m128i e)
{
    // Example a = 1, b = 0, c = e = 0: p = 1 and q = 0 average to 1; a ^ b and p ^ q both have bit
    // 0 set, so fix = 1 and the result is 0 = (1 + 2) >> 2.
    const __m128i p = _mm_avg_epu8(a, b), q = _mm_avg_epu8(c, e);
    const __m128i odd = _mm_or_si128(_mm_xor_si128(a, b), _mm_xor_si128(c, e));
    const __m128i fix = _mm_and_si128(_mm_and_si128(odd, _mm_xor_si128(p, q)), _mm_set1_epi8(1));
    return _mm_sub_epi8(_mm_avg_epu8(p, q), fix);
}

// Width 0 stands for two areas of 8 in two planes, one in each half of a
// register.
struct Rows {
    const uint8_t* s;
    uint8_t* d;
    const uint8_t* s2;
    uint8_t* d2;
};

template <int Width>
inline __m128i LoadAt(const Rows& r, ptrdiff_t offset)
{
    // Width 0 joins the eight bytes at the same offset in each plane, the first plane in the low
    // half.
    if constexpr (Width == 0)
        return _mm_unpacklo_epi64(Load<8>(r.s + offset), Load<8>(r.s2 + offset));
    else
        return Load<Width>(r.s + offset);
}

template <int Width>
inline __m128i LoadDst(const Rows& r)
{
    if constexpr (Width == 0)
        return _mm_unpacklo_epi64(Load<8>(r.d), Load<8>(r.d2));
    else
        return Load<Width>(r.d);
}

template <int Width>
inline void StoreDst(const Rows& r, __m128i v)
{
    if constexpr (Width == 0) {
        Store<8>(r.d, v);
        // The high half, the second plane's row, goes to d2.
        Store<8>(r.d2, _mm_unpackhi_epi64(v, v));
    } else {
        Store<Width>(r.d, v);
    }
}

template <int Width, int Half, bool Average>
void PredictRows(const PredictArgs& a, Rows r)
{
    const ptrdiff_t lx = a.lx, step = a.rowStep;
    for (int y = a.height; y > 0; --y) {
        __m128i v;
        if constexpr (Half == 0)
            v = LoadAt<Width>(r, 0);
        else if constexpr (Half == 1)
            v = _mm_avg_epu8(LoadAt<Width>(r, 0), LoadAt<Width>(r, lx));
        else if constexpr (Half == 2)
            v = _mm_avg_epu8(LoadAt<Width>(r, 0), LoadAt<Width>(r, 1));
        else
            v = Avg4(LoadAt<Width>(r, 0), LoadAt<Width>(r, 1), LoadAt<Width>(r, lx), LoadAt<Width>(r, lx + 1));
        if constexpr (Average)
            v = _mm_avg_epu8(v, LoadDst<Width>(r));
        StoreDst<Width>(r, v);
        r.s += step;
        r.d += step;
        if constexpr (Width == 0) {
            r.s2 += step;
            r.d2 += step;
        }
    }
}

template <int Width>
void PredictWidth(const PredictArgs& a, const Rows& r)
{
    // Half 1 is vertical, 2 horizontal and 3 both; e.g. halfX set, halfY clear and average set
    // give 2 | 4 = 6, PredictRows<Width, 2, true>, and 7 falls to default.
    const int half = (a.halfX ? 2 : 0) | (a.halfY ? 1 : 0);
    switch (half | (a.average ? 4 : 0)) {
    case 0: PredictRows<Width, 0, false>(a, r); break;
    case 1: PredictRows<Width, 1, false>(a, r); break;
    case 2: PredictRows<Width, 2, false>(a, r); break;
    case 3: PredictRows<Width, 3, false>(a, r); break;
    case 4: PredictRows<Width, 0, true>(a, r); break;
    case 5: PredictRows<Width, 1, true>(a, r); break;
    case 6: PredictRows<Width, 2, true>(a, r); break;
    default: PredictRows<Width, 3, true>(a, r); break;
    }
}

} // namespace

void PredictSse2(const PredictArgs& a)
{
    // s2 and d2 stay null; only Width 0 reads them.
    const Rows r{a.src, a.dst, nullptr, nullptr};
    if (a.width == 16)
        PredictWidth<16>(a, r);
    else if (a.width == 8)
        PredictWidth<8>(a, r);
    else
        PredictPlain(a);
}

void PredictPairSse2(const PredictArgs& a, uint8_t* dst2, const uint8_t* src2)
{
    // Other widths run the plain loop twice, the second plane with the same lx, rowStep, size and
    // flags.
    if (a.width != 8) {
        PredictPlain(a);
        PredictPlain(PredictArgs{dst2, src2, a.lx, a.rowStep, a.width, a.height, a.halfX, a.halfY, a.average});
        return;
    }
    PredictWidth<0>(a, Rows{a.src, a.dst, src2, dst2});
}

} // namespace mpeg
