#include "hdcodec/frame_decoder.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include <emmintrin.h>

#include "hdcodec/codec_report.h"
#include "hdcodec/hd_tables.h"
#include "hdcodec/preview_order.h"
#include "hdcodec/stretch.h"

namespace hdcodec {

namespace {

constexpr int kSegmentsPerSequence = 27;

} // namespace

FrameDecoder::FrameDecoder()
{
    try {
        for (auto& c : contexts_) {
            c = std::make_unique<DecoderContext>();
            if (!c->Ready())
                return;
        }
        lineBuffers_.assign(static_cast<size_t>(2 * kMaxWorkers * kLineBufferBytes), 0);
    } catch (const std::bad_alloc&) {
        return;
    }
    ready_ = true;
}

FrameDecoder::~FrameDecoder() = default;

int FrameDecoder::Workers() const
{
    const int n = workerLimit_ > 0 ? workerLimit_ : WorkerCount();
    return WorkerCountForCpus(n);
}

bool FrameDecoder::CheckArguments(const uint8_t* output, int width, int height, const uint8_t* frame,
                                  size_t frameBytes, const uint8_t* temp, int yuv, int mode, int bitsPerPixel,
                                  int reduction, int rotate) const
{
    if (!output || !frame || !temp) {
        CodecReport("No picture or frame to decode");
        return false;
    }
    if (!IsHdMode(mode)) {
        CodecReport("Unsupported DVCPRO HD mode");
        return false;
    }
    if (frameBytes < static_cast<size_t>(ModeFrameBytes[mode])) {
        CodecReport("DVCPRO HD frame too short");
        return false;
    }
    // First block: a header DIF block whose 50 Hz flag matches the mode.
    const bool header = (frame[0] >> 5) == 0;
    const bool fiftyHz = (frame[3] & 0x80) != 0;
    if (!header || fiftyHz != (mode >= 3)) {
        CodecReport("Frame is not DVCPRO HD of the expected kind");
        return false;
    }
    if ((width != DisplayWidth(mode) && width != CodedWidth(mode)) || std::abs(height) != ModeHeight(mode)) {
        CodecReport("Unsupported picture size for DVCPRO HD");
        return false;
    }
    if (yuv != 0 || bitsPerPixel != 24 || reduction != 1 || rotate != 0) {
        CodecReport("Unsupported output format");
        return false;
    }
    return true;
}

bool FrameDecoder::DecodeFrame(uint8_t* output, int width, int height, const uint8_t* frame, size_t frameBytes,
                               uint8_t* temp, int quality, int yuv, int keepCodedWidth, int mode, int bitsPerPixel,
                               int reduction, int rotate)
{
    if (!ready_) {
        if (!allocationReported_)
            CodecReport("Could not allocate Brindell buffers, out of memory?");
        allocationReported_ = true;
        return false;
    }
    if (!CheckArguments(output, width, height, frame, frameBytes, temp, yuv, mode, bitsPerPixel, reduction, rotate))
        return false;

    const bool flip = height > 0;
    const int rows = std::abs(height);
    // Full quality widens in the stretch pass; the preview decode places its
    // blocks at display positions itself unless asked to keep the coded
    // width.
    const bool fast = quality == 0;
    const bool stretch = !fast && width == DisplayWidth(mode);
    const bool expand = fast && keepCodedWidth == 0 && width == DisplayWidth(mode);
    const int n = Workers();

    int channels[4] = {0, 1, 2, 3};
    int channelCount = 4;
    if (Is720Mode(mode)) {
        channelCount = 2;
        if ((frame[1] & 0x04) == 0) {
            channels[0] = 2;
            channels[1] = 3;
        }
    }
    const int segments = (mode == 3 ? 11 : 10) * kSegmentsPerSequence;

    const size_t pitch = PicturePitch(width);
    // A thread that could not be started leaves its share to the others.
    if (pool_.Prepare(n) < n && !threadReported_) {
        CodecReport("Could not create Decode thread");
        threadReported_ = true;
    }
    // The preview: bands of picture lines, each macroblock from its own
    // video block, so that the picture is written in order.
    if (fast) {
        const PreviewOrder& order = PreviewMacroblockOrder(mode, channels[0] == 2);
        pool_.Run(order.Bands(), [&](int band, int thread) {
            DecoderContext& ctx = *contexts_[thread];
            ctx.SetJobParameters(flip, 1, false, expand, 24);
            ctx.DecodeMacroblocksFast(order.Band(band), order.BandSize(band), output, width, rows, frame, mode);
        });
        return true;
    }
    // Work items: runs of a few segments of each channel pass (and of the
    // sequence-11 pass of mode 3), then bands of a few rows.  Whichever
    // thread takes an item does it with its own context and line buffers;
    // small items keep every thread busy to the end even when the system
    // gives one of them less time.
    constexpr int kSegmentsPerItem = 9;
    constexpr int kRowsPerItem = 8;
    const int itemsPerPass = (segments + kSegmentsPerItem - 1) / kSegmentsPerItem;
    const int lastPassItems = mode == 3 ? (kSegmentsPerSequence + kSegmentsPerItem - 1) / kSegmentsPerItem : 0;
    const int decodeItems = itemsPerPass * channelCount + lastPassItems;
    const int convertItems = fast ? 0 : (rows + kRowsPerItem - 1) / kRowsPerItem;
    auto segment = [&](DecoderContext& ctx, int c, int i, int j) {
        if (fast)
            ctx.DecodeSegmentFast(c, i, j, output, width, rows, frame, 0, keepCodedWidth, mode);
        else
            ctx.DecodeSegment(c, i, j, temp, width, rows, frame, 0, mode);
    };
    auto decode = [&](int item, int thread) {
        DecoderContext& ctx = *contexts_[thread];
        ctx.SetJobParameters(flip, 1, stretch, expand, 24);
        const int pass = item / itemsPerPass, run = item % itemsPerPass;
        if (pass < channelCount) {
            const int last = std::min(segments, (run + 1) * kSegmentsPerItem) - 1;
            for (int s = run * kSegmentsPerItem; s <= last; ++s)
                segment(ctx, channels[pass], s / kSegmentsPerSequence, s % kSegmentsPerSequence);
            return;
        }
        const int last = std::min(kSegmentsPerSequence, (run + 1) * kSegmentsPerItem) - 1;
        for (int j = run * kSegmentsPerItem; j <= last; ++j)
            segment(ctx, 0, 11, j);
    };
    auto convert = [&](int item, int thread) {
        uint8_t* line0 = lineBuffers_.data() + static_cast<size_t>(2 * thread) * kLineBufferBytes;
        uint8_t* line2 = line0 + kLineBufferBytes;
        const int last = std::min(rows, (item + 1) * kRowsPerItem) - 1;
        for (int r = item * kRowsPerItem; r <= last; ++r)
            StretchRowSse2(temp + r * pitch, output + r * pitch, width, mode, stretch, line0, line2);
    };
    // One round: the decode items are handed out first, and a conversion
    // item starts only when every segment has been placed.
    std::atomic<int> decoded{0};
    pool_.Run(decodeItems + convertItems, [&](int item, int thread) {
        if (item < decodeItems) {
            decode(item, thread);
            if (decoded.fetch_add(1) + 1 == decodeItems)
                decoded.notify_all();
            return;
        }
        // The last decode items finish soon: watch before sleeping.
        for (int k = 0; k < 2000 && decoded.load(std::memory_order_acquire) < decodeItems; ++k)
            _mm_pause();
        for (int d = decoded.load(); d < decodeItems; d = decoded.load())
            decoded.wait(d);
        convert(item - decodeItems, thread);
    });
    return true;
}

} // namespace hdcodec
