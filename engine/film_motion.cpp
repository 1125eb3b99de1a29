// 24P film motion: five interlaced frames become four progressive frames by
// motion-adaptive deinterlacing, and four progressive frames are laid out
// again as five interlaced frames with 3:2 pulldown.
#include <algorithm>
#include <cstring>

#include "engine/frame_filters.h"
#include "engine/process_options.h"

void FrameFilters::RemovePulldown(uint8_t* const* frames, int* list, int fieldOrder)
{
    const ProcessOptions& o = Options();
    for (int i = 0; i < kRingSlots; ++i)
        ring_[i] = frames[i];
    geo_.Width = geo_.SourceWidth;
    geo_.Height = geo_.SourceHeight;
    for (int k = 1; k <= 5; ++k)
        BuildMotionMap(k - 1, k, k + 1);

    const bool order2 = fieldOrder == 2;
    CopyField(frames, 4, 5, order2 ? 1 : 0);
    DeinterlaceFrame(5, 4, 0);
    DeinterlaceField(order2 ? 1 : 2, 1, 0);
    DeinterlaceFrame(4, 2, 0);
    DeinterlaceField(order2 ? 2 : 1, 3, 0);

    static constexpr int kProgressive[4] = {1, 4, 3, 5};
    // The motion map that describes the neighbourhood of each progressive
    // frame: F[4] now holds frame 2 deinterlaced, F[5] frame 4.
    static constexpr int kMapOf[4] = {1, 2, 3, 4};
    for (int i = 0; i < 4; ++i) {
        list[i] = kProgressive[i];
        ring_[i] = frames[kProgressive[i]];
    }
    for (int i = 0; i < 4; ++i) {
        if (o.BlurLines)
            SmoothMovingLinesWith(ring_[i], maps_[kMapOf[i]]);
        if (o.CropLetterbox)
            LetterboxBars(i);
        else if (o.SqueezeLetterbox)
            LetterboxSqueeze(i);
        if (o.RedBoost || o.AddGrain)
            AddGrainFrame(i);
    }
    groupBlurred_ = o.BlurLines != 0;
}

void FrameFilters::ReorderPulldownGroup(uint8_t* const* frames, const int* list, int fieldOrder)
{
    const size_t frameBytes = geo_.FrameBytes(geo_.SourceHeight);
    const size_t rowBytes = geo_.RowBytes();
    auto pick = [&](int i) { return frames[std::clamp(list[i], 0, kRingSlots - 1)]; };
    uint8_t* p1 = pick(0);
    uint8_t* p2 = pick(1);
    uint8_t* p4 = pick(3);
    std::memcpy(output_, pick(2), frameBytes);   // P3
    if (frames[0] != p1)
        std::memcpy(frames[0], p1, frameBytes);
    if (frames[1] != p2)
        std::memcpy(frames[1], p2, frameBytes);
    if (frames[4] != p4)
        std::memcpy(frames[4], p4, frameBytes);

    // P2/P3 and P3/P4: field order 2 takes the even lines from the later frame.
    const int laterParity = fieldOrder == 2 ? 0 : 1;
    for (int y = 0; y < geo_.SourceHeight; ++y) {
        const size_t at = size_t(y) * rowBytes;
        const bool later = (y & 1) == laterParity;
        std::memcpy(frames[2] + at, (later ? output_ : frames[1]) + at, rowBytes);
        std::memcpy(frames[3] + at, (later ? frames[4] : output_) + at, rowBytes);
    }
}

void FrameFilters::FilmMotionGroup(uint8_t* const* frames, int fieldOrder)
{
    // Frame 5 is filtered in place but begins the next group: keep it as read.
    const size_t frameBytes = geo_.FrameBytes(geo_.SourceHeight);
    std::memcpy(contextCopy_, frames[5], frameBytes);
    int list[4];
    RemovePulldown(frames, list, fieldOrder);
    LoadFrameRingByList(frames, list);
    ReorderPulldownGroup(frames, list, fieldOrder);
    std::memcpy(frames[5], contextCopy_, frameBytes);
}
