#include "hdcodec/frame_decoder.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "hdcodec/codec_report.h"
#include "hdcodec/decode_order.h"
#include "hdcodec/hd_tables.h"
#include "hdcodec/preview_order.h"
#include "hdcodec/stretch.h"

namespace hdcodec {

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

    // The 720-line modes take the channel pair that the frame names.
    int channels[4] = {0, 1, 2, 3};
    if (Is720Mode(mode) && (frame[1] & 0x04) == 0) {
        channels[0] = 2;
        channels[1] = 3;
    }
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
    // Work items: a third of a DIF sequence of one channel pass each, in the
    // order that completes bands of picture lines early.  Whichever thread
    // takes an item does it with its own context and line buffers; small
    // items keep every thread busy to the end even when the system gives one
    // of them less time.
    //
    // Full quality: a band of 16 picture lines can be converted (and
    // widened) once the last of its macroblocks is in place.  The thread
    // that places it puts the band in a queue; the queued bands are
    // converted a few lines at a time between the decode items, by whichever
    // threads are free, and after them, so that only the last bands are
    // waited for.
    const DecodeOrder& order = FullDecodeOrder(mode);
    const DecodeItem* items = order.Items().data();
    const int decodeItems = static_cast<int>(order.Items().size());
    const BandShare* shares = order.Shares();
    const int bands = order.Bands();
    const std::array<int, kMaxDecodeBands>& expected = order.BandMacroblocks();
    int queued = 0;
    for (int band = 0; band < bands; ++band) {
        bandsLeft_[band].store(expected[band], std::memory_order_relaxed);
        bandQueue_[band].store(-1, std::memory_order_relaxed);
    }
    // Lines that no macroblock covers (none in a valid layout) are still
    // converted.
    for (int band = 0; band < bands; ++band)
        if (expected[band] == 0)
            bandQueue_[queued++].store(band, std::memory_order_relaxed);
    bandsQueued_.store(queued, std::memory_order_relaxed);
    constexpr int kLinesPerItem = 4;
    constexpr int kItemsPerBand = kBandLines / kLinesPerItem;
    auto decode = [&](int item, int thread) {
        DecoderContext& ctx = *contexts_[thread];
        ctx.SetJobParameters(flip, 1, stretch, false, 24);
        const DecodeItem& it = items[item];
        const int c = channels[it.pass], i = it.sequence, first = it.firstSegment, end = first + it.segments;
        for (int j = first; j < end; ++j) {
            if (j + 1 < end)
                ctx.PrefetchSegment(c, i, j + 1, frame, mode);
            ctx.DecodeSegment(c, i, j, temp, width, rows, frame, 0, mode);
        }
        // The item's macroblocks are in place: the bands that they complete
        // join the queue.
        for (const BandShare* share = shares + it.firstShare; share < shares + it.firstShare + it.shares; ++share) {
            if (bandsLeft_[share->band].fetch_sub(share->macroblocks, std::memory_order_acq_rel) == share->macroblocks) {
                std::atomic<int>& slot = bandQueue_[bandsQueued_.fetch_add(1, std::memory_order_relaxed)];
                slot.exchange(share->band, std::memory_order_acq_rel);
                slot.notify_all();
            }
        }
    };
    // Conversion units: kLinesPerItem lines of the k-th band of the queue
    // (unit u: band u / kItemsPerBand of the queue), each taken once, by the
    // count of units claimed.
    const int units = bands * kItemsPerBand;
    const size_t rowBytes = static_cast<size_t>(3) * width;
    unitsClaimed_.store(0, std::memory_order_relaxed);
    auto convert = [&](int unit, int thread) {
        std::atomic<int>& slot = bandQueue_[unit / kItemsPerBand];
        const int band = Await(slot, [](int queued) { return queued >= 0; });
        uint8_t* line0 = lineBuffers_.data() + static_cast<size_t>(2 * thread) * kLineBufferBytes;
        uint8_t* line2 = line0 + kLineBufferBytes;
        const int first = band * kBandLines + (unit % kItemsPerBand) * kLinesPerItem;
        const int last = std::min(rows, first + kLinesPerItem) - 1;
        // The last band of a 1080-line picture is a half band: its lower
        // units hold no lines.
        if (first > last)
            return;
        // A line's planar values and the rest of its output row, asked for
        // all at once: the first line's now, each next one's while the line
        // before is converted.
        auto prefetch = [&](int l) {
            const size_t at = static_cast<size_t>(flip ? rows - 1 - l : l) * pitch;
            for (size_t k = 0; k < rowBytes; k += 64) {
                __builtin_prefetch(temp + at + k);
                if (output != temp)
                    __builtin_prefetch(output + at + k, 1);
            }
        };
        prefetch(first);
        for (int l = first; l <= last; ++l) {
            if (l < last)
                prefetch(l + 1);
            const size_t r = static_cast<size_t>(flip ? rows - 1 - l : l);
            StretchRowSse2(temp + r * pitch, output + r * pitch, width, mode, stretch, line0, line2);
        }
    };
    // After each decode item the thread converts the units of the bands
    // queued so far, while their planar rows are likely still in its cache;
    // it never waits for a band there.
    auto convertQueued = [&](int thread) {
        int unit = unitsClaimed_.load(std::memory_order_relaxed);
        while (unit < bandsQueued_.load(std::memory_order_relaxed) * kItemsPerBand)
            if (unitsClaimed_.compare_exchange_weak(unit, unit + 1, std::memory_order_relaxed))
                convert(unit, thread);
    };
    // Items are handed out in order: every decode item has been taken
    // before a thread waits for a band, so the waits end.  The items after
    // the decode items take the units left, one each.
    pool_.Run(decodeItems + units, [&](int item, int thread) {
        if (item < decodeItems) {
            decode(item, thread);
            convertQueued(thread);
            return;
        }
        const int unit = unitsClaimed_.fetch_add(1, std::memory_order_relaxed);
        if (unit < units)
            convert(unit, thread);
    });
    return true;
}

} // namespace hdcodec
