// The SSE2 stretch pass (StretchRowSse2): planar rows to B, G, R, sharpened
// and widened to the display width, with the same bytes as StretchRowPlain.
//
// A row goes through the line buffers in steps, each a short loop over the
// row: conversion to byte planes of one colour each (the packing clamps),
// sharpening into byte planes of complements, and the widening of sixteen
// groups of outputs at a time straight into B, G, R bytes (an unwidened row
// is stored after the conversion).  For the 3-to-4 widening the conversion
// splits its bytes into thirds (x[3q], x[3q + 1], x[3q + 2]) before storing
// them, so that the sharpening and the widening find each group's inputs at
// one position.  The sharpening and the widening work on sixteen bytes per
// instruction: the sharpening as a byte mean, a shift and a saturating
// addition (see SharpenBytes), the widening, whose weights are sums of powers
// of two over 64 (2 to 3) or over 8 (3 to 4), as chains of byte means (see
// MeanChain).
#include "hdcodec/stretch.h"

#include <cstring>
#include <type_traits>

#include <emmintrin.h>

#include "hdcodec/hd_tables.h"

namespace hdcodec {

namespace {

inline __m128i LoadBytes(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void StoreBytes(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
// The high 8 bytes of v, at any address.
inline void StoreHigh8(uint8_t* p, __m128i v) { _mm_storeh_pi(reinterpret_cast<__m64*>(p), _mm_castsi128_ps(v)); }

// A constant the compiler must not see through: it would otherwise turn the
// multiplications by it into longer chains of shifts and additions.
inline __m128i Opaque(__m128i k)
{
    asm("" : "+x"(k));
    return k;
}

// Chroma within +-kSmallChroma keeps every sum of the 16-bit conversion in
// range (129 Cb = 128 Cb + Cb, 102 Cr = 64 Cr + 38 Cr, -52 Cr = 12 Cr - 64
// Cr).  Decoded pictures stay far inside it; rows with larger values (a
// damaged or hostile frame) are converted by the plain routine.
constexpr int kSmallChroma = 365;

// The factors of the conversion with small chroma.
struct SmallFactors {
    __m128i k74 = Opaque(_mm_set1_epi16(74)), k38 = Opaque(_mm_set1_epi16(38)), k12 = Opaque(_mm_set1_epi16(12)),
            k25 = Opaque(_mm_set1_epi16(25));
};

// B, G, R of 8 pixels from 74 x luma and chroma within +-kSmallChroma, not
// clamped (every value fits 16 bits).
inline void ConvertSmall8(const SmallFactors& k, __m128i y74, __m128i cr, __m128i cb, __m128i& b, __m128i& g,
                          __m128i& r)
{
    b = _mm_add_epi16(_mm_srai_epi16(_mm_add_epi16(y74, cb), 6), _mm_add_epi16(cb, cb));
    r = _mm_add_epi16(_mm_srai_epi16(_mm_add_epi16(y74, _mm_mullo_epi16(cr, k.k38)), 6), cr);
    const __m128i gs = _mm_sub_epi16(_mm_mullo_epi16(cr, k.k12), _mm_mullo_epi16(cb, k.k25));
    g = _mm_sub_epi16(_mm_srai_epi16(_mm_add_epi16(y74, gs), 6), cr);
}

// The conversion of a row's pixel pairs, eight at a time, with the range of
// its chroma.
class PairConverter {
public:
    PairConverter(const uint8_t* planar, int width, int cw)
        : luma_(planar), cr_(planar + width), cb_(planar + 2 * width), half_(cw / 2)
    {
    }
    int Pairs() const { return half_; }
    // B, G, R of the pixel pairs t .. t + 7, each as the bytes of the 8 even
    // pixels and then of the 8 odd ones (the packing clamps).  kLast: these
    // are the row's last pairs, whose last odd pixel takes its own chroma.
    template <bool kLast>
    void Convert8(int t, __m128i& b, __m128i& g, __m128i& r)
    {
        const __m128i y = Load(luma_ + 2 * t), cr = Load(cr_ + 2 * t), cb = Load(cb_ + 2 * t);
        lo_ = _mm_min_epi16(_mm_min_epi16(lo_, cr), cb);
        hi_ = _mm_max_epi16(_mm_max_epi16(hi_, cr), cb);
        // Chroma of the odd pixels: the mean with the next value (small
        // values: the floor of the mean without overflow).
        const __m128i crOdd = _mm_srai_epi16(_mm_add_epi16(Next<kLast>(cr_ + 2 * t, cr), cr), 1);
        const __m128i cbOdd = _mm_srai_epi16(_mm_add_epi16(Next<kLast>(cb_ + 2 * t, cb), cb), 1);
        __m128i be, ge, re, bo, go, ro;
        ConvertSmall8(k_, _mm_mullo_epi16(_mm_and_si128(y, _mm_set1_epi16(0xFF)), k_.k74), cr, cb, be, ge, re);
        ConvertSmall8(k_, _mm_mullo_epi16(_mm_srli_epi16(y, 8), k_.k74), crOdd, cbOdd, bo, go, ro);
        b = _mm_packus_epi16(be, bo);
        g = _mm_packus_epi16(ge, go);
        r = _mm_packus_epi16(re, ro);
    }
    // Whether every chroma value converted was within +-kSmallChroma.
    bool Small() const
    {
        const __m128i big = _mm_or_si128(_mm_cmpgt_epi16(hi_, _mm_set1_epi16(kSmallChroma)),
                                         _mm_cmplt_epi16(lo_, _mm_set1_epi16(-kSmallChroma)));
        return _mm_movemask_epi8(big) == 0;
    }

private:
    static __m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    // The chroma values after the eight at p (c); the row's last one repeats.
    template <bool kLast>
    static __m128i Next(const uint8_t* p, __m128i c)
    {
        if constexpr (kLast)
            return _mm_or_si128(_mm_srli_si128(c, 2), _mm_slli_si128(_mm_srli_si128(c, 14), 14));
        else
            return Load(p + 2);
    }

    const uint8_t* luma_;
    const uint8_t* cr_;
    const uint8_t* cb_;
    int half_;
    SmallFactors k_;
    __m128i lo_ = _mm_setzero_si128(), hi_ = _mm_setzero_si128();
};

// ---- Pieces of all rows --------------------------------------------------

// The byte planes of the conversion, the sharpening and the widening: plane
// k holds n values at planes + k * ByteStride(n) + kByteGuard.
constexpr int kByteGuard = 16;
inline int ByteStride(int n) { return n + 2 * kByteGuard; }

// Weighted means of bytes with the weights of a chain of means: for
// v0, v1, .., vn the result is floor(v0 / 2^n + v1 / 2^n + v2 / 2^(n-1) +
// .. + vn / 2), taken on complements (255 - v): the rounded-up mean of
// complements is the complement of the rounded-down mean, and a chain of
// rounded-down means rounds only once, at the end.  Inputs and result are
// complements.
template <typename... Rest>
inline __m128i MeanChain(__m128i v0, Rest... rest)
{
    __m128i x = v0;
    ((x = _mm_avg_epu8(x, rest)), ...);
    return x;
}

inline __m128i Not(__m128i v) { return _mm_xor_si128(v, _mm_set1_epi8(-1)); }

// The complement of the sharpened value clamp((18 x - l - r) >> 4) of 16
// bytes.  18 x - l - r = 16 x + (2 x - l - r), and (2 x - l - r) >> 4 equals
// (x - m) >> 3 with m the rounded-up mean of l and r (when l + r is odd, the
// half that m adds cannot move the result past a multiple of 8).  That
// difference comes from the byte mean of x and 255 - m, (x - m + 256) >> 1
// rounded down, shifted right by 2 more: (x - m) >> 3 plus 32.  The sum with
// x saturates as signed bytes around 128.
inline __m128i SharpenBytes(__m128i x, __m128i l, __m128i r)
{
    const __m128i h = _mm_avg_epu8(x, Not(_mm_avg_epu8(l, r)));
    const __m128i d = _mm_sub_epi8(_mm_and_si128(_mm_srli_epi16(h, 2), _mm_set1_epi8(0x3F)), _mm_set1_epi8(32));
    const __m128i sum = _mm_adds_epi8(_mm_xor_si128(x, _mm_set1_epi8(-128)), d);
    // sum is the result - 128; its complement 255 - result is 127 - sum.
    return _mm_xor_si128(sum, _mm_set1_epi8(0x7F));
}

// The conversion and the sharpening keep the even and the odd pixels of each
// colour apart: plane 2c + k (k = 1 for the odd pixels) of cw / 2 values,
// c = 0, 1, 2 for B, G, R.

// Conversion to the byte planes; false (and nothing usable) when the row's
// chroma is not small.
bool ConvertRowEvenOddSse2(const uint8_t* planar, int width, int cw, uint8_t* planes)
{
    PairConverter pairs(planar, width, cw);
    const int half = pairs.Pairs(), stride = ByteStride(half);
    uint8_t* base = planes + kByteGuard;
    // The even and the odd bytes of a colour to their planes.
    auto store = [&](int plane, int t, __m128i bytes) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(base + plane * stride + t), bytes);
        StoreHigh8(base + (plane + 1) * stride + t, bytes);
    };
    auto eight = [&](int t, auto last) {
        __m128i b, g, r;
        pairs.Convert8<last>(t, b, g, r);
        store(0, t, b);
        store(2, t, g);
        store(4, t, r);
    };
    int t = 0;
    for (; t < half - 8; t += 8)
        eight(t, std::false_type{});
    eight(t, std::true_type{});
    // The sharpening reads one value past each end (and overwrites the end
    // values after).
    for (int p = 0; p < 6; ++p) {
        base[p * stride - 1] = 0;
        base[p * stride + half] = 0;
    }
    return pairs.Small();
}

// Sharpening into byte planes of complements of the same arrangement; the
// end pixels are copied, and one guard value beyond each end repeats the end
// pixel for the 2-to-3 widening.
void SharpenEvenOddSse2(const uint8_t* planes, uint8_t* out, int cw)
{
    const int half = cw / 2, stride = ByteStride(half);
    for (int c = 0; c < 3; ++c) {
        const uint8_t* e = planes + 2 * c * stride + kByteGuard;
        const uint8_t* o = e + stride;
        uint8_t* se = out + 2 * c * stride + kByteGuard;
        uint8_t* so = se + stride;
        for (int t = 0; t < half; t += 16) {
            const __m128i ev = LoadBytes(e + t), od = LoadBytes(o + t);
            StoreBytes(se + t, SharpenBytes(ev, LoadBytes(o + t - 1), od));
            StoreBytes(so + t, SharpenBytes(od, ev, LoadBytes(e + t + 1)));
        }
        se[0] = static_cast<uint8_t>(~e[0]);
        so[half - 1] = static_cast<uint8_t>(~o[half - 1]);
        so[-1] = se[0];
        se[half] = so[half - 1];
    }
}

// The even and the odd bytes of sixteen pixel pairs in one colour.
struct Groups2 {
    __m128i even, odd;
};

// The widening of a row, sixteen groups at a time: widen(p) gives the
// outputs of the sixteen groups of one colour from its planes at p (the
// colours colourStride apart), store(at, b, g, r) writes them.  The row's
// last groups go through a buffer, so that nothing past the row is written.
template <int kGroupBytes, typename Value, typename Widen, typename StoreFn>
inline void WidenGroups(uint8_t* dst, int groups, const Value* first, int colourStride, Widen widen,
                        StoreFn store)
{
    for (int q = 0; q < groups; q += 16) {
        const auto b = widen(first + q), g = widen(first + colourStride + q), r = widen(first + 2 * colourStride + q);
        if (q + 16 < groups) {
            store(dst + kGroupBytes * q, b, g, r);
        } else {
            uint8_t last[16 * kGroupBytes + 16];
            store(last, b, g, r);
            std::memcpy(dst + kGroupBytes * q, last, static_cast<size_t>(kGroupBytes * (groups - q)));
        }
    }
}

// ---- The unwidened row ---------------------------------------------------

// Sixteen pairs of pixels (an even and an odd one) stored as 6 bytes per pair
// from dst, given as the even and the odd bytes of each colour: 8-byte stores
// whose last 2 bytes the next store covers (2 bytes after the 96 are
// overwritten).
inline void StorePairs16(uint8_t* dst, const Groups2& b, const Groups2& g, const Groups2& r)
{
    // Per pair: the 16-bit words B G of the even pixel, R of the even and B
    // of the odd one, G R of the odd one.
    auto half = [](uint8_t* out, __m128i w1, __m128i w2, __m128i w3) {
        const __m128i a = _mm_unpacklo_epi16(w1, w2), b = _mm_unpackhi_epi16(w1, w2);
        const __m128i c = _mm_unpacklo_epi16(w3, w3), d = _mm_unpackhi_epi16(w3, w3);
        auto pair = [&](uint8_t* at, __m128i words) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at), words);
            StoreHigh8(at + 6, words);
        };
        pair(out, _mm_unpacklo_epi32(a, c));
        pair(out + 12, _mm_unpackhi_epi32(a, c));
        pair(out + 24, _mm_unpacklo_epi32(b, d));
        pair(out + 36, _mm_unpackhi_epi32(b, d));
    };
    half(dst, _mm_unpacklo_epi8(b.even, g.even), _mm_unpacklo_epi8(r.even, b.odd), _mm_unpacklo_epi8(g.odd, r.odd));
    half(dst + 48, _mm_unpackhi_epi8(b.even, g.even), _mm_unpackhi_epi8(r.even, b.odd),
         _mm_unpackhi_epi8(g.odd, r.odd));
}

// The converted even and odd planes as B, G, R bytes.
void StoreEvenOddSse2(const uint8_t* planes, uint8_t* dst, int cw)
{
    const int half = cw / 2, stride = ByteStride(half);
    auto bytes = [&](const uint8_t* e) { return Groups2{LoadBytes(e), LoadBytes(e + stride)}; };
    WidenGroups<6>(dst, half, planes + kByteGuard, 2 * stride, bytes,
                   [](uint8_t* at, const Groups2& b, const Groups2& g, const Groups2& r) {
                       StorePairs16(at, b, g, r);
                   });
}

// ---- 2 to 3 (mode 1) -----------------------------------------------------

// The three outputs of sixteen groups in one colour.
struct Groups3 {
    __m128i o0, o1, o2;
};

// The 32-bit words i0, i1 of a and i2, i3 of b.
template <int i0, int i1, int i2, int i3>
inline __m128i Dwords(__m128i a, __m128i b)
{
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(i3, i2, i1, i0)));
}

// Eight groups of three pixels stored as 9 bytes per group from dst, given
// as four 16-bit words per group (w1 .. w4, lane k for group k) and the last
// byte of each group in the low byte of 32 bits (the groups 0-3 in tailLo,
// 4-7 in tailHi).  Each group is written with one 16-byte store whose last
// bytes the next store covers: 7 bytes after the last group are
// overwritten.
inline void StoreGroups8(uint8_t* dst, __m128i w1, __m128i w2, __m128i w3, __m128i w4, __m128i tailLo,
                         __m128i tailHi)
{
    // Four groups from their first and second 32 bits and their tails.
    auto quad = [](uint8_t* at, __m128i first, __m128i second, __m128i tails) {
        const __m128i a = _mm_unpacklo_epi32(first, second), b = _mm_unpackhi_epi32(first, second);
        StoreBytes(at, Dwords<0, 1, 0, 0>(a, tails));
        StoreBytes(at + 9, Dwords<2, 3, 1, 1>(a, tails));
        StoreBytes(at + 18, Dwords<0, 1, 2, 2>(b, tails));
        StoreBytes(at + 27, Dwords<2, 3, 3, 3>(b, tails));
    };
    quad(dst, _mm_unpacklo_epi16(w1, w2), _mm_unpacklo_epi16(w3, w4), tailLo);
    quad(dst + 36, _mm_unpackhi_epi16(w1, w2), _mm_unpackhi_epi16(w3, w4), tailHi);
}

// Sixteen groups of three pixels stored as 9 bytes per group from dst (7
// bytes after the 144 are overwritten).
inline void StoreGroups3(uint8_t* dst, const Groups3& b, const Groups3& g, const Groups3& r)
{
    // Per group: B G of output 0, R of 0 and B of 1, G R of 1, B G of 2 as
    // four 16-bit words, then R of 2 (in every byte of the tail).
    auto half = [&](uint8_t* out, __m128i w1, __m128i w2, __m128i w3, __m128i w4, __m128i lastR) {
        StoreGroups8(out, w1, w2, w3, w4, _mm_unpacklo_epi16(lastR, lastR), _mm_unpackhi_epi16(lastR, lastR));
    };
    half(dst, _mm_unpacklo_epi8(b.o0, g.o0), _mm_unpacklo_epi8(r.o0, b.o1), _mm_unpacklo_epi8(g.o1, r.o1),
         _mm_unpacklo_epi8(b.o2, g.o2), _mm_unpacklo_epi8(r.o2, r.o2));
    half(dst + 72, _mm_unpackhi_epi8(b.o0, g.o0), _mm_unpackhi_epi8(r.o0, b.o1), _mm_unpackhi_epi8(g.o1, r.o1),
         _mm_unpackhi_epi8(b.o2, g.o2), _mm_unpackhi_epi8(r.o2, r.o2));
}

// The widening: for each q outputs 3q, 3q + 1, 3q + 2 from inputs 2q - 1 ..
// 2q + 2: (11 x[2q - 1] + 53 x[2q]) >> 6, the rounded-up mean of x[2q] and
// x[2q + 1], and (53 x[2q + 1] + 11 x[2q + 2]) >> 6.
void WidenEvenOdd2To3Sse2(const uint8_t* planes, uint8_t* dst, int cw)
{
    const int half = cw / 2, byteStride = ByteStride(half);
    // 11 / 64 of a, 53 / 64 of b: the chain a, b, a, b, a, b, b.
    auto mix11To53 = [](__m128i a, __m128i b) { return Not(MeanChain(a, b, a, b, a, b, b)); };
    // The planes hold complements.
    auto widen = [&](const uint8_t* e) {
        const uint8_t* o = e + byteStride;
        const __m128i notEven = LoadBytes(e), notOdd = LoadBytes(o);
        return Groups3{mix11To53(LoadBytes(o - 1), notEven), _mm_avg_epu8(Not(notEven), Not(notOdd)),
                       mix11To53(LoadBytes(e + 1), notOdd)};
    };
    WidenGroups<9>(dst, half, planes + kByteGuard, 2 * byteStride, widen,
                   [](uint8_t* at, const Groups3& b, const Groups3& g, const Groups3& r) {
                       StoreGroups3(at, b, g, r);
                   });
}

// ---- 3 to 4 (modes 2-4) --------------------------------------------------

// One round of the split of 48 bytes into thirds: four rounds take
// x0 .. x47 in v0, v1, v2 to x[3q], x[3q + 1], x[3q + 2] (q = 0 .. 15).
// The high 64 bits of v, in the low half (a copy that leaves v as it is).
inline __m128i HighHalf(__m128i v) { return _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 2, 3, 2)); }

inline void SplitRound(__m128i& v0, __m128i& v1, __m128i& v2)
{
    const __m128i h0 = HighHalf(v0), h1 = HighHalf(v1), h2 = HighHalf(v2);
    const __m128i n0 = _mm_unpacklo_epi8(v0, h1);
    const __m128i n1 = _mm_unpacklo_epi8(h0, v2);
    const __m128i n2 = _mm_unpacklo_epi8(v1, h2);
    v0 = n0;
    v1 = n1;
    v2 = n2;
}

// Conversion straight into thirds: plane 3c + k holds x[3q + k] of colour c
// over q = 0 .. cw / 3 - 1, at thirds + (3c + k) * ByteStride(cw / 3) +
// kByteGuard, with one guard value (0) beyond each end; false (and nothing
// usable) when the row's chroma is not small.
bool ConvertRowThirdsSse2(const uint8_t* planar, int width, int cw, uint8_t* thirds)
{
    PairConverter pairs(planar, width, cw);
    const int groups = cw / 3, stride = ByteStride(groups);
    uint8_t* base = thirds + kByteGuard;
    // Pixel-order bytes x0 .. x47 of a colour in v0, v1, v2 to its thirds
    // from t0.
    auto split = [&](uint8_t* t0, __m128i v0, __m128i v1, __m128i v2) {
        SplitRound(v0, v1, v2);
        SplitRound(v0, v1, v2);
        SplitRound(v0, v1, v2);
        SplitRound(v0, v1, v2);
        StoreBytes(t0, v0);
        StoreBytes(t0 + stride, v1);
        StoreBytes(t0 + 2 * stride, v2);
    };
    // Sixteen groups (24 pixel pairs) from q.
    auto sixteen = [&](int q, auto last) {
        const int t = 3 * q / 2;
        __m128i b[3], g[3], r[3];
        pairs.Convert8<false>(t, b[0], g[0], r[0]);
        pairs.Convert8<false>(t + 8, b[1], g[1], r[1]);
        pairs.Convert8<last>(t + 16, b[2], g[2], r[2]);
        // The even and the odd bytes in pixel order.
        auto order = [](__m128i v) { return _mm_unpacklo_epi8(v, HighHalf(v)); };
        split(base + q, order(b[0]), order(b[1]), order(b[2]));
        split(base + 3 * stride + q, order(g[0]), order(g[1]), order(g[2]));
        split(base + 6 * stride + q, order(r[0]), order(r[1]), order(r[2]));
    };
    int q = 0;
    for (; q < groups - 16; q += 16)
        sixteen(q, std::false_type{});
    sixteen(q, std::true_type{});
    // The sharpening reads one value past each end.
    for (int c = 0; c < 3; ++c) {
        base[(3 * c + 2) * stride - 1] = 0;
        base[3 * c * stride + groups] = 0;
    }
    return pairs.Small();
}

// Sharpening of the thirds into thirds of complements; the end pixels are
// copied, and the guard before plane 3c + 2 holds the complement of x[0]
// (the widening's left neighbour of x[0]) and the one after plane 3c that of
// x[cw - 1].
void SharpenThirdsSse2(const uint8_t* thirds, uint8_t* out, int cw)
{
    const int groups = cw / 3, stride = ByteStride(groups);
    for (int c = 0; c < 3; ++c) {
        const uint8_t* t0 = thirds + 3 * c * stride + kByteGuard;
        const uint8_t* t1 = t0 + stride;
        const uint8_t* t2 = t1 + stride;
        uint8_t* s0 = out + 3 * c * stride + kByteGuard;
        uint8_t* s1 = s0 + stride;
        uint8_t* s2 = s1 + stride;
        for (int q = 0; q < groups; q += 16) {
            const __m128i x0 = LoadBytes(t0 + q), x1 = LoadBytes(t1 + q), x2 = LoadBytes(t2 + q);
            StoreBytes(s0 + q, SharpenBytes(x0, LoadBytes(t2 + q - 1), x1));
            StoreBytes(s1 + q, SharpenBytes(x1, x0, x2));
            StoreBytes(s2 + q, SharpenBytes(x2, x1, LoadBytes(t0 + q + 1)));
        }
        s0[0] = static_cast<uint8_t>(~t0[0]);
        s2[groups - 1] = static_cast<uint8_t>(~t2[groups - 1]);
        s2[-1] = s0[0];
        s0[groups] = s2[groups - 1];
    }
}

// The four outputs of sixteen groups in one colour.
struct Groups4 {
    __m128i o0, o1, o2, o3;
};

// Sixteen groups of four pixels stored as 12 bytes per group from dst, four
// groups in three whole 16-byte stores.
inline void StoreGroups4(uint8_t* dst, const Groups4& b, const Groups4& g, const Groups4& r)
{
    // Four groups from their three 32-bit words (d1, d2, d3, lane k for group
    // k): d1 of group 0, d2 of 0, d3 of 0, d1 of 1 in the first store, and so
    // on.
    auto quad = [](uint8_t* at, __m128i d1, __m128i d2, __m128i d3) {
        const __m128i a = _mm_unpacklo_epi32(d1, d2), c = _mm_unpackhi_epi32(d1, d2);
        const __m128i s = Dwords<1, 3, 1, 3>(d2, d3), p = Dwords<0, 2, 1, 3>(d3, d1);
        StoreBytes(at, Dwords<0, 1, 0, 2>(a, p));
        StoreBytes(at + 16, Dwords<0, 2, 0, 1>(s, c));
        StoreBytes(at + 32, Dwords<1, 3, 1, 3>(p, s));
    };
    // Per group: the 16-bit words B G, R B of output 0 and 1, G R, B G of 1
    // and 2, R B, G R of 2 and 3 (w1 .. w6).
    auto half = [&](uint8_t* out, __m128i w1, __m128i w2, __m128i w3, __m128i w4, __m128i w5, __m128i w6) {
        quad(out, _mm_unpacklo_epi16(w1, w2), _mm_unpacklo_epi16(w3, w4), _mm_unpacklo_epi16(w5, w6));
        quad(out + 48, _mm_unpackhi_epi16(w1, w2), _mm_unpackhi_epi16(w3, w4), _mm_unpackhi_epi16(w5, w6));
    };
    half(dst, _mm_unpacklo_epi8(b.o0, g.o0), _mm_unpacklo_epi8(r.o0, b.o1), _mm_unpacklo_epi8(g.o1, r.o1),
         _mm_unpacklo_epi8(b.o2, g.o2), _mm_unpacklo_epi8(r.o2, b.o3), _mm_unpacklo_epi8(g.o3, r.o3));
    half(dst + 96, _mm_unpackhi_epi8(b.o0, g.o0), _mm_unpackhi_epi8(r.o0, b.o1), _mm_unpackhi_epi8(g.o1, r.o1),
         _mm_unpackhi_epi8(b.o2, g.o2), _mm_unpackhi_epi8(r.o2, b.o3), _mm_unpackhi_epi8(g.o3, r.o3));
}

// The widening: for each q outputs 4q .. 4q + 3 from inputs 3q - 1 .. 3q + 3
// with the weights (1, 7), (3, 5), (5, 3), (7, 1) / 8, except the last four
// outputs of the row, which copy the last three inputs (the last one twice).
void WidenThirds3To4Sse2(const uint8_t* thirds, uint8_t* dst, int cw)
{
    const int groups = cw / 3, thirdStride = ByteStride(groups);
    auto widen = [&](const uint8_t* t0) {
        const uint8_t* t1 = t0 + thirdStride;
        const uint8_t* t2 = t1 + thirdStride;
        const __m128i x0 = LoadBytes(t0), x1 = LoadBytes(t1), x2 = LoadBytes(t2);
        return Groups4{Not(MeanChain(LoadBytes(t2 - 1), x0, x0, x0)), Not(MeanChain(x0, x1, x0, x1)),
                       Not(MeanChain(x2, x1, x2, x1)), Not(MeanChain(LoadBytes(t0 + 1), x2, x2, x2))};
    };
    WidenGroups<12>(dst, groups, thirds + kByteGuard, 3 * thirdStride, widen,
                    [](uint8_t* at, const Groups4& b, const Groups4& g, const Groups4& r) {
                        StoreGroups4(at, b, g, r);
                    });
    uint8_t* end = dst + 3 * (4 * groups - 4);
    for (int c = 0; c < 3; ++c) {
        const uint8_t* t0 = thirds + 3 * c * thirdStride + kByteGuard + groups - 1;
        end[c] = static_cast<uint8_t>(~t0[0]);
        end[3 + c] = static_cast<uint8_t>(~t0[thirdStride]);
        end[6 + c] = static_cast<uint8_t>(~t0[2 * thirdStride]);
        end[9 + c] = end[6 + c];
    }
}

} // namespace

void StretchRowSse2(const uint8_t* src, uint8_t* dst, int width, int mode, bool stretch, uint8_t* line0,
                    uint8_t* line2)
{
    const int cw = CodedWidth(mode);
    // The conversion writes only the line buffers and reads the whole source
    // row, so a row with large chroma can still go the plain way.
    const bool thirds = stretch && mode != 1;
    if (!(thirds ? ConvertRowThirdsSse2(src, width, cw, line0) : ConvertRowEvenOddSse2(src, width, cw, line0))) {
        StretchRowPlain(src, dst, width, mode, stretch, line0, line2);
        return;
    }
    if (!stretch) {
        StoreEvenOddSse2(line0, dst, cw);
        return;
    }
    if (thirds) {
        SharpenThirdsSse2(line0, line2, cw);
        WidenThirds3To4Sse2(line2, dst, cw);
        return;
    }
    SharpenEvenOddSse2(line0, line2, cw);
    WidenEvenOdd2To3Sse2(line2, dst, cw);
}

} // namespace hdcodec
