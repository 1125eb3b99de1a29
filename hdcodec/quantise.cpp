/*
 * Integer steps on blocks of 64 16-bit values: weighting every value but the first by a
 * reciprocal, with products divided by 2048 toward zero; quantising by a multiplier, divided by
 * 128 with rounding and clamped to -255 .. 255; a 64-bit mask of the nonzero values; and absolute
 * values with their largest. All loads but NonzeroMask's are aligned, so those arrays must be
 * 16-byte aligned.
 */
#include "hdcodec/quantise.h"

#include <algorithm>

#include <emmintrin.h>

namespace hdcodec {

namespace {

inline __m128i Load(const int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store(int16_t* p, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i LoadU(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

} // namespace

void WeightBlockPlain(int16_t* block, const int16_t* reciprocal)
{
    for (int i = 1; i < 64; ++i) {
        const int p = block[i] * reciprocal[i];
        // A negative product is divided as its magnitude, so -3000 gives -(3000 >> 11) = -1, not
        // -2. The clamp keeps -32768 out.
        block[i] = static_cast<int16_t>(std::clamp(p >= 0 ? p >> 11 : -(-p >> 11), -32767, 32767));
    }
}

// Gives the plain form's results: the same 32-bit products, and pack saturation followed by a
// floor of -32767 equals the clamp.
void WeightBlockSse2(int16_t* block, const int16_t* reciprocal)
{
    const int16_t dc = block[0];
    const __m128i round = _mm_set1_epi32(2047), floor = _mm_set1_epi16(-32767);
    for (int k = 0; k < 64; k += 8) {
        const __m128i a = Load(block + k), r = Load(reciprocal + k);
        const __m128i lo = _mm_mullo_epi16(a, r), hi = _mm_mulhi_epi16(a, r);
        __m128i p0 = _mm_unpacklo_epi16(lo, hi), p1 = _mm_unpackhi_epi16(lo, hi);
        // Toward zero: negative products get 2047 before the shift.
        p0 = _mm_srai_epi32(_mm_add_epi32(p0, _mm_and_si128(_mm_srai_epi32(p0, 31), round)), 11);
        p1 = _mm_srai_epi32(_mm_add_epi32(p1, _mm_and_si128(_mm_srai_epi32(p1, 31), round)), 11);
        Store(block + k, _mm_max_epi16(_mm_packs_epi32(p0, p1), floor));
    }
    // Every lane, the DC's included, was weighted above; the saved DC is put back.
    block[0] = dc;
}

void QuantisePlain(const int16_t* w, int multiplier, int16_t* q)
{
    // Adding 64 before >> 7 rounds to the nearest, halves upward: w = 3 and multiplier 100 give
    // 364 >> 7 = 2.
    for (int k = 0; k < 64; ++k)
        q[k] = static_cast<int16_t>(std::clamp((w[k] * multiplier + 64) >> 7, -255, 255));
}

void QuantiseSse2(const int16_t* w, int multiplier, int16_t* q)
{
    // Only the multiplier's low 16 bits are used, so this matches the plain form just when the
    // multiplier fits int16_t.
    const __m128i k = _mm_set1_epi16(static_cast<int16_t>(multiplier));
    const __m128i half = _mm_set1_epi32(64), top = _mm_set1_epi16(255), bottom = _mm_set1_epi16(-255);
    for (int i = 0; i < 64; i += 8) {
        const __m128i a = Load(w + i);
        const __m128i lo = _mm_mullo_epi16(a, k), hi = _mm_mulhi_epi16(a, k);
        const __m128i p0 = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), half), 7);
        const __m128i p1 = _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), half), 7);
        Store(q + i, _mm_max_epi16(_mm_min_epi16(_mm_packs_epi32(p0, p1), top), bottom));
    }
}

uint64_t NonzeroMask(const int16_t* q)
{
    const __m128i zero = _mm_setzero_si128();
    uint64_t mask = 0;
    for (int i = 0; i < 64; i += 16) {
        const __m128i a = _mm_cmpeq_epi16(LoadU(q + i), zero), b = _mm_cmpeq_epi16(LoadU(q + i + 8), zero);
        // A zero value compares to all ones, and packing gives one byte per value, so movemask
        // yields 16 bits with bit k set for a zero at q[i + k]; inverted, these become bits i .. i
        // + 15 of the mask.
        const uint64_t zeros = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
        mask |= (~zeros & 0xFFFF) << i;
    }
    return mask;
}

int Magnitudes(const int16_t* w, int16_t* magnitude)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i largest = zero;
    for (int i = 0; i < 64; i += 8) {
        const __m128i v = Load(w + i);
        // max(v, -v), with -(-32768) saturating to 32767.
        const __m128i a = _mm_max_epi16(v, _mm_subs_epi16(zero, v));
        Store(magnitude + i, a);
        largest = _mm_max_epi16(largest, a);
    }
    // Folds the eight lanes onto lane 0 in three halvings, 8, 4 and 2 bytes wide. Every magnitude
    // is 0 .. 32767, so the zero-extended lane equals the value.
    largest = _mm_max_epi16(largest, _mm_srli_si128(largest, 8));
    largest = _mm_max_epi16(largest, _mm_srli_si128(largest, 4));
    largest = _mm_max_epi16(largest, _mm_srli_si128(largest, 2));
    return _mm_extract_epi16(largest, 0);
}

} // namespace hdcodec
