// The frame loop of the cadence conversions (60i to 24P, pulldown removal
// in one or two passes, pulldown addition), over every source and output
// that FrameLoopIo reads and writes.
//
// A removal reads groups of five new frames with the frame before and the
// frame after them (slots 1 to 5, 0 and 6) and writes four; an addition
// reads four frames (slots 0 to 3) and writes five.  Frames that begin the
// next group are kept as decoded, untouched by the group's operation.
//
// Groups use two sets of slots in turn, so that the frames of one group are
// written (compressed on a thread of their own) while the next group is
// read (decoded on another): a write, then a read, and so on.
//
// The sound of an AVI source comes with the reader, chunk by chunk, in the
// last pass only, and the rest after the last frame; a source whose sound
// is copied per group of frames does it in CopyGroupSound.
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "engine/band_workers.h"
#include "engine/cadence_rates.h"
#include "engine/frame_loop_io.h"
#include "engine/movie_engine.h"
#include "engine/process_options.h"
#include "engine/pulldown.h"
#include "engine/run_control.h"
#include "engine/source_info.h"
#include "engine/user_interface.h"

namespace {

const char* const kRemovalSizeError =
    "Warning: your selected compression does not produce data blocks\nthe same size as the source movie "
    "compression.\nThey must be the same for non-recompressed 2:3:3:2 conversion.";
const char* const kAdditionSizeError =
    "Warning: your User Selected Compression does not produce data blocks\nthe same size as the source movie "
    "compression.\nThey must be the same for non-recompressed 2:3:3:2 conversion.";

// Slots of a removal's set: 0 to 6 the group, 7 the frame that begins the
// next group as it was read.  Of an addition's: 0 to 4 the group, 5 the last
// frame read, standing in for an empty chunk at the start of the next group.
constexpr int kRemovalSlots = 8;
constexpr int kKeptSlot = 7;
constexpr int kAdditionSlots = 6;
constexpr int kLastReadSlot = 5;

class CadenceLoop {
public:
    CadenceLoop(FrameLoopIo& io, CadenceMode mode, int height, int width)
        : io_(io), filters_(io.Filters()), cadence_(filters_), mode_(mode), height_(height), width_(width),
          setSlots_(CadenceAdds(mode) ? kAdditionSlots : kRemovalSlots)
    {
    }
    static int SlotsFor(CadenceMode mode) { return 2 * (CadenceAdds(mode) ? kAdditionSlots : kRemovalSlots); }
    // A group's new frames and the one after them are decoded at once, and
    // the frames a group writes compressed at once, while the loop goes on:
    // as many as the run's threads allow.
    static int ReadAhead() { return std::min(DefaultBandThreads(), 6); }
    static int Compressing() { return std::min(DefaultBandThreads(), 5); }

    // 1 after the last pass (or a stop), 0 after a message.
    int Run();

private:
    bool Pass(bool firstOfTwo);
    bool ReadOrRepeat(int slot, int previous, int64_t index);
    // Writes the next frame still due from the previous group, if any.
    bool WriteOne();
    bool WriteAll();
    // A frame to write: from the slot's picture, or the slot's source frame
    // unchanged.
    struct Output {
        int slot;
        int chunk;
        bool sourceFrame;
        bool atOutputSize;
    };
    bool RemovalGroup(int64_t f);
    bool AdditionGroup(int64_t f);
    // The sound of the source frames a group consumed, for sources whose
    // sound is copied group by group (movies of the media services): the
    // samples of those frames at the source's own rate (8008 for five
    // frames at 30000/1001 and 48000 Hz), not an amount worked out from the
    // output's rate.  An AVI source's sound comes with its reader.
    bool CopyGroupSound(int64_t sourceFrames) { return io_.CopyMediaSound(sourceFrames); }

    FrameLoopIo& io_;
    FrameFilters& filters_;
    PulldownCadence cadence_;
    CadenceMode mode_;
    int height_, width_;
    const int setSlots_;
    int base_ = 0;       // the first slot of the current group's set
    int lastBase_ = 0;   // of the previous group's
    std::vector<Output> due_;
    size_t nextDue_ = 0;
    // 2:3:3:2: the frames kept whole are written as the source's chunks.
    bool copyChunks_ = false;
    bool sizeChecked_ = false;
};

int CadenceLoop::Run()
{
    const ProcessOptions& o = Options();
    RunSettings& run = RunValues();
    RunControl& rc = RunFlags();
    const bool is2332 = mode_ == CadenceMode::Remove2332 || mode_ == CadenceMode::Add2332;
    copyChunks_ = is2332 && io_.ChunksFitOutput();
    if (copyChunks_ && o.UserSelectsCompression)
        io_.RequireSourceFrameSize(mode_ == CadenceMode::Add2332 ? kAdditionSizeError : kRemovalSizeError);
    // A 2:3:3:2 addition decodes only the two frames its mixed frame is
    // made of.  A camera clip's known 2:3:3:2 cadence scores nothing: only
    // the frames written decoded are decoded (the frame dropped from each
    // group, and every frame when the kept ones go out as the source's,
    // need none; but the first, on which a chosen compressor's frame size
    // is tried).  Everything else decodes every frame.
    std::function<bool(int64_t)> wanted;
    if (copyChunks_ && mode_ == CadenceMode::Add2332)
        wanted = [](int64_t index) { return index % 4 == 1 || index % 4 == 2; };
    else if (mode_ == CadenceMode::Remove2332 && Source().MxfSource && copyChunks_)
        wanted = [chosen = o.UserSelectsCompression != 0](int64_t index) { return chosen && index == 0; };
    else if (mode_ == CadenceMode::Remove2332 && Source().MxfSource)
        wanted = [](int64_t index) { return index % 5 != 2; };
    if (!io_.DecodeFrames(std::move(wanted)))
        return 0;

    const bool twoPasses = run.PulldownPassCount == 2;
    bool first = true;
    while (run.PulldownPassCount > 0 && !rc.RunFailed) {
        if (rc.StopRequested)
            break;
        if (!first) {
            if (!io_.Rewind())
                return io_.Abandon();
            // The phase comes from the sums: the kept frames need no
            // decoding unless they are written decoded.
            if (copyChunks_ && mode_ == CadenceMode::Remove2332 && !io_.DecodeFrames([](int64_t) { return false; }))
                return io_.Abandon();
        }
        if (!Pass(twoPasses && first))
            return io_.Abandon();
        run.PulldownPassCount = run.PulldownPassCount - 1;
        first = false;
    }
    return io_.Finish(1000) ? 1 : 0;
}

bool CadenceLoop::Pass(bool firstOfTwo)
{
    RunControl& rc = RunFlags();
    const bool adds = CadenceAdds(mode_);
    const int newFrames = adds ? 4 : 5;
    for (int64_t f = 0; f < io_.Count(); f += newFrames) {
        WaitWhilePaused();
        lastBase_ = base_;
        base_ = f == 0 ? 0 : setSlots_ - base_;
        if (!(adds ? AdditionGroup(f) : RemovalGroup(f)))
            return false;
        const int64_t last = std::min<int64_t>(f + newFrames, io_.Count());
        if (!firstOfTwo && !CopyGroupSound(last - f))
            return false;
        SetProgress(Format(firstOfTwo ? "Pre-Processing frames %d-%d..." : "Processing frames %d-%d...",
                           static_cast<int>(f + 1), static_cast<int>(last)),
                    std::max<int>(1, static_cast<int>(f * 100 / io_.Count())));
        if (rc.StopRequested)
            break;
    }
    return WriteAll();
}

bool CadenceLoop::WriteOne()
{
    if (nextDue_ >= due_.size())
        return true;
    const Output& o = due_[nextDue_++];
    return o.sourceFrame ? io_.WriteSourceChunk(o.slot) : io_.Write(o.slot, o.chunk, o.atOutputSize);
}

bool CadenceLoop::WriteAll()
{
    while (nextDue_ < due_.size())
        if (!WriteOne())
            return false;
    due_.clear();
    nextDue_ = 0;
    return true;
}

// Reads frame `index` into `slot`; past the end of the movie the slot takes
// the previous frame of the group.
bool CadenceLoop::ReadOrRepeat(int slot, int previous, int64_t index)
{
    if (!WriteOne())
        return false;
    if (index >= io_.Count() && previous >= 0)
        return io_.Repeat(slot, previous, index);
    return io_.Read(slot, previous, index);
}

bool CadenceLoop::RemovalGroup(int64_t f)
{
    const int b = base_;
    filters_.SetWorkingSize(height_, width_);
    if (f == 0) {
        for (int s = 1; s <= 6; ++s)
            if (!ReadOrRepeat(b + s, s > 1 ? b + s - 1 : -1, f + s - 1))
                return false;
        io_.MoveSlot(b, b + 1);
    } else {
        io_.SwapSlots(b, lastBase_ + kKeptSlot);
        io_.SwapSlots(b + 1, lastBase_ + 6);
        for (int s = 2; s <= 6; ++s)
            if (!ReadOrRepeat(b + s, b + s - 1, f + s - 1))
                return false;
    }
    if (!WriteAll())
        return false;
    // Frame 5 begins the next group as it was read.
    io_.MoveSlot(b + kKeptSlot, b + 5);
    if (copyChunks_ && !sizeChecked_) {
        // Frames of a chosen compressor must fit between the source's own:
        // tried once on the first frame, decoded for the scores.
        if (!io_.CompressedSizeFits(b + 1))
            return false;
        sizeChecked_ = true;
    }

    uint8_t* const* frames = io_.Slots() + b;
    const int parity = PulldownCadence::FirstFieldParityForWidth(width_);
    unsigned flags = 0;
    if (f == 0)
        flags |= PulldownCadence::kFirstGroup;
    if (f + 6 > io_.Count())
        flags |= PulldownCadence::kPastEnd;
    int list[4];
    int count;
    if (mode_ == CadenceMode::To24P) {
        filters_.RemovePulldown(frames, list, PulldownCadence::FieldOrderForParity(parity));
        filters_.LoadFrameRingByList(frames, list);
        count = 4;
    } else if (mode_ == CadenceMode::Remove2332 && Source().MxfSource) {
        // The cadence of a camera clip is known.
        count = PulldownCadence::KnownCadence2332List(list);
    } else {
        count = cadence_.PickPulldownPhase(frames, list, parity, flags);
    }

    for (int i = 0; i < count; ++i)
        due_.push_back({b + list[i], b + list[i], copyChunks_, false});
    return true;
}

bool CadenceLoop::AdditionGroup(int64_t f)
{
    const ProcessOptions& o = Options();
    const int b = base_;
    filters_.SetWorkingSize(height_, width_);
    for (int s = 0; s < 4; ++s)
        if (!ReadOrRepeat(b + s, s > 0 ? b + s - 1 : (f > 0 ? lastBase_ + kLastReadSlot : -1), f + s))
            return false;
    if (!WriteAll())
        return false;
    io_.MoveSlot(b + kLastReadSlot, b + 3);

    uint8_t* const* frames = io_.Slots() + b;
    int outW = width_, outH = height_;
    if (o.ResizeOn) {
        outW = o.ResizeWidth;
        outH = o.ResizeHeight;
        for (int s = 0; s < 4; ++s)
            if (filters_.ResizeFrame(frames[s], outW, width_, outH, height_) != 0)
                return false;
        filters_.SetWorkingSize(outH, outW);
    }
    const int order = FrameFilters::FieldOrderForWidth(outW);
    if (mode_ == CadenceMode::Add32) {
        cadence_.FilterPulldownFrames(frames);
        cadence_.MakePulldownGroup(frames, order);
    } else {
        cadence_.MakePulldownGroup2332(frames, order);
    }

    // Output frame k and the source frame it comes from (the mixed frame:
    // from the earlier one).
    static constexpr int kSourceOf[5] = {0, 1, 1, 2, 3};
    for (int k = 0; k < 5; ++k) {
        if (copyChunks_ && k != 2)
            due_.push_back({b + kSourceOf[k], b + kSourceOf[k], true, true});
        else
            due_.push_back({b + k, b + kSourceOf[k], false, true});
    }
    return true;
}

} // namespace

// Slot 19: the cadence conversions.
int CMovieEngine::Process24PFrames(int height, int width)
{
    const CadenceMode mode = CadenceModeOf(Options());
    if (!loopSource_ || !loopSink_ || mode == CadenceMode::None)
        return 0;
    FrameLoopIo io(*loopSource_, *loopSink_);
    if (!io.Setup(CadenceLoop::SlotsFor(mode), height, width, CadenceLoop::ReadAhead(),
                  CadenceLoop::Compressing()))
        return 0;
    CadenceLoop loop(io, mode, height, width);
    return loop.Run();
}
