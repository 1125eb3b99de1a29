#include "hdcodec/preview_colours.h"

#include <algorithm>
#include <cstring>

#include <emmintrin.h>

#include "hdcodec/hd_tables.h"

namespace hdcodec {

void PreviewColoursPlain(const int16_t* luma, const int16_t* cr, const int16_t* cb, uint32_t colours[16])
{
    auto clamp = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
    for (int p = 0; p < 4; ++p)
        for (int t = 0; t < 4; ++t) {
            const int yy = luma[4 * p + t], vr = cr[8 * p + t], vb = cb[8 * p + t];
            colours[4 * p + t] = clamp((75 * yy + 129 * vb) >> 6) | clamp((75 * yy - 25 * vb - 52 * vr) >> 6) << 8 |
                                 clamp((75 * yy + 102 * vr) >> 6) << 16;
        }
}

namespace {

// The colours of row pairs 0 to 3 in the dword lanes of pairs[0..3].  With
// Y' in -352 .. 575 and the chroma in -512 .. 511 every step fits 16 bits,
// each colour split as
// (75 Y' + 129 Cb') >> 6 = Y' + 2 Cb' + ((11 Y' + Cb') >> 6),
// (75 Y' + 102 Cr') >> 6 = Y' + Cr' + ((11 Y' + 38 Cr') >> 6),
// (75 Y' - 25 Cb' - 52 Cr') >> 6 = Y' - Cr' + ((11 Y' - 25 Cb' + 12 Cr') >> 6),
// whose remainders stay within +-25800; the byte packing clamps to 0..255.
inline void ColourPairsSse2(const int16_t* luma, const int16_t* cr, const int16_t* cb, __m128i pairs[4])
{
    // The 4 chroma values of row pairs a and a + 1 side by side.
    auto rows = [](const int16_t* c, int a) {
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + 8 * a)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(c + 8 * a + 8)));
    };
    // One multiply each (the compiler would otherwise spell the constant
    // factors out in shifts and adds).
    auto times = [](__m128i v, int k) {
        __m128i factor = _mm_set1_epi16(static_cast<int16_t>(k));
        __asm__("" : "+x"(factor));
        return _mm_mullo_epi16(v, factor);
    };
    for (int half = 0; half < 2; ++half) {
        // Row pairs 2 half and 2 half + 1.
        const __m128i yy = _mm_load_si128(reinterpret_cast<const __m128i*>(luma) + half);
        const __m128i vr = rows(cr, 2 * half), vb = rows(cb, 2 * half);
        const __m128i y11 = times(yy, 11);
        const __m128i bb = _mm_add_epi16(_mm_add_epi16(yy, _mm_add_epi16(vb, vb)),
                                         _mm_srai_epi16(_mm_add_epi16(y11, vb), 6));
        const __m128i rr = _mm_add_epi16(_mm_add_epi16(yy, vr), _mm_srai_epi16(_mm_add_epi16(y11, times(vr, 38)), 6));
        const __m128i gg = _mm_add_epi16(
            _mm_sub_epi16(yy, vr),
            _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(y11, times(vb, -25)), times(vr, 12)), 6));
        // B | G << 8 | R << 16 per colour.
        const __m128i br = _mm_packus_epi16(bb, rr), g = _mm_packus_epi16(gg, gg);
        const __m128i bg = _mm_unpacklo_epi8(br, g), r0 = _mm_unpackhi_epi8(br, _mm_setzero_si128());
        pairs[2 * half] = _mm_unpacklo_epi16(bg, r0);
        pairs[2 * half + 1] = _mm_unpackhi_epi16(bg, r0);
    }
}

// Byte i of the result is byte i - n of x (zero outside x).
template <int n>
inline __m128i ShiftBytes(__m128i x)
{
    if constexpr (n >= 16 || n <= -16)
        return _mm_setzero_si128();
    else if constexpr (n > 0)
        return _mm_slli_si128(x, n);
    else if constexpr (n < 0)
        return _mm_srli_si128(x, -n);
    else
        return x;
}

// Each qword's two pixels (dwords B | G << 8 | R << 16) in its bytes 0 to 5,
// bytes 6 and 7 zero.
inline __m128i PixelPairs(__m128i x)
{
    const __m128i first = _mm_set1_epi64x(0xFFFFFF), second = _mm_set1_epi64x(0xFFFFFF000000);
    return _mm_or_si128(_mm_and_si128(x, first), _mm_and_si128(_mm_srli_epi64(x, 8), second));
}

// Four pixels (dwords) as 12 bytes; bytes 12 to 15 are zero.
inline __m128i PackPixels(__m128i x)
{
    const __m128i halves = PixelPairs(x);
    const __m128i low = _mm_set_epi64x(0, -1);
    return _mm_or_si128(_mm_and_si128(halves, low), _mm_srli_si128(_mm_andnot_si128(low, halves), 2));
}

// The pairs of neighbouring pixels that a row of a block's 4 colours (x:
// colour t in dword t) can hold, each in a qword's bytes 0 to 5 as
// PixelPairs gives them: colours (0, 0) and (2, 2); (1, 1) and (3, 3) (a
// 24-bit colour times 2^24 + 1 is its pair); (0, 1) and (2, 3); (1, 2).
struct ColourPairs {
    __m128i same02, same13, next02, next1;
    explicit ColourPairs(__m128i x)
    {
        const __m128i twice = _mm_set1_epi32(0x1000001);
        same02 = _mm_mul_epu32(x, twice);
        same13 = _mm_mul_epu32(_mm_srli_epi64(x, 32), twice);
        next02 = PixelPairs(x);
        next1 = PixelPairs(_mm_shuffle_epi32(x, _MM_SHUFFLE(3, 3, 2, 1)));
    }
    // The pixels of colours a and b in qword 0 (qword 1 anything).
    template <int a, int b>
    __m128i Get() const
    {
        static_assert(b == a || b == a + 1);
        if constexpr (a == b)
            return a < 2 ? (a == 0 ? same02 : same13) : _mm_srli_si128(a == 2 ? same02 : same13, 8);
        else if constexpr (a == 1)
            return next1;
        else
            return a == 0 ? next02 : _mm_srli_si128(next02, 8);
    }
};

// Pixels 4g .. 4g + 3 of a row as 12 bytes, bytes 12 to 15 anything.
template <int kSpread, int g>
inline __m128i GroupOfPairs(const ColourPairs& pairs)
{
    constexpr const uint8_t* c = kPreviewPixelColour[kSpread] + 4 * g;
    const __m128i low = pairs.Get<c[0], c[1]>(), high = pairs.Get<c[2], c[3]>();
    return _mm_or_si128(_mm_move_epi64(low), _mm_slli_si128(high, 6));
}

// The pshufd order that gives pixels 4g .. 4g + 3 of a row.
template <int kSpread, int g>
constexpr int PixelOrder()
{
    int order = 0;
    for (int k = 0; k < 4; ++k)
        order |= kPreviewPixelColour[kSpread][4 * g + k] << (2 * k);
    return order;
}

// Bytes offset .. offset + 15 of a row whose pixels, four to each group,
// are packed in groups[].
template <int kOffset, int kGroups>
inline __m128i RowBytes(const __m128i groups[4])
{
    __m128i v = ShiftBytes<-kOffset>(groups[0]);
    if constexpr (kGroups > 1)
        v = _mm_or_si128(v, ShiftBytes<12 - kOffset>(groups[1]));
    if constexpr (kGroups > 2)
        v = _mm_or_si128(v, ShiftBytes<24 - kOffset>(groups[2]));
    if constexpr (kGroups > 3)
        v = _mm_or_si128(v, ShiftBytes<36 - kOffset>(groups[3]));
    return v;
}

template <int kOffset, int kGroups>
inline void StoreRowBytes(const __m128i groups[4], uint8_t* row0, uint8_t* row1)
{
    const __m128i v = RowBytes<kOffset, kGroups>(groups);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row0 + kOffset), v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row1 + kOffset), v);
}

// One row pair of a block (its four colours x, colour t in dword t) for a
// spread and a pixel count of 6 or more (at least 16 bytes a row), into
// row0 and row1: each row in whole 16-byte stores, the last one ending at
// the row's end; or, with kSlack, each group of four pixels stored whole (12
// bytes and 4 more) over the spare bytes of the one before, the last one
// running up to kPreviewSlackBytes past the row's end.
template <int kSpread, int kPixels, bool kSlack>
inline void DrawRowPairSse2(__m128i x, uint8_t* row0, uint8_t* row1)
{
    static_assert(kPixels >= 6 && kPixels <= kMaxPreviewBlockPixels);
    constexpr int kBytes = 3 * kPixels, kGroups = (kPixels + 3) / 4;
    static_assert(12 * kGroups + 4 - kBytes <= kPreviewSlackBytes);
    if constexpr (kSlack) {
        const ColourPairs colours(x);
        __m128i groups[4];
        groups[0] = GroupOfPairs<kSpread, 0>(colours);
        if constexpr (kGroups > 1)
            groups[1] = GroupOfPairs<kSpread, 1>(colours);
        if constexpr (kGroups > 2)
            groups[2] = GroupOfPairs<kSpread, 2>(colours);
        if constexpr (kGroups > 3)
            groups[3] = GroupOfPairs<kSpread, 3>(colours);
        for (int g = 0; g < kGroups; ++g) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row0 + 12 * g), groups[g]);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row1 + 12 * g), groups[g]);
        }
        return;
    }
    constexpr int kOrder0 = PixelOrder<kSpread, 0>(), kOrder1 = PixelOrder<kSpread, 1>(),
                  kOrder2 = PixelOrder<kSpread, 2>(), kOrder3 = PixelOrder<kSpread, 3>();
    __m128i groups[4];
    groups[0] = PackPixels(_mm_shuffle_epi32(x, kOrder0));
    if constexpr (kGroups > 1)
        groups[1] = PackPixels(_mm_shuffle_epi32(x, kOrder1));
    if constexpr (kGroups > 2)
        groups[2] = PackPixels(_mm_shuffle_epi32(x, kOrder2));
    if constexpr (kGroups > 3)
        groups[3] = PackPixels(_mm_shuffle_epi32(x, kOrder3));
    StoreRowBytes<0, kGroups>(groups, row0, row1);
    if constexpr (kBytes >= 32)
        StoreRowBytes<16, kGroups>(groups, row0, row1);
    if constexpr (kBytes >= 48)
        StoreRowBytes<32, kGroups>(groups, row0, row1);
    if constexpr (kBytes % 16 != 0)
        StoreRowBytes<kBytes - 16, kGroups>(groups, row0, row1);
}

// Pixels 2k and 2k + 1 of a row, 6 bytes in an 8-byte store, for pieces k
// to kEnd - 1: each store writes 2 bytes past its pixels, which the next
// piece writes again.
template <int kSpread, int k, int kEnd>
inline void StorePieces(const ColourPairs& pairs, uint8_t* row)
{
    if constexpr (k < kEnd) {
        constexpr const uint8_t* c = kPreviewPixelColour[kSpread] + 2 * k;
        constexpr int a = c[0], b = c[1];
        static_assert(b == a || b == a + 1);
        // The qword that holds the pair: the high one for (2, 2), (3, 3)
        // and (2, 3).
        const __m128i v = a == b ? (a % 2 == 0 ? pairs.same02 : pairs.same13) : a == 1 ? pairs.next1 : pairs.next02;
        if constexpr (a >= 2)
            _mm_storeh_pi(reinterpret_cast<__m64*>(row + 6 * k), _mm_castsi128_ps(v));
        else
            _mm_storel_epi64(reinterpret_cast<__m128i*>(row + 6 * k), v);
        StorePieces<kSpread, k + 1, kEnd>(pairs, row);
    }
}

// One row of a block with a neighbour drawn after it, in 8-byte stores of
// two pixels each (up to 5 bytes past its pixels).
template <int kSpread, int kPixels>
inline void DrawBlockRowSse2(__m128i x, uint8_t* row)
{
    StorePieces<kSpread, 0, (kPixels + 1) / 2>(ColourPairs(x), row);
}

// The block for a spread and a pixel count of 6 or more, row pair by row
// pair as DrawRowPairSse2 draws them.
template <int kSpread, int kPixels, bool kSlack>
void DrawBlockSse2(const int16_t* luma, const int16_t* cr, const int16_t* cb, uint8_t* first, ptrdiff_t stride)
{
    __m128i pairs[4];
    ColourPairsSse2(luma, cr, cb, pairs);
    for (int p = 0; p < 4; ++p)
        DrawRowPairSse2<kSpread, kPixels, kSlack>(pairs[p], first + 2 * p * stride, first + (2 * p + 1) * stride);
}

// The first `pixels` pixels of a block row from its four colours.
inline void DrawColourRow(const uint32_t* c, const uint8_t* colourOf, int pixels, uint8_t* row)
{
    for (int k = 0; k < pixels; ++k) {
        const uint32_t v = c[colourOf[k]];
        row[3 * k] = static_cast<uint8_t>(v);
        row[3 * k + 1] = static_cast<uint8_t>(v >> 8);
        row[3 * k + 2] = static_cast<uint8_t>(v >> 16);
    }
}

// Any spread and pixel count from the colours, pixel by pixel.
void DrawColours(const uint32_t colours[16], PreviewSpread spread, int pixels, uint8_t* first, ptrdiff_t stride)
{
    const uint8_t* colourOf = kPreviewPixelColour[static_cast<int>(spread)];
    for (int r = 0; r < 8; ++r)
        DrawColourRow(colours + 4 * (r / 2), colourOf, pixels, first + r * stride);
}

} // namespace

void PreviewColoursSse2(const int16_t* luma, const int16_t* cr, const int16_t* cb, uint32_t colours[16])
{
    __m128i pairs[4];
    ColourPairsSse2(luma, cr, cb, pairs);
    for (int p = 0; p < 4; ++p)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(colours + 4 * p), pairs[p]);
}

void DrawPreviewBlockPlain(const int16_t* luma, const int16_t* cr, const int16_t* cb, PreviewSpread spread, int pixels,
                           uint8_t* first, ptrdiff_t stride)
{
    uint32_t colours[16];
    PreviewColoursPlain(luma, cr, cb, colours);
    DrawColours(colours, spread, pixels, first, stride);
}

namespace {

template <bool kSlack>
PreviewBlockDrawer InnerBlockDrawer(PreviewSpread spread, int pixels)
{
    constexpr int kCoded = static_cast<int>(PreviewSpread::Coded), kWide = static_cast<int>(PreviewSpread::Wide),
                  kWide720 = static_cast<int>(PreviewSpread::Wide720);
    switch (static_cast<int>(spread) * 32 + pixels) {
    case kCoded * 32 + 8:
        return DrawBlockSse2<kCoded, 8, kSlack>;
    case kWide * 32 + 12:
        return DrawBlockSse2<kWide, 12, kSlack>;
    case kWide * 32 + 11:
        return DrawBlockSse2<kWide, 11, kSlack>;
    case kWide * 32 + 10:
        return DrawBlockSse2<kWide, 10, kSlack>;
    case kWide720 * 32 + 11:
        return DrawBlockSse2<kWide720, 11, kSlack>;
    case kWide720 * 32 + 10:
        return DrawBlockSse2<kWide720, 10, kSlack>;
    default:
        return nullptr;
    }
}

} // namespace

PreviewBlockDrawer PreviewBlockDrawerSse2(PreviewSpread spread, int pixels, bool slack)
{
    return slack ? InnerBlockDrawer<true>(spread, pixels) : InnerBlockDrawer<false>(spread, pixels);
}

void DrawPreviewBlockSse2(const int16_t* luma, const int16_t* cr, const int16_t* cb, PreviewSpread spread, int pixels,
                          uint8_t* first, ptrdiff_t stride, bool slack)
{
    // The blocks at a row's right end take the general code.
    if (const PreviewBlockDrawer draw = PreviewBlockDrawerSse2(spread, pixels, slack)) {
        draw(luma, cr, cb, first, stride);
        return;
    }
    uint32_t colours[16];
    PreviewColoursSse2(luma, cr, cb, colours);
    DrawColours(colours, spread, pixels, first, stride);
}

namespace {

// Where a block at coded column `column` lands at the display width.
int ExpandedColumn(int column, int mode)
{
    switch (mode) {
    case 1:
        return std::min(column * 1920 / 1280, 1906);
    case 3:
        return std::min(column * 1920 / 1440, 1908);
    default:
        return std::min(column * 1280 / 960, 1266);
    }
}

// The blocks of a row for one spread: those of the widths that inner blocks
// have in the SSE2 forms (with their slack stores), the others (at the row's
// right end) pixel by pixel.
template <int kSpread>
void DrawRowSse2(const uint32_t* colours, const PreviewRowLayout& layout, int blocks, uint8_t* row)
{
    constexpr bool kCoded = kSpread == static_cast<int>(PreviewSpread::Coded);
    for (int k = 0; k < blocks; ++k) {
        const uint32_t* c = colours + 4 * k;
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
        uint8_t* at = row + 3 * layout.first[k];
        const int pixels = layout.pixels[k];
        if (kCoded && pixels == 8)
            DrawBlockRowSse2<kSpread, 8>(x, at);
        else if (!kCoded && pixels == 12)
            DrawBlockRowSse2<kSpread, 12>(x, at);
        else if (!kCoded && pixels == 11)
            DrawBlockRowSse2<kSpread, 11>(x, at);
        else if (!kCoded && pixels == 10)
            DrawBlockRowSse2<kSpread, 10>(x, at);
        else
            DrawColourRow(c, kPreviewPixelColour[kSpread], pixels, at);
    }
}

} // namespace

PreviewRowLayout MakePreviewRowLayout(int mode, bool expand, int width)
{
    PreviewRowLayout layout;
    layout.spread = !expand ? PreviewSpread::Coded : Is720Mode(mode) ? PreviewSpread::Wide720 : PreviewSpread::Wide;
    layout.mode = mode;
    layout.expand = expand;
    layout.width = width;
    const int cw = CodedWidth(mode);
    layout.blocks = cw / 8;
    for (int k = 0; k < layout.blocks; ++k) {
        const int column = 8 * k;
        const int from = expand ? ExpandedColumn(column, mode) : column;
        const int to = !expand ? column + 8 : column + 8 < cw ? ExpandedColumn(column + 8, mode) : width;
        const int pixels = std::clamp(to - from, 0, kMaxPreviewBlockPixels);
        layout.first[k] = static_cast<uint16_t>(from);
        layout.pixels[k] = static_cast<uint8_t>(pixels);
    }
    return layout;
}

void PreviewColourRowsSse2(const int16_t* luma, const int16_t* cr, const int16_t* cb, uint32_t* first,
                           ptrdiff_t step)
{
    __m128i pairs[4];
    ColourPairsSse2(luma, cr, cb, pairs);
    for (int p = 0; p < 4; ++p)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(first + p * step), pairs[p]);
}

void DrawPreviewRowPlain(const uint32_t* colours, const PreviewRowLayout& layout, int blocks, uint8_t* row)
{
    const uint8_t* colourOf = kPreviewPixelColour[static_cast<int>(layout.spread)];
    for (int k = 0; k < blocks; ++k)
        DrawColourRow(colours + 4 * k, colourOf, layout.pixels[k], row + 3 * layout.first[k]);
}

void DrawPreviewRowSse2(const uint32_t* colours, const PreviewRowLayout& layout, int blocks, uint8_t* row)
{
    switch (layout.spread) {
    case PreviewSpread::Coded:
        DrawRowSse2<static_cast<int>(PreviewSpread::Coded)>(colours, layout, blocks, row);
        break;
    case PreviewSpread::Wide:
        DrawRowSse2<static_cast<int>(PreviewSpread::Wide)>(colours, layout, blocks, row);
        break;
    case PreviewSpread::Wide720:
        DrawRowSse2<static_cast<int>(PreviewSpread::Wide720)>(colours, layout, blocks, row);
        break;
    }
}

void StreamPreviewRow(const uint8_t* from, size_t bytes, uint8_t* to)
{
    // Whole cache lines of the target in streaming stores; the part lines
    // at either end (shared with the rows beside) in plain stores, since
    // streaming a part of a line costs a read of the line in memory.
    const size_t head = std::min(bytes, static_cast<size_t>(-reinterpret_cast<uintptr_t>(to) & 63));
    std::memcpy(to, from, head);
    size_t k = head;
    for (; k + 64 <= bytes; k += 64)
        for (size_t q = k; q < k + 64; q += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + q),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + q)));
    std::memcpy(to + k, from + k, bytes - k);
}

} // namespace hdcodec
