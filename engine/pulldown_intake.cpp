/*
 * Collects pictures handed over one at a time into eight buffers and converts each complete group
 * of five, with its neighbours, into four frames. Buffers 1 to 5 hold the group, 0 the picture
 * before it and 6 the one after, while 7 keeps the group's fifth picture for the next group. Take
 * fills the buffers and converts at every positive multiple of five. Flush converts the partial
 * group left at the end, and Convert picks the removal method from the options.
 */
#include "engine/pulldown_intake.h"

#include <cstring>
#include <utility>

#include "engine/cadence_rates.h"
#include "engine/process_options.h"

PulldownIntake::PulldownIntake(FrameFilters& filters, PulldownCadence& cadence, FrameStore& store)
    : filters_(filters), cadence_(cadence)
{
    // With an unallocated store every buffer pointer stays null, so Take and Flush return 0.
    if (!store.Allocated)
        return;
    for (int i = 0; i < kBuffers; ++i)
        buffers_[i] = store.Pictures[i].get();
}

void PulldownIntake::Put(int buffer, const uint8_t* picture)
{
    std::memcpy(buffers_[buffer], picture, pictureBytes_);
}

void PulldownIntake::Copy(int to, int from)
{
    std::memcpy(buffers_[to], buffers_[from], pictureBytes_);
}

void PulldownIntake::Move(int to, int from)
{
    std::swap(buffers_[to], buffers_[from]);
}

int PulldownIntake::Take(const uint8_t* picture, int height, int width, int bytesPerPixel, int* list, int n,
                         int firstFieldParity)
{
    // 24-bit pictures of a size the buffers hold.
    if (!buffers_[0] || !picture || n < 0 || !FrameSizeInRange(width, height) || bytesPerPixel != 3)
        return 0;
    FrameGeometry& g = filters_.Geometry();
    g.SourceHeight = height;
    g.SourceWidth = width;
    // Put and Copy use this size, so it follows the latest picture taken.
    pictureBytes_ = size_t(width) * size_t(height) * size_t(bytesPerPixel);
    firstFieldParity_ = firstFieldParity & 1;
    taken_ = n + 1;

    // First group: picture 0 fills buffers 1 and 0, pictures 1 to 4 fill buffers 2 to 5 (4 also
    // 7), and picture 5 fills 6.
    if (n <= 5) {
        Put(n + 1, picture);
        if (n == 0)
            Put(0, picture);
        if (n == 4)
            Put(7, picture);
    } else {
        switch (n % 5) {
        // Pointer swaps: the kept copy of the previous fifth picture becomes the frame before, and
        // the previous frame after becomes picture 1.
        case 1:
            Move(0, 7);
            Move(1, 6);
            Put(2, picture);
            break;
        case 2:
        case 3:
            Put(n % 5 + 1, picture);
            break;
        case 4:
            Put(5, picture);
            Put(7, picture);
            break;
        default:
            Put(6, picture);
            break;
        }
    }
    if (n == 0 || n % 5 != 0)
        return 0;
    // The group of pictures n - 5 .. n - 1 is complete.
    return Convert(list, n == 5 ? unsigned(PulldownCadence::kFirstGroup) : 0u);
}

int PulldownIntake::Flush(int* list)
{
    if (!buffers_[0] || taken_ == 0)
        return 0;
    const int last = taken_ - 1;
    const bool first = taken_ <= 5;
    int lastBuffer;
    // Take already converted with this picture in buffer 6, so it is moved to buffer 1, as Take
    // does at n % 5 == 1.
    if (last >= 5 && last % 5 == 0) {
        // The last picture began a group of its own.
        Move(0, 7);
        Move(1, 6);
        lastBuffer = 1;
    } else {
        lastBuffer = last % 5 + 1;
    }
    // Example: 8 pictures, last 7, lastBuffer 3; buffers 4 to 6 repeat buffer 3.
    for (int b = lastBuffer + 1; b <= 6; ++b)
        Copy(b, lastBuffer);
    taken_ = 0;
    return Convert(list, PulldownCadence::kPastEnd | (first ? unsigned(PulldownCadence::kFirstGroup) : 0u));
}

int PulldownIntake::Convert(int* list, unsigned flags)
{
    // The pictures are 24-bit, rows of their own width.
    filters_.SelectRgbWorking();
    FrameGeometry& g = filters_.Geometry();
    g.RowLength = g.SourceWidth;
    g.Width = g.SourceWidth;
    g.Height = g.SourceHeight;
    g.OutputLines = g.SourceHeight;
    const CadenceMode mode = CadenceModeOf(Options());
    // Other modes convert all four frames with a fixed field order.
    if (mode != CadenceMode::Remove2332 && mode != CadenceMode::Remove32) {
        filters_.RemovePulldown(buffers_, list, PulldownCadence::FieldOrderForParity(firstFieldParity_));
        return 4;
    }
    return cadence_.PickPulldownPhase(buffers_, list, firstFieldParity_, flags);
}
