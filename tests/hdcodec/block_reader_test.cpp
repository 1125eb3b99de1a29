#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "bit_writer.h"
#include "hdcodec/ac_vlc.h"
#include "hdcodec/bit_buffer.h"
#include "hdcodec/decoder_context.h"
#include "hdcodec/hd_tables.h"
#include "tests/hdcodec/lane_order.h"

using namespace hdcodec;

TEST(BitBuffer, ChainedReadsCrossSlots)
{
    BitBuffer bb;
    for (int s = 0; s < 5; ++s)
        ASSERT_TRUE(bb.Allocate(s, 320));
    EXPECT_EQ(bb.PutBits(0, 0xABCDEF10u, 28), 28);
    EXPECT_EQ(bb.PutBits(1, 0x12345670u, 28), 28);
    const uint32_t want[7] = {0xAB, 0xCD, 0xEF, 0x11, 0x23, 0x45, 0x67};
    for (uint32_t w : want) {
        int got = 0;
        const uint32_t v = bb.GetBits(BitBuffer::kChain, 8, got);
        EXPECT_EQ(got, 8);
        EXPECT_EQ(v >> 24, w);
        EXPECT_EQ(bb.SkipBits(BitBuffer::kChain, 8), 0);
    }
    int got = -1;
    EXPECT_EQ(bb.GetBits(BitBuffer::kChain, 8, got), 0u);
    EXPECT_EQ(got, 0);
}

TEST(BitBuffer, SkipsAndBounds)
{
    BitBuffer bb;
    for (int s = 0; s < 5; ++s)
        ASSERT_TRUE(bb.Allocate(s, 64));
    bb.PutBits(0, 0xFFFFFFF0u, 28);
    bb.PutBits(1, 0xFFFFFFF0u, 28);
    // More than the slot holds: emptied, the excess returned.
    EXPECT_EQ(bb.SkipBits(0, 40), 12);
    EXPECT_EQ(bb.ReadPosition(0), 28);
    // On the chain the excess moves on to the next slot.
    bb.Clear(0);
    bb.PutBits(0, 0xFFFFFFF0u, 28);
    EXPECT_EQ(bb.SkipBits(BitBuffer::kChain, 40), 0);
    EXPECT_EQ(bb.ReadPosition(1), 12);
    // Writes never pass the slot's size.
    EXPECT_EQ(bb.PutBits(2, ~0u, 32), 32);
    EXPECT_EQ(bb.PutBits(2, ~0u, 32), 32);
    EXPECT_EQ(bb.PutBits(2, ~0u, 32), 0);
    // A partial read: left-aligned, zeros after.
    int got = 0;
    EXPECT_EQ(bb.GetBits(1, 32, got), 0xFFFF0000u);
    EXPECT_EQ(got, 16);
}

namespace {

constexpr int kMode = 2;
constexpr int kQno = 1;  // class 0: step 1

// One DCT block: DC 0, DCT mode 0, class 0, then the AC bits.
BitWriter DctBlock(const BitWriter& ac)
{
    BitWriter w;
    w.Put(0, 12).Append(ac);
    return w;
}

BitWriter AmplitudeEscape(int amplitude)
{
    BitWriter w;
    w.Put(kAmplitudeEscapePrefix, 7).Put(static_cast<uint32_t>(std::abs(amplitude)), 8).Put(amplitude < 0, 1);
    return w;
}

BitWriter Eob()
{
    BitWriter w;
    w.Put(kEndOfBlockCode, 4);
    return w;
}

struct TestFrame {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(ModeFrameBytes[kMode], 0);

    void SetBlock(int c, int i, int m, int j, int b, const BitWriter& bits)
    {
        const uint32_t off = DifBlockOffsetTable(kMode)[DifKey(c, i, m, j)].offset;
        bytes[off + 3] = kQno;
        const int start = b < 6 ? 4 + 10 * b : 64 + 8 * (b - 6);
        const int size = b < 6 ? 10 : 8;
        const std::vector<uint8_t> v = bits.Bytes(size);
        std::copy(v.begin(), v.end(), bytes.begin() + off + start);
    }
};

} // namespace

TEST(BlockReader, AreaEndsExactlyOnACode)
{
    TestFrame f;
    BitWriter ac;
    for (int k = 0; k < 4; ++k)
        ac.Append(AmplitudeEscape(10 + k));
    ac.Put(0x0, 2).Put(0, 1).Put(0x1, 1);   // (0, +1), then one bit of the next code
    f.SetBlock(0, 0, 0, 0, 0, DctBlock(ac));
    // 64 + 3 bits of codes and one bit left: that bit is kept as pending.
    DecoderContext ctx;
    ASSERT_TRUE(ctx.Ready());
    ctx.ResetSegmentState();
    ctx.ReadStaQno(DifKey(0, 0, 0, 0), f.bytes.data(), kMode);
    ctx.SetBlockReader(f.bytes.data(), DifKey(0, 0, 0, 0), 0, kMode);
    EXPECT_EQ(ctx.ReadDcModeClass(0), 0);
    int run = 0;
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(ctx.ReadCoefficient(run, 0, 0, 1), 10 + k);
        EXPECT_EQ(run, 0);
    }
    EXPECT_EQ(ctx.ReadCoefficient(run, 0, 0, 1), 1);
    EXPECT_EQ(ctx.ReadCoefficient(run, 0, 0, 1), 0);
    EXPECT_EQ(run, -2);
    EXPECT_EQ(ctx.PendingCount(0, 0), 1);

    // A block of exactly 4 escapes and an end of block (68 bits): exhausted
    // after the end of block; nothing goes to the slot.
    BitWriter full;
    for (int k = 0; k < 4; ++k)
        full.Append(AmplitudeEscape(-3));
    full.Append(Eob());
    f.SetBlock(0, 0, 0, 0, 1, DctBlock(full));
    ctx.SetBlockReader(f.bytes.data(), DifKey(0, 0, 0, 0), 1, kMode);
    ctx.ReadDcModeClass(1);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(ctx.ReadCoefficient(run, 0, 1, 1), -3);
    EXPECT_EQ(ctx.ReadCoefficient(run, 0, 1, 1), 0);
    EXPECT_EQ(run, -1);
    int got = -1;
    EXPECT_EQ(ctx.PeekBlockBits(16, got, 1), 0u);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(ctx.Bits().WritePosition(0), 0);

    // A block that is exhausted exactly at the end of a code: the next read
    // gives 0 bits, 0 pending bits and run -2.
    BitWriter exact68;
    for (int k = 0; k < 3; ++k)
        exact68.Append(AmplitudeEscape(5));
    for (int k = 0; k < 4; ++k)
        exact68.Put(0x8, 4).Put(0, 1);      // (0, +3): 5 bits each, 48 + 20 = 68
    f.SetBlock(0, 0, 0, 0, 2, DctBlock(exact68));
    ctx.SetBlockReader(f.bytes.data(), DifKey(0, 0, 0, 0), 2, kMode);
    ctx.ReadDcModeClass(2);
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(ctx.ReadCoefficient(run, 0, 2, 1), k < 3 ? 5 : 3);
    EXPECT_EQ(ctx.ReadCoefficient(run, 0, 2, 1), 0);
    EXPECT_EQ(run, -2);
    EXPECT_EQ(ctx.PendingCount(0, 2), 0);
}

TEST(BlockReader, EndOfBlockMovesTheRestToTheSlot)
{
    TestFrame f;
    BitWriter ac;
    for (int k = 0; k < 10; ++k)
        ac.Put(0x8, 4).Put(0, 1);  // (0, +3)
    for (int k = 0; k < 2; ++k)
        ac.Put(0x0, 2).Put(0, 1);  // (0, +1)
    ac.Append(Eob()).Put(0xA5, 8);  // 56 + 4 + 8 = 68
    f.SetBlock(0, 0, 0, 0, 0, DctBlock(ac));
    DecoderContext ctx;
    ctx.ResetSegmentState();
    ctx.ReadStaQno(DifKey(0, 0, 0, 0), f.bytes.data(), kMode);
    ctx.SetBlockReader(f.bytes.data(), DifKey(0, 0, 0, 0), 0, kMode);
    ctx.ReadDcModeClass(0);
    int run = 0;
    for (int k = 0; k < 12; ++k)
        ctx.ReadCoefficient(run, 0, 0, 1);
    EXPECT_EQ(ctx.ReadCoefficient(run, 0, 0, 1), 0);
    EXPECT_EQ(run, -1);
    EXPECT_EQ(ctx.Bits().WritePosition(0), 8);
    int got = 0;
    EXPECT_EQ(ctx.Bits().GetBits(0, 8, got) >> 24, 0xA5u);
}

// A segment whose blocks overflow: macroblock 0's block 0 is completed from
// its own macroblock's spare bits (pass 2), macroblock 1's block 0 from the
// spare bits of the segment (pass 3), the rest of macroblock 1 fills its
// areas exactly.
TEST(BlockReader, SegmentDistributesOverflowInThreePasses)
{
    TestFrame f;
    const int c = 0, i = 0, j = 0;
    // Every block ends at once by default; its area goes to the slot.
    for (int m = 0; m < 5; ++m)
        for (int b = 0; b < 8; ++b)
            f.SetBlock(c, i, m, j, b, DctBlock(Eob()));
    auto overflowing = [](int base) {
        BitWriter w;
        for (int k = 0; k < 4; ++k)
            w.Append(AmplitudeEscape(base + k));
        w.Put(0xF, 4);  // the first 4 bits of a fifth escape
        return w;
    };
    f.SetBlock(c, i, 0, j, 0, DctBlock(overflowing(100)));
    f.SetBlock(c, i, 1, j, 0, DctBlock(overflowing(-60)));
    // The spare bits of macroblock 0, block 1: the rest of macroblock 0's
    // fifth escape and its end of block, then the rest of macroblock 1's.
    BitWriter spare;
    spare.Append(Eob()).Put(0x7, 3).Put(120, 8).Put(1, 1).Append(Eob());
    spare.Put(0x7, 3).Put(33, 8).Put(0, 1).Append(Eob());
    f.SetBlock(c, i, 0, j, 1, DctBlock(spare));
    // Macroblock 1's other blocks leave no spare bits.
    for (int b = 1; b < 8; ++b) {
        BitWriter w;
        for (int k = 0; k < (b < 6 ? 4 : 3); ++k)
            w.Append(AmplitudeEscape(b));
        w.Append(Eob());
        f.SetBlock(c, i, 1, j, b, DctBlock(w));
    }
    DecoderContext ctx;
    ctx.DecodeSegmentCoefficients(c, i, j, f.bytes.data(), kMode);
    auto coef = [&](int amplitude, int zz, int b) {
        const int16_t* w = b < 4 ? LumaWeights720 : ChromaWeights720;
        return amplitude * w[ZigzagOrder[zz]] / 32;
    };
    // The reader leaves its blocks in lane order.
    auto at = [](int zz) { return LaneOrderIndex(ZigzagOrder[zz]); };
    const int16_t* b00 = ctx.Coefficients(0, 0);
    const int want0[5] = {100, 101, 102, 103, -120};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(b00[at(k + 1)], coef(want0[k], k + 1, 0)) << k;
    EXPECT_EQ(b00[at(6)], 0);
    const int16_t* b10 = ctx.Coefficients(1, 0);
    const int want1[5] = {-60, -59, -58, -57, 33};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(b10[at(k + 1)], coef(want1[k], k + 1, 0)) << k;
    EXPECT_EQ(b10[at(6)], 0);
    for (int b = 1; b < 8; ++b) {
        const int16_t* blk = ctx.Coefficients(1, b);
        for (int k = 0; k < (b < 6 ? 4 : 3); ++k)
            EXPECT_EQ(blk[at(k + 1)], coef(b, k + 1, b)) << b;
    }
    // Nothing else was decoded into macroblocks 0, 2, 3, 4.
    for (int m : {0, 2, 3, 4})
        for (int b = m == 0 ? 1 : 0; b < 8; ++b)
            for (int k = 0; k < 64; ++k)
                ASSERT_EQ(ctx.Coefficients(m, b)[k], 0) << m << " " << b << " " << k;
}

// The segment decode reads the same coefficients as the code-word reader on
// segments of random codes of every kind (pairs, amplitude-0 codes, both
// escapes with amplitudes up to 255, the end of block early, late or
// missing, runs past position 63), with every QNO and class, so that the
// largest steps limit coefficients to 16 bits, blocks overflow into the
// macroblock's and the segment's spare bits, and codes cross every area's
// end.
TEST(BlockReader, SegmentDecodeMatchesCodeWordReaderOnRandomCodes)
{
    std::mt19937 rng(2027);
    auto pair = [&](BitWriter& w) {
        // Mostly short codes, as in real blocks.
        const AcCodeWord& c = kAcCodeWords[rng() % 4 ? rng() % 20 : rng() % kAcCodeWordCount];
        w.Put(c.code, c.bits);
        if (c.amplitude != 0)
            w.Put(rng() % 2, 1);
    };
    for (int mode : {1, 2}) {
        std::vector<uint8_t> frame(ModeFrameBytes[mode], 0);
        DecoderContext fast, reference;
        for (int round = 0; round < 1000; ++round) {
            // How often a block ends: rarely (most blocks overflow), or soon.
            const unsigned endOneIn = round % 3 == 0 ? 6 : round % 3 == 1 ? 40 : 400;
            for (int m = 0; m < 5; ++m) {
                const uint32_t off = DifBlockOffsetTable(mode)[DifKey(0, 0, m, 0)].offset;
                frame[off + 3] = static_cast<uint8_t>(rng());
                for (int b = 0; b < 8; ++b) {
                    BitWriter w;
                    w.Put(rng() % 4096, 12);
                    while (w.bits.size() < 96) {
                        const unsigned kind = rng() % 64;
                        if (rng() % endOneIn == 0)
                            w.Put(kEndOfBlockCode, kEndOfBlockBits);
                        else if (kind == 0)
                            w.Put(kZeroRunEscapePrefix, kEscapePrefixBits).Put(rng() % 64, 6);
                        else if (kind == 1)
                            w.Put(kAmplitudeEscapePrefix, kEscapePrefixBits)
                                .Put(rng() % 2 ? 255 : rng() % 256, 8)
                                .Put(rng() % 2, 1);
                        else
                            pair(w);
                    }
                    const std::vector<uint8_t> bytes = w.Bytes(BlockBytes(b));
                    std::copy(bytes.begin(), bytes.end(), frame.begin() + off + BlockByteOffset(b));
                }
            }
            fast.DecodeSegmentCoefficients(0, 0, 0, frame.data(), mode);
            reference.DecodeSegmentCoefficientsReference(0, 0, 0, frame.data(), mode);
            for (int m = 0; m < 5; ++m)
                for (int b = 0; b < 8; ++b)
                    ASSERT_EQ(std::memcmp(PermutedLaneOrder(fast.Coefficients(m, b)).data(),
                                          reference.Coefficients(m, b), 128), 0)
                        << "mode " << mode << " round " << round << " block " << m << "/" << b;
        }
    }
}
