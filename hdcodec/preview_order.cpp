/*
 * Builds, for each mode and channel pair, the list of macroblocks the frame decoder decodes, each
 * with its video DIF block's offset and its picture place, sorted by band of picture lines and
 * then by column. It also records where each band starts. PreviewMacroblockOrder keeps six such
 * lists, built once, and hands out the one asked for.
 */
#include "hdcodec/preview_order.h"

#include <algorithm>
#include <array>

namespace hdcodec {

PreviewOrder::PreviewOrder(int mode, bool secondPair)
{
    const MacroblockPlace* places = MacroblockPositionTable(mode);
    const DifBlockRef* dif = DifBlockOffsetTable(mode);
    // Each segment j of sequence i in channel c holds five macroblocks, m = 0 to 4, each paired
    // with its offset and place from the mode's tables.
    auto add = [&](int c, int i, int j) {
        for (int m = 0; m < 5; ++m)
            macroblocks_.push_back({dif[DifKey(c, i, m, j)].offset, places[PositionKey(c, m, i, j)]});
    };
    // The segments of the frame decoder: channels 0 to 3 (the chosen pair of
    // the 720-line modes), 10 sequences (11 in mode 3, whose channel 0 has a
    // twelfth).
    const int firstChannel = Is720Mode(mode) && secondPair ? 2 : 0;
    const int channels = Is720Mode(mode) ? 2 : 4, sequences = mode == 3 ? 11 : 10;
    for (int c = firstChannel; c < firstChannel + channels; ++c)
        for (int i = 0; i < sequences; ++i)
            for (int j = 0; j < kSegmentsPerSequence; ++j)
                add(c, i, j);
    if (mode == 3)
        for (int j = 0; j < kSegmentsPerSequence; ++j)
            add(0, 11, j);
    auto band = [](const PreviewMacroblock& mb) { return mb.place.y / kPreviewBandLines; };
    std::sort(macroblocks_.begin(), macroblocks_.end(), [&](const PreviewMacroblock& a, const PreviewMacroblock& b) {
        if (band(a) != band(b))
            return band(a) < band(b);
        return a.place.x != b.place.x ? a.place.x < b.place.x : a.place.y < b.place.y;
    });
    const int bands = (ModeHeight(mode) + kPreviewBandLines - 1) / kPreviewBandLines;
    // bandStart_ gets bands + 1 entries; entry b is the first macroblock in band b or later. A
    // height of 1080 gives 68 bands and 69 entries.
    for (int b = 0, k = 0; b <= bands; ++b) {
        while (k < static_cast<int>(macroblocks_.size()) && band(macroblocks_[k]) < b)
            ++k;
        bandStart_.push_back(k);
    }
    // Closes the last band at the list's end, so it also counts any macroblock lying below the
    // mode's height.
    bandStart_.back() = static_cast<int>(macroblocks_.size());
}

const PreviewOrder& PreviewMacroblockOrder(int mode, bool secondPair)
{
    static const std::array<PreviewOrder, 6> orders = {
        PreviewOrder(1, false), PreviewOrder(2, false), PreviewOrder(3, false),
        PreviewOrder(4, false), PreviewOrder(2, true),  PreviewOrder(4, true),
    };
    // Mode 2's second pair is order 4 and mode 4's is order 5; secondPair on a mode that is not a
    // 720-line mode gives that mode's first order.
    if (secondPair && Is720Mode(mode))
        return orders[mode == 2 ? 4 : 5];
    return orders[mode - 1];
}

} // namespace hdcodec
