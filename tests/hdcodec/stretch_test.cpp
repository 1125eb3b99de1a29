#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "hdcodec/hd_tables.h"
#include "hdcodec/stretch.h"

using namespace hdcodec;

namespace {

// A planar row of picture width `width`: luma bytes, then Cr and Cb i16.
struct PlanarRow {
    std::vector<uint8_t> bytes;
    int width;
    explicit PlanarRow(int w) : bytes(static_cast<size_t>(3 * w + 16), 0), width(w) {}
    void SetChroma(int plane, int t, int16_t v) { std::memcpy(&bytes[(plane + 1) * width + 2 * t], &v, 2); }
};

struct Lines {
    std::vector<uint8_t> a = std::vector<uint8_t>(kLineBufferBytes), b = std::vector<uint8_t>(kLineBufferBytes);
};

std::vector<uint8_t> StretchOne(bool sse2, const PlanarRow& row, int mode, bool stretch)
{
    const int outWidth = stretch ? DisplayWidth(mode) : CodedWidth(mode);
    std::vector<uint8_t> out(static_cast<size_t>(3 * outWidth) + 16, 0xEE);
    Lines l;
    if (sse2)
        StretchRowSse2(row.bytes.data(), out.data(), row.width, mode, stretch, l.a.data(), l.b.data());
    else
        StretchRowPlain(row.bytes.data(), out.data(), row.width, mode, stretch, l.a.data(), l.b.data());
    return out;
}

} // namespace

TEST(Stretch, ConversionCases)
{
    const int cw = CodedWidth(2);
    struct Case {
        const char* what;
        int luma, cr, cb;
        int b, g, r;
    } cases[] = {
        {"grey", 200, 0, 0, (74 * 200) >> 6, (74 * 200) >> 6, (74 * 200) >> 6},
        {"black", 0, 0, 0, 0, 0, 0},
        {"blue", 100, 0, 60, (74 * 100 + 129 * 60) >> 6, (74 * 100 - 25 * 60) >> 6, (74 * 100) >> 6},
        {"huge chroma saturates", 255, 32767, 32767, 255, 0, 255},
        {"huge negative chroma saturates", 255, -32768, -32768, 0, 255, 0},
        {"mixed huge chroma", 128, -32768, 32767, 255, 255, 0},
    };
    for (const Case& c : cases)
        for (bool sse2 : {false, true}) {
            PlanarRow row(cw);
            std::memset(row.bytes.data(), c.luma, cw);
            for (int t = 0; t < cw / 2; ++t) {
                row.SetChroma(0, t, static_cast<int16_t>(c.cr));
                row.SetChroma(1, t, static_cast<int16_t>(c.cb));
            }
            const std::vector<uint8_t> out = StretchOne(sse2, row, 2, false);
            for (int p = 0; p < cw; p += 101) {
                EXPECT_EQ(out[3 * p + 0], c.b) << c.what << " pixel " << p;
                EXPECT_EQ(out[3 * p + 1], c.g) << c.what << " pixel " << p;
                EXPECT_EQ(out[3 * p + 2], c.r) << c.what << " pixel " << p;
            }
            EXPECT_EQ(out[3 * cw], 0xEE) << c.what;
        }
}

TEST(Stretch, WideningCases)
{
    for (bool sse2 : {false, true}) {
        // Mode 1: pixels (a, b) of a flat-chroma row with luma ramps; no
        // sharpening effect on a constant row.
        PlanarRow flat(1920);
        std::memset(flat.bytes.data(), 90, 1280);
        const std::vector<uint8_t> w1 = StretchOne(sse2, flat, 1, true);
        const int v = (74 * 90) >> 6;
        for (int o = 0; o < 1920; o += 7)
            EXPECT_EQ(w1[3 * o], v) << o;
        EXPECT_EQ(w1[3 * 1920], 0xEE);

        // Two-pixel pattern: luma alternating so the sharpened values differ.
        PlanarRow alt(1920);
        for (int p = 0; p < 1280; ++p)
            alt.bytes[p] = p % 2 ? 160 : 40;
        const std::vector<uint8_t> w2 = StretchOne(sse2, alt, 1, true);
        auto conv = [](int y) { return (74 * y) >> 6; };
        auto sharp = [&](int p) {
            const int c = conv(p % 2 ? 160 : 40), n = conv(p % 2 ? 40 : 160);
            if (p == 0 || p == 1279)
                return c;
            return std::clamp((18 * c - 2 * n) >> 4, 0, 255);
        };
        // First output uses pixel 0 as its left neighbour; the middle one is
        // the rounded-up mean.
        EXPECT_EQ(w2[0], (11 * sharp(0) + 53 * sharp(0)) >> 6);
        EXPECT_EQ(w2[3], (sharp(0) + sharp(1) + 1) >> 1);
        EXPECT_EQ(w2[6], (53 * sharp(1) + 11 * sharp(2)) >> 6);
        EXPECT_EQ(w2[9], (11 * sharp(1) + 53 * sharp(2)) >> 6);

        // 960 to 1280: the last four outputs copy inputs 957..959, the last
        // repeated.
        PlanarRow ramp(1280);
        for (int p = 0; p < 960; ++p)
            ramp.bytes[p] = static_cast<uint8_t>(p % 200 + 20);
        const std::vector<uint8_t> raw = StretchOne(sse2, ramp, 2, false);
        const std::vector<uint8_t> w3 = StretchOne(sse2, ramp, 2, true);
        auto sharpened = [&](int p) {
            if (p == 0 || p == 959)
                return static_cast<int>(raw[3 * p]);
            return std::clamp((18 * raw[3 * p] - raw[3 * (p - 1)] - raw[3 * (p + 1)]) >> 4, 0, 255);
        };
        EXPECT_EQ(w3[3 * 1276], sharpened(957));
        EXPECT_EQ(w3[3 * 1277], sharpened(958));
        EXPECT_EQ(w3[3 * 1278], sharpened(959));
        EXPECT_EQ(w3[3 * 1279], sharpened(959));
        EXPECT_EQ(w3[3 * 4], (7 * sharpened(3) + sharpened(2)) >> 3);
        EXPECT_EQ(w3[3 * 5], (3 * sharpened(3) + 5 * sharpened(4)) >> 3);
    }
}

TEST(Stretch, Sse2EqualsPlain)
{
    std::mt19937 rng(2026);
    for (int mode = 1; mode <= 4; ++mode)
        for (int width : {CodedWidth(mode), DisplayWidth(mode)})
            for (int n = 0; n < 40; ++n) {
                PlanarRow row(width);
                const int cw = CodedWidth(mode);
                for (int p = 0; p < cw; ++p)
                    row.bytes[p] = static_cast<uint8_t>(rng());
                const int range = n % 2 ? 65536 : 600;
                for (int plane = 0; plane < 2; ++plane)
                    for (int t = 0; t < cw / 2; ++t)
                        row.SetChroma(plane, t, static_cast<int16_t>(static_cast<int>(rng() % range) - range / 2));
                const bool stretch = width == DisplayWidth(mode);
                ASSERT_EQ(StretchOne(true, row, mode, stretch), StretchOne(false, row, mode, stretch))
                    << "mode " << mode << " width " << width << " row " << n;
            }
}

// Rows at the edges of what the SSE2 path handles: chroma at the limit of its
// 16-bit conversion and one step past it (anywhere in the row, which then
// goes the plain way), luma extremes that saturate the conversion and the
// sharpening, and spikes at the row ends.  Compared with the plain routine,
// out of place and in place (as the frame decoder converts), with nothing
// written past the row.
TEST(Stretch, Sse2EqualsPlainOnExtremeRows)
{
    constexpr int kNone = 1 << 20, kLast = -1;
    struct Case {
        const char* what;
        int chroma;          // every Cr value, and minus it every Cb value
        int oddT, oddValue;  // one value changed (kNone: none; kLast: the last one)
        int oddPlanes;       // in Cr (1), Cb (2) or both (3)
        int lumaPattern;     // 0 ramp, 1 alternating 0 / 255, 2 all 255 with 0 at both ends, 3 all 255
    } cases[] = {
        {"chroma at the limit", 365, kNone, 0, 0, 0},
        {"negative chroma at the limit", -365, kNone, 0, 0, 1},
        {"one value past the limit at the start", 100, 0, 366, 3, 3},
        {"one Cb value past the limit at the end", 365, kLast, -400, 2, 3},
        {"extreme Cr in the middle", 0, 200, -32768, 1, 2},
        {"alternating luma saturates the sharpening", 0, kNone, 0, 0, 1},
        {"bright row with dark ends", 50, kNone, 0, 0, 2},
    };
    for (const Case& c : cases)
        for (int mode = 1; mode <= 4; ++mode)
            for (int width : {CodedWidth(mode), DisplayWidth(mode)}) {
                const int cw = CodedWidth(mode);
                const bool stretch = width == DisplayWidth(mode);
                PlanarRow row(width);
                for (int p = 0; p < cw; ++p)
                    row.bytes[p] = static_cast<uint8_t>(c.lumaPattern == 0   ? p * 7 % 256
                                                        : c.lumaPattern == 1 ? (p % 2) * 255
                                                        : c.lumaPattern == 2 ? (p == 0 || p == cw - 1 ? 0 : 255)
                                                                             : 255);
                for (int plane = 0; plane < 2; ++plane)
                    for (int t = 0; t < cw / 2; ++t)
                        row.SetChroma(plane, t, static_cast<int16_t>(plane ? -c.chroma : c.chroma));
                for (int plane = 0; plane < 2; ++plane)
                    if (c.oddT != kNone && (c.oddPlanes >> plane & 1))
                        row.SetChroma(plane, c.oddT == kLast ? cw / 2 - 1 : c.oddT, static_cast<int16_t>(c.oddValue));
                const std::vector<uint8_t> plain = StretchOne(false, row, mode, stretch);
                const std::vector<uint8_t> sse2 = StretchOne(true, row, mode, stretch);
                ASSERT_EQ(sse2, plain) << c.what << ", mode " << mode << " width " << width;
                for (size_t k = 3 * static_cast<size_t>(width); k < sse2.size(); ++k)
                    ASSERT_EQ(sse2[k], 0xEE) << c.what << ": byte " << k << " past the row, mode " << mode;
                // In place: the planar row is the first part of the output row.
                std::vector<uint8_t> inPlace(sse2.size(), 0xEE);
                std::copy(row.bytes.begin(), row.bytes.begin() + 3 * width, inPlace.begin());
                Lines l;
                StretchRowSse2(inPlace.data(), inPlace.data(), width, mode, stretch, l.a.data(), l.b.data());
                ASSERT_EQ(inPlace, plain) << c.what << " in place, mode " << mode << " width " << width;
            }
}

// Narrowing for the encoder: the weights of the first outputs, the copies
// at the end of a row, and (2-byte form) Cb and Cr kept apart.
TEST(Stretch, NarrowingCases)
{
    std::vector<uint8_t> in(1920 * 4), out(1920 * 4);
    for (int k = 0; k < 1920; ++k)
        for (int c = 0; c < 3; ++c)
            in[3 * k + c] = static_cast<uint8_t>((k * 7 + c * 50) % 251);
    auto at = [&](int k, int c) { return int(in[3 * k + c]); };
    NarrowRow(in.data(), out.data(), 1, 3, 0);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(out[0 + c], (3 * at(0, c) + at(1, c)) >> 2);
        EXPECT_EQ(out[3 + c], (at(1, c) + 3 * at(2, c)) >> 2);
        EXPECT_EQ(out[3 * 1277 + c], (at(1915, c) + 3 * at(1916, c)) >> 2);
        EXPECT_EQ(out[3 * 1278 + c], at(1917, c));
        EXPECT_EQ(out[3 * 1279 + c], at(1917, c));
    }
    for (int mode : {2, 3}) {
        const int cw = CodedWidth(mode);
        NarrowRow(in.data(), out.data(), mode, 3, 0);
        const int q = cw / 3 - 2;   // the last group of three
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(out[c], (53 * at(0, c) + 11 * at(1, c)) >> 6);
            EXPECT_EQ(out[3 + c], (at(1, c) + at(2, c) + 1) >> 1);
            EXPECT_EQ(out[6 + c], (11 * at(2, c) + 53 * at(3, c)) >> 6);
            EXPECT_EQ(out[3 * (3 * q + 2) + c], (11 * at(4 * q + 2, c) + 53 * at(4 * q + 3, c)) >> 6);
            EXPECT_EQ(out[3 * (cw - 3) + c], at(4 * q + 4, c)) << mode;
            EXPECT_EQ(out[3 * (cw - 2) + c], at(4 * q + 5, c)) << mode;
            EXPECT_EQ(out[3 * (cw - 1) + c], at(4 * q + 5, c)) << mode;
        }
    }
    // 2-byte pixels: luma ramps, Cb 40 on even and Cr 200 on odd pixels.
    for (int k = 0; k < 1920; ++k) {
        in[2 * k] = static_cast<uint8_t>(k % 256);
        in[2 * k + 1] = k % 2 ? 200 : 40;
    }
    for (int mode = 1; mode <= 4; ++mode) {
        NarrowRow(in.data(), out.data(), mode, 2, 1);
        for (int k = 0; k < CodedWidth(mode); ++k)
            ASSERT_EQ(out[2 * k + 1], k % 2 ? 200 : 40) << mode << " pixel " << k;
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(out[2], mode == 1 ? (1 + 3 * 2) >> 2 : (1 + 2 + 1) >> 1);
    }
}
