/*
 * Stores 8x8 blocks of 16-bit transform output into an 8-bit plane, either added to the pixels
 * already there or offset by 128. The plain routines go through a 16-bit saturation and then clamp
 * to 0..255. The SSE2 routines handle two rows per step with saturating 16-bit adds and an
 * unsigned-saturating pack, which give the same bytes. The constant routines serve blocks whose
 * every sample is one value.
 */
#include "mpeg/block_store.h"

#include <emmintrin.h>

#include <algorithm>

namespace mpeg {

namespace {

// Saturates as _mm_adds_epi16 does, so the plain path matches the SSE2 path even where the sum
// overflows 16 bits.
inline int Sat16(int v) { return std::clamp(v, -32768, 32767); }
inline uint8_t Byte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

} // namespace

void AddBlockPlain(uint8_t* dst, ptrdiff_t stride, const int16_t* block)
{
    for (int y = 0; y < 8; ++y, dst += stride)
        for (int x = 0; x < 8; ++x)
            dst[x] = Byte(Sat16(dst[x] + block[8 * y + x]));
}

void PutBlockPlain(uint8_t* dst, ptrdiff_t stride, const int16_t* block)
{
    for (int y = 0; y < 8; ++y, dst += stride)
        for (int x = 0; x < 8; ++x)
            dst[x] = Byte(Sat16(block[8 * y + x] + 128));
}

void AddBlockSse2(uint8_t* dst, ptrdiff_t stride, const int16_t* block)
{
    const __m128i z = _mm_setzero_si128();
    for (int y = 0; y < 8; y += 2, dst += 2 * stride) {
        // Each 8-byte pixel row is widened to eight 16-bit lanes by interleaving it with zeros.
        const __m128i p0 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst)), z);
        const __m128i p1 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst + stride)), z);
        // This aligned load is why the block must be 16-byte aligned.
        const __m128i c0 = _mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * y));
        const __m128i c1 = _mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * y + 8));
        // The pack clamps every lane to 0..255: for example 250 + 20 gives 255 and 3 - 10 gives 0.
        // The low 8 bytes hold row y and the high 8 bytes hold row y + 1.
        const __m128i v = _mm_packus_epi16(_mm_adds_epi16(p0, c0), _mm_adds_epi16(p1, c1));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), v);
        // Shifting by 8 bytes brings the second row into the low half for its 8-byte store.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + stride), _mm_srli_si128(v, 8));
    }
}

void PutBlockSse2(uint8_t* dst, ptrdiff_t stride, const int16_t* block)
{
    const __m128i offset = _mm_set1_epi16(128);
    for (int y = 0; y < 8; y += 2, dst += 2 * stride) {
        const __m128i c0 = _mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * y));
        const __m128i c1 = _mm_load_si128(reinterpret_cast<const __m128i*>(block + 8 * y + 8));
        const __m128i v = _mm_packus_epi16(_mm_adds_epi16(c0, offset), _mm_adds_epi16(c1, offset));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), v);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + stride), _mm_srli_si128(v, 8));
    }
}

void AddBlockConstant(uint8_t* dst, ptrdiff_t stride, int16_t value)
{
    const __m128i z = _mm_setzero_si128(), c = _mm_set1_epi16(value);
    for (int y = 0; y < 8; ++y, dst += stride) {
        const __m128i p = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst)), z);
        // Only the low 8 bytes of the pack are stored, so packing with zero is harmless.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(_mm_adds_epi16(p, c), z));
    }
}

void PutBlockConstant(uint8_t* dst, ptrdiff_t stride, int16_t value)
{
    // Computed once because every sample is the same: for example, 200 gives 328, which is clamped
    // to 255.
    const uint8_t v = Byte(Sat16(value + 128));
    for (int y = 0; y < 8; ++y, dst += stride)
        std::fill(dst, dst + 8, v);
}

} // namespace mpeg
