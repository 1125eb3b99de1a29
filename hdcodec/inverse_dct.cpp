#include "hdcodec/inverse_dct.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "hdcodec/inverse_dct_kernels.h"
#include "hdcodec/luma_bytes.h"

namespace hdcodec {

namespace {

using namespace idct;

inline int16_t Sat(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }
inline int16_t Adds(int16_t a, int16_t b) { return Sat(a + b); }
inline int16_t Subs(int16_t a, int16_t b) { return Sat(a - b); }
inline int16_t Hi(int16_t a, int16_t b) { return static_cast<int16_t>((a * b) >> 16); }
inline uint32_t Madd(const int16_t* x, int p, int q, const int16_t* t)
{
    return static_cast<uint32_t>(x[p] * t[0]) + static_cast<uint32_t>(x[q] * t[1]);
}

} // namespace

void InverseDctPlain(int16_t* block)
{
    for (int r = 0; r < 8; ++r) {
        int16_t* x = block + 8 * r;
        const int16_t (*t)[8] = kRowTables[kRowKind[r]];
        const uint32_t rounder = static_cast<uint32_t>(kRowRounder[r]);
        uint32_t a[4], b[4];
        for (int k = 0; k < 4; ++k) {
            a[k] = Madd(x, 0, 2, t[0] + 2 * k) + Madd(x, 4, 6, t[1] + 2 * k) + rounder;
            b[k] = Madd(x, 1, 3, t[2] + 2 * k) + Madd(x, 5, 7, t[3] + 2 * k);
        }
        for (int k = 0; k < 4; ++k) {
            x[k] = Sat(static_cast<int32_t>(a[k] + b[k]) >> 11);
            x[7 - k] = Sat(static_cast<int32_t>(a[k] - b[k]) >> 11);
        }
    }
    for (int c = 0; c < 8; ++c) {
        int16_t x[8];
        for (int r = 0; r < 8; ++r)
            x[r] = block[8 * r + c];
        const int16_t tp04 = Adds(x[0], x[4]), tm04 = Subs(x[0], x[4]);
        const int16_t tm26 = Subs(Hi(x[2], kTan2), x[6]), tp26 = Adds(Hi(x[6], kTan2), x[2]);
        const int16_t a0 = Adds(tp04, tp26), a3 = Subs(tp04, tp26);
        const int16_t a1 = Adds(tm04, tm26), a2 = Subs(tm04, tm26);
        const int16_t tm17 = Subs(Hi(x[1], kTan1), x[7]), tp17 = Adds(Hi(x[7], kTan1), x[1]);
        const int16_t t35a = Adds(Hi(x[3], kTan3m1), x[3]), t35b = Adds(Hi(x[5], kTan3m1), x[5]);
        const int16_t tm35 = Subs(t35a, x[5]), tp35 = Adds(t35b, x[3]);
        const int16_t b0 = Adds(tp17, tp35), b3 = Subs(tm17, tm35);
        const int16_t t1 = Subs(tp17, tp35), t2 = Adds(tm17, tm35);
        const int16_t h1 = Hi(Adds(t1, t2), kCos4), h2 = Hi(Subs(t1, t2), kCos4);
        const int16_t b1 = Adds(h1, h1), b2 = Adds(h2, h2);
        block[8 * 0 + c] = static_cast<int16_t>(Adds(a0, b0) >> 6);
        block[8 * 7 + c] = static_cast<int16_t>(Subs(a0, b0) >> 6);
        block[8 * 1 + c] = static_cast<int16_t>(Adds(a1, b1) >> 6);
        block[8 * 6 + c] = static_cast<int16_t>(Subs(a1, b1) >> 6);
        block[8 * 2 + c] = static_cast<int16_t>(Adds(a2, b2) >> 6);
        block[8 * 5 + c] = static_cast<int16_t>(Subs(a2, b2) >> 6);
        block[8 * 3 + c] = static_cast<int16_t>(Adds(a3, b3) >> 6);
        block[8 * 4 + c] = static_cast<int16_t>(Subs(a3, b3) >> 6);
    }
}

namespace {

// The column pass on the row pass's output x (one register per row), giving
// the eight output rows.  kUpperZero: rows 4..7 of x are zero, and the terms
// that only add or subtract them are left out (a saturating add of zero is
// the identity).
template <bool kUpperZero>
inline __attribute__((always_inline)) void ColumnsSse2(const __m128i (&x)[8], __m128i (&y)[8])
{
    const __m128i tan1 = _mm_set1_epi16(kTan1), tan2 = _mm_set1_epi16(kTan2);
    const __m128i tan3 = _mm_set1_epi16(kTan3m1), cos4 = _mm_set1_epi16(kCos4);

    __m128i tp04, tm04, tm26, tp26, tm17, tp17, tm35, tp35;
    if constexpr (kUpperZero) {
        tp04 = tm04 = x[0];
        tm26 = _mm_mulhi_epi16(x[2], tan2);
        tp26 = x[2];
        tm17 = _mm_mulhi_epi16(x[1], tan1);
        tp17 = x[1];
        tm35 = _mm_adds_epi16(_mm_mulhi_epi16(x[3], tan3), x[3]);
        tp35 = x[3];
    } else {
        tp04 = _mm_adds_epi16(x[0], x[4]);
        tm04 = _mm_subs_epi16(x[0], x[4]);
        tm26 = _mm_subs_epi16(_mm_mulhi_epi16(x[2], tan2), x[6]);
        tp26 = _mm_adds_epi16(_mm_mulhi_epi16(x[6], tan2), x[2]);
        tm17 = _mm_subs_epi16(_mm_mulhi_epi16(x[1], tan1), x[7]);
        tp17 = _mm_adds_epi16(_mm_mulhi_epi16(x[7], tan1), x[1]);
        const __m128i t35a = _mm_adds_epi16(_mm_mulhi_epi16(x[3], tan3), x[3]);
        const __m128i t35b = _mm_adds_epi16(_mm_mulhi_epi16(x[5], tan3), x[5]);
        tm35 = _mm_subs_epi16(t35a, x[5]);
        tp35 = _mm_adds_epi16(t35b, x[3]);
    }
    const __m128i a0 = _mm_adds_epi16(tp04, tp26), a3 = _mm_subs_epi16(tp04, tp26);
    const __m128i a1 = _mm_adds_epi16(tm04, tm26), a2 = _mm_subs_epi16(tm04, tm26);
    const __m128i b0 = _mm_adds_epi16(tp17, tp35), b3 = _mm_subs_epi16(tm17, tm35);
    const __m128i t1 = _mm_subs_epi16(tp17, tp35), t2 = _mm_adds_epi16(tm17, tm35);
    const __m128i h1 = _mm_mulhi_epi16(_mm_adds_epi16(t1, t2), cos4);
    const __m128i h2 = _mm_mulhi_epi16(_mm_subs_epi16(t1, t2), cos4);
    const __m128i b1 = _mm_adds_epi16(h1, h1), b2 = _mm_adds_epi16(h2, h2);

    y[0] = _mm_srai_epi16(_mm_adds_epi16(a0, b0), 6);
    y[7] = _mm_srai_epi16(_mm_subs_epi16(a0, b0), 6);
    y[1] = _mm_srai_epi16(_mm_adds_epi16(a1, b1), 6);
    y[6] = _mm_srai_epi16(_mm_subs_epi16(a1, b1), 6);
    y[2] = _mm_srai_epi16(_mm_adds_epi16(a2, b2), 6);
    y[5] = _mm_srai_epi16(_mm_subs_epi16(a2, b2), 6);
    y[3] = _mm_srai_epi16(_mm_adds_epi16(a3, b3), 6);
    y[4] = _mm_srai_epi16(_mm_subs_epi16(a3, b3), 6);
}

// The column pass when rows 1..7 of the coefficients are zero: the row pass
// gives x[1] = x[2] = 1 (their rounding terms alone) and zeros below, and
// only these terms of the column pass remain.
inline __attribute__((always_inline)) void ColumnsOfFirstRowSse2(__m128i x0, __m128i (&y)[8])
{
    const __m128i one = _mm_set1_epi16(1);
    const __m128i a0 = _mm_adds_epi16(x0, one);
    y[0] = _mm_srai_epi16(_mm_adds_epi16(a0, one), 6);
    y[7] = _mm_srai_epi16(_mm_subs_epi16(a0, one), 6);
    y[1] = y[2] = y[5] = y[6] = _mm_srai_epi16(x0, 6);
    y[3] = y[4] = _mm_srai_epi16(_mm_subs_epi16(x0, one), 6);
}

// The whole transform of block, handed to sink(y) as registers (row r in
// y[r]; each path calls the sink itself, so that no path stores y).  Most
// blocks of real pictures have zeros in rows 4..7 (nearly all chroma blocks)
// or in all rows but the first (flat areas): the row pass of a zero row gives
// its rounding term >> 11 in every column, and those rows are skipped.  The
// tests cost less than the rows they save.  kLaneOrder: block holds its
// coefficients in lane order (LaneOrderIndex), which the row pass takes as
// they are; otherwise in raster order.
template <bool kLaneOrder, class Sink>
inline __attribute__((always_inline)) void TransformSse2(const int16_t* block, Sink&& sink)
{
    const __m128i* p = reinterpret_cast<const __m128i*>(block);
    const __m128i zero = _mm_setzero_si128();
    const __m128i upper = _mm_or_si128(_mm_or_si128(_mm_load_si128(p + 4), _mm_load_si128(p + 5)),
                                       _mm_or_si128(_mm_load_si128(p + 6), _mm_load_si128(p + 7)));
    const __m128i lower = _mm_or_si128(_mm_or_si128(_mm_load_si128(p + 1), _mm_load_si128(p + 2)),
                                       _mm_load_si128(p + 3));
    const int upperZero = _mm_movemask_epi8(_mm_cmpeq_epi16(upper, zero)) == 0xFFFF;
    const int lowerZero = _mm_movemask_epi8(_mm_cmpeq_epi16(lower, zero)) == 0xFFFF;
    // The rows are read again where they are used rather than kept in
    // registers through the tests.
    asm("" ::: "memory");
    auto row = [p](int r) __attribute__((always_inline)) {
        const __m128i v = _mm_load_si128(p + r);
        return kLaneOrder ? RowInLaneOrderSse2(v, r) : RowSse2(v, r);
    };
    __m128i x[8];
    x[0] = row(0);
    if (upperZero && lowerZero) {
        __m128i y[8];
        ColumnsOfFirstRowSse2(x[0], y);
        sink(y);
        return;
    }
    #pragma GCC unroll 8
    for (int r = 1; r < 4; ++r)
        x[r] = row(r);
    if (upperZero) {
        __m128i y[8];
        ColumnsSse2<true>(x, y);
        sink(y);
        return;
    }
    // Below row 3 most luma blocks hold coefficients only in columns 0..3
    // (lanes 4..7 hold columns 4..7 in both orders).
    if ((_mm_movemask_epi8(_mm_cmpeq_epi16(upper, zero)) & 0xFF00) == 0xFF00) {
        #pragma GCC unroll 8
        for (int r = 4; r < 8; ++r) {
            const __m128i v = _mm_load_si128(p + r);
            x[r] = kLaneOrder ? RowNarrowInLaneOrderSse2(v, r) : RowNarrowSse2(v, r);
        }
    } else {
        #pragma GCC unroll 8
        for (int r = 4; r < 8; ++r)
            x[r] = row(r);
    }
    __m128i y[8];
    ColumnsSse2<false>(x, y);
    sink(y);
}

} // namespace

void InverseDctSse2(int16_t* block)
{
    TransformSse2<false>(block, [block](const __m128i (&y)[8]) {
        __m128i* p = reinterpret_cast<__m128i*>(block);
        #pragma GCC unroll 8
        for (int r = 0; r < 8; ++r)
            _mm_store_si128(p + r, y[r]);
    });
}

void InverseDctRowsPlain(const int16_t* block, uint8_t* out, ptrdiff_t stride)
{
    int16_t x[64];
    std::copy(block, block + 64, x);
    InverseDctPlain(x);
    for (int r = 0; r < 8; ++r)
        std::memcpy(out + r * stride, x + 8 * r, 16);
}

void InverseDctLumaPairPlain(const int16_t* left, const int16_t* right, uint8_t* out, ptrdiff_t stride)
{
    int16_t x[2][64];
    std::copy(left, left + 64, x[0]);
    std::copy(right, right + 64, x[1]);
    InverseDctPlain(x[0]);
    InverseDctPlain(x[1]);
    for (int r = 0; r < 8; ++r) {
        LumaBytes8Plain(x[0] + 8 * r, out + r * stride);
        LumaBytes8Plain(x[1] + 8 * r, out + r * stride + 8);
    }
}

void InverseDctMacroblockPlain(const int16_t* blocks, uint8_t* const out[2], ptrdiff_t stride, ptrdiff_t chroma)
{
    for (int h = 0; h < 2; ++h) {
        InverseDctLumaPairPlain(blocks + 64 * (2 * h), blocks + 64 * (2 * h + 1), out[h], stride);
        InverseDctRowsPlain(blocks + 64 * (4 + h), out[h] + chroma, stride);
        InverseDctRowsPlain(blocks + 64 * (6 + h), out[h] + 2 * chroma, stride);
    }
}

void InverseDctMacroblockSse2(const int16_t* blocks, uint8_t* const out[2], ptrdiff_t stride, ptrdiff_t chroma)
{
    // One copy of the transform serves all eight blocks, each handing its
    // rows to the store of its kind: the decoder's loop is bound by fetching
    // its instructions more than by their work.  Order: for each half h,
    // luma 2h and 2h + 1, Cr 4 + h, Cb 6 + h.  The left luma block's bytes
    // wait in memory (two rows a register) for the right block's, and each
    // row of the pair goes out in one 16-byte store.
    __m128i leftBytes[4];
    #pragma GCC unroll 1
    for (int k = 0; k < 8; ++k) {
        const int h = k >> 2, kind = k & 3;
        const int b = kind < 2 ? 2 * h + kind : 2 * kind + h;
        uint8_t* const o = out[h];
        TransformSse2<true>(blocks + 64 * b, [&leftBytes, o, stride, chroma, kind](const __m128i (&y)[8]) {
            if (kind >= 2) {
                uint8_t* const rows = o + (kind - 1) * chroma;
                #pragma GCC unroll 8
                for (int r = 0; r < 8; ++r)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + r * stride), y[r]);
                return;
            }
            #pragma GCC unroll 8
            for (int r = 0; r < 8; r += 2) {
                const __m128i bytes = LumaBytes16Sse2(y[r], y[r + 1]);
                if (kind == 0) {
                    _mm_store_si128(leftBytes + r / 2, bytes);
                } else {
                    const __m128i l = _mm_load_si128(leftBytes + r / 2);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + r * stride), _mm_unpacklo_epi64(l, bytes));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + (r + 1) * stride), _mm_unpackhi_epi64(l, bytes));
                }
            }
        });
    }
}

} // namespace hdcodec
