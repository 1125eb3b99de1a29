#include "hdcodec/decode_order.h"

#include <algorithm>

#include "hdcodec/hd_tables.h"

namespace hdcodec {

namespace {

constexpr int kSegmentsPerSequence = 27;

} // namespace

DecodeOrder::DecodeOrder(int mode)
{
    // The items of the frame decoder: every sequence of each channel pass
    // (10, or 11 in mode 3, whose channel 0 has a twelfth).
    const int passes = Is720Mode(mode) ? 2 : 4, sequences = mode == 3 ? 11 : 10;
    std::vector<DecodeItem> all;
    for (int c = 0; c < passes; ++c)
        for (int i = 0; i < sequences; ++i)
            for (int j = 0; j < kSegmentsPerSequence; j += kSegmentsPerDecodeItem)
                all.push_back({static_cast<uint8_t>(c), static_cast<uint8_t>(i), static_cast<uint8_t>(j)});
    if (mode == 3)
        for (int j = 0; j < kSegmentsPerSequence; j += kSegmentsPerDecodeItem)
            all.push_back({0, 11, static_cast<uint8_t>(j)});

    // The band of each macroblock of each item.
    const MacroblockPlace* places = MacroblockPositionTable(mode);
    bands_ = (ModeHeight(mode) + kDecodeBandLines - 1) / kDecodeBandLines;
    std::vector<std::vector<int>> itemBands(all.size());
    for (size_t k = 0; k < all.size(); ++k) {
        const DecodeItem& item = all[k];
        for (int j = item.firstSegment; j < item.firstSegment + kSegmentsPerDecodeItem; ++j)
            for (int m = 0; m < 5; ++m) {
                const int band = places[PositionKey(item.pass, m, item.sequence, j)].y / kDecodeBandLines;
                itemBands[k].push_back(band);
                ++bandMacroblocks_[band];
            }
    }

    // Greedy: next comes the item that begins the fewest bands not yet
    // begun, and of those the one that brings the begun bands nearest to
    // completion (each of its macroblocks counts 1 / the band's macroblocks
    // still missing); ties go to the item first in the stream.
    std::array<int, kMaxDecodeBands> left = bandMacroblocks_;
    std::array<bool, kMaxDecodeBands> begun{};
    std::vector<bool> taken(all.size(), false);
    while (items_.size() < all.size()) {
        size_t pick = 0;
        int fewest = kMaxDecodeBands + 1;
        double best = -1;
        for (size_t k = 0; k < all.size(); ++k) {
            if (taken[k])
                continue;
            std::array<bool, kMaxDecodeBands> counted{};
            int fresh = 0;
            double help = 0;
            for (int band : itemBands[k]) {
                if (begun[band])
                    help += 1.0 / left[band];
                else if (!counted[band]) {
                    counted[band] = true;
                    ++fresh;
                }
            }
            if (fresh < fewest || (fresh == fewest && help > best)) {
                fewest = fresh;
                best = help;
                pick = k;
            }
        }
        taken[pick] = true;
        items_.push_back(all[pick]);
        for (int band : itemBands[pick]) {
            begun[band] = true;
            --left[band];
        }
    }
}

const DecodeOrder& FullDecodeOrder(int mode)
{
    static const std::array<DecodeOrder, 4> orders = {DecodeOrder(1), DecodeOrder(2), DecodeOrder(3), DecodeOrder(4)};
    return orders[mode - 1];
}

} // namespace hdcodec
