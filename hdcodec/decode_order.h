// The order in which the full-quality decode takes a frame's segments.  The
// DIF shuffle spreads the macroblocks of a band of picture lines over many
// sequences and channels, so in the order of the stream a band is complete
// only after whole channel passes, when its planar rows have long left the
// processor's caches.  Here the segments are taken in items of a third of a
// sequence, ordered so that the items that fill the same bands follow each
// other: bands become complete (and are converted) soon after they were
// begun.  The last items are smaller, so that the threads of a frame run out
// of decoding at nearly the same time.  Any order gives the same picture;
// only its speed differs.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace hdcodec {

// Picture lines per conversion band; bands of the tallest picture.
inline constexpr int kDecodeBandLines = 16;
inline constexpr int kMaxDecodeBands = (1080 + kDecodeBandLines - 1) / kDecodeBandLines;

// Segments firstSegment .. firstSegment + segments - 1 of DIF sequence
// `sequence` of the frame decoder's channel number `pass` (0..3; the
// 720-line modes have two, which are either channel pair).  The item's
// macroblocks fall into a few bands: shares firstShare .. firstShare +
// shares - 1 of the order say how many into which.
struct DecodeItem {
    uint8_t pass;
    uint8_t sequence;
    uint8_t firstSegment;
    uint8_t segments;
    uint16_t firstShare;
    uint8_t shares;
};
struct BandShare {
    uint8_t band;
    uint8_t macroblocks;
};

class DecodeOrder {
public:
    // The order for a mode (1..4); the last `smallItems` items of a third
    // of a sequence are each taken as three of a ninth.
    DecodeOrder(int mode, int smallItems);
    const std::vector<DecodeItem>& Items() const { return items_; }
    const BandShare* Shares() const { return shares_.data(); }
    int Bands() const { return bands_; }
    // Macroblocks that land in each band (the same for either channel pair
    // of the 720-line modes, which differ only in columns).
    const std::array<int, kMaxDecodeBands>& BandMacroblocks() const { return bandMacroblocks_; }

private:
    std::vector<DecodeItem> items_;
    std::vector<BandShare> shares_;
    int bands_ = 0;
    std::array<int, kMaxDecodeBands> bandMacroblocks_{};
};

// The order of a mode (1..4), built once on first use, read-only after.
const DecodeOrder& FullDecodeOrder(int mode);

} // namespace hdcodec
