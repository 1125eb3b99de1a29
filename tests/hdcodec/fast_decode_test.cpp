// The preview decode (quality 0): own-area coefficients without weighting,
// one colour per 2 x 2 luma pixels, placed at the coded width or at scaled
// columns of the display width.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/idct_checks.h"
#include "hdcodec/ac_vlc.h"
#include "hdcodec/decoder_context.h"
#include "hdcodec/frame_decoder.h"
#include "hdcodec/hd_tables.h"
#include "hdcodec/inverse_dct.h"
#include "hdcodec/preview_colours.h"
#include "hdcodec/preview_order.h"
#include "hdcodec/preview_transform.h"
#include "tests/hdcodec/hd_fixtures.h"
#include "tests/hdcodec/lane_order.h"

using namespace hdcodec;
using namespace hdfixtures;

namespace {

std::vector<uint8_t> DecodeWith(const uint8_t* frame, int mode, int width, int height, int quality, int workers = 0,
                                uint8_t fill = 0x5A)
{
    FrameDecoder decoder;
    decoder.SetWorkerLimit(workers);
    std::vector<uint8_t> picture(PicturePitch(width) * std::abs(height), fill);
    std::vector<uint8_t> temp(picture.size());
    EXPECT_TRUE(decoder.DecodeFrame(picture.data(), width, height, frame, ModeFrameBytes[mode], temp.data(), quality, 0,
                                    0, mode, 24, 1, 0));
    return picture;
}

const uint8_t* Pixel(const std::vector<uint8_t>& picture, int width, int row, int x)
{
    return picture.data() + row * PicturePitch(width) + 3 * x;
}

bool SamePixel(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 3) == 0; }

struct Coefficient {
    int position, amplitude;
};

// Walks the AC codes of a block's own area; true when they end (end of
// block, or a run past the last coefficient) inside it.
bool OwnAreaCodes(const uint8_t* block, int bytes, std::vector<Coefficient>& out)
{
    const int end = 8 * bytes;
    auto bit = [&](int k) { return k < end ? (block[k / 8] >> (7 - k % 8)) & 1 : 0; };
    int index = 1;
    for (int pos = 12;;) {
        uint32_t window = 0;
        for (int k = 0; k < 16; ++k)
            window = window << 1 | static_cast<uint32_t>(bit(pos + k));
        const int avail = std::min(16, end - pos);
        if (avail <= 0)
            return false;
        int amplitude = 0, run = 0;
        const int length = DecodeDctVlc(window, avail, amplitude, run);
        if (run == -1)
            return avail >= 4;
        if (run == -2)
            return false;
        pos += length;
        index += run;
        if (index > 63)
            return true;
        out.push_back({ZigzagOrder[index++], amplitude});
    }
}

} // namespace

// Blocks whose codes end inside their own area decode to the same
// coefficients in both decodes, apart from the weighting (step x amplitude
// halved against step x amplitude x weight / 32).
TEST(FastDecode, OwnAreaBlocksMatchTheFullDecodeApartFromWeighting)
{
    DecoderContext fast, full;
    for (const ModeInfo& info : kModes)
        for (bool busy : {true, false}) {
            SCOPED_TRACE(std::string(info.tag) + (busy ? " busy" : " smooth"));
            const std::vector<uint8_t> dif = LoadDif(info, busy);
            ASSERT_FALSE(dif.empty());
            const int mode = info.mode;
            const DifBlockRef* layout = DifBlockOffsetTable(mode);
            int ended = 0, spilled = 0;
            for (int c = 0; c < (Is720Mode(mode) ? 2 : 4); ++c)
                for (int i = 0; i < (mode == 3 ? 11 : 10); ++i)
                    for (int j = 0; j < 27; ++j) {
                        fast.DecodeSegmentFastCoefficients(c, i, j, dif.data(), mode);
                        full.DecodeSegmentCoefficients(c, i, j, dif.data(), mode);
                        for (int m = 0; m < 5; ++m) {
                            const uint8_t* video = dif.data() + layout[DifKey(c, i, m, j)].offset;
                            for (int b = 0; b < 8; ++b) {
                                const uint8_t* block = video + BlockByteOffset(b);
                                std::vector<Coefficient> codes;
                                if (!OwnAreaCodes(block, BlockBytes(b), codes)) {
                                    ++spilled;
                                    continue;
                                }
                                ++ended;
                                const int step = DecodeQuantStep[(video[3] & 15) * 4 + ((block[1] >> 4) & 3)];
                                const int16_t* weights = Is720Mode(mode) ? (b < 4 ? LumaWeights720 : ChromaWeights720)
                                                                         : (b < 4 ? LumaWeights1080 : ChromaWeights1080);
                                int16_t wantFast[64] = {}, wantFull[64] = {};
                                wantFast[0] = wantFull[0] = full.Coefficients(m, b)[0];
                                for (const Coefficient& k : codes) {
                                    wantFast[k.position] = static_cast<int16_t>((k.amplitude * step) >> 1);
                                    wantFull[k.position] =
                                        static_cast<int16_t>(k.amplitude * step * weights[k.position] / 32);
                                }
                                ASSERT_EQ(std::memcmp(fast.Coefficients(m, b), wantFast, 128), 0)
                                    << c << "/" << i << "/" << j << " block " << m << "/" << b;
                                ASSERT_EQ(std::memcmp(PermutedLaneOrder(full.Coefficients(m, b)).data(), wantFull, 128), 0)
                                    << c << "/" << i << "/" << j << " block " << m << "/" << b;
                            }
                        }
                    }
            EXPECT_GT(ended, 1000);
            if (busy) {
                EXPECT_GT(spilled, 1000);
            }
        }
}

// At the coded width each colour covers two pixels of two lines: lines L and
// L + 1 in frame-mode macroblocks, L and L + 2 in field-mode ones (whose
// blocks 2 and 3 fill the odd lines); the bottom strips of the 1080-line
// modes are drawn in frame order even with the mode bit set.  The preview
// stays close to the full decode.
TEST(FastDecode, CodedWidthLayoutFollowsTheDctMode)
{
    for (const ModeInfo& info : kModes)
        for (bool busy : {true, false}) {
            SCOPED_TRACE(std::string(info.tag) + (busy ? " busy" : " smooth"));
            const int mode = info.mode, cw = CodedWidth(mode), h = ModeHeight(mode);
            std::vector<uint8_t> dif = LoadDif(info, busy);
            ASSERT_FALSE(dif.empty());
            dif.resize(ModeFrameBytes[mode]);
            const DifBlockRef* layout = DifBlockOffsetTable(mode);
            const MacroblockPlace* place = MacroblockPositionTable(mode);
            const int channels = Is720Mode(mode) ? 2 : 4, seqs = mode == 3 ? 11 : 10;
            // The smooth 1080-line frames get the field-mode bit in every
            // macroblock.
            const bool patch = !busy && !Is720Mode(mode);
            const std::vector<uint8_t> before = DecodeWith(dif.data(), mode, cw, -h, 0);
            const std::vector<uint8_t> reference = busy ? before : DecodeWith(dif.data(), mode, cw, -h, 1);
            if (patch)
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < seqs; ++i)
                        for (int j = 0; j < 27; ++j)
                            for (int m = 0; m < 5; ++m)
                                dif[layout[DifKey(c, i, m, j)].offset + 5] |= 0x40;
            const std::vector<uint8_t> picture = DecodeWith(dif.data(), mode, cw, -h, 0);
            int fieldMacroblocks = 0, strips = 0;
            auto check = [&](int c, int i, int j, int m) {
                const MacroblockPlace p = place[PositionKey(c, m, i, j)];
                const bool field = !Is720Mode(mode) && (dif[layout[DifKey(c, i, m, j)].offset + 5] & 0x40);
                if (p.y >= 1072 && !Is720Mode(mode)) {
                    ++strips;
                    for (int r = 0; r < 8; ++r)
                        ASSERT_EQ(std::memcmp(Pixel(picture, cw, p.y + r, 2 * p.x), Pixel(before, cw, p.y + r, 2 * p.x), 96),
                                  0);
                    for (int r = 0; r < 8; r += 2)
                        for (int x = 2 * p.x; x < 2 * p.x + 32; x += 2)
                            for (int k = 0; k < 4; ++k)
                                ASSERT_TRUE(SamePixel(Pixel(picture, cw, p.y + r, x),
                                                      Pixel(picture, cw, p.y + r + k / 2, x + k % 2)));
                    return;
                }
                fieldMacroblocks += field;
                for (int r = 0; r < 16; ++r) {
                    // The line that shares its colours with line r.
                    const int first = field ? (r % 4 < 2 ? r : r - 2) : r & ~1;
                    for (int x = p.x; x < p.x + 16; x += 2)
                        for (int k = 0; k < 2; ++k)
                            ASSERT_TRUE(SamePixel(Pixel(picture, cw, p.y + first, x), Pixel(picture, cw, p.y + r, x + k)))
                                << "line " << r << " column " << x - p.x;
                }
            };
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < seqs; ++i)
                    for (int j = 0; j < 27; ++j)
                        for (int m = 0; m < 5; ++m)
                            check(c, i, j, m);
            if (mode == 3)
                for (int j = 0; j < 27; ++j)
                    for (int m = 0; m < 5; ++m)
                        check(0, 11, j, m);
            if (!Is720Mode(mode)) {
                EXPECT_GT(fieldMacroblocks, 0);
                EXPECT_EQ(strips, mode == 1 ? 40 : 45);
            }
            if (busy)
                continue;
            // The smooth picture against the full decode (before the patch).
            double sq = 0;
            for (size_t k = 0; k < before.size(); ++k)
                sq += (double(before[k]) - reference[k]) * (double(before[k]) - reference[k]);
            EXPECT_GE(Psnr(sq, double(before.size())), 38.0);
        }
}

// At the display width the blocks land at scaled columns, each colour three
// pixels wide (3, 2, 3, 3 in the 720-line modes), a block ending where the
// next one begins; the last block of a row reaches the right edge.  Every
// byte of the picture is written.
TEST(FastDecode, DisplayWidthPlacesBlocksAtScaledColumns)
{
    struct Case {
        int mode, column;
        int edges[5];   // left edges of the four colours and the block's end
    } cases[] = {
        {1, 0, {0, 3, 6, 9, 12}},
        {1, 1264, {1896, 1899, 1902, 1905, 1906}},
        {1, 1272, {1906, 1909, 1912, 1915, 1920}},
        {3, 8, {10, 13, 16, 19, 21}},
        {3, 1432, {1908, 1911, 1914, 1917, 1920}},
        {2, 8, {10, 13, 15, 18, 21}},
        {2, 944, {1258, 1261, 1263, 1266, 1266}},
        {2, 952, {1266, 1269, 1271, 1274, 1280}},
        {4, 16, {21, 24, 26, 29, 32}},
    };
    for (const ModeInfo& info : kModes) {
        const int mode = info.mode, cw = CodedWidth(mode), w = DisplayWidth(mode), h = ModeHeight(mode);
        const std::vector<uint8_t> dif = LoadDif(info, true);
        ASSERT_FALSE(dif.empty());
        const std::vector<uint8_t> coded = DecodeWith(dif.data(), mode, cw, h, 0);
        const std::vector<uint8_t> wide = DecodeWith(dif.data(), mode, w, h, 0, 0, 0x00);
        EXPECT_EQ(DecodeWith(dif.data(), mode, w, h, 0, 0, 0xFF), wide) << "bytes left unwritten";
        for (const Case& c : cases) {
            if (c.mode != mode)
                continue;
            for (int row = 0; row < h; ++row)
                for (int t = 0; t < 4; ++t)
                    for (int x = c.edges[t]; x < std::max(c.edges[t], c.edges[t + 1]); ++x)
                        ASSERT_TRUE(SamePixel(Pixel(wide, w, row, x), Pixel(coded, cw, row, c.column + 2 * t)))
                            << "mode " << mode << " column " << c.column << " row " << row << " pixel " << x;
        }
    }
}

// Any worker count gives the same bytes (blocks never write over their
// neighbours), and bottom-up rows are top-down rows reversed.
TEST(FastDecode, SameBytesForEveryWorkerCountAndRowOrder)
{
    for (const ModeInfo& info : kModes) {
        const int mode = info.mode, h = ModeHeight(mode);
        const std::vector<uint8_t> dif = LoadDif(info, true);
        ASSERT_FALSE(dif.empty());
        for (int width : {DisplayWidth(mode), CodedWidth(mode)}) {
            SCOPED_TRACE(std::string(info.tag) + " width " + std::to_string(width));
            const std::vector<uint8_t> one = DecodeWith(dif.data(), mode, width, h, 0, 1);
            for (int n : {3, 8})
                EXPECT_EQ(DecodeWith(dif.data(), mode, width, h, 0, n), one) << n;
            const std::vector<uint8_t> down = DecodeWith(dif.data(), mode, width, -h, 0, 5);
            const size_t pitch = PicturePitch(width);
            for (int row = 0; row < h; ++row)
                ASSERT_EQ(std::memcmp(down.data() + row * pitch, one.data() + (h - 1 - row) * pitch, pitch), 0) << row;
        }
    }
}

// The preview's picture order holds every macroblock of the frame once, each
// in its band: together they cover every pixel of the coded picture exactly
// once, and each reads its own video block.  The second channel pair of the
// 720-line modes reads other blocks at the same places.
TEST(FastDecode, PreviewOrderCoversThePictureOnce)
{
    for (int mode = 1; mode <= 4; ++mode)
        for (bool secondPair : {false, true}) {
            if (secondPair && !Is720Mode(mode))
                continue;
            SCOPED_TRACE("mode " + std::to_string(mode) + (secondPair ? " second pair" : ""));
            const PreviewOrder& order = PreviewMacroblockOrder(mode, secondPair);
            const int cw = CodedWidth(mode), h = ModeHeight(mode);
            EXPECT_EQ(order.Bands(), (h + kPreviewBandLines - 1) / kPreviewBandLines);
            std::vector<int> cover(static_cast<size_t>(cw) * h);
            std::vector<uint32_t> offsets;
            for (int band = 0; band < order.Bands(); ++band)
                for (int k = 0; k < order.BandSize(band); ++k) {
                    const PreviewMacroblock& mb = order.Band(band)[k];
                    ASSERT_EQ(mb.place.y / kPreviewBandLines, band);
                    ASSERT_LE(mb.offset + kDifBlockBytes, static_cast<uint32_t>(ModeFrameBytes[mode]));
                    offsets.push_back(mb.offset);
                    const bool strip = mb.place.y >= 1072 && !Is720Mode(mode);
                    const int x0 = strip ? 2 * mb.place.x : mb.place.x, w = strip ? 32 : 16, lines = strip ? 8 : 16;
                    for (int y = 0; y < lines; ++y)
                        for (int x = 0; x < w; ++x)
                            ++cover[static_cast<size_t>(mb.place.y + y) * cw + x0 + x];
                }
            EXPECT_EQ(std::count(cover.begin(), cover.end(), 1), static_cast<long>(cover.size()));
            std::sort(offsets.begin(), offsets.end());
            EXPECT_EQ(std::adjacent_find(offsets.begin(), offsets.end()), offsets.end());
            if (secondPair) {
                EXPECT_NE(order.Band(0)->offset, PreviewMacroblockOrder(mode, false).Band(0)->offset);
            }
        }
}

// Random samples of the inverse transform (-512 .. 511) of one of three
// kinds: the range of most real blocks, any value, and the extremes alone.
int16_t RandomSample(std::mt19937& rng, int kind)
{
    if (kind == 0)
        return static_cast<int16_t>(static_cast<int>(rng() % 200) - 100);
    if (kind == 1)
        return static_cast<int16_t>(static_cast<int>(rng() % 1024) - 512);
    return rng() % 2 ? 511 : -512;
}

// What the transform gives the colours of a luma block and of its chroma
// blocks (Cr then Cb), from random samples of one kind.
struct ColourInputs {
    alignas(16) int16_t luma[kPreviewLumaValues];
    alignas(16) int16_t chroma[2 * kPreviewChromaValues];
};
ColourInputs RandomColourInputs(std::mt19937& rng, int kind)
{
    int16_t samples[3][64];
    for (auto& block : samples)
        for (int16_t& v : block)
            v = RandomSample(rng, kind);
    ColourInputs in;
    PreviewLumaPlain(samples[0], in.luma);
    PreviewChromaPlain(samples[1], in.chroma);
    PreviewChromaPlain(samples[2], in.chroma + kPreviewChromaValues);
    return in;
}

// The colours in SSE2 and in plain C++ agree on random and extreme inputs.
TEST(FastDecode, PreviewColoursSse2EqualsPlain)
{
    std::mt19937 rng(5);
    for (int n = 0; n < 20000; ++n) {
        const ColourInputs in = RandomColourInputs(rng, n % 3);
        for (int half = 0; half < 2; ++half) {
            const int16_t* cr = in.chroma + 4 * half;
            const int16_t* cb = cr + kPreviewChromaValues;
            uint32_t a[16], b[16];
            PreviewColoursSse2(in.luma, cr, cb, a);
            PreviewColoursPlain(in.luma, cr, cb, b);
            ASSERT_EQ(std::memcmp(a, b, sizeof a), 0) << n;
        }
    }
}

// A block drawn by the SSE2 code (whole 16-byte stores for the usual block
// widths) and by the plain code gives the same bytes, for every spread and
// width, rows going down or up, and writes nothing outside its pixels (with
// slack, nothing past the spare bytes after them).
TEST(FastDecode, PreviewBlockSse2EqualsPlain)
{
    std::mt19937 rng(9);
    constexpr int kPitch = 3 * kMaxPreviewBlockPixels + 32, kLeft = 16;
    for (int n = 0; n < 1000; ++n) {
        const ColourInputs in = RandomColourInputs(rng, n % 3);
        const int16_t* cr = in.chroma + 4 * (n % 2);
        const int16_t* cb = cr + kPreviewChromaValues;
        for (PreviewSpread spread : {PreviewSpread::Coded, PreviewSpread::Wide, PreviewSpread::Wide720})
            for (int pixels = 0; pixels <= kMaxPreviewBlockPixels; ++pixels)
                for (int step : {1, 2, -1})
                    for (bool slack : {false, true}) {
                        std::vector<uint8_t> a(kPitch * 17, 0xEE), b(a);
                        // Row 0 at line 8 when the rows go up.
                        const size_t first = (step < 0 ? 16 : 0) * kPitch + kLeft;
                        DrawPreviewBlockSse2(in.luma, cr, cb, spread, pixels, a.data() + first, step * kPitch, slack);
                        DrawPreviewBlockPlain(in.luma, cr, cb, spread, pixels, b.data() + first, step * kPitch);
                        for (size_t k = 0; k < a.size(); ++k) {
                            const int row = static_cast<int>(k / kPitch), column = static_cast<int>(k % kPitch);
                            const bool line = step == 1 ? row < 8 : step == 2 ? row < 16 && row % 2 == 0 : row > 8;
                            const bool inside = line && column >= kLeft && column < kLeft + 3 * pixels;
                            // With slack, the bytes after the block's own may
                            // take anything.
                            const bool spare = slack && line && column >= kLeft + 3 * pixels &&
                                               column < kLeft + 3 * pixels + kPreviewSlackBytes;
                            if (inside) {
                                ASSERT_EQ(a[k], b[k]) << n << " spread " << int(spread) << " pixels " << pixels
                                                      << " step " << step << " slack " << slack << " byte " << k;
                            } else if (!spare) {
                                ASSERT_EQ(a[k], 0xEE) << "byte " << k << " pixels " << pixels << " step " << step
                                                      << " slack " << slack;
                            }
                        }
                    }
    }
}

// A row drawn from its blocks' colours by the SSE2 code and by the plain
// code gives the same bytes for every layout (coded and display width of
// each mode) and any number of leading blocks; the SSE2 code writes nothing
// past the spare bytes after them.  The colours of a block stored four to a
// row pair are those of PreviewColoursPlain.
TEST(FastDecode, PreviewRowSse2EqualsPlain)
{
    std::mt19937 rng(11);
    std::vector<uint32_t> colours(4 * kMaxPreviewRowBlocks);
    for (int n = 0; n < 40; ++n) {
        for (int k = 0; k < kMaxPreviewRowBlocks; ++k) {
            const ColourInputs in = RandomColourInputs(rng, n % 3);
            const int16_t* cr = in.chroma + 4 * (k % 2);
            uint32_t plain[16];
            PreviewColoursPlain(in.luma, cr, cr + kPreviewChromaValues, plain);
            alignas(16) uint32_t rows[4][8];
            PreviewColourRowsSse2(in.luma, cr, cr + kPreviewChromaValues, rows[0], 8);
            for (int p = 0; p < 4; ++p)
                ASSERT_EQ(std::memcmp(rows[p], plain + 4 * p, 16), 0) << n << " block " << k << " pair " << p;
            std::copy_n(plain + 4 * (k % 4), 4, colours.begin() + 4 * k);
        }
        for (const ModeInfo& info : kModes)
            for (bool expand : {false, true}) {
                const int width = expand ? DisplayWidth(info.mode) : CodedWidth(info.mode);
                const PreviewRowLayout layout = MakePreviewRowLayout(info.mode, expand, width);
                for (int blocks : {layout.blocks, layout.blocks - 1, layout.blocks / 2 + n % 3, 1}) {
                    const size_t end = 3 * static_cast<size_t>(layout.first[blocks - 1] + layout.pixels[blocks - 1]);
                    std::vector<uint8_t> a(3 * width + 64, 0xEE), b(a);
                    DrawPreviewRowSse2(colours.data(), layout, blocks, a.data());
                    DrawPreviewRowPlain(colours.data(), layout, blocks, b.data());
                    ASSERT_EQ(std::memcmp(a.data(), b.data(), end), 0) << info.tag << " " << expand << " " << blocks;
                    for (size_t k = end + kPreviewSlackBytes; k < a.size(); ++k)
                        ASSERT_EQ(a[k], 0xEE) << info.tag << " " << expand << " " << blocks << " byte " << k;
                    ASSERT_TRUE(std::all_of(b.begin() + end, b.end(), [](uint8_t v) { return v == 0xEE; }));
                }
            }
    }
}

// A row streamed to the picture is copied exactly, whatever the alignment of
// its target and its length.
TEST(FastDecode, StreamPreviewRowCopiesExactly)
{
    std::vector<uint8_t> from(3 * 1920 + 64);
    std::mt19937 rng(3);
    for (uint8_t& v : from)
        v = static_cast<uint8_t>(rng());
    // Targets at every kind of offset from a cache line.
    for (size_t shift : {0, 1, 3, 8, 15, 16, 48, 63})
        for (size_t bytes : {0, 1, 15, 16, 17, 63, 64, 65, 127, 2880, 3 * 1920}) {
            std::vector<uint8_t> to(bytes + 192, 0xEE), want(to);
            const size_t at = (-reinterpret_cast<uintptr_t>(to.data()) & 63) + shift;
            std::memcpy(want.data() + at, from.data() + 5, bytes);
            StreamPreviewRow(from.data() + 5, bytes, to.data() + at);
            ASSERT_EQ(to, want) << shift << " " << bytes;
        }
}

// A band drawn row by row (its macroblocks all in frame mode or all in field
// mode) gives the bytes of the same macroblocks drawn block by block, as
// does a band in which a macroblock in field mode ends the rows (the busy
// 1080-line frames mix both; in the smooth ones every fifth macroblock,
// then every one, is switched to field mode, which the 720-line modes
// ignore), at both widths and in both row orders.
TEST(FastDecode, BandRowsEqualBlockByBlockDrawing)
{
    for (const ModeInfo& info : kModes)
        for (int kind = 0; kind < 4; ++kind) {
            const int mode = info.mode, h = ModeHeight(mode);
            std::vector<uint8_t> dif = LoadDif(info, kind == 0);
            ASSERT_FALSE(dif.empty());
            dif.resize(ModeFrameBytes[mode]);
            if (kind >= 2) {
                if (Is720Mode(mode) && kind == 2)
                    continue;
                for (size_t at = 0, n = 0; at < dif.size(); at += kDifBlockBytes)
                    if (dif[at] >> 5 == 4 && n++ % (kind == 2 ? 5 : 1) == 0)
                        dif[at + 5] |= 0x40;
            }
            const bool secondPair = Is720Mode(mode) && (dif[1] & 0x04) == 0;
            const PreviewOrder& order = PreviewMacroblockOrder(mode, secondPair);
            for (int width : {DisplayWidth(mode), CodedWidth(mode)})
                for (int height : {h, -h}) {
                    SCOPED_TRACE(std::string(info.tag) + " kind " + std::to_string(kind) + " width " +
                                 std::to_string(width) + " height " + std::to_string(height));
                    const std::vector<uint8_t> rows = DecodeWith(dif.data(), mode, width, height, 0, 1);
                    DecoderContext ctx;
                    ctx.SetJobParameters(height > 0, 1, false, width == DisplayWidth(mode), 24);
                    std::vector<uint8_t> blocks(rows.size(), 0x5A);
                    for (int band = 0; band < order.Bands(); ++band)
                        ctx.DecodeMacroblocksFast(order.Band(band), order.BandSize(band), blocks.data(), width, h,
                                                  dif.data(), mode, false);
                    ASSERT_EQ(rows, blocks);
                }
        }
}

// The preview's transform, on random and extreme blocks (with and without
// coefficients in rows 4 to 7, in rows 6 and 7, or in columns 4 to 7 of
// rows 5 to 7) and on every DC alone, alone and beside other blocks of every
// kind, gives the luma and chroma values of the decoder's transform's
// samples, its DC forms the same on a DC alone, and every form leaves the
// coefficients zero.
TEST(FastDecode, PreviewTransformEqualsTheInverseDct)
{
    struct Case {
        testsupport::CoefficientBlock coefficients;
        bool dcOnly;
    };
    std::vector<Case> cases;
    for (const testsupport::CoefficientBlock& b : testsupport::IdctEqualityInputs(27, 20000)) {
        cases.push_back({b, false});
        // Rows from 4 or from 6 on zero, or their columns 4 to 7 from row 5
        // on: the transform's shorter and narrower forms.
        for (int rows : {4, 6}) {
            testsupport::CoefficientBlock upper = b;
            std::fill(upper.begin() + 8 * rows, upper.end(), int16_t{0});
            cases.push_back({upper, false});
        }
        testsupport::CoefficientBlock narrow = b;
        for (int k = 8 * 5; k < 64; ++k)
            if (k % 8 >= 4)
                narrow[k] = 0;
        cases.push_back({narrow, false});
    }
    for (int dc = -512; dc < 512; ++dc) {
        testsupport::CoefficientBlock b{};
        b[0] = static_cast<int16_t>(4 * dc);
        cases.push_back({b, false});
        cases.push_back({b, true});
    }
    for (int16_t dc : {-32768, 32767}) {
        testsupport::CoefficientBlock b{};
        b[0] = dc;
        cases.push_back({b, true});
    }
    // What each block must give, and its coefficients in the transform's order.
    struct Want {
        alignas(16) int16_t coefficients[64];
        int16_t values[2][kPreviewChromaValues];
    };
    std::vector<Want> wants(cases.size());
    for (size_t n = 0; n < cases.size(); ++n) {
        alignas(16) int16_t samples[64];
        std::copy(cases[n].coefficients.begin(), cases[n].coefficients.end(), samples);
        InverseDctPlain(samples);
        PreviewLumaPlain(samples, wants[n].values[0]);
        PreviewChromaPlain(samples, wants[n].values[1]);
        for (int k = 0; k < 64; ++k)
            wants[n].coefficients[LaneOrderIndex(k)] = cases[n].coefficients[k];
    }
    const int sizes[2] = {kPreviewLumaValues, kPreviewChromaValues};
    using Form = void (*)(int16_t*, int16_t*);
    const Form singles[2][2] = {
        {PreviewTransformSse2<PreviewPlane::Luma, false>, PreviewTransformSse2<PreviewPlane::Luma, true>},
        {PreviewTransformSse2<PreviewPlane::Chroma, false>, PreviewTransformSse2<PreviewPlane::Chroma, true>}};
    using PairForm = void (*)(int16_t*, int16_t*, int);
    const PairForm pairs[2] = {PreviewTransformPairSse2<PreviewPlane::Luma>,
                               PreviewTransformPairSse2<PreviewPlane::Chroma>};
    for (size_t n = 0; n < cases.size(); ++n)
        for (int plane = 0; plane < 2; ++plane) {
            alignas(16) int16_t coefficients[2 * kPreviewBlockValues], got[2 * kPreviewChromaValues];
            std::copy_n(wants[n].coefficients, 64, coefficients);
            singles[plane][cases[n].dcOnly](coefficients, got);
            ASSERT_EQ(std::memcmp(got, wants[n].values[plane], sizes[plane] * sizeof(int16_t)), 0)
                << "plane " << plane << " DC " << cases[n].coefficients[0];
            ASSERT_EQ(std::count(coefficients, coefficients + 64, 0), 64);
            // Beside the next blocks: long and short, coded and DC alone, in
            // either place.
            for (size_t step = 1; step <= 3; ++step) {
                const size_t m = (n + step) % cases.size();
                std::copy_n(wants[n].coefficients, 64, coefficients);
                std::copy_n(wants[m].coefficients, 64, coefficients + kPreviewBlockValues);
                pairs[plane](coefficients, got, int{!cases[n].dcOnly} | int{!cases[m].dcOnly} << 1);
                ASSERT_EQ(std::memcmp(got, wants[n].values[plane], sizes[plane] * sizeof(int16_t)), 0)
                    << "pair, plane " << plane << " DC " << cases[n].coefficients[0];
                ASSERT_EQ(std::memcmp(got + sizes[plane], wants[m].values[plane], sizes[plane] * sizeof(int16_t)), 0)
                    << "pair, plane " << plane << " DC " << cases[m].coefficients[0];
                ASSERT_EQ(std::count(coefficients, coefficients + 64, 0), 64);
                ASSERT_EQ(std::count(coefficients + kPreviewBlockValues, coefficients + kPreviewBlockValues + 64, 0), 64);
            }
        }
}
