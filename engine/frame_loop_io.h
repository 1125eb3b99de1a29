// Reading, decoding, filtering and writing the frames of a conversion, for
// every frame loop: frames come from a FrameSource (our AVI reader or a
// media of the media services) and go to a FrameSink (the AVI writer or the
// QuickTime output's video media).  Each working frame (slot) keeps the
// source frame it was decoded from, so a frame that passes unchanged, or
// keeps its DV sound, finds its own bytes.
//
// A frame compressed by the media services, or written uncompressed into an
// AVI, is compressed or converted and written on a thread of its own while
// the loop goes on with the next one; it is written before anything that
// follows it: the interleaved sound met in the meantime waits for it.
// Frames that are decoded are also read ahead and decoded on a thread of
// their own (several at once for DV frames when the loop asks for it); the
// sound met by such a read is passed on when the loop asks for the frame.
// A loop may also have several frames compressed at once; they are written
// in order.  Boxes shown on those threads are held and shown by
// the loop's thread when it takes their work.  Large pictures are converted
// in bands over several threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/avi_reader.h"
#include "engine/background_job.h"
#include "engine/band_workers.h"
#include "engine/dv_audio.h"
#include "engine/dv_frame.h"
#include "engine/frame_filters.h"
#include "engine/frame_sink.h"
#include "engine/frame_source.h"
#include "engine/user_interface.h"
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
    // height; 0 after a message (or on a stop request).  Up to `readAhead`
    // frames are read and decoded ahead at once (DV frames of the media
    // services' decoder; one frame for every other kind) and up to
    // `compressing` frames compressed at once by the media services (not by
    // a chosen compressor), each on a thread of its own with a codec working
    // on that thread alone when there are several.
    int Setup(int slots, int height, int width, int readAhead = 1, int compressing = 1);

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

    // Frame `index` (of `slot`) is a repeat of the frame in `previous`:
    // past the end of the movie.  False after a message.
    bool Repeat(int slot, int previous, int64_t index);

    // Resizes (unless it is at the output size already), shows and writes
    // the picture of `slot` as the next output frame; `chunk` is the slot
    // whose source frame it came from.  False after a message.
    bool Write(int slot, int chunk, bool atOutputSize = false);

    // Which frames are decoded from now on, in place of the pass-through
    // choice of Setup: those whose index `wanted` accepts (null: all).
    // False after a message.
    bool DecodeFrames(std::function<bool(int64_t)> wanted);
    // The source's frames can go into the output as they are: DV frames the
    // output takes unchanged (or frames of a chosen compressor, which must
    // then be of the source's frame size), no resize.
    bool ChunksFitOutput() const;
    // From now on a chosen compressor must make frames of the size of the
    // source frame they stand for; another size fails the run with `error`.
    void RequireSourceFrameSize(const char* error);
    // Compresses the picture of `slot` without writing it and checks its
    // size against its source frame's.  False after a message.
    bool CompressedSizeFits(int slot);
    // Writes the source frame of `slot` unchanged as the next output frame
    // (shown when it was decoded).  False after a message.
    bool WriteSourceChunk(int slot);
    // Back to the first frame, for another pass over the source.  False
    // after a message.
    bool Rewind();
    // Writes the frame still being compressed, if any, then the sound held
    // back behind it.  False after a message.
    bool WritePending();

    // The sound that the media services hold for `frames` source frames
    // (nothing when there is none).  False after a message.
    bool CopyMediaSound(int64_t frames);

    // After the last frame: the compressor and decompressor end, and, unless
    // the run was stopped, the rest of the source's interleaved sound and
    // `soundFrames` frames' worth of the sound the media services hold
    // follow.  False when the last frame could not be written.
    bool Finish(int soundFrames);

private:
    // A frame's bytes: room for the largest frame, whose pages are taken
    // only as far as a frame fills them.
    class FrameBytes {
    public:
        void Make(size_t size)
        {
            bytes_.reset(new uint8_t[size]);
            size_ = size;
        }
        uint8_t* data() const { return bytes_.get(); }
        size_t size() const { return size_; }

    private:
        std::unique_ptr<uint8_t[]> bytes_;
        size_t size_ = 0;
    };
    using HeldSound = std::vector<std::pair<uint32_t, std::vector<uint8_t>>>;
    struct Ahead;
    struct PendingFrame;

    void ReadAhead(int64_t index);
    void StartAhead(int64_t index);
    void ReadInTurn(Ahead& a);
    void WaitAhead();
    void SettleAhead();
    // Writes the oldest frame being compressed, then the sound held back
    // behind it; false after a message, when the frames compressed after it
    // are dropped.
    bool FinishOldest();
    void DropPending();
    bool CatchUp();
    bool CopyMediaSoundNow(int64_t frames);
    PendingFrame& NextPending() { return *pending_[(pendingHead_ + pendingUsed_) % pending_.size()]; }
    bool DecodeInto(uint8_t* picture, qt::PixMapHandle pm, const uint8_t* data, uint32_t n,
                    const qt::ImageDescription& desc, hdcodec::FrameDecoder* hd, uint8_t* image, uint8_t* rows,
                    BandWorkers& bands);
    void ShowDecompressError() const;
    bool PassSound(uint32_t code, const uint8_t* data, uint32_t length) override;
    bool PassSoundInOrder(uint32_t code, const uint8_t* data, uint32_t length);
    bool WriteUncompressed(int slot);
    bool StartDecoder();
    bool ShouldDecode(int64_t index) const;
    bool Decode(int slot);
    bool DecodePicture(int slot);
    void Preview(const uint8_t* picture, int height, int width);
    bool ExtractDvSound(int slot);

    FrameSource& source_;
    FrameSink& sink_;
    FrameSourceFormat format_;
    FrameFilters filters_;
    std::unique_ptr<hdcodec::FrameDecoder> hdDecoder_;
    std::unique_ptr<hdcodec::FrameDecoder> aheadHdDecoder_;
    FrameBytes hdTemp_;
    WorkingPictures pictures_;
    VfwDecompressor decompressor_;
    std::vector<FrameBytes> chunks_;
    std::vector<uint32_t> lengths_;
    std::vector<uint8_t> decoded_;   // the slot's picture is its frame decoded
    std::function<bool(int64_t)> wanted_;
    const char* sizeError_ = nullptr;   // set: chosen compressors must keep the source's frame size
    std::vector<qt::ImageDescription> descs_;
    FrameBytes sample_;
    int64_t count_ = 0;
    int height_ = 0, width_ = 0, outW_ = 0, outH_ = 0, bpp_ = 3;
    bool yuv_ = false, userCompressor_ = false, passThrough_ = false;
    bool dvFrames_ = false;         // the source frames are DV25 or DV50 DIF frames
    qt::CodecType compressType_ = 0;
    int compressMode_ = 0;
    size_t compressedBytes_ = 0;    // the size every compressed frame must have (0: any)
    bool soundPassed_ = true;       // the interleaved sound is PCM and goes on
    AviSoundSink* previousSoundSink_ = nullptr;
    DvAudioExtractor dvSound_;
    DvAudioBlockStore audioBlocks_;
    DvSourceControl sourceControl_;
    // A frame being compressed, and its spare picture: the compressing
    // thread's from Start until the wait in FinishOldest.  The sound met
    // after it was started waits for it.
    struct PendingFrame {
        bool active = false;
        bool keepDv = false;
        bool direct = false;        // converted and written on the thread: `written` tells
        bool written = false;
        int spare = 0;
        HeldMessages messages;
        size_t requiredBytes = 0;
        std::vector<uint8_t> chunk;
        qt::OSErr result = qt::noErr;
        qt::ImageDescription desc;
        std::vector<uint8_t> data;
        HeldSound soundAfter;
        // Sound of the media services copied after it: frames' worth each.
        std::vector<int64_t> mediaSoundAfter;
        BackgroundJob job;
    };
    // A frame read ahead: its bytes, its description, its picture (the
    // decoding thread's from Start until the wait in Read) and the sound
    // met on the way.  Reads take turns in the order the frames were asked
    // for; decoding follows on each frame's own thread.
    struct Ahead {
        bool active = false;
        bool read = false;          // false: reading had stopped at the end of the data
        bool decoded = false;
        bool failed = false;
        int64_t index = 0;
        uint64_t ticket = 0;
        uint32_t length = 0;
        bool endOfData = false;
        int picture = 0;
        FrameBytes chunk;
        FrameBytes image, rows;     // the decoding thread's scratch
        HeldMessages messages;
        qt::ImageDescription desc;
        HeldSound sound;
        // The source's decoder parameters and a copy with a decoder of this
        // frame's own (several frames decoded at once).
        qt::ImageDescription ownDecoder;
        std::shared_ptr<const qt::CodecParameters> ownFrom;
        BandWorkers bands;
        BackgroundJob job;
    };
    // The sound met by the source's reads: kept with the frame read ahead
    // while its decoding thread reads it.
    class SourceSound : public AviSoundSink {
    public:
        explicit SourceSound(FrameLoopIo& io) : io_(io) {}
        bool PassSound(uint32_t code, const uint8_t* data, uint32_t length) override;

    private:
        FrameLoopIo& io_;
    } sourceSound_{*this};
    bool readAhead_ = false;
    bool severalDecoding_ = false;
    Ahead* reading_ = nullptr;      // the frame whose read holds the turn
    bool readsStopped_ = false;     // a read met the end of the data (or failed)
    std::mutex turnLock_;
    std::condition_variable turnChanged_;
    uint64_t turn_ = 0, tickets_ = 0;
    size_t aheadHead_ = 0, aheadUsed_ = 0;
    size_t pendingHead_ = 0, pendingUsed_ = 0;
    // The bands of the loop's own decoding, the loop's and the writing
    // thread's pictures.
    BandWorkers aheadBands_, filterBands_, writeBands_;
    // Last: their threads stop before the buffers they use go.
    std::vector<std::unique_ptr<PendingFrame>> pending_;
    std::vector<std::unique_ptr<Ahead>> ahead_;
};
