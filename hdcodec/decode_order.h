// The order in which the full-quality decode takes a frame's segments.  The
// DIF shuffle spreads the macroblocks of a band of picture lines over many
// sequences and channels, so in the order of the stream a band is complete
// only after whole channel passes, when its planar rows have long left the
// processor's caches.  Here the segments are taken in items of a third of a
// sequence, ordered so that the items that fill the same bands follow each
// other: bands become complete (and are converted) soon after they were
// begun.  Any order gives the same picture; only its speed differs.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace hdcodec {

// Picture lines per conversion band; bands of the tallest picture.
inline constexpr int kDecodeBandLines = 16;
inline constexpr int kMaxDecodeBands = (1080 + kDecodeBandLines - 1) / kDecodeBandLines;

// Segments firstSegment .. firstSegment + kSegmentsPerDecodeItem - 1 of DIF
// sequence `sequence` of the frame decoder's channel number `pass` (0..3;
// the 720-line modes have two, which are either channel pair).
inline constexpr int kSegmentsPerDecodeItem = 9;
struct DecodeItem {
    uint8_t pass;
    uint8_t sequence;
    uint8_t firstSegment;
};

class DecodeOrder {
public:
    explicit DecodeOrder(int mode);
    const std::vector<DecodeItem>& Items() const { return items_; }
    int Bands() const { return bands_; }
    // Macroblocks that land in each band (the same for either channel pair
    // of the 720-line modes, which differ only in columns).
    const std::array<int, kMaxDecodeBands>& BandMacroblocks() const { return bandMacroblocks_; }

private:
    std::vector<DecodeItem> items_;
    int bands_ = 0;
    std::array<int, kMaxDecodeBands> bandMacroblocks_{};
};

// The order of a mode (1..4), built once on first use, read-only after.
const DecodeOrder& FullDecodeOrder(int mode);

} // namespace hdcodec
