// Reading, decoding, filtering and writing the frames of a conversion, for
// every frame loop: frames come from a FrameSource (our AVI reader or a
// media of the media services) and go to a FrameSink (the AVI writer or the
// QuickTime output's video media).  Each working frame (slot) keeps the
// source frame it was decoded from, so a frame that passes unchanged, or
// keeps its DV sound, finds its own bytes.
//
// A frame compressed by the media services is compressed on a thread of
// its own while the loop goes on with the next one; it is written before
// anything that follows it: the interleaved sound met in the meantime waits
// for it.  DV frames are also read one ahead and decoded on a thread of
// their own; the sound met by such a read is passed on when the loop asks
// for the frame.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/avi_reader.h"
#include "engine/background_job.h"
#include "engine/dv_frame.h"
#include "engine/frame_filters.h"
#include "engine/frame_sink.h"
#include "engine/frame_source.h"
#include "engine/vfw_decompressor.h"
#include "engine/working_pictures.h"

namespace hdcodec {
class FrameDecoder;
}

class FrameLoopIo : private AviSoundSink {
public:
    FrameLoopIo(FrameSource& source, FrameSink& sink);
    ~FrameLoopIo();
    FrameLoopIo(const FrameLoopIo&) = delete;
    FrameLoopIo& operator=(const FrameLoopIo&) = delete;

    // Pictures (`slots` of them and the loop's own), buffers, the
    // frame-size check and the decoder for source pictures of width x
    // height; 0 after a message (or on a stop request).
    int Setup(int slots, int height, int width);

    int64_t Count() const { return count_; }
    // A failed run still gets the frame before the failure: 0.
    int Abandon();
    // Frames go from source to output undecoded.
    bool PassThrough() const { return passThrough_; }
    uint8_t* const* Slots() const { return pictures_.Bases(); }
    FrameFilters& Filters() { return filters_; }

    // Reads frame `index` into `slot`.  An empty frame (a dropped frame)
    // repeats `previous`; so does the end of the data, which also ends the
    // movie there.  False after a message.  The loops read their frames in
    // order, one index after the other.
    bool Read(int slot, int previous, int64_t index);
    // The picture and the frame of `from` go to `to`, whose own go to
    // `from`: for a slot that is filled anew next.
    void SwapSlots(int to, int from);
    // The picture and the frame of `from` become those of `to`.
    void MoveSlot(int to, int from);

    // Resizes, shows and writes the picture of `slot` as the next output
    // frame; `chunk` is the slot whose source frame it came from.  False
    // after a message.
    bool Write(int slot, int chunk);
    // Writes the frame still being compressed, if any, then the sound held
    // back behind it.  False after a message.
    bool WritePending();

    // After the last frame: the compressor and decompressor end, and the
    // rest of the source's interleaved sound follows unless the run was
    // stopped.  False when the last frame could not be written.
    bool Finish();

private:
    void ReadAhead(int64_t index);
    void ShowDecompressError() const;
    bool PassSound(uint32_t code, const uint8_t* data, uint32_t length) override;
    bool PassSoundInOrder(uint32_t code, const uint8_t* data, uint32_t length);
    bool Decode(int slot);

    FrameSource& source_;
    FrameSink& sink_;
    FrameSourceFormat format_;
    FrameFilters filters_;
    std::unique_ptr<hdcodec::FrameDecoder> hdDecoder_;
    std::vector<uint8_t> hdTemp_;
    WorkingPictures pictures_;
    VfwDecompressor decompressor_;
    std::vector<std::vector<uint8_t>> chunks_;
    std::vector<uint32_t> lengths_;
    std::vector<qt::ImageDescription> descs_;
    std::vector<uint8_t> sample_;
    int64_t count_ = 0;
    int spare_ = 0;
    int height_ = 0, width_ = 0, outW_ = 0, outH_ = 0, bpp_ = 3;
    bool yuv_ = false, userCompressor_ = false, passThrough_ = false;
    bool dvFrames_ = false;         // the source frames are DV25 or DV50 DIF frames
    qt::CodecType compressType_ = 0;
    int compressMode_ = 0;
    size_t compressedBytes_ = 0;    // the size every compressed frame must have (0: any)
    bool soundPassed_ = true;       // the interleaved sound is PCM and goes on
    DvAudioBlockStore audioBlocks_;
    DvSourceControl sourceControl_;
    // The frame being compressed, and the spare picture: the compressing
    // thread's from Start until the wait in WritePending.
    struct PendingFrame {
        bool active = false;
        bool keepDv = false;
        std::vector<uint8_t> chunk;
        qt::OSErr result = qt::noErr;
        qt::ImageDescription desc;
        std::vector<uint8_t> data;
    } pending_;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> heldSound_;
    // The frame read ahead: its bytes, its description, its picture (the
    // decoding thread's from Start until the wait in Read) and the sound
    // met on the way.
    struct Ahead {
        bool active = false;
        uint32_t length = 0;
        bool endOfData = false;
        qt::OSErr result = qt::noErr;
        std::vector<uint8_t> chunk;
        qt::ImageDescription desc;
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> sound;
    } ahead_;
    bool readAhead_ = false, readingAhead_ = false;
    int aheadSlot_ = 0;
    // Last: they stop before the buffers they use go.
    BackgroundJob decoder_;
    BackgroundJob encoder_;
};
