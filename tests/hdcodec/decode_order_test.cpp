// The order of the full decode's items: every segment of the frame exactly
// once, the bands' macroblocks counted right (a band counted short would be
// converted before its last macroblock is placed), and bands completed early
// rather than at the end of the frame as in the order of the stream.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <tuple>

#include "hdcodec/decode_order.h"
#include "hdcodec/hd_tables.h"

using namespace hdcodec;

TEST(DecodeOrder, EverySegmentOnceAndEveryBandCountedInFull)
{
    for (int mode = 1; mode <= 4; ++mode) {
        const DecodeOrder& order = FullDecodeOrder(mode);
        const MacroblockPlace* places = MacroblockPositionTable(mode);
        std::set<std::tuple<int, int, int>> segments;
        std::array<int, kMaxDecodeBands> placed{}, shared{};
        for (const DecodeItem& item : order.Items()) {
            ASSERT_GT(item.segments, 0);
            for (int j = item.firstSegment; j < item.firstSegment + item.segments; ++j) {
                ASSERT_TRUE(segments.insert({item.pass, item.sequence, j}).second) << mode;
                for (int m = 0; m < 5; ++m)
                    ++placed[places[PositionKey(item.pass, m, item.sequence, j)].y / kDecodeBandLines];
            }
            for (int s = 0; s < item.shares; ++s)
                shared[order.Shares()[item.firstShare + s].band] += order.Shares()[item.firstShare + s].macroblocks;
        }
        // 10 sequences of 27 segments per channel (11 in mode 3, whose
        // channel 0 has a twelfth); two channels in the 720-line modes.
        const int expected = (Is720Mode(mode) ? 2 : 4) * (mode == 3 ? 11 : 10) * 27 + (mode == 3 ? 27 : 0);
        EXPECT_EQ(static_cast<int>(segments.size()), expected) << mode;
        EXPECT_EQ(order.Bands(), (ModeHeight(mode) + 15) / 16);
        for (int band = 0; band < order.Bands(); ++band) {
            EXPECT_GT(placed[band], 0) << mode << " " << band;
            EXPECT_EQ(shared[band], placed[band]) << mode << " " << band;
            EXPECT_EQ(order.BandMacroblocks()[band], placed[band]) << mode << " " << band;
        }
    }
}

// In the order of the stream no band of a 720-line frame is complete before
// the second channel's pass, and half of a 1080-line frame's bands wait for
// the last pass; here a quarter of the bands are complete by a third of the
// macroblocks, and each band is complete soon after it was begun.
TEST(DecodeOrder, BandsCompleteSoonAfterTheyBegin)
{
    for (int mode = 1; mode <= 4; ++mode) {
        const DecodeOrder& order = FullDecodeOrder(mode);
        std::array<int, kMaxDecodeBands> left = order.BandMacroblocks();
        std::array<int, kMaxDecodeBands> begun{}, done{};
        begun.fill(-1);
        int total = 0;
        for (int band = 0; band < order.Bands(); ++band)
            total += left[band];
        int placed = 0, completeByAThird = 0;
        for (const DecodeItem& item : order.Items())
            for (int s = 0; s < item.shares; ++s) {
                const BandShare& share = order.Shares()[item.firstShare + s];
                if (begun[share.band] < 0)
                    begun[share.band] = placed;
                placed += share.macroblocks;
                if ((left[share.band] -= share.macroblocks) == 0) {
                    done[share.band] = placed;
                    completeByAThird += placed <= total / 3;
                }
            }
        EXPECT_GE(4 * completeByAThird, order.Bands()) << mode;
        // On average a band is complete within a quarter of the frame's
        // macroblocks of its first one (in the stream's order, half or more).
        double span = 0;
        for (int band = 0; band < order.Bands(); ++band)
            span += done[band] - begun[band];
        EXPECT_LE(4 * span / order.Bands(), total) << mode;
    }
}
