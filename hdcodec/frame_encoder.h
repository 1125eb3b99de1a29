// Encoding of pictures into whole DVCPRO HD DIF frames, split over the
// encode workers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "hdcodec/codec_setup.h"
#include "hdcodec/dif_writer.h"
#include "hdcodec/encoder_context.h"
#include "hdcodec/worker_pool.h"

namespace hdcodec {

class FrameEncoder {
public:
    // Runs of segments per channel pass.  Each run is coded in order with
    // its own QNOs carried from segment to segment (and from frame to
    // frame), so the frames do not depend on how many threads work.
    static constexpr int kRuns = 8;

    // Allocates every buffer the encode needs; the QNOs start at 1, the
    // 720-line channel pair at channels 0 and 1, the timecode at 0.
    FrameEncoder();
    ~FrameEncoder();
    FrameEncoder(const FrameEncoder&) = delete;
    FrameEncoder& operator=(const FrameEncoder&) = delete;

    // Threads to use: 0 (the default) means WorkerCount(); otherwise 1..8.
    void SetWorkerLimit(int workers) { workerLimit_ = workers; }
    // Lets at most `threads` threads besides the caller's start, as on a
    // system that refuses more: the call is reported once and the threads
    // that run share the work.
    void LimitThreadStarts(int threads) { pool_.LimitHelpers(threads); }

    // Encodes one picture into the DIF frame of `mode` (1 to 4), writing all
    // ModeFrameBytes[mode] bytes of it.  The picture has width x |height|
    // pixels (rows bottom-up for a positive height, top-down for a negative
    // one; invert reverses that) of bytesPerPixel bytes: B, G, R (3 or 4
    // bytes), or with yuv set 2 bytes (luma, then Cb on even and Cr on odd
    // pixels).  width is the mode's display width (the rows are first
    // narrowed into temp, which needs as many bytes as the picture and may
    // be the picture itself) or its coded width (temp is not used).
    // quality 0 codes every macroblock with QNO 9; otherwise the QNOs are
    // searched to fit each segment.  The 720-line modes carry one channel
    // pair per frame, 0 and 1 and then 2 and 3 in turn.  The timecode goes
    // into the subcode and advances by one frame.  Returns false, after one
    // report, when the arguments are refused (the frame is then untouched).
    bool EncodeFrame(uint8_t* frame, size_t frameBytes, uint8_t* temp, size_t tempBytes, const uint8_t* picture,
                     size_t pictureBytes, int width, int height, int yuv, int mode, int bytesPerPixel, int invert,
                     int quality);

    // The timecode the next frame carries.
    const Timecode& CurrentTimecode() const { return timecode_; }
    void ResetTimecode() { timecode_.Reset(); }
    void SetTimecode(int hours, int minutes, int seconds, int frames, bool drop)
    {
        timecode_.Set(hours, minutes, seconds, frames, drop);
    }
    // Writes the current timecode into the subcode packs of an encoded frame.
    void PatchSubcodeTimecode(int mode, bool drop, uint8_t* frame) const
    {
        hdcodec::PatchSubcodeTimecode(timecode_, mode, drop, frame);
    }

private:
    bool CheckArguments(const uint8_t* frame, size_t frameBytes, const uint8_t* temp, size_t tempBytes,
                        const uint8_t* picture, size_t pictureBytes, int width, int height, int yuv, int mode,
                        int bytesPerPixel) const;
    int Workers() const;

    std::array<std::unique_ptr<EncoderContext>, kMaxWorkers> contexts_;
    std::vector<uint8_t> lineBuffers_;   // one per worker
    WorkerPool pool_;
    int runQnos_[kRuns][5];
    uint64_t pairCounter_ = 0;
    Timecode timecode_;
    bool ready_ = false;
    bool allocationReported_ = false;
    bool threadReported_ = false;
    int workerLimit_ = 0;
};

} // namespace hdcodec
