// The frame loops: one frame at a time (the direct route's loop and the
// plain loop) or in groups of five (24P film motion), over every source and
// output that FrameLoopIo reads and writes.
#include <algorithm>

#include "engine/frame_loop_io.h"
#include "engine/movie_engine.h"
#include "engine/run_control.h"
#include "engine/user_interface.h"

namespace {
// Frames read and decoded ahead, and frames compressed, at once: one for
// each thread the run may use, up to six (a frame group and one more).
int LoopOverlap()
{
    return std::min(DefaultBandThreads(), 6);
}
} // namespace

int CMovieEngine::ProcessAviFrames(int height, int width)
{
    return SingleFrameLoop(height, width, false);
}

int CMovieEngine::ProcessFrames(int height, int width)
{
    return SingleFrameLoop(height, width, true);
}

// One frame in, one frame out, with the previous and the next frame at
// hand for the motion filters.  The plain loop marks its first frame too.
int CMovieEngine::SingleFrameLoop(int height, int width, bool plain)
{
    if (!loopSource_ || !loopSink_)
        return 0;
    FrameLoopIo io(*loopSource_, *loopSink_);
    if (!io.Setup(3, height, width, LoopOverlap(), LoopOverlap()))
        return 0;
    FrameFilters& filters = io.Filters();
    uint8_t* const* slots = io.Slots();
    RunControl& rc = RunFlags();

    for (int64_t n = 0; n < io.Count(); n++) {
        WaitWhilePaused();
        if (n == 0) {
            if (!io.Read(1, -1, 0))
                return 0;
            io.MoveSlot(0, 1);
        } else {
            io.SwapSlots(1, 2);
        }
        if (!io.Read(2, 1, n + 1))
            return io.Abandon();
        if (!io.PassThrough())
            filters.Run24PGroup(slots, n == io.Count() - 1 || (plain && n == 0));
        if (!io.Write(1, 1))
            return 0;
        SetProgress(Format("Processing frame %d...", static_cast<int>(n)),
                    std::max<int>(1, static_cast<int>((n + 1) * 100 / io.Count())));
        if ((n + 1) % 5 == 0 && !io.CopyMediaSound(5))
            return 0;
        if (rc.StopRequested)
            break;
    }
    return io.Finish(100) ? 1 : 0;
}

// Groups of five frames for 24P film motion: slots 1 to 5 hold the group,
// slot 0 the frame before it and slot 6 the frame after it.
int CMovieEngine::ProcessFrameGroups(int height, int width)
{
    if (!loopSource_ || !loopSink_)
        return 0;
    FrameLoopIo io(*loopSource_, *loopSink_);
    if (!io.Setup(kRingSlots, height, width, LoopOverlap(), LoopOverlap()))
        return 0;
    FrameFilters& filters = io.Filters();
    RunControl& rc = RunFlags();
    const int fieldOrder = FrameFilters::FieldOrderForWidth(width);

    for (int64_t first = 0; first < io.Count(); first += 5) {
        WaitWhilePaused();
        if (first == 0) {
            for (int s = 1; s <= 6; s++)
                if (!io.Read(s, s == 1 ? -1 : s - 1, s - 1))
                    return io.Abandon();
            io.MoveSlot(0, 1);
        } else {
            io.SwapSlots(0, 5);
            io.SwapSlots(1, 6);
            for (int s = 2; s <= 6; s++)
                if (!io.Read(s, s - 1, first + s - 1))
                    return io.Abandon();
        }
        if (!io.PassThrough())
            filters.FilmMotionGroup(io.Slots(), fieldOrder);
        const int outputs = static_cast<int>(std::min<int64_t>(5, io.Count() - first));
        for (int k = 0; k < outputs; k++)
            if (!io.Write(k, k + 1))
                return 0;
        SetProgress(Format("Processing frames %d-%d...", static_cast<int>(first + 1),
                           static_cast<int>(first + outputs)),
                    std::max<int>(1, static_cast<int>((first + outputs) * 100 / io.Count())));
        if (!io.CopyMediaSound(5))
            return 0;
        if (rc.StopRequested)
            break;
    }
    return io.Finish(10) ? 1 : 0;
}
