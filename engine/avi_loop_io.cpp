// Reading, decoding and writing of the frame loops over AVI sources.
#include "engine/avi_loop_io.h"

#include <algorithm>
#include <cstring>

#include "engine/avi_sound_sink.h"
#include "engine/avi_writer.h"
#include "engine/frame_store.h"
#include "engine/process_options.h"
#include "engine/run_control.h"
#include "engine/source_info.h"
#include "engine/user_interface.h"
#include "engine/vfw_compress.h"
#include "hdcodec/codec_setup.h"
#include "hdcodec/frame_decoder.h"
#include "hdcodec/hd_tables.h"

namespace {

// Each slot's chunk, the sample buffer, the read-ahead chunk and the HD scratch buffer get this
// size, and ReadFrame is told each buffer's size, so no frame read exceeds it.
constexpr size_t kSampleBufferBytes = kPictureBytes;

// Lets a picture made for the larger of two sizes stand for a picture of
// width x height, rows packed.
void ShapePixMap(qt::PixMapHandle pm, int width, int height, int bytesPerPixel)
{
    // Bounds are cleared and then set to width x height. rowBytes gets no padding, so rows sit
    // back to back: for example, width 1280 at 3 bytes a pixel gives 3840 bytes a row.
    pm->bounds = qt::Rect{};
    pm->bounds.right = static_cast<int16_t>(width);
    pm->bounds.bottom = static_cast<int16_t>(height);
    pm->rowBytes = bytesPerPixel * width;
}

} // namespace

// The pixmaps and base addresses belong to these worlds, so disposing each non-null world releases
// them all.
WorkingPictures::~WorkingPictures()
{
    for (qt::GWorldPtr g : worlds_)
        if (g)
            qt::DisposeGWorld(g);
}

// Makes count worlds at width x height, the larger of the source and output sizes. yuv chooses the
// 2-byte yuvs format, otherwise 24-bit RGB. Each world is locked and reshaped to rowPixels x rows.
// On failure it returns the error, or memFullErr when the call reported no error but gave no
// world. Worlds made before the failure stay in worlds_ for the destructor.
qt::OSErr WorkingPictures::Make(int count, bool yuv, int width, int height, int bytesPerPixel, int rowPixels, int rows)
{
    qt::Rect r;
    r.right = static_cast<int16_t>(width);
    r.bottom = static_cast<int16_t>(height);
    for (int i = 0; i < count; i++) {
        qt::GWorldPtr g = nullptr;
        qt::OSErr err = qt::QTNewGWorld(&g, yuv ? qt::fourcc::kYuvsPixelFormat : qt::k24RGBPixelFormat, &r,
                                        nullptr, nullptr, 0);
        if (err != qt::noErr || !g)
            return err != qt::noErr ? err : qt::memFullErr;
        worlds_.push_back(g);
        qt::PixMapHandle pm = qt::GetGWorldPixMap(g);
        qt::LockPixels(pm);
        ShapePixMap(pm, rowPixels, rows, bytesPerPixel);
        pixmaps_.push_back(pm);
        bases_.push_back(qt::GetPixBaseAddr(pm));
    }
    return qt::noErr;
}

// The three vectors are parallel, so all three are swapped to keep index i pointing at one world,
// its pixmap and its base.
void WorkingPictures::Swap(int i, int j)
{
    std::swap(worlds_[i], worlds_[j]);
    std::swap(pixmaps_[i], pixmaps_[j]);
    std::swap(bases_[i], bases_[j]);
}

// Parses the stream's format into in_ and opens a decompressor for the stream's compression code.
// It asks for 32-bit output, so biSizeImage is width*height*4: 720x480 gives 1,382,400. Any failed
// step returns false.
bool VfwDecompressor::Begin(const AviReader& reader, int width, int height)
{
    std::vector<uint8_t> format;
    if (!reader.CopyStreamFormat(format) || !vfw::BitmapFormat::Parse(format.data(), format.size(), &in_))
        return false;
    hic_ = vfw::ICOpen(vfw::ICTYPE_VIDEO_UPPER, FourccFromText(reader.Compression()), vfw::ICMODE_DECOMPRESS);
    if (!hic_)
        return false;
    out_ = vfw::BitmapInfoHeader{};
    out_.biWidth = width;
    out_.biHeight = height;
    out_.biBitCount = 32;
    out_.biSizeImage = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 4;
    return vfw::ICDecompressBegin(hic_, &in_, &out_) == vfw::ICERR_OK;
}

// Compressed frames differ in size, so the input header's image size is set to this chunk's size
// before each call.
bool VfwDecompressor::Frame(uint8_t* out, const uint8_t* data, uint32_t size)
{
    in_.header.biSizeImage = size;
    return vfw::ICDecompress(hic_, 0, &in_, data, &out_, out) == vfw::ICERR_OK;
}

// hic_ is reset to null, so a second End (from Finish and then the destructor) does nothing.
void VfwDecompressor::End()
{
    if (hic_) {
        vfw::ICDecompressEnd(hic_);
        vfw::ICClose(hic_);
        hic_ = nullptr;
    }
}

// Registering as the reader's sound sink routes the sound chunks met during ReadFrame through
// PassSound.
AviLoopIo::AviLoopIo(AviReader& reader, AviWriter& writer, const qt::ImageDescription& sourceDesc,
                     uint32_t firstFrameBytes, int hdMode)
    : reader_(reader), writer_(writer), sourceDesc_(sourceDesc), firstFrameBytes_(firstFrameBytes),
      hdMode_(hdMode), filters_(Frames())
{
    reader_.SetSoundSink(this);
}

// Both background tasks hold references to ahead_ and pending_, so they are waited for before the
// members go away.
AviLoopIo::~AviLoopIo()
{
    decoder_.Wait();
    encoder_.Wait();
    reader_.SetSoundSink(nullptr);
    decompressor_.End();
}

int AviLoopIo::Setup(int slots, int height, int width)
{
    const ProcessOptions& o = Options();
    const RunSettings& run = RunValues();
    height_ = height;
    width_ = width;
    // The built-in HD decoder gives RGB pictures: HD sources are worked
    // on in RGB whatever the YUV option says.
    yuv_ = o.YuvProcessing != 0 && hdMode_ == 0;
    // 2 bytes a pixel for the yuvs pictures, 3 for RGB. ShapePixMap and the frame-size check use
    // it.
    bpp_ = yuv_ ? 2 : 3;
    outW_ = o.ResizeOn ? o.ResizeWidth : width;
    outH_ = o.ResizeOn ? o.ResizeHeight : height;
    userCompressor_ = o.UserSelectsCompression != 0;
    yuv_ ? filters_.SelectYuvWorking() : filters_.SelectRgbWorking();

    // Pictures big enough for the source and for the resized output.
    // Two pictures more than the slots: the one being compressed and the
    // one read ahead.
    spare_ = slots;
    // Slots 0..slots-1 belong to the loop, slot `slots` is the spare handed to the DV compressor,
    // and slots+1 receives the read-ahead decode.
    aheadSlot_ = slots + 1;
    // Pictures are allocated for the larger size but shaped to the source size. When ShowQtError
    // reports a failure, Setup returns 0.
    if (ShowQtError(pictures_.Make(slots + 2, yuv_, std::max(width, outW_), std::max(height, outH_), bpp_,
                                   width, height),
                    "NewGWorld Error\rDisplay depth not 24 bits minimum\nOr out of memory"))
        return 0;
    // Every slot gets a full-size chunk buffer and starts with length 0.
    chunks_.resize(size_t(slots));
    lengths_.assign(size_t(slots), 0);
    for (auto& c : chunks_)
        c.resize(kSampleBufferBytes);
    sample_.resize(kSampleBufferBytes);
    ahead_.chunk.resize(kSampleBufferBytes);

    // count_ can later shrink in Read when the data ends before the stated frame count.
    count_ = reader_.TotalFrames();
    if (RunFlags().StopRequested)
        return 0;
    if (count_ == 0) {
        ShowError("Error: Zero-length Movie");
        return 0;
    }
    if (!filters_.CheckFrameSize(height, width, (bpp_ * width) & 0x3FFF))
        return 0;

    uncompressedSource_ = reader_.IsUncompressed();
    dvSource_ = Source().QuickTimeSource != 0 && hdMode_ == 0;
    // The HD decoder writes 24-bit pictures at the display width. hdTemp_ is the scratch buffer
    // passed to each decode.
    if (hdMode_ != 0) {
        // DVCPRO HD frames: our own decoder, at the display width.
        hdcodec::CodecInit();
        hdDecoder_ = std::make_unique<hdcodec::FrameDecoder>();
        hdTemp_.resize(kSampleBufferBytes);
    } else if (!uncompressedSource_ && !dvSource_ && !decompressor_.Begin(reader_, width, height)) {
        ShowError("Decompress error");
        return 0;
    }
    // WritePending accepts a compressed frame only if it has exactly this many bytes.
    dvOutBytes_ = run.DvCodecType == qt::FourCC("dvcp") ? kDv25Frame625 : kDv25Frame525;
    // DV frames pass unchanged when nothing alters the pictures and the
    // output takes them as they are.
    passThrough_ = !run.DecodePictures && dvSource_ && run.DvAviOutput && !run.UncompressedOutput &&
                   !userCompressor_ && !o.ResizeOn &&
                   (run.DvCodecType == qt::FourCC("dv50") ? DvLayoutFor(firstFrameBytes_).Channels == 2
                                                          : firstFrameBytes_ == dvOutBytes_);
    // Reading ahead is used only when DV frames are decoded through FDecompressImage. A
    // passed-through DV frame needs no decode. For dv50 the pass-through test above asks for a
    // two-channel layout, and otherwise for a first frame of exactly dvOutBytes_.
    readAhead_ = dvSource_ && !passThrough_;
    return 1;
}

// Any pending compressed frame is flushed, and 0 is returned whatever the write gives.
int AviLoopIo::Abandon()
{
    WritePending();
    return 0;
}

// A finished read-ahead is taken over when present, otherwise the frame is read and decoded here.
// An empty read repeats the previous slot's frame and may cut count_. Either way the next frame's
// read-ahead is started.
bool AviLoopIo::Read(int slot, int previous, int64_t index)
{
    uint32_t n;
    bool endOfData;
    if (ahead_.active) {
        decoder_.Wait();
        ahead_.active = false;
        bool passed = true;
        // Sound met while reading ahead is passed now, in read order, before this frame. The loop
        // stops at the first failed write.
        for (size_t i = 0; i < ahead_.sound.size() && passed; i++)
            passed = PassSoundInOrder(ahead_.sound[i].first, ahead_.sound[i].second.data(),
                                      static_cast<uint32_t>(ahead_.sound[i].second.size()));
        ahead_.sound.clear();
        if (!passed)
            return false;
        n = ahead_.length;
        endOfData = ahead_.endOfData;
        if (n > 0) {
            // Swapping rather than copying hands the decoded picture to the slot, and the ahead
            // slot and ahead chunk take the slot's old buffers for the next read-ahead.
            pictures_.Swap(slot, aheadSlot_);
            std::swap(chunks_[slot], ahead_.chunk);
            lengths_[slot] = n;
            if (ahead_.result != qt::noErr) {
                ShowDecompressError();
                return false;
            }
        }
    } else {
        n = reader_.ReadFrame(chunks_[slot].data(), static_cast<uint32_t>(chunks_[slot].size()));
        endOfData = reader_.EndOfData();
        if (n > 0) {
            lengths_[slot] = n;
            if (!passThrough_ && !Decode(slot))
                return false;
        }
    }
    if (n == 0) {
        if (RunFlags().RunFailed)
            return false;
        if (previous < 0) {
            ShowError("Get AVI frame error\nPossible problem: movie file corrupted");
            return false;
        }
        // If the source claims 300 frames but its data ends at index 250, count_ becomes 250 and
        // Finish warns about it.
        if (endOfData && index < count_)
            count_ = index;
        // The slot repeats the previous frame.
        MoveSlot(slot, previous);
    }
    ReadAhead(index + 1);
    return true;
}

// Picture, chunk and length move together, so a slot stays consistent.
void AviLoopIo::SwapSlots(int to, int from)
{
    pictures_.Swap(to, from);
    std::swap(chunks_[to], chunks_[from]);
    std::swap(lengths_[to], lengths_[from]);
}

// The data is copied, not swapped, so `from` keeps its frame. A picture is only copied when frames
// are decoded, since pass-through has none.
void AviLoopIo::MoveSlot(int to, int from)
{
    std::memcpy(chunks_[to].data(), chunks_[from].data(), lengths_[from]);
    lengths_[to] = lengths_[from];
    if (!passThrough_)
        filters_.CopyFrame(Slots()[to], Slots()[from]);
}

bool AviLoopIo::Write(int slot, int chunk)
{
    // A pending DV compression is finished first, so frames reach the file in order.
    if (!WritePending())
        return false;
    const ProcessOptions& o = Options();
    RunSettings& run = RunValues();
    uint8_t* picture = Slots()[slot];
    if (!passThrough_) {
        // A nonzero result from ResizeFrame fails the write.
        if (o.ResizeOn && filters_.ResizeFrame(picture, outW_, width_, outH_, height_) != 0)
            return false;
        if (dvSource_) {
            filters_.ShowPreviewImage(picture, outH_, outW_);
        } else if (Ui().CurrentFrameVisible() &&
                   filters_.WorkingToDibSized(filters_.OutputImage(), picture, outH_, outW_) == 0) {
            DrawCurrentFrame(filters_.OutputImage(), outW_, outH_);
        }
    }

    bool written;
    // Four outputs: the source chunk unchanged, the user's compressor, raw 24-bit, or background
    // DV compression.
    if (passThrough_) {
        written = writer_.WriteVideoFrame(chunks_[chunk].data(), lengths_[chunk]);
    } else if (userCompressor_) {
        filters_.WorkingToDibSized(filters_.OutputImage(), picture, outH_, outW_);
        written = Compression().CompressFrame(writer_, filters_.OutputImage()) != 0;
    } else if (run.UncompressedOutput) {
        filters_.WorkingToDibSized(sample_.data(), picture, outH_, outW_);
        // Raw size is outW_*outH_*3: 720x480 gives 1,036,800 bytes.
        written = writer_.WriteVideoFrame(sample_.data(), static_cast<uint32_t>(size_t(outW_) * outH_ * 3));
    } else {
        // DV output, compressed while the loop goes on: the picture
        // changes places with the spare one (the slot is filled anew
        // before its next use).  The source frame's DV sound and
        // source-control pack go into the new frame.
        PendingFrame& p = pending_;
        // The source chunk is copied because its slot may be refilled before the compression ends.
        p.keepDv = dvSource_ && DvLayoutFor(lengths_[chunk]).Valid();
        if (p.keepDv)
            p.chunk.assign(chunks_[chunk].data(), chunks_[chunk].data() + lengths_[chunk]);
        // The compressor works on the spare picture while the slot gets the old spare, reshaped to
        // the source size for its next decode. The spare is shaped to the output size.
        pictures_.Swap(slot, spare_);
        ShapePixMap(pictures_.PixMap(slot), width_, height_, bpp_);
        qt::PixMapHandle pm = pictures_.PixMap(spare_);
        ShapePixMap(pm, outW_, outH_, bpp_);
        p.active = true;
        const qt::CodecType type = run.DvCodecType;
        // p is the member pending_, captured by reference, so WritePending's Wait must come before
        // its result is read. FramesWritten counts this frame there.
        encoder_.Start([&p, pm, type] {
            p.result = qt::CompressImage(pm, nullptr, qt::codecMaxQuality, type, &p.desc, &p.data);
        });
        return true;
    }
    if (written)
        run.FramesWritten++;
    return written;
}

// With nothing pending it returns true. Otherwise it waits, keeps the frame only if it succeeded
// with exactly dvOutBytes_, carries over the source frame's sound blocks and source control,
// writes it, and then writes the held sound.
bool AviLoopIo::WritePending()
{
    PendingFrame& p = pending_;
    if (!p.active)
        return true;
    encoder_.Wait();
    p.active = false;
    bool written = p.result == qt::noErr && p.data.size() == dvOutBytes_;
    if (!written) {
        ShowError(yuv_ ? "CompressImage Error, Possible Problem:\nCodec does not support YUV option\n"
                         "(uncheck YUV in Advanced Options)\n"
                       : "CompressImage Error, Possible problem: Codec not installed\n");
    } else {
        if (p.keepDv) {
            DvSaveAudioBlocks(audioBlocks_, 0, p.chunk, sourceControl_, Options());
            DvRestoreAudioBlocks(audioBlocks_, 0, p.data, sourceControl_);
        }
        written = writer_.WriteVideoFrame(p.data.data(), static_cast<uint32_t>(p.data.size()));
        if (written)
            RunValues().FramesWritten++;
    }
    // Sound held during the compression follows its frame in the file, and it is cleared whatever
    // the outcome.
    for (size_t i = 0; i < heldSound_.size() && written; i++)
        written = writer_.WriteChunk(heldSound_[i].first, heldSound_[i].second.data(),
                                     static_cast<uint32_t>(heldSound_[i].second.size()));
    heldSound_.clear();
    return written;
}

// Order: flush the pending frame, end both codecs, and then, unless a stop was asked, copy the
// source's remaining sound.
bool AviLoopIo::Finish()
{
    if (!WritePending())
        return false;
    if (userCompressor_)
        Compression().End();
    decompressor_.End();
    if (!RunFlags().StopRequested) {
        WriterSoundSink sink(writer_);
        reader_.CopySourceSound(sink);
        // A damaged or cut source: its frames up to the damage are kept, and
        // the user hears of the rest (in a batch too).
        if (count_ < int64_t(reader_.TotalFrames()))
            ShowBatchWarning(Format("Warning: the source ends at frame %d of %d", static_cast<int>(count_),
                                    static_cast<int>(reader_.TotalFrames())));
    }
    return true;
}

// The read runs on this thread with readingAhead_ set, so its sound is held in ahead_.sound. The
// decode into aheadSlot_ runs in the background. An empty read is recorded too, so Read sees the
// end of data.
void AviLoopIo::ReadAhead(int64_t index)
{
    if (!readAhead_ || index > count_ || RunFlags().StopRequested)
        return;
    readingAhead_ = true;
    const uint32_t n = reader_.ReadFrame(ahead_.chunk.data(), static_cast<uint32_t>(ahead_.chunk.size()));
    readingAhead_ = false;
    ahead_.active = true;
    ahead_.length = n;
    ahead_.endOfData = reader_.EndOfData();
    ahead_.result = qt::noErr;
    if (n == 0)
        return;
    qt::PixMapHandle pm = pictures_.PixMap(aheadSlot_);
    ShapePixMap(pm, width_, height_, bpp_);
    Ahead& a = ahead_;
    const qt::ImageDescription* desc = &sourceDesc_;
    // a is the member ahead_, captured by reference. Read waits on decoder_ before using the
    // result or the picture.
    decoder_.Start([&a, pm, desc, n] {
        a.result = qt::FDecompressImage(a.chunk.data(), n, desc, pm, nullptr, qt::codecMaxQuality);
    });
}

void AviLoopIo::ShowDecompressError() const
{
    ShowError(yuv_ ? "DecompressImage Error, Possible Problem:\nCodec does not support YUV option\n"
                     "(uncheck YUV in Advanced Options)\n"
                   : "DecompressImage Error, Possible problem: Codec not installed\n");
}

// The reader calls this during ReadFrame. During a read-ahead the sound is held until Read takes
// that frame.
bool AviLoopIo::PassSound(uint32_t code, const uint8_t* data, uint32_t length)
{
    if (readingAhead_) {
        ahead_.sound.emplace_back(code, std::vector<uint8_t>(data, data + length));
        return true;
    }
    return PassSoundInOrder(code, data, length);
}

// While a compressed frame is pending, sound is held, so it lands after that frame.
bool AviLoopIo::PassSoundInOrder(uint32_t code, const uint8_t* data, uint32_t length)
{
    if (!pending_.active)
        return writer_.WriteChunk(code, data, length);
    heldSound_.emplace_back(code, std::vector<uint8_t>(data, data + length));
    return true;
}

bool AviLoopIo::Decode(int slot)
{
    uint8_t* picture = Slots()[slot];
    const uint8_t* data = chunks_[slot].data();
    const uint32_t n = lengths_[slot];
    if (uncompressedSource_) {
        const size_t rowBytes = size_t(width_) * 3;
        // Rows are rounded up to four bytes: width 721 gives 2163 bytes, and (2163+3)&~3 = 2164.
        const size_t paddedRow = (rowBytes + 3) & ~size_t(3);
        const uint8_t* rows = data;
        // Only a chunk of exactly the padded size is repacked. A chunk shorter than packed rows is
        // an error, and anything else is read as packed rows.
        if (n == paddedRow * height_ && paddedRow != rowBytes) {
            // Rows padded to four bytes: pack them first.
            for (int y = 0; y < height_; y++)
                std::memmove(sample_.data() + y * rowBytes, data + y * paddedRow, rowBytes);
            rows = sample_.data();
        } else if (n < rowBytes * height_) {
            ShowError("Get AVI frame error\nPossible problem: movie file corrupted");
            return false;
        }
        return filters_.DibToWorkingRgb(picture, rows, height_, width_, 3) == 0;
    }
    if (hdDecoder_) {
        // It decodes at quality 1 into OutputImage as 24-bit pictures, which are then converted at
        // 3 bytes a pixel.
        if (!hdDecoder_->DecodeFrame(filters_.OutputImage(), width_, height_, data, n, hdTemp_.data(), 1, 0, 0,
                                     hdMode_, 24, 1, 0)) {
            ShowError("DecompressImage Error, Possible problem: Codec not installed\n");
            return false;
        }
        return filters_.DibToWorkingRgb(picture, filters_.OutputImage(), height_, width_, 3) == 0;
    }
    if (dvSource_) {
        // QuickTime decodes straight into the slot's picture, so no conversion follows.
        qt::PixMapHandle pm = pictures_.PixMap(slot);
        ShapePixMap(pm, width_, height_, bpp_);
        if (qt::FDecompressImage(data, n, &sourceDesc_, pm, nullptr, qt::codecMaxQuality) != qt::noErr) {
            ShowDecompressError();
            return false;
        }
        return true;
    }
    // The 32-bit output asked for in Begin is converted at 4 bytes a pixel.
    if (!decompressor_.Frame(filters_.OutputImage(), data, n)) {
        ShowError("DecompressImage Error, Possible problem: Codec not installed\n");
        return false;
    }
    return filters_.DibToWorkingRgb(picture, filters_.OutputImage(), height_, width_, 4) == 0;
}
