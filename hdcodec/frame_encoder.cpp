/*
 * Encodes one picture into a DVCPRO HD DIF frame in three stages on the worker pool. First,
 * display-width rows are narrowed into temp through per-worker line buffers. Next, the video
 * segments are coded in kRuns fixed runs. Last, the non-video blocks and the empty video blocks of
 * each sequence are written on the calling thread, and the timecode advances. State kept from call
 * to call: runQnos_ (each run's QNOs), pairCounter_ (which 720-line channel pair comes next) and
 * timecode_. Nothing is encoded unless the constructor set ready_.
 */
#include "hdcodec/frame_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "hdcodec/codec_report.h"
#include "hdcodec/hd_tables.h"
#include "hdcodec/stretch.h"

namespace hdcodec {

FrameEncoder::FrameEncoder()
{
    // Each run's five carried QNOs start at 1, so the first frame's search starts from the same
    // values at any thread count.
    for (auto& run : runQnos_)
        std::fill(run, run + 5, 1);
    try {
        // One context per possible worker, because the pool's thread index picks the context; a
        // context that is not Ready leaves ready_ false.
        for (auto& c : contexts_) {
            c = std::make_unique<EncoderContext>();
            if (!c->Ready())
                return;
        }
        // One kLineBufferBytes buffer per worker, indexed by thread number in the narrowing pass.
        lineBuffers_.assign(static_cast<size_t>(kMaxWorkers) * kLineBufferBytes, 0);
    } catch (const std::bad_alloc&) {
        return;
    }
    ready_ = true;
}

FrameEncoder::~FrameEncoder() = default;

int FrameEncoder::Workers() const
{
    return WorkerCountForCpus(workerLimit_ > 0 ? workerLimit_ : WorkerCount());
}

bool FrameEncoder::CheckArguments(const uint8_t* frame, size_t frameBytes, const uint8_t* temp, size_t tempBytes,
                                  const uint8_t* picture, size_t pictureBytes, int width, int height, int yuv,
                                  int mode, int bytesPerPixel) const
{
    if (!frame || !picture) {
        CodecReport("No picture or frame to encode");
        return false;
    }
    if (!IsHdMode(mode)) {
        CodecReport("Unsupported DVCPRO HD mode");
        return false;
    }
    if (frameBytes < static_cast<size_t>(ModeFrameBytes[mode])) {
        CodecReport("DVCPRO HD frame buffer too small");
        return false;
    }
    if ((width != DisplayWidth(mode) && width != CodedWidth(mode)) || std::abs(height) != ModeHeight(mode)) {
        CodecReport("Unsupported picture size for DVCPRO HD");
        return false;
    }
    // The conditional binds looser than &&: with yuv set only 2 is accepted, otherwise 3 or 4.
    if (yuv ? bytesPerPixel != 2 : bytesPerPixel != 3 && bytesPerPixel != 4) {
        CodecReport("Unsupported picture format");
        return false;
    }
    // Rows are packed without padding, e.g. 1920 * 3 * 1080 = 6220800 bytes.
    const size_t bytes = static_cast<size_t>(width) * bytesPerPixel * std::abs(height);
    if (pictureBytes < bytes) {
        CodecReport("Picture buffer too small");
        return false;
    }
    // temp is only required, and sized, when the picture must be narrowed.
    if (width == DisplayWidth(mode) && (!temp || tempBytes < bytes)) {
        CodecReport("No room to narrow the picture");
        return false;
    }
    return true;
}

bool FrameEncoder::EncodeFrame(uint8_t* frame, size_t frameBytes, uint8_t* temp, size_t tempBytes,
                               const uint8_t* picture, size_t pictureBytes, int width, int height, int yuv, int mode,
                               int bytesPerPixel, int invert, int quality)
{
    if (!ready_) {
        // The allocation failure is reported on the first refused call only.
        if (!allocationReported_)
            CodecReport("Could not allocate Brindell buffers, out of memory?");
        allocationReported_ = true;
        return false;
    }
    if (!CheckArguments(frame, frameBytes, temp, tempBytes, picture, pictureBytes, width, height, yuv, mode,
                        bytesPerPixel))
        return false;

    // Positive height means bottom-up rows and invert reverses that; e.g. height 1080 with invert
    // 1 gives flip false.
    const bool flip = (height > 0) != (invert != 0);
    const int rows = std::abs(height);
    const bool narrow = width == DisplayWidth(mode);
    const size_t pitch = static_cast<size_t>(width) * bytesPerPixel;
    // A shortfall of started threads is reported once per encoder; the runs still finish on the
    // threads that did start.
    if (pool_.Prepare(Workers()) < Workers() && !threadReported_) {
        CodecReport("Could not create Encode process");
        threadReported_ = true;
    }

    // Narrowing to the coded width, row by row through a line buffer (so
    // temp may be the picture itself).
    if (narrow) {
        // Eight rows per item, e.g. 135 items for 1080 rows; the min keeps the last item inside
        // the picture.
        constexpr int kRowsPerItem = 8;
        pool_.Run((rows + kRowsPerItem - 1) / kRowsPerItem, [&](int item, int thread) {
            uint8_t* line = lineBuffers_.data() + static_cast<size_t>(thread) * kLineBufferBytes;
            const int last = std::min(rows, (item + 1) * kRowsPerItem) - 1;
            for (int r = item * kRowsPerItem; r <= last; ++r) {
                // Going through the line buffer lets temp alias the picture: row r is fully read
                // before its first CodedWidth * bytesPerPixel bytes are overwritten, and the rest
                // of the row is left as it was.
                NarrowRow(picture + r * pitch, line, mode, bytesPerPixel, yuv);
                std::copy(line, line + static_cast<size_t>(CodedWidth(mode)) * bytesPerPixel, temp + r * pitch);
            }
        });
    }
    // The narrowed rows keep the full-width pitch, so source is read with the same pitch either
    // way.
    const uint8_t* source = narrow ? temp : picture;

    // The channels of this frame.
    int channels[4] = {0, 1, 2, 3};
    int channelCount = 4;
    if (Is720Mode(mode)) {
        channelCount = 2;
        // Post-increment: the first frame takes channels 0 and 1, the second 2 and 3, and so on.
        if (pairCounter_++ % 2 == 1) {
            channels[0] = 2;
            channels[1] = 3;
        }
    }
    // Run r codes its share of every channel in turn, carrying its QNOs.
    const int segments = (mode == 3 ? 12 : 10) * kSegmentsPerSequence;
    pool_.Run(kRuns, [&](int run, int thread) {
        EncoderContext& ctx = *contexts_[thread];
        ctx.SetJobParameters(flip, rows, width, bytesPerPixel, yuv, mode, quality);
        ctx.SetCarriedQnos(runQnos_[run]);
        // The integer split gives every segment to exactly one run, e.g. with 270 segments run 0
        // takes 0..32 and run 1 takes 33..66.
        const int first = run * segments / kRuns, last = (run + 1) * segments / kRuns - 1;
        for (int k = 0; k < channelCount; ++k)
            for (int s = first; s <= last; ++s) {
                const int i = s / kSegmentsPerSequence;
                // DIF sequence 11 of mode 3 carries video in channel 0 only.
                if (mode == 3 && i == 11 && channels[k] > 0)
                    continue;
                ctx.EncodeSegment(channels[k], i, s % kSegmentsPerSequence, frame, source);
            }
        // Each run writes back only its own row, so the next frame's run continues from these QNOs
        // without sharing between threads.
        std::copy(ctx.CarriedQnos(), ctx.CarriedQnos() + 5, runQnos_[run]);
    });

    // The other blocks of every DIF sequence.  Blocks that carry no video
    // (sequence 11 of channels 1 to 3 in mode 3, sequences 10 and 11 in
    // mode 4) are written empty.
    for (int k = 0; k < channelCount; ++k) {
        const int c = channels[k];
        // In the 720-line modes both pairs occupy slots 0 and 1 of the frame, e.g. mode 4 channel
        // 3 starts at byte 144000.
        uint8_t* base = frame + static_cast<size_t>(Is720Mode(mode) ? c % 2 : c) * ChannelBytes(mode);
        for (int q = 0; q < SequencesPerChannel(mode); ++q) {
            WriteNonVideoBlocks(base, c, q, mode, timecode_);
            const bool empty = (mode == 3 && q == 11 && c > 0) || (mode == 4 && q >= 10);
            // The condition includes empty, so sequences that carry video skip the loop; each
            // sequence has 135 video blocks.
            for (int v = 0; empty && v < 135; ++v)
                WriteEmptyVideoBlock(base + kDifSequenceBytes * q + VideoBlockPosition(v), c, q, v);
        }
    }
    // The timecode advances only after the whole frame is written, so every block of this frame
    // carries the same value.
    timecode_.Advance(mode, 24);
    return true;
}

} // namespace hdcodec
