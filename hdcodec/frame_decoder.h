// Decoding of whole DVCPRO HD DIF frames into 24-bit B, G, R pictures, split
// over the decode workers.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "hdcodec/codec_setup.h"
#include "hdcodec/decode_order.h"
#include "hdcodec/decoder_context.h"
#include "hdcodec/hd_tables.h"
#include "hdcodec/worker_pool.h"

namespace hdcodec {

class FrameDecoder {
public:
    // Allocates every buffer the decode needs (contexts and line buffers of
    // kMaxWorkers workers).
    FrameDecoder();
    ~FrameDecoder();
    FrameDecoder(const FrameDecoder&) = delete;
    FrameDecoder& operator=(const FrameDecoder&) = delete;

    // Workers to use: 0 (the default) means WorkerCount(); otherwise 1..8.
    void SetWorkerLimit(int workers) { workerLimit_ = workers; }
    // Lets at most `threads` threads besides the caller's start, as on a
    // system that refuses more: the call is reported once and the threads
    // that run share the work.
    void LimitThreadStarts(int threads) { pool_.LimitHelpers(threads); }
    int Workers() const;

    // Decodes one DIF frame of `frameBytes` bytes.  output receives
    // width x |height| pixels of 3 bytes B, G, R, rows padded to a multiple of
    // 4 bytes, bottom-up for a positive height and top-down for a negative
    // one.  width is the mode's display width (1920 / 1280; the coded picture
    // is widened) or its coded width (1280, 1440, 960).  A nonzero quality
    // decodes in full: temp (height rows of the same pitch; may be output
    // itself) receives the planar rows that are then converted and widened.
    // Quality 0 is the quick preview decode straight into output (temp is
    // not used); keepCodedWidth then keeps the blocks at their coded
    // positions even in a picture of the display width.  yuv, bitsPerPixel,
    // reduction and rotate take the callers' values (0, 24, 1, 0).  Returns
    // false, after one report, when the frame or the arguments are refused.
    // Every worker's share is finished when the call returns.
    bool DecodeFrame(uint8_t* output, int width, int height, const uint8_t* frame, size_t frameBytes, uint8_t* temp,
                     int quality, int yuv, int keepCodedWidth, int mode, int bitsPerPixel, int reduction, int rotate);

private:
    bool CheckArguments(const uint8_t* output, int width, int height, const uint8_t* frame, size_t frameBytes,
                        const uint8_t* temp, int yuv, int mode, int bitsPerPixel, int reduction, int rotate) const;
    static constexpr int kBandLines = kDecodeBandLines;
    static constexpr int kMaxBands = kMaxDecodeBands;
    // Macroblocks still to be placed in each band of the frame being
    // decoded; the bands ready for conversion in the order they became so
    // (-1: not yet), and how many there are; the conversion units taken.
    // The counters that every thread changes are on cache lines of their own.
    alignas(64) std::array<std::atomic<int>, kMaxBands> bandsLeft_{};
    alignas(64) std::array<std::atomic<int>, kMaxBands> bandQueue_{};
    alignas(64) std::atomic<int> bandsQueued_{0};
    alignas(64) std::atomic<int> unitsClaimed_{0};
    alignas(64) std::array<std::unique_ptr<DecoderContext>, kMaxWorkers> contexts_;
    std::vector<uint8_t> lineBuffers_;   // two line buffers per worker
    WorkerPool pool_;
    bool ready_ = false;
    bool allocationReported_ = false;
    bool threadReported_ = false;
    int workerLimit_ = 0;
};

} // namespace hdcodec
