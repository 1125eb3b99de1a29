// The macroblocks of a frame in picture order, for the preview decode: each
// macroblock is decoded from its own video block alone, so the preview can
// take them band by band of picture lines and write the picture in order.
#pragma once

#include <cstdint>
#include <vector>

#include "hdcodec/hd_tables.h"

namespace hdcodec {

struct PreviewMacroblock {
    uint32_t offset;        // of its video DIF block in the frame
    MacroblockPlace place;
};

// Every macroblock that the frame decoder decodes for a mode (with the
// second channel pair of the 720-line modes when secondPair is set), sorted
// by band of kPreviewBandLines picture lines, then by column.
inline constexpr int kPreviewBandLines = 16;
class PreviewOrder {
public:
    PreviewOrder(int mode, bool secondPair);
    int Bands() const { return static_cast<int>(bandStart_.size()) - 1; }
    const PreviewMacroblock* Band(int band) const { return macroblocks_.data() + bandStart_[band]; }
    int BandSize(int band) const { return bandStart_[band + 1] - bandStart_[band]; }

private:
    std::vector<PreviewMacroblock> macroblocks_;
    std::vector<int> bandStart_;
};

// The order of a mode (1..4), built once on first use, read-only after.
const PreviewOrder& PreviewMacroblockOrder(int mode, bool secondPair);

} // namespace hdcodec
