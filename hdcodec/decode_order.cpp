#include "hdcodec/decode_order.h"

#include <algorithm>

#include "hdcodec/hd_tables.h"

namespace hdcodec {

namespace {

constexpr int kSegmentsPerItem = 9;
// Items split at the end of a frame: about two per thread of 8.
constexpr int kSmallItems = 16;

} // namespace

DecodeOrder::DecodeOrder(int mode, int smallItems)
{
    // The items of the frame decoder: every sequence of each channel pass
    // (10, or 11 in mode 3, whose channel 0 has a twelfth).
    const int passes = Is720Mode(mode) ? 2 : 4, sequences = mode == 3 ? 11 : 10;
    std::vector<DecodeItem> all;
    auto add = [&](int c, int i) {
        for (int j = 0; j < kSegmentsPerSequence; j += kSegmentsPerItem)
            all.push_back({static_cast<uint8_t>(c), static_cast<uint8_t>(i), static_cast<uint8_t>(j), kSegmentsPerItem, 0, 0});
    };
    for (int c = 0; c < passes; ++c)
        for (int i = 0; i < sequences; ++i)
            add(c, i);
    if (mode == 3)
        add(0, 11);

    // The band of each macroblock of an item.
    const MacroblockPlace* places = MacroblockPositionTable(mode);
    bands_ = (ModeHeight(mode) + kDecodeBandLines - 1) / kDecodeBandLines;
    auto forEachBand = [&](const DecodeItem& item, auto&& fn) {
        for (int j = item.firstSegment; j < item.firstSegment + item.segments; ++j)
            for (int m = 0; m < 5; ++m)
                fn(places[PositionKey(item.pass, m, item.sequence, j)].y / kDecodeBandLines);
    };
    for (const DecodeItem& item : all)
        forEachBand(item, [&](int band) { ++bandMacroblocks_[band]; });

    // Greedy: next comes the item that begins the fewest bands not yet
    // begun, and of those the one that brings the begun bands nearest to
    // completion (each of its macroblocks counts 1 / the band's macroblocks
    // still missing); ties go to the item first in the stream.
    std::array<int, kMaxDecodeBands> left = bandMacroblocks_;
    std::array<bool, kMaxDecodeBands> begun{};
    std::vector<bool> taken(all.size(), false);
    std::vector<DecodeItem> ordered;
    while (ordered.size() < all.size()) {
        size_t pick = 0;
        int fewest = kMaxDecodeBands + 1;
        double best = -1;
        for (size_t k = 0; k < all.size(); ++k) {
            if (taken[k])
                continue;
            std::array<bool, kMaxDecodeBands> counted{};
            int fresh = 0;
            double help = 0;
            forEachBand(all[k], [&](int band) {
                if (begun[band])
                    help += 1.0 / left[band];
                else if (!counted[band]) {
                    counted[band] = true;
                    ++fresh;
                }
            });
            if (fresh < fewest || (fresh == fewest && help > best)) {
                fewest = fresh;
                best = help;
                pick = k;
            }
        }
        taken[pick] = true;
        ordered.push_back(all[pick]);
        forEachBand(all[pick], [&](int band) {
            begun[band] = true;
            --left[band];
        });
    }

    // The last items split in three, and the bands of each item counted.
    const size_t whole = ordered.size() - std::min(ordered.size(), static_cast<size_t>(smallItems));
    for (size_t k = 0; k < ordered.size(); ++k) {
        const int parts = k < whole ? 1 : 3;
        for (int part = 0; part < parts; ++part) {
            DecodeItem item = ordered[k];
            item.segments = static_cast<uint8_t>(kSegmentsPerItem / parts);
            item.firstSegment = static_cast<uint8_t>(item.firstSegment + part * item.segments);
            std::array<int, kMaxDecodeBands> count{};
            forEachBand(item, [&](int band) { ++count[band]; });
            item.firstShare = static_cast<uint16_t>(shares_.size());
            for (int band = 0; band < bands_; ++band)
                if (count[band] > 0)
                    shares_.push_back({static_cast<uint8_t>(band), static_cast<uint8_t>(count[band])});
            item.shares = static_cast<uint8_t>(shares_.size() - item.firstShare);
            items_.push_back(item);
        }
    }
}

const DecodeOrder& FullDecodeOrder(int mode)
{
    static const std::array<DecodeOrder, 4> orders = {DecodeOrder(1, kSmallItems), DecodeOrder(2, kSmallItems),
                                                      DecodeOrder(3, kSmallItems), DecodeOrder(4, kSmallItems)};
    return orders[mode - 1];
}

} // namespace hdcodec
