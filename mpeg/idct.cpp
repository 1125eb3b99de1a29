#include "mpeg/idct.h"

#include <emmintrin.h>

#include <algorithm>

namespace mpeg {

namespace {

// 2048 x sqrt(2) x cos(k pi / 16) and their sums and differences.
constexpr uint32_t W1 = 2841, W2 = 2676, W3 = 2408, W5 = 1609, W6 = 1108, W7 = 565;

inline int32_t S(uint32_t v) { return static_cast<int32_t>(v); }
inline uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }

// The butterflies both passes share: from the even inputs' p and q, the
// even-part products e and f and the odd-part products a, b, c, d, the eight
// outputs before their final shift.
inline void Butterflies(uint32_t p, uint32_t q, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                        uint32_t f, uint32_t out[8])
{
    const uint32_t u0 = p + f, u3 = p - f, u1 = q + e, u2 = q - e;
    const uint32_t o0 = a + c, o3 = b + d, m = a - c, n = b - d;
    const uint32_t o1 = U(S(181 * (m + n) + 128) >> 8), o2 = U(S(181 * (m - n) + 128) >> 8);
    out[0] = u0 + o0;
    out[1] = u1 + o1;
    out[2] = u2 + o2;
    out[3] = u3 + o3;
    out[4] = u3 - o3;
    out[5] = u2 - o2;
    out[6] = u1 - o1;
    out[7] = u0 - o0;
}

void RowPlain(int16_t* r)
{
    const uint32_t k0 = U(r[0]), k1 = U(r[1]), k2 = U(r[2]), k3 = U(r[3]), k4 = U(r[4]), k5 = U(r[5]),
                   k6 = U(r[6]), k7 = U(r[7]);
    if (!(r[1] | r[2] | r[3] | r[4] | r[5] | r[6] | r[7])) {
        const int16_t v = static_cast<int16_t>(S(k0 * 8));
        for (int i = 0; i < 8; ++i)
            r[i] = v;
        return;
    }
    const uint32_t x0 = k0 * 2048 + 128, x1 = k4 * 2048;
    uint32_t t = W7 * (k1 + k7);
    const uint32_t a = t + (W1 - W7) * k1, b = t - (W1 + W7) * k7;
    t = W3 * (k5 + k3);
    const uint32_t c = t - (W3 - W5) * k5, d = t - (W3 + W5) * k3;
    t = W6 * (k2 + k6);
    const uint32_t e = t - (W2 + W6) * k6, f = t + (W2 - W6) * k2;
    uint32_t out[8];
    Butterflies(x0 + x1, x0 - x1, a, b, c, d, e, f, out);
    for (int i = 0; i < 8; ++i)
        r[i] = static_cast<int16_t>(S(out[i]) >> 8);
}

inline int16_t Clip(int32_t v) { return static_cast<int16_t>(std::clamp(v, -256, 255)); }

void ColumnPlain(int16_t* col)
{
    const uint32_t k0 = U(col[0]), k1 = U(col[8]), k2 = U(col[16]), k3 = U(col[24]), k4 = U(col[32]),
                   k5 = U(col[40]), k6 = U(col[48]), k7 = U(col[56]);
    if (!(col[8] | col[16] | col[24] | col[32] | col[40] | col[48] | col[56])) {
        const int16_t v = Clip((col[0] + 32) >> 6);
        for (int i = 0; i < 8; ++i)
            col[8 * i] = v;
        return;
    }
    const uint32_t x0 = k0 * 256 + 8192, x1 = k4 * 256;
    uint32_t t = W7 * (k1 + k7) + 4;
    const uint32_t a = U(S(t + (W1 - W7) * k1) >> 3), b = U(S(t - (W1 + W7) * k7) >> 3);
    t = W3 * (k5 + k3) + 4;
    const uint32_t c = U(S(t - (W3 - W5) * k5) >> 3), d = U(S(t - (W3 + W5) * k3) >> 3);
    t = W6 * (k2 + k6) + 4;
    const uint32_t e = U(S(t - (W2 + W6) * k6) >> 3), f = U(S(t + (W2 - W6) * k2) >> 3);
    uint32_t out[8];
    Butterflies(x0 + x1, x0 - x1, a, b, c, d, e, f, out);
    for (int i = 0; i < 8; ++i)
        col[8 * i] = Clip(S(out[i]) >> 14);
}

// ---- SSE2 ----

inline __m128i Pair(int16_t a, int16_t b) { return _mm_setr_epi16(a, b, a, b, a, b, a, b); }

__attribute__((always_inline)) inline void Transpose(__m128i r[8])
{
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

// 181 x v in wrapping 32-bit lanes: SSE2 multiplies two lanes at a time into
// 64 bits, whose low halves are the wrapped products.
inline __m128i Times181(__m128i v)
{
    const __m128i k = _mm_set1_epi32(181);
    const __m128i even = _mm_mul_epu32(v, k), odd = _mm_mul_epu32(_mm_srli_epi64(v, 32), k);
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// One pass over four lanes: k holds the interleaved input pairs (k0,k4),
// (k1,k7), (k3,k5), (k2,k6) for the lanes; results before the final shift.
template <bool Column>
__attribute__((always_inline)) inline void PassHalf(__m128i k04, __m128i k17, __m128i k35, __m128i k26, __m128i out[8])
{
    const int16_t scale = Column ? 256 : 2048;
    const __m128i round = _mm_set1_epi32(Column ? 8192 : 128);
    const __m128i p = _mm_add_epi32(_mm_madd_epi16(k04, Pair(scale, scale)), round);
    const __m128i q = _mm_add_epi32(_mm_madd_epi16(k04, Pair(scale, static_cast<int16_t>(-scale))), round);
    __m128i a = _mm_madd_epi16(k17, Pair(2841, 565));
    __m128i b = _mm_madd_epi16(k17, Pair(565, -2841));
    __m128i c = _mm_madd_epi16(k35, Pair(2408, 1609));
    __m128i d = _mm_madd_epi16(k35, Pair(-1609, 2408));
    __m128i e = _mm_madd_epi16(k26, Pair(1108, -2676));
    __m128i f = _mm_madd_epi16(k26, Pair(2676, 1108));
    if (Column) {
        const __m128i four = _mm_set1_epi32(4);
        a = _mm_srai_epi32(_mm_add_epi32(a, four), 3);
        b = _mm_srai_epi32(_mm_add_epi32(b, four), 3);
        c = _mm_srai_epi32(_mm_add_epi32(c, four), 3);
        d = _mm_srai_epi32(_mm_add_epi32(d, four), 3);
        e = _mm_srai_epi32(_mm_add_epi32(e, four), 3);
        f = _mm_srai_epi32(_mm_add_epi32(f, four), 3);
    }
    const __m128i u0 = _mm_add_epi32(p, f), u3 = _mm_sub_epi32(p, f);
    const __m128i u1 = _mm_add_epi32(q, e), u2 = _mm_sub_epi32(q, e);
    const __m128i o0 = _mm_add_epi32(a, c), o3 = _mm_add_epi32(b, d);
    const __m128i m = _mm_sub_epi32(a, c), n = _mm_sub_epi32(b, d);
    const __m128i r128 = _mm_set1_epi32(128);
    const __m128i o1 = _mm_srai_epi32(_mm_add_epi32(Times181(_mm_add_epi32(m, n)), r128), 8);
    const __m128i o2 = _mm_srai_epi32(_mm_add_epi32(Times181(_mm_sub_epi32(m, n)), r128), 8);
    out[0] = _mm_add_epi32(u0, o0);
    out[1] = _mm_add_epi32(u1, o1);
    out[2] = _mm_add_epi32(u2, o2);
    out[3] = _mm_add_epi32(u3, o3);
    out[4] = _mm_sub_epi32(u3, o3);
    out[5] = _mm_sub_epi32(u2, o2);
    out[6] = _mm_sub_epi32(u1, o1);
    out[7] = _mm_sub_epi32(u0, o0);
}

// One pass over eight lanes: x[j] holds input j of each lane; x[j] receives
// output j.
template <bool Column>
__attribute__((always_inline)) inline void Pass(__m128i x[8])
{
    __m128i lo[8], hi[8];
    PassHalf<Column>(_mm_unpacklo_epi16(x[0], x[4]), _mm_unpacklo_epi16(x[1], x[7]),
                     _mm_unpacklo_epi16(x[3], x[5]), _mm_unpacklo_epi16(x[2], x[6]), lo);
    PassHalf<Column>(_mm_unpackhi_epi16(x[0], x[4]), _mm_unpackhi_epi16(x[1], x[7]),
                     _mm_unpackhi_epi16(x[3], x[5]), _mm_unpackhi_epi16(x[2], x[6]), hi);
    if (Column) {
        const __m128i low = _mm_set1_epi16(-256), high = _mm_set1_epi16(255);
        for (int j = 0; j < 8; ++j) {
            const __m128i v = _mm_packs_epi32(_mm_srai_epi32(lo[j], 14), _mm_srai_epi32(hi[j], 14));
            x[j] = _mm_min_epi16(_mm_max_epi16(v, low), high);
        }
    } else {
        // Keep the low 16 bits of each result >> 8 (bits 8 to 23), as a
        // 16-bit store does.
        for (int j = 0; j < 8; ++j) {
            const __m128i l = _mm_srai_epi32(_mm_slli_epi32(lo[j], 8), 16);
            const __m128i h = _mm_srai_epi32(_mm_slli_epi32(hi[j], 8), 16);
            x[j] = _mm_packs_epi32(l, h);
        }
    }
}

// The row pass on one row in place, in a register's lanes: the products are
// taken in pairs (k0,k2), (k4,k6), (k1,k3), (k5,k7) straight from the row.
__attribute__((always_inline)) inline __m128i RowSse2(__m128i r)
{
    // [k0 k2 k1 k3 | k4 k6 k5 k7]
    const __m128i t = _mm_shufflehi_epi16(_mm_shufflelo_epi16(r, _MM_SHUFFLE(3, 1, 2, 0)), _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i x02 = _mm_shuffle_epi32(t, 0x00), x13 = _mm_shuffle_epi32(t, 0x55);
    const __m128i x46 = _mm_shuffle_epi32(t, 0xAA), x57 = _mm_shuffle_epi32(t, 0xFF);
    // (u0, u1, u2, u3) = (p + f, q + e, q - e, p - f)
    const __m128i u = _mm_add_epi32(
        _mm_add_epi32(_mm_madd_epi16(x02, _mm_setr_epi16(2048, 2676, 2048, 1108, 2048, -1108, 2048, -2676)),
                      _mm_madd_epi16(x46, _mm_setr_epi16(2048, 1108, -2048, -2676, -2048, 2676, 2048, -1108))),
        _mm_set1_epi32(128));
    // (o0, m + n, m - n, o3)
    const __m128i v =
        _mm_add_epi32(_mm_madd_epi16(x13, _mm_setr_epi16(2841, 2408, 3406, -799, 2276, -4017, 565, -1609)),
                      _mm_madd_epi16(x57, _mm_setr_epi16(1609, 565, -4017, -2276, 799, 3406, 2408, -2841)));
    const __m128i w = _mm_srai_epi32(_mm_add_epi32(Times181(v), _mm_set1_epi32(128)), 8);
    const __m128i middle = _mm_setr_epi32(0, -1, -1, 0);
    const __m128i o = _mm_or_si128(_mm_and_si128(middle, w), _mm_andnot_si128(middle, v));
    const __m128i low = _mm_srai_epi32(_mm_add_epi32(u, o), 8);
    const __m128i high = _mm_shuffle_epi32(_mm_srai_epi32(_mm_sub_epi32(u, o), 8), _MM_SHUFFLE(0, 1, 2, 3));
    // Keep the low 16 bits of each result, as a 16-bit store does.
    const __m128i l = _mm_srai_epi32(_mm_slli_epi32(low, 16), 16), h = _mm_srai_epi32(_mm_slli_epi32(high, 16), 16);
    return _mm_packs_epi32(l, h);
}

// Where the eight transformed rows go: back into the block, or into pixels
// (added to the prediction there, or offset by 128).
struct BlockSink {
    int16_t* block;
    __attribute__((always_inline)) void operator()(const __m128i x[8]) const
    {
        for (int r = 0; r < 8; ++r)
            _mm_store_si128(reinterpret_cast<__m128i*>(block + 8 * r), x[r]);
    }
};

struct PixelSink {
    uint8_t* dst;
    ptrdiff_t stride;
    bool add;
    __attribute__((always_inline)) void operator()(const __m128i x[8]) const
    {
        const __m128i zero = _mm_setzero_si128(), offset = _mm_set1_epi16(128);
        uint8_t* d = dst;
        for (int r = 0; r < 8; r += 2, d += 2 * stride) {
            __m128i a = x[r], b = x[r + 1];
            if (add) {
                a = _mm_adds_epi16(a, _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d)), zero));
                b = _mm_adds_epi16(
                    b, _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + stride)), zero));
            } else {
                a = _mm_adds_epi16(a, offset);
                b = _mm_adds_epi16(b, offset);
            }
            const __m128i v = _mm_packus_epi16(a, b);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d), v);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + stride), _mm_unpackhi_epi64(v, v));
        }
    }
};

// Rows transposed into lanes for both passes: for blocks of many rows.
template <class Sink>
__attribute__((noinline)) void DenseTransform(const int16_t* block, const Sink& sink)
{
    __m128i x[8];
    for (int r = 0; r < 8; ++r)
        x[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
    Transpose(x);       // x[j]: coefficient j of every row
    Pass<false>(x);     // x[j]: row output j of every row
    Transpose(x);       // x[r]: row r
    Pass<true>(x);      // x[r]: picture row r
    sink(x);
}

// The rows holding coefficients transformed one by one (a row of one term by
// its shortcut, a zero row not at all), then the columns in place.
template <class Sink>
__attribute__((noinline)) void SparseTransform(const int16_t* block, unsigned rows, unsigned acRows,
                                               const Sink& sink)
{
    __m128i x[8];
    for (int r = 0; r < 8; ++r) {
        if (!(rows & (1u << r)))
            x[r] = _mm_setzero_si128();
        else if (acRows & (1u << r))
            x[r] = RowSse2(_mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * r)));
        else
            x[r] = _mm_set1_epi16(static_cast<int16_t>(block[8 * r] * 8));
    }
    Pass<true>(x);
    sink(x);
}

// Only the first row holds coefficients: every column holds only its first
// term after the row pass.
template <class Sink>
__attribute__((always_inline)) inline void FirstRowTransform(const int16_t* block, unsigned acRows, const Sink& sink)
{
    const __m128i r0 = (acRows & 1) ? RowSse2(_mm_load_si128(reinterpret_cast<const __m128i*>(block)))
                                    : _mm_set1_epi16(static_cast<int16_t>(block[0] * 8));
    const __m128i v = _mm_srai_epi16(_mm_adds_epi16(r0, _mm_set1_epi16(32)), 6);
    const __m128i c = _mm_min_epi16(_mm_max_epi16(v, _mm_set1_epi16(-256)), _mm_set1_epi16(255));
    const __m128i x[8] = {c, c, c, c, c, c, c, c};
    sink(x);
}

template <class Sink>
__attribute__((always_inline)) inline void Transform(const int16_t* block, unsigned rows, unsigned acRows,
                                                     const Sink& sink)
{
    if (rows <= 1) {
        FirstRowTransform(block, acRows, sink);
        return;
    }
    const unsigned two = rows & (rows - 1), three = two & (two - 1), four = three & (three - 1);
    if (four & (four - 1))   // more than four rows
        DenseTransform(block, sink);
    else
        SparseTransform(block, rows, acRows, sink);
}

} // namespace

void IdctPlain(int16_t* block)
{
    for (int r = 0; r < 8; ++r)
        RowPlain(block + 8 * r);
    for (int c = 0; c < 8; ++c)
        ColumnPlain(block + c);
}

void IdctSse2Sparse(int16_t* block, unsigned rows, unsigned acRows)
{
    Transform(block, rows, acRows, BlockSink{block});
}

void IdctSse2(int16_t* block)
{
    IdctSse2Sparse(block, 0xFF, 0xFF);
}

void IdctStoreSse2(int16_t* block, unsigned rows, unsigned acRows, uint8_t* dst, ptrdiff_t stride, bool add)
{
    Transform(block, rows, acRows, PixelSink{dst, stride, add});
    const __m128i zero = _mm_setzero_si128();
    __m128i* out = reinterpret_cast<__m128i*>(block);
    for (unsigned m = rows; m; m &= m - 1)
        _mm_store_si128(out + __builtin_ctz(m), zero);
}

} // namespace mpeg
