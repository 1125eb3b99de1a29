/*
 * Checks the HD codec's layout tables against the frame and against each other: the frame size per
 * mode, the DIF-block offset and macroblock position tables walked together for every decoded
 * sequence, a few worked entries, the quantiser steps, weights and scan order, and the worker
 * count that init chooses. DecodedSequences builds the (channel, sequence) list that both the
 * layout walk and its final block count use, so the two agree on what a mode reads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "hdcodec/codec_setup.h"
#include "hdcodec/hd_tables.h"

using namespace hdcodec;

TEST(HdTables, ModeSizes)
{
    // Frame bytes are indexed by mode; index 0 holds zero, and the other tests here only use modes
    // 1 to 4.
    const int bytes[9] = {0, 480000, 240000, 576000, 288000, 120000, 144000, 288000, 240000};
    for (int m = 0; m < 9; ++m)
        EXPECT_EQ(ModeFrameBytes[m], bytes[m]) << m;
    EXPECT_EQ(CodedWidth(1), 1280);
    EXPECT_EQ(CodedWidth(3), 1440);
    EXPECT_EQ(CodedWidth(2), 960);
    EXPECT_EQ(DisplayWidth(1), 1920);
    EXPECT_EQ(DisplayWidth(4), 1280);
    EXPECT_EQ(ModeHeight(3), 1080);
    EXPECT_EQ(ModeHeight(2), 720);
}

// The (channel, sequence) pairs decoded for a mode and a 720-line channel pair.
struct Decoded {
    int c, i;
};
static std::vector<Decoded> DecodedSequences(int mode, int pair)
{
    std::vector<Decoded> v;
    // Mode 3 reads sequences 0..10 in each channel, plus sequence 11 of channel 0 alone (added
    // below), so it has 4 × 11 + 1 = 45 pairs against 40 for mode 1.
    const int seqs = mode == 3 ? 11 : 10;
    // The 720-line modes decode two channels, with pair 0 or 1 choosing channels 0-1 or 2-3,
    // giving 20 pairs; the 1080-line modes decode all four channels.
    const int firstChannel = Is720Mode(mode) ? 2 * pair : 0;
    const int channels = Is720Mode(mode) ? 2 : 4;
    for (int c = firstChannel; c < firstChannel + channels; ++c)
        for (int i = 0; i < seqs; ++i)
            v.push_back({c, i});
    if (mode == 3)
        v.push_back({0, 11});
    return v;
}

// Every video block of the frame is read once and every pixel of the coded
// picture is written once, for every mode and both 720-line channel pairs.
TEST(HdTables, LayoutCoversFrameAndPictureOnce)
{
    for (int mode = 1; mode <= 4; ++mode) {
        for (int pair = 0; pair < (Is720Mode(mode) ? 2 : 1); ++pair) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " pair " + std::to_string(pair));
            const DifBlockRef* dif = DifBlockOffsetTable(mode);
            const MacroblockPlace* place = MacroblockPositionTable(mode);
            const int w = CodedWidth(mode), h = ModeHeight(mode);
            std::vector<int> pixels(static_cast<size_t>(w) * h, 0);
            std::vector<int> blocks(ModeFrameBytes[mode] / kDifBlockBytes, 0);
            // Each pair gives 27 × 5 = 135 macroblocks, with j the segment and m the macroblock
            // within it.
            for (const Decoded& d : DecodedSequences(mode, pair))
                for (int j = 0; j < 27; ++j)
                    for (int m = 0; m < 5; ++m) {
                        const DifBlockRef ref = dif[DifKey(d.c, d.i, m, j)];
                        ASSERT_EQ(ref.offset % kDifBlockBytes, 0u);
                        // The +1 turns less-than into at-most, so a block may end exactly at the
                        // frame end.
                        ASSERT_LT(ref.offset + kDifBlockBytes, static_cast<uint32_t>(ModeFrameBytes[mode]) + 1);
                        blocks[ref.offset / kDifBlockBytes]++;
                        const MacroblockPlace p = place[PositionKey(d.c, m, d.i, j)];
                        const bool strip = p.y >= 1072 && !Is720Mode(mode);
                        const int bw = strip ? 32 : 16, bh = strip ? 8 : 16, x0 = strip ? 2 * p.x : p.x;
                        ASSERT_LE(x0 + bw, w);
                        ASSERT_LE(p.y + bh, h);
                        for (int y = p.y; y < p.y + bh; ++y)
                            for (int x = x0; x < x0 + bw; ++x)
                                pixels[static_cast<size_t>(y) * w + x]++;
                    }
            // Every count must be 1, which means no gap and no overlap in the coded picture.
            EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](int n) { return n == 1; }));
            // Video blocks: section type 4 positions of the sequences used.
            int used = 0;
            for (size_t k = 0; k < blocks.size(); ++k) {
                // Each DIF sequence is 150 blocks here. The first 6 and every 16th one after them
                // are not video, which leaves 144 - 9 = 135 video blocks; for example k 22 is not
                // video and k 23 is.
                const int inSeq = static_cast<int>(k % 150);
                const bool video = inSeq >= 6 && (inSeq - 6) % 16 != 0;
                ASSERT_LE(blocks[k], 1) << k;
                if (blocks[k]) {
                    ASSERT_TRUE(video) << k;
                }
                used += blocks[k];
            }
            const size_t sequencesRead = DecodedSequences(mode, pair).size();
            // The total must be 135 reads per decoded sequence, matching the 27 × 5 loop above.
            EXPECT_EQ(used, static_cast<int>(sequencesRead) * 135);
        }
    }
}

TEST(HdTables, EdgeCases)
{
    // Mode 1, channel 0, sequence 0, segment 0: macroblock 3 is superblock
    // (0, 0) at the top of the channel area; macroblock 0 superblock (2, 2).
    const MacroblockPlace* p1 = MacroblockPositionTable(1);
    EXPECT_EQ(p1[PositionKey(0, 3, 0, 0)].x, 0);
    EXPECT_EQ(p1[PositionKey(0, 3, 0, 0)].y, 64);
    // Superblock (2, 2) lands at x 16 × 36 = 576 and y 16 × 16 = 256.
    EXPECT_EQ(p1[PositionKey(0, 0, 0, 0)].x, 16 * 36);
    EXPECT_EQ(p1[PositionKey(0, 0, 0, 0)].y, 16 * (2 * 6 + 4));
    // Mode 3, sequence 11: video block 5j + m of DIF sequence 11; k = 27m + j
    // below 90 on line 0, the rest on the strip line.
    const DifBlockRef* d3 = DifBlockOffsetTable(3);
    const MacroblockPlace* p3 = MacroblockPositionTable(3);
    for (int m = 0; m < 5; ++m)
        for (int j = 0; j < 27; ++j) {
            const DifBlockRef r = d3[DifKey(0, 11, m, j)];
            EXPECT_EQ(r.sequence, 11);
            EXPECT_EQ(r.block, 5 * j + m);
            // Sequence 11 starts at 11 × 12000 bytes, and the block read is video block 5j + m
            // within it; for example m 1, j 2 reads block 11.
            EXPECT_EQ(r.offset, static_cast<uint32_t>(11 * 12000 + VideoBlockPosition(5 * j + m)));
            const int k = 27 * m + j;
            const MacroblockPlace q = p3[PositionKey(0, m, 11, j)];
            EXPECT_EQ(q.x, k < 90 ? 16 * k : 16 * (k - 90));
            EXPECT_EQ(q.y, k < 90 ? 0 : 1072);
        }
    // 720 lines: channels 0 and 2 share byte offsets.
    const DifBlockRef* d2 = DifBlockOffsetTable(2);
    std::set<uint32_t> a, b;
    for (int i = 0; i < 10; ++i)
        for (int j = 0; j < 27; ++j)
            for (int m = 0; m < 5; ++m) {
                a.insert(d2[DifKey(0, i, m, j)].offset);
                b.insert(d2[DifKey(2, i, m, j)].offset);
            }
    // In the 720-line modes the channel pairs 0-1 and 2-3 must read the same set of byte offsets.
    EXPECT_EQ(a, b);
}

TEST(HdTables, StepsWeightsAndScan)
{
    for (int k = 0; k < 64; ++k) {
        EXPECT_GT(DecodeQuantStep[k], 0) << k;
        // Entries of 255 are exempt here. Every other entry must equal its decode step, and every
        // decode step must be positive.
        if (QuantStepTable[k] != 255) {
            EXPECT_EQ(DecodeQuantStep[k], QuantStepTable[k]) << k;
        }
    }
    EXPECT_EQ(DecodeQuantStep[0 * 4 + 0], 1);   // QNO 0 acts as QNO 1
    EXPECT_EQ(DecodeQuantStep[2 * 4 + 3], 16);  // class doubling kept
    // The index is QNO × 4 + class, so this is entry 62.
    EXPECT_EQ(DecodeQuantStep[15 * 4 + 2], 208);
    // The scan must be a permutation of 0..63 that starts with the zigzag shown and ends at 62,
    // 63.
    std::set<int> seen(ZigzagOrder, ZigzagOrder + 64);
    EXPECT_EQ(seen.size(), 64u);
    const uint8_t start[10] = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24};
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(ZigzagOrder[k], start[k]);
    EXPECT_EQ(ZigzagOrder[62], 62);
    EXPECT_EQ(ZigzagOrder[63], 63);
    EXPECT_EQ(LumaWeights1080[63], 123);
    EXPECT_EQ(ChromaWeights720[63], 492);
}

TEST(CodecSetup, WorkerCount)
{
    struct Case {
        int cpus, workers;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {8, 8}, {12, 8}, {64, 8}, {-3, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(WorkerCountForCpus(c.cpus), c.workers) << c.cpus;
    CodecInit();
    const int first = WorkerCount();
    const DifBlockRef* table = DifBlockOffsetTable(1);
    const DifBlockRef sample = table[DifKey(1, 3, 2, 7)];
    // A second CodecInit must keep the worker count, the table pointer and the table entries
    // unchanged.
    CodecInit();
    EXPECT_EQ(WorkerCount(), first);
    EXPECT_GE(first, 1);
    EXPECT_LE(first, kMaxWorkers);
    EXPECT_EQ(DifBlockOffsetTable(1), table);
    EXPECT_EQ(table[DifKey(1, 3, 2, 7)].offset, sample.offset);
}
