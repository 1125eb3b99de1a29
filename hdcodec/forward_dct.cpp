/*
 * Computes the encoder's 8x8 forward DCT in place, in two fixed-point passes. The constructor
 * fills the row weights and column scales once, and both Transform (SSE2, all eight columns per
 * vector) and TransformPlain (scalar, one column at a time) only read those tables. The row pass
 * forms each output as a 32-bit sum of 16-bit products, adds 1024, shifts right by 11 and
 * saturates to 16 bits. The column pass is a butterfly in saturating 16-bit arithmetic, and its
 * multiplies keep the high half of a product scaled by eight. The scalar helpers mirror the SSE2
 * lane operations step by step.
 */
#include "hdcodec/forward_dct.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

namespace hdcodec {

namespace {

// Clips to the int16 range per value, as _mm_packs_epi32, _mm_adds_epi16 and _mm_subs_epi16 do per
// lane.
inline int16_t Sat(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }
inline int16_t Adds(int16_t a, int16_t b) { return Sat(a + b); }
inline int16_t Subs(int16_t a, int16_t b) { return Sat(a - b); }
// The upper 16 bits of the signed product.
inline int16_t Hi(int16_t a, int16_t b) { return static_cast<int16_t>((a * b) >> 16); }
// v x 8 kept in 16 bits (the bits shifted out are lost, as in a 16-bit lane).
inline int16_t Times8(int16_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v) << 3); }
// (hi(v x 8 x K) + 4) >> 3.
inline int16_t Mul(int16_t v, int16_t k) { return static_cast<int16_t>(Adds(Hi(Times8(v), k), 4) >> 3); }

} // namespace

DctSse2::DctSse2()
{
    const double pi = std::acos(-1.0);
    auto weight = [&](int k, int n) {
        // c(0) scales the DC weight, so weight(0, n) = trunc(1024 / sqrt 2) = 724 for every n.
        const double c = k == 0 ? 1.0 / std::sqrt(2.0) : 1.0;
        return static_cast<int16_t>(std::trunc(2048.0 * c * std::cos((2 * n + 1) * k * pi / 16.0) / 2.0));
    };
    for (int p = 0; p < 4; ++p)
        for (int l = 0; l < 4; ++l)
            for (int e = 0; e < 2; ++e) {
                // Weights are grouped by input pair (2p, 2p + 1), so one multiply-add of a
                // broadcast input pair against eight entries gives four partial sums, one for each
                // even (or odd) output.
                row_[8 * p + 2 * l + e] = weight(2 * l, 2 * p + e);
                row_[32 + 8 * p + 2 * l + e] = weight(2 * l + 1, 2 * p + e);
            }
    // Each 32-bit lane here is 1024 (low half 1024, high half 0), half the 2048 divisor, so the
    // shift of 11 rounds rather than truncates.
    for (int k = 64; k < 72; k += 2) {
        row_[k] = 1024;
        row_[k + 1] = 0;
    }
    for (int r = 0; r < 8; ++r) {
        // Rows 0 and 4 both come out as 23170. Row 0 is used only by the odd-part rotation, which
        // shifts by 2 instead of 3 and so gets about v x cos(pi/4) rather than half of it.
        const double s = r == 0 ? 32768.0 * std::cos(pi / 4) : 65536.0 * std::cos(r * pi / 16) / 2;
        std::fill(column_ + 8 * r, column_ + 8 * r + 8, static_cast<int16_t>(std::trunc(s)));
    }
}

void DctSse2::TransformPlain(int16_t* block) const
{
    // A flat row of 10 gives X0 = (8 x 724 x 10 + 1024) >> 11 = 28. A flat column of 28 then gives
    // out[0] = (hi(1792 x 23170) + 4) >> 3 = (633 + 4) >> 3 = 79, which is about 8 x 10.
    for (int r = 0; r < 8; ++r) {
        int16_t* x = block + 8 * r;
        int32_t out[8];
        for (int l = 0; l < 4; ++l) {
            int32_t even = 1024, odd = 1024;
            for (int p = 0; p < 4; ++p)
                for (int e = 0; e < 2; ++e) {
                    even += x[2 * p + e] * row_[8 * p + 2 * l + e];
                    odd += x[2 * p + e] * row_[32 + 8 * p + 2 * l + e];
                }
            // The arithmetic shift of the 32-bit sum, followed by Sat, matches _mm_srai_epi32
            // followed by the saturating pack.
            out[2 * l] = even >> 11;
            out[2 * l + 1] = odd >> 11;
        }
        for (int k = 0; k < 8; ++k)
            x[k] = Sat(out[k]);
    }
    auto s = [&](int r) { return column_[8 * r]; };
    for (int col = 0; col < 8; ++col) {
        int16_t y[8];
        for (int r = 0; r < 8; ++r)
            y[r] = block[8 * r + col];
        // The sums of mirrored rows feed the even outputs 0, 4, 2 and 6. Every Adds and Subs
        // saturates at the same point as the SSE2 adds and subs.
        const int16_t s07 = Adds(y[0], y[7]), s16 = Adds(y[1], y[6]), s25 = Adds(y[2], y[5]), s34 = Adds(y[3], y[4]);
        const int16_t e0 = Adds(s07, s34), e1 = Adds(s16, s25), e2 = Subs(s16, s25), e3 = Subs(s07, s34);
        int16_t out[8];
        out[0] = Mul(Adds(e0, e1), s(4));
        out[4] = Mul(Subs(e0, e1), s(4));
        out[2] = Adds(Mul(e3, s(2)), Mul(e2, s(6)));
        out[6] = Subs(Mul(e3, s(6)), Mul(e2, s(2)));
        const int16_t d07 = Subs(y[0], y[7]), d16 = Subs(y[1], y[6]), d25 = Subs(y[2], y[5]), d34 = Subs(y[3], y[4]);
        // u and v rotate the middle differences by pi/4. With a shift of 2 the factor is
        // cos(pi/4), not cos(pi/4) / 2 as in Mul.
        const int16_t u = static_cast<int16_t>(Adds(Hi(Times8(Subs(d16, d25)), s(0)), 4) >> 2);
        const int16_t v = static_cast<int16_t>(Adds(Hi(Times8(Adds(d16, d25)), s(0)), 4) >> 2);
        const int16_t p = Adds(d34, u), q = Adds(d07, v), rr = Subs(d34, u), t = Subs(d07, v);
        out[1] = Adds(Mul(p, s(7)), Mul(q, s(1)));
        out[7] = Subs(Mul(q, s(7)), Mul(p, s(1)));
        out[5] = Adds(Mul(t, s(5)), Mul(rr, s(3)));
        out[3] = Subs(Mul(t, s(3)), Mul(rr, s(5)));
        for (int r = 0; r < 8; ++r)
            block[8 * r + col] = out[r];
    }
}

void DctSse2::Transform(int16_t* block) const
{
    __m128i* b = reinterpret_cast<__m128i*>(block);
    const __m128i* w = reinterpret_cast<const __m128i*>(row_);
    const __m128i round = _mm_load_si128(w + 8);
    for (int r = 0; r < 8; ++r) {
        const __m128i x = _mm_load_si128(b + r);
        // Each shuffle broadcasts one input pair (x(2p), x(2p + 1)) to all four 32-bit lanes, so
        // its multiply-add with weight vector p (or p + 4) adds its share to X0, X2, X4, X6 (or
        // X1, X3, X5, X7).
        const __m128i p0 = _mm_shuffle_epi32(x, 0x00), p1 = _mm_shuffle_epi32(x, 0x55);
        const __m128i p2 = _mm_shuffle_epi32(x, 0xAA), p3 = _mm_shuffle_epi32(x, 0xFF);
        __m128i even = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(p0, _mm_load_si128(w + 0)), _mm_madd_epi16(p1, _mm_load_si128(w + 1))),
                                     _mm_add_epi32(_mm_madd_epi16(p2, _mm_load_si128(w + 2)), _mm_madd_epi16(p3, _mm_load_si128(w + 3))));
        __m128i odd = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(p0, _mm_load_si128(w + 4)), _mm_madd_epi16(p1, _mm_load_si128(w + 5))),
                                    _mm_add_epi32(_mm_madd_epi16(p2, _mm_load_si128(w + 6)), _mm_madd_epi16(p3, _mm_load_si128(w + 7))));
        even = _mm_srai_epi32(_mm_add_epi32(even, round), 11);
        odd = _mm_srai_epi32(_mm_add_epi32(odd, round), 11);
        const __m128i packed = _mm_packs_epi32(even, odd);   // X0 X2 X4 X6 X1 X3 X5 X7
        // Interleaving the low half with the high half turns X0 X2 X4 X6 X1 X3 X5 X7 back into
        // raster order.
        _mm_store_si128(b + r, _mm_unpacklo_epi16(packed, _mm_unpackhi_epi64(packed, packed)));
    }
    const __m128i* sc = reinterpret_cast<const __m128i*>(column_);
    const __m128i four = _mm_set1_epi16(4);
    // Same as Mul: the 16-bit left shift by 3 drops overflowing bits, just as Times8 does.
    auto mul = [&](__m128i v, __m128i k) {
        return _mm_srai_epi16(_mm_adds_epi16(_mm_mulhi_epi16(_mm_slli_epi16(v, 3), k), four), 3);
    };
    const __m128i s0 = _mm_load_si128(sc + 0), s1 = _mm_load_si128(sc + 1), s2 = _mm_load_si128(sc + 2);
    const __m128i s3 = _mm_load_si128(sc + 3), s4 = _mm_load_si128(sc + 4), s5 = _mm_load_si128(sc + 5);
    const __m128i s6 = _mm_load_si128(sc + 6), s7 = _mm_load_si128(sc + 7);
    // Each vector holds one row across all eight columns, so the butterfly below transforms every
    // column at once.
    const __m128i y0 = _mm_load_si128(b + 0), y1 = _mm_load_si128(b + 1), y2 = _mm_load_si128(b + 2);
    const __m128i y3 = _mm_load_si128(b + 3), y4 = _mm_load_si128(b + 4), y5 = _mm_load_si128(b + 5);
    const __m128i y6 = _mm_load_si128(b + 6), y7 = _mm_load_si128(b + 7);
    const __m128i s07 = _mm_adds_epi16(y0, y7), s16 = _mm_adds_epi16(y1, y6);
    const __m128i s25 = _mm_adds_epi16(y2, y5), s34 = _mm_adds_epi16(y3, y4);
    const __m128i e0 = _mm_adds_epi16(s07, s34), e1 = _mm_adds_epi16(s16, s25);
    const __m128i e2 = _mm_subs_epi16(s16, s25), e3 = _mm_subs_epi16(s07, s34);
    _mm_store_si128(b + 0, mul(_mm_adds_epi16(e0, e1), s4));
    _mm_store_si128(b + 4, mul(_mm_subs_epi16(e0, e1), s4));
    _mm_store_si128(b + 2, _mm_adds_epi16(mul(e3, s2), mul(e2, s6)));
    _mm_store_si128(b + 6, _mm_subs_epi16(mul(e3, s6), mul(e2, s2)));
    const __m128i d07 = _mm_subs_epi16(y0, y7), d16 = _mm_subs_epi16(y1, y6);
    const __m128i d25 = _mm_subs_epi16(y2, y5), d34 = _mm_subs_epi16(y3, y4);
    auto half = [&](__m128i v) {
        return _mm_srai_epi16(_mm_adds_epi16(_mm_mulhi_epi16(_mm_slli_epi16(v, 3), s0), four), 2);
    };
    const __m128i u = half(_mm_subs_epi16(d16, d25)), v = half(_mm_adds_epi16(d16, d25));
    const __m128i p = _mm_adds_epi16(d34, u), q = _mm_adds_epi16(d07, v);
    const __m128i r = _mm_subs_epi16(d34, u), t = _mm_subs_epi16(d07, v);
    _mm_store_si128(b + 1, _mm_adds_epi16(mul(p, s7), mul(q, s1)));
    _mm_store_si128(b + 7, _mm_subs_epi16(mul(q, s7), mul(p, s1)));
    _mm_store_si128(b + 5, _mm_adds_epi16(mul(t, s5), mul(r, s3)));
    _mm_store_si128(b + 3, _mm_subs_epi16(mul(t, s3), mul(r, s5)));
}

} // namespace hdcodec
