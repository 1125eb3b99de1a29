// The reading, decoding, filtering and writing machinery of the frame loops
// over an AVI source read by our own reader into an AVI output.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/avi_reader.h"
#include "engine/background_job.h"
#include "engine/dv_frame.h"
#include "engine/frame_filters.h"
#include "platform/quicktime.h"
#include "platform/video_for_windows.h"

class AviWriter;
namespace hdcodec {
class FrameDecoder;
}

// The offscreen pictures that serve as the loop's working frames.
class WorkingPictures {
public:
    ~WorkingPictures();
    qt::OSErr Make(int count, bool yuv, int width, int height, int bytesPerPixel, int rowPixels, int rows);
    uint8_t* const* Bases() const { return bases_.data(); }
    qt::PixMapHandle PixMap(int i) const { return pixmaps_[i]; }
    void Swap(int i, int j);

private:
    std::vector<qt::GWorldPtr> worlds_;
    std::vector<qt::PixMapHandle> pixmaps_;
    std::vector<uint8_t*> bases_;
};

// Decompression of an AVI source through an installable decompressor, into
// 32-bit bottom-up pictures.
class VfwDecompressor {
public:
    ~VfwDecompressor() { End(); }
    bool Begin(const AviReader& reader, int width, int height);
    bool Frame(uint8_t* out, const uint8_t* data, uint32_t size);
    void End();

private:
    vfw::HIC hic_ = nullptr;
    vfw::BitmapFormat in_;
    vfw::BitmapInfoHeader out_;
};

// Reading, decoding, filtering and writing the frames of an AVI conversion.
// Each working frame (slot) has the source chunk it was decoded from, so a
// frame that passes unchanged, or keeps its DV sound, finds its own bytes.
//
// A DV frame is compressed on a thread of its own while the loop goes on
// with the next one; it is written before anything that follows it: the
// sound chunks that the reader meets in the meantime wait for it.  DV
// frames are also read one ahead and decoded on a thread of their own; the
// sound met by such a read is passed on when the loop asks for the frame.
class AviLoopIo : private AviSoundSink {
public:
    AviLoopIo(AviReader& reader, AviWriter& writer, const qt::ImageDescription& sourceDesc,
              uint32_t firstFrameBytes, int hdMode);
    ~AviLoopIo();

    // Pictures, buffers, the frame-size check and the decoder; 0 after a
    // message (or on a stop request).
    int Setup(int slots, int height, int width);

    int64_t Count() const { return count_; }
    // A failed run still gets the frame before the failure: 0.
    int Abandon();
    bool PassThrough() const { return passThrough_; }
    uint8_t* const* Slots() const { return pictures_.Bases(); }
    FrameFilters& Filters() { return filters_; }

    // Reads frame `index` into `slot`.  An empty chunk (a dropped frame)
    // repeats `previous`; so does the end of the data, which also ends the
    // movie there.  False after a message.  The loops read their frames in
    // order, one index after the other.
    bool Read(int slot, int previous, int64_t index);

    // The picture and the chunk of `from` go to `to`, whose own go to
    // `from`: for a slot that is filled anew next.
    void SwapSlots(int to, int from);

    // The picture and the chunk of `from` become those of `to`.
    void MoveSlot(int to, int from);

    // Resizes, shows and writes the picture of `slot` as the next output
    // frame; `chunk` is the slot whose source chunk it came from.  False
    // after a message.
    bool Write(int slot, int chunk);

    // Writes the frame still being compressed, if any, then the sound held
    // back behind it.  False after a message.
    bool WritePending();

    // After the last frame: the compressor and decompressor end, and the
    // rest of the source's sound follows unless the run was stopped.  False
    // when the last frame could not be written.
    bool Finish();

private:
    // Reads DV frame `index` (no further than the movie's end) and starts
    // decoding it, unless a stop was asked for.
    void ReadAhead(int64_t index);

    void ShowDecompressError() const;

    // Sound chunks met while reading: kept with a frame read ahead, or
    // passed on in order.
    bool PassSound(uint32_t code, const uint8_t* data, uint32_t length) override;

    // Written at once, or held back behind a frame that is still being
    // compressed.
    bool PassSoundInOrder(uint32_t code, const uint8_t* data, uint32_t length);

    bool Decode(int slot);

    AviReader& reader_;
    AviWriter& writer_;
    const qt::ImageDescription& sourceDesc_;
    uint32_t firstFrameBytes_;
    int hdMode_;
    FrameFilters filters_;
    std::unique_ptr<hdcodec::FrameDecoder> hdDecoder_;
    std::vector<uint8_t> hdTemp_;
    WorkingPictures pictures_;
    VfwDecompressor decompressor_;
    std::vector<std::vector<uint8_t>> chunks_;
    std::vector<uint32_t> lengths_;
    std::vector<uint8_t> sample_;
    int64_t count_ = 0;
    int spare_ = 0;
    int height_ = 0, width_ = 0, outW_ = 0, outH_ = 0, bpp_ = 3;
    bool yuv_ = false, userCompressor_ = false, uncompressedSource_ = false, dvSource_ = false;
    bool passThrough_ = false;
    size_t dvOutBytes_ = 0;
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
    // The frame read ahead: its chunk, its picture (the decoding thread's
    // from Start until the wait in Read) and the sound met on the way.
    struct Ahead {
        bool active = false;
        uint32_t length = 0;
        bool endOfData = false;
        qt::OSErr result = qt::noErr;
        std::vector<uint8_t> chunk;
        std::vector<std::pair<uint32_t, std::vector<uint8_t>>> sound;
    } ahead_;
    bool readAhead_ = false, readingAhead_ = false;
    int aheadSlot_ = 0;
    // Last: they stop before the buffers they use go.
    BackgroundJob decoder_;
    BackgroundJob encoder_;
};
