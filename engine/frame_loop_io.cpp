#include "engine/frame_loop_io.h"

#include <algorithm>
#include <cstring>

#include "engine/frame_store.h"
#include "engine/process_options.h"
#include "engine/qt_compression.h"
#include "engine/run_control.h"
#include "engine/sound_copy.h"
#include "engine/sound_output.h"
#include "engine/source_info.h"
#include "engine/user_interface.h"
#include "engine/vfw_compress.h"
#include "hdcodec/codec_setup.h"
#include "hdcodec/frame_decoder.h"
#include "hdcodec/hd_tables.h"

namespace {

constexpr size_t kSampleBufferBytes = kPictureBytes;

bool IsDvMode(int mode)
{
    return mode >= 5 && mode <= 8;
}

bool IsHdMode(int mode)
{
    return mode >= 1 && mode <= 4;
}

// The DVCPRO HD mode in which a QuickTime output compresses the pictures of
// an HD source: the source's own at its line count, the mode of the same 50
// or 60 Hz system at the other HD line count (a resize); 0 for any other
// output height, where the codec type decides.
int HdOutputMode(int sourceMode, int outHeight)
{
    if (!IsHdMode(sourceMode))
        return 0;
    const bool fiftyHz = sourceMode >= 3;
    if (outHeight == 1080)
        return fiftyHz ? 3 : 1;
    if (outHeight == 720)
        return fiftyHz ? 4 : 2;
    return 0;
}

// The size every frame compressed to `type` in `mode` has (0: it varies).
size_t CompressedFrameBytes(qt::CodecType type, int mode)
{
    if (IsHdMode(mode))
        return size_t(hdcodec::ModeFrameBytes[mode]);
    if (type == qt::FourCC("dvc "))
        return kDv25Frame525;
    if (type == qt::FourCC("dvcp"))
        return kDv25Frame625;
    return 0;
}

// Whether the output takes the source's compressed frames as they are: no
// compressor was chosen, no resize, and the output's frames are of the
// source's kind.  QuickTime output re-encodes DV25.
bool OutputTakesSourceFrames(const FrameSourceFormat& f, bool aviOutput, const RunSettings& run,
                             const ProcessOptions& o)
{
    if (o.UserSelectsCompression || o.ResizeOn)
        return false;
    const int mode = f.CodecMode;
    if (!aviOutput)
        return IsHdMode(mode) || mode == 7 || mode == 8;
    if (!run.DvAviOutput || run.UncompressedOutput)
        return false;
    if (mode == 7 || mode == 8)
        return run.DvCodecType == qt::FourCC("dv50");
    return (mode == 5 && run.DvCodecType == qt::FourCC("dvc ")) ||
           (mode == 6 && run.DvCodecType == qt::FourCC("dvcp"));
}

// Whether the source's compressed frames go to the output as they are:
// besides, nothing changes the pictures.
bool FramesPassUnchanged(const FrameSourceFormat& f, bool aviOutput, const RunSettings& run,
                         const ProcessOptions& o)
{
    return !run.DecodePictures && OutputTakesSourceFrames(f, aviOutput, run, o);
}

} // namespace

FrameLoopIo::FrameLoopIo(FrameSource& source, FrameSink& sink)
    : source_(source), sink_(sink), filters_(Frames())
{
    source_.SetSoundSink(&sourceSound_);
    // Sound for an AVI output keeps its place behind the frames.
    previousSoundSink_ = RunSound().AviSink();
    if (sink_.Writer())
        RunSound().SetAviSink(this);
}

FrameLoopIo::~FrameLoopIo()
{
    for (auto& a : ahead_)
        a->job.Wait();
    for (auto& p : pending_)
        p->job.Wait();
    source_.KeepTopDownRows(false);
    source_.SetSoundSink(nullptr);
    if (sink_.Writer())
        RunSound().SetAviSink(previousSoundSink_);
    decompressor_.End();
}

int FrameLoopIo::Setup(int slots, int height, int width, int readAhead, int compressing)
{
    const ProcessOptions& o = Options();
    const RunSettings& run = RunValues();
    format_ = source_.Format();
    const bool aviOutput = sink_.Writer() != nullptr;
    height_ = height;
    width_ = width;
    // The built-in HD decoder and a source's own decompressor give RGB
    // pictures: such sources are worked on in RGB whatever the YUV option
    // says.
    yuv_ = o.YuvProcessing != 0 && format_.Decode != FrameDecode::Hd && format_.Decode != FrameDecode::Source;
    bpp_ = yuv_ ? 2 : 3;
    outW_ = o.ResizeOn ? o.ResizeWidth : width;
    outH_ = o.ResizeOn ? o.ResizeHeight : height;
    userCompressor_ = o.UserSelectsCompression != 0;
    yuv_ ? filters_.SelectYuvWorking() : filters_.SelectRgbWorking();
    filters_.SetBands(&filterBands_);

    // Several frames decode at once only where each can have a decoder of
    // its own: DV frames of the media services' decoder.
    severalDecoding_ = readAhead > 1 && format_.Decode == FrameDecode::Media && IsDvMode(format_.CodecMode);
    if (!severalDecoding_)
        readAhead = 1;
    // A chosen compressor may keep something from frame to frame: one
    // compressor for every frame.
    compressing = userCompressor_ ? 1 : std::max(1, compressing);

    // Pictures big enough for the source and for the resized output: besides
    // the slots, one for each frame being compressed and each frame read
    // ahead.
    if (ShowQtError(pictures_.Make(slots + compressing + readAhead, yuv_, std::max(width, outW_),
                                   std::max(height, outH_), bpp_, width, height),
                    "NewGWorld Error\rDisplay depth not 24 bits minimum\nOr out of memory"))
        return 0;
    chunks_.resize(size_t(slots));
    lengths_.assign(size_t(slots), 0);
    decoded_.assign(size_t(slots), 0);
    descs_.assign(size_t(slots), qt::ImageDescription{});
    for (auto& c : chunks_)
        c.Make(kSampleBufferBytes);
    sample_.Make(kSampleBufferBytes);
    pending_.clear();
    for (int i = 0; i < compressing; i++) {
        pending_.push_back(std::make_unique<PendingFrame>());
        pending_.back()->spare = slots + i;
    }
    ahead_.clear();
    for (int i = 0; i < readAhead; i++) {
        auto a = std::make_unique<Ahead>();
        a->picture = slots + compressing + i;
        a->chunk.Make(kSampleBufferBytes);
        // The decoding thread's scratch, where its decoder needs it.
        if (format_.Decode == FrameDecode::Hd || format_.Decode == FrameDecode::Vfw ||
            format_.Decode == FrameDecode::Source)
            a->image.Make(kSampleBufferBytes);
        if (format_.Decode == FrameDecode::Uncompressed)
            a->rows.Make(kSampleBufferBytes);
        ahead_.push_back(std::move(a));
    }
    // Top-down uncompressed frames are turned over by the conversion to
    // working frames, not first by the reader.
    if (format_.Decode == FrameDecode::Uncompressed)
        source_.KeepTopDownRows(true);

    count_ = source_.FrameCount();
    if (RunFlags().StopRequested)
        return 0;
    if (count_ == 0) {
        ShowError("Error: Zero-length Movie");
        return 0;
    }
    if (!filters_.CheckFrameSize(height, width, (bpp_ * width) & 0x3FFF))
        return 0;

    // Only PCM sound of an AVI source is copied.
    if (const AviReader* reader = source_.Avi()) {
        soundPassed_ = !reader->HasSound() || reader->SoundIsPcm();
        if (!soundPassed_)
            ShowWarning("Unknown audio sample format, output soundtrack will be silent");
    }
    dvFrames_ = IsDvMode(format_.CodecMode);
    passThrough_ = FramesPassUnchanged(format_, aviOutput, run, o);
    compressType_ = run.DvCodecType;
    compressMode_ = aviOutput ? 0 : HdOutputMode(format_.CodecMode, outH_);
    if (aviOutput)
        compressedBytes_ = run.DvCodecType == qt::FourCC("dvcp") ? kDv25Frame625 : kDv25Frame525;
    else
        compressedBytes_ = userCompressor_ ? 0 : CompressedFrameBytes(compressType_, compressMode_);

    if (!aviOutput && !userCompressor_ && !passThrough_) {
        // The codec of the output must be at hand before any frame is read.
        qt::CodecInfo info;
        if (ShowQtError(qt::GetCodecInfo(&info, compressType_, nullptr),
                        slots == 3 ? "GetMaxCompressionSize Error, your codec not found\rPossible problem: full "
                                     "(\"Recommended\") installation of QuickTime 5 not done\n"
                                   : "GetMaxCompressionSize Error\rPossible problem: full (\"Recommended\") "
                                     "installation of QuickTime not done\n"))
            return 0;
    }
    if (!passThrough_ && !StartDecoder())
        return 0;
    readAhead_ = !passThrough_;
    return 1;
}

bool FrameLoopIo::StartDecoder()
{
    if (format_.Decode == FrameDecode::Hd) {
        // DVCPRO HD frames: our own decoder, at the display width.
        hdcodec::CodecInit();
        hdDecoder_ = std::make_unique<hdcodec::FrameDecoder>();
        aheadHdDecoder_ = std::make_unique<hdcodec::FrameDecoder>();
        hdTemp_.Make(kSampleBufferBytes);
    } else if (format_.Decode == FrameDecode::Vfw &&
               (!source_.Avi() || !decompressor_.Begin(*source_.Avi(), width_, height_))) {
        ShowError("Decompress error");
        return false;
    }
    return true;
}

int FrameLoopIo::Abandon()
{
    WritePending();
    return 0;
}

bool FrameLoopIo::Read(int slot, int previous, int64_t index)
{
    uint32_t n = 0;
    bool endOfData = false;
    bool taken = false;
    if (aheadUsed_ > 0) {
        Ahead& a = *ahead_[aheadHead_];
        a.job.Wait();
        if (!a.read) {
            // Not read ahead (reading had stopped): read here, as the loop
            // asks for it.
            SettleAhead();
        } else {
            a.active = false;
            aheadHead_ = (aheadHead_ + 1) % ahead_.size();
            aheadUsed_--;
            bool passed = true;
            for (size_t i = 0; i < a.sound.size() && passed; i++)
                passed = PassSoundInOrder(a.sound[i].first, a.sound[i].second.data(),
                                          static_cast<uint32_t>(a.sound[i].second.size()));
            a.sound.clear();
            a.messages.Show();
            if (!passed)
                return false;
            n = a.length;
            endOfData = a.endOfData;
            if (n > 0) {
                if (a.decoded)
                    pictures_.Swap(slot, a.picture);
                std::swap(chunks_[size_t(slot)], a.chunk);
                std::swap(descs_[size_t(slot)], a.desc);
                lengths_[size_t(slot)] = n;
                decoded_[size_t(slot)] = a.decoded && !a.failed;
                if (a.failed)
                    return false;
            }
            taken = true;
        }
    }
    if (!taken) {
        FrameBytes& chunk = chunks_[size_t(slot)];
        n = source_.ReadFrame(chunk.data(), static_cast<uint32_t>(chunk.size()));
        endOfData = source_.EndOfData();
        if (n > 0) {
            lengths_[size_t(slot)] = n;
            descs_[size_t(slot)] = source_.Description();
            decoded_[size_t(slot)] = 0;
            if (ShouldDecode(index) && !Decode(slot))
                return false;
        }
    }
    // The frames past the last one repeat it: their sound is not taken again.
    if (n > 0 && format_.ExtractDvSound && index < count_ && !ExtractDvSound(slot))
        return false;
    if (n == 0) {
        if (RunFlags().RunFailed)
            return false;
        if (previous < 0) {
            ShowError("Get AVI frame error\nPossible problem: movie file corrupted");
            return false;
        }
        if (endOfData && index < count_)
            count_ = index;
        if (!Repeat(slot, previous, index))
            return false;
    }
    ReadAhead(index + 1);
    return true;
}

bool FrameLoopIo::Repeat(int slot, int previous, int64_t index)
{
    MoveSlot(slot, previous);
    // A frame that is not decoded may stand for one that is.
    return !ShouldDecode(index) || decoded_[size_t(slot)] || Decode(slot);
}

void FrameLoopIo::SwapSlots(int to, int from)
{
    pictures_.Swap(to, from);
    std::swap(chunks_[size_t(to)], chunks_[size_t(from)]);
    std::swap(lengths_[size_t(to)], lengths_[size_t(from)]);
    std::swap(descs_[size_t(to)], descs_[size_t(from)]);
    std::swap(decoded_[size_t(to)], decoded_[size_t(from)]);
}

void FrameLoopIo::MoveSlot(int to, int from)
{
    std::memcpy(chunks_[size_t(to)].data(), chunks_[size_t(from)].data(), lengths_[size_t(from)]);
    lengths_[size_t(to)] = lengths_[size_t(from)];
    descs_[size_t(to)] = descs_[size_t(from)];
    decoded_[size_t(to)] = decoded_[size_t(from)];
    if (decoded_[size_t(from)])
        filters_.CopyFrame(Slots()[to], Slots()[from]);
}

bool FrameLoopIo::DecodeFrames(std::function<bool(int64_t)> wanted)
{
    wanted_ = std::move(wanted);
    readAhead_ = format_.Decode == FrameDecode::Media && dvFrames_;
    if (!passThrough_)
        return true;
    // The decoder that Setup left out.
    passThrough_ = false;
    return StartDecoder();
}

bool FrameLoopIo::ShouldDecode(int64_t index) const
{
    return !passThrough_ && (!wanted_ || wanted_(index));
}

bool FrameLoopIo::ChunksFitOutput() const
{
    if (!dvFrames_ || Options().ResizeOn)
        return false;
    // A chosen compressor's frames are checked as they come.
    if (userCompressor_)
        return true;
    return OutputTakesSourceFrames(format_, sink_.Writer() != nullptr, RunValues(), Options());
}

void FrameLoopIo::RequireSourceFrameSize(const char* error)
{
    sizeError_ = error;
}

bool FrameLoopIo::CompressedSizeFits(int slot)
{
    if (!userCompressor_ || !sizeError_ || !sink_.Writer())
        return true;
    filters_.WorkingToDibSized(filters_.OutputImage(), Slots()[slot], outH_, outW_);
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!Compression().Compress(filters_.OutputImage(), &data, &size))
        return false;
    if (size != lengths_[size_t(slot)]) {
        ShowError(sizeError_);
        return false;
    }
    return true;
}

bool FrameLoopIo::WriteSourceChunk(int slot)
{
    if (!WritePending())
        return false;
    if (decoded_[size_t(slot)])
        Preview(Slots()[slot], height_, width_);
    if (!sink_.WriteFrame(chunks_[size_t(slot)].data(), lengths_[size_t(slot)], descs_[size_t(slot)]))
        return false;
    RunValues().FramesWritten++;
    return true;
}

bool FrameLoopIo::Rewind()
{
    if (!WritePending())
        return false;
    SettleAhead();
    if (!source_.Rewind()) {
        ShowError("Get AVI frame error\nPossible problem: movie file corrupted");
        return false;
    }
    return true;
}

void FrameLoopIo::Preview(const uint8_t* picture, int height, int width)
{
    if (format_.MediaPreview) {
        filters_.ShowPreviewImage(picture, height, width);
    } else if (Ui().MainPictureVisible() &&
               filters_.WorkingToDibSized(filters_.OutputImage(), picture, height, width) == 0) {
        // Sources read by our own reader show the frames being written in
        // the main window.
        ShowDib24(filters_.OutputImage(), height, width);
    }
}

bool FrameLoopIo::Write(int slot, int chunk, bool atOutputSize)
{
    const ProcessOptions& o = Options();
    RunSettings& run = RunValues();
    AviWriter* writer = sink_.Writer();
    // Frames compressed by the media services may be several at once; every
    // other way of writing follows the frames before it.
    const bool compressedAside = !passThrough_ && !(userCompressor_ && writer) && !(writer && run.UncompressedOutput);
    if (compressedAside ? pendingUsed_ == pending_.size() && !FinishOldest() : !WritePending())
        return false;
    uint8_t* picture = Slots()[slot];
    if (!passThrough_) {
        if (o.ResizeOn && !atOutputSize && filters_.ResizeFrame(picture, outW_, width_, outH_, height_) != 0)
            return false;
        Preview(picture, outH_, outW_);
    }

    bool written;
    if (passThrough_) {
        written = sink_.WriteFrame(chunks_[size_t(chunk)].data(), lengths_[size_t(chunk)], descs_[size_t(chunk)]);
    } else if (userCompressor_ && writer && sizeError_) {
        // Frames of the source's size only, between the source's own.
        filters_.WorkingToDibSized(filters_.OutputImage(), picture, outH_, outW_);
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        written = Compression().Compress(filters_.OutputImage(), &data, &size);
        if (written && size != lengths_[size_t(chunk)]) {
            ShowError(sizeError_);
            written = false;
        }
        written = written && writer->WriteVideoFrame(data, size);
    } else if (userCompressor_ && writer) {
        filters_.WorkingToDibSized(filters_.OutputImage(), picture, outH_, outW_);
        written = Compression().CompressFrame(*writer, filters_.OutputImage()) != 0;
    } else if (writer && run.UncompressedOutput) {
        return WriteUncompressed(slot);
    } else {
        // Compressed by the media services while the loop goes on: the
        // picture changes places with the spare one (the slot is filled
        // anew before its next use).  The source frame's DV sound and
        // source-control pack go into a new DV frame.
        PendingFrame& p = NextPending();
        p.requiredBytes = userCompressor_ && sizeError_ ? lengths_[size_t(chunk)] : 0;
        p.keepDv = dvFrames_ && DvLayoutFor(lengths_[size_t(chunk)]).Valid();
        if (p.keepDv)
            p.chunk.assign(chunks_[size_t(chunk)].data(),
                           chunks_[size_t(chunk)].data() + lengths_[size_t(chunk)]);
        pictures_.Swap(slot, p.spare);
        ShapePixMap(pictures_.PixMap(slot), width_, height_, bpp_);
        qt::PixMapHandle pm = pictures_.PixMap(p.spare);
        ShapePixMap(pm, outW_, outH_, bpp_);
        p.active = true;
        pendingUsed_++;
        // Several frames at once: a codec of one thread for each.
        const int threads = pending_.size() > 1 ? 1 : 0;
        if (userCompressor_) {
            qt::ComponentInstance ci = QtCompression().Component();
            p.job.Start([&p, pm, ci, threads] {
                qt::SetCodecThreadsOfThisThread(threads);
                p.result = qt::SCCompressImage(ci, pm, nullptr, &p.desc, &p.data);
            });
        } else {
            const qt::CodecType type = compressType_;
            const int mode = compressMode_;
            p.job.Start([&p, pm, type, mode, threads] {
                qt::SetCodecThreadsOfThisThread(threads);
                p.result = qt::CompressImage(pm, nullptr, qt::codecMaxQuality, type, &p.desc, &p.data, mode);
            });
        }
        return true;
    }
    if (written)
        run.FramesWritten++;
    return written;
}

// An uncompressed frame: converted and written by the writing thread while
// the loop goes on; the picture changes places with the spare one.
bool FrameLoopIo::WriteUncompressed(int slot)
{
    if (!FrameSizeInRange(outW_, outH_))
        return false;
    PendingFrame& p = NextPending();
    p.direct = true;
    p.keepDv = false;
    p.requiredBytes = 0;
    p.written = false;
    p.desc = descs_[0];
    p.data.resize(size_t(outW_) * outH_ * 3);
    pictures_.Swap(slot, p.spare);
    ShapePixMap(pictures_.PixMap(slot), width_, height_, bpp_);
    const uint8_t* picture = Slots()[p.spare];
    const bool yuv = filters_.Geometry().Yuv != 0;
    const int w = outW_, h = outH_;
    p.active = true;
    pendingUsed_++;
    p.job.Start([this, &p, picture, yuv, w, h] {
        HeldMessages::Scope hold(p.messages);
        uint8_t* image = p.data.data();
        writeBands_.Run(h, size_t(w) * 3, [=](int first, int end) {
            FrameFilters::WorkingRowsToImage(image, picture, h, w, w, yuv, first, end);
        });
        p.written = sink_.WriteFrame(image, static_cast<uint32_t>(p.data.size()), p.desc);
    });
    return true;
}

bool FrameLoopIo::WritePending()
{
    while (pendingUsed_ > 0)
        if (!FinishOldest())
            return false;
    return true;
}

bool FrameLoopIo::FinishOldest()
{
    PendingFrame& p = *pending_[pendingHead_];
    p.job.Wait();
    p.active = false;
    pendingHead_ = (pendingHead_ + 1) % pending_.size();
    pendingUsed_--;
    bool written = p.result == qt::noErr && !p.data.empty() &&
                   (compressedBytes_ == 0 || p.data.size() == compressedBytes_);
    if (p.direct) {
        p.direct = false;
        p.messages.Show();
        written = p.written;
        if (written)
            RunValues().FramesWritten++;
    } else if (written && p.requiredBytes != 0 && p.data.size() != p.requiredBytes) {
        ShowError(sizeError_);
        written = false;
    } else if (!written) {
        ShowError(yuv_ ? "CompressImage Error, Possible Problem:\nCodec does not support YUV option\n"
                         "(uncheck YUV in Advanced Options)\n"
                       : "CompressImage Error, Possible problem: Codec not installed\n");
    } else {
        if (p.keepDv && DvLayoutFor(p.data.size()).Valid()) {
            DvSaveAudioBlocks(audioBlocks_, 0, p.chunk, sourceControl_, Options());
            DvRestoreAudioBlocks(audioBlocks_, 0, p.data, sourceControl_);
        }
        written = sink_.WriteFrame(p.data.data(), static_cast<uint32_t>(p.data.size()), p.desc);
        if (written)
            RunValues().FramesWritten++;
    }
    for (size_t i = 0; i < p.soundAfter.size() && written; i++)
        written = sink_.WriteSound(p.soundAfter[i].first, p.soundAfter[i].second.data(),
                                   static_cast<uint32_t>(p.soundAfter[i].second.size()));
    p.soundAfter.clear();
    std::vector<int64_t> mediaSound;
    std::swap(mediaSound, p.mediaSoundAfter);
    for (size_t i = 0; i < mediaSound.size() && written; i++)
        written = CopyMediaSoundNow(mediaSound[i]);
    if (!written)
        DropPending();
    return written;
}

// After a frame that could not be written: the frames compressed after it
// are not written either.
void FrameLoopIo::DropPending()
{
    while (pendingUsed_ > 0) {
        PendingFrame& p = *pending_[pendingHead_];
        p.job.Wait();
        p.active = false;
        p.direct = false;
        p.soundAfter.clear();
        p.mediaSoundAfter.clear();
        pendingHead_ = (pendingHead_ + 1) % pending_.size();
        pendingUsed_--;
    }
}

// Sound that goes into the output movie at once (not through PassSound)
// keeps its place among the frames as when one frame at a time was being
// compressed: every frame but the last one asked for is written first.
bool FrameLoopIo::CatchUp()
{
    while (pendingUsed_ > 1)
        if (!FinishOldest())
            return false;
    return true;
}

bool FrameLoopIo::CopyMediaSound(int64_t frames)
{
    SoundCopy& copy = RunSoundCopy();
    if (!copy.On() || format_.TimeScale <= 0 || format_.FrameDuration <= 0)
        return true;
    if (!sink_.Writer() && pendingUsed_ > 1) {
        // Copied straight into the output movie: it goes in where it went
        // with one frame at a time being compressed, after the frame before
        // the one asked for last, without waiting for it.  (An AVI output
        // takes it through PassSound, behind the frame asked for last.)
        pending_[(pendingHead_ + pendingUsed_ - 2) % pending_.size()]->mediaSoundAfter.push_back(frames);
        return true;
    }
    return CopyMediaSoundNow(frames);
}

bool FrameLoopIo::CopyMediaSoundNow(int64_t frames)
{
    SoundCopy& copy = RunSoundCopy();
    // Measured at the source sound's own rate.
    const int64_t samples = int64_t(copy.Rate()) * format_.FrameDuration * frames / format_.TimeScale;
    if (CopyFrameSound(samples))
        return true;
    if (!RunFlags().RunFailed)
        ShowError("CopySound Error");
    return false;
}

bool FrameLoopIo::ExtractDvSound(int slot)
{
    // An AVI output takes the sound through PassSound, in order.
    if (!sink_.Writer() && !CatchUp())
        return false;
    const std::span<const uint8_t> frame(chunks_[size_t(slot)].data(), lengths_[size_t(slot)]);
    bool written = true;
    dvSound_.Extract(frame, [this, &written](const uint8_t* data, size_t bytes, int) {
        written = RunSound().Add(data, bytes);
        return written;
    });
    return written;
}

void FrameLoopIo::WaitAhead()
{
    for (size_t i = 0; i < aheadUsed_; i++)
        ahead_[(aheadHead_ + i) % ahead_.size()]->job.Wait();
}

void FrameLoopIo::SettleAhead()
{
    WaitAhead();
    for (; aheadUsed_ > 0; aheadUsed_--) {
        Ahead& a = *ahead_[aheadHead_];
        a.active = false;
        a.sound.clear();
        a.messages.Show();
        aheadHead_ = (aheadHead_ + 1) % ahead_.size();
    }
    readsStopped_ = false;
}

bool FrameLoopIo::Finish(int soundFrames)
{
    if (!WritePending())
        return false;
    SettleAhead();
    if (userCompressor_ && sink_.Writer())
        Compression().End();
    decompressor_.End();
    if (!RunFlags().StopRequested) {
        if (!CopyMediaSound(soundFrames))
            return false;
        source_.CopyRestOfSound(*this);
        // A damaged or cut source: its frames up to the damage are kept, and
        // the user hears of the rest (in a batch too).
        if (count_ < source_.FrameCount())
            ShowBatchWarning(Format("Warning: the source ends at frame %d of %d", static_cast<int>(count_),
                                    static_cast<int>(source_.FrameCount())));
    }
    return true;
}

// Frames from `index` on are read ahead, as many as there is room for.
void FrameLoopIo::ReadAhead(int64_t index)
{
    if (!readAhead_ || ahead_.empty())
        return;
    if (aheadUsed_ > 0)
        index = ahead_[(aheadHead_ + aheadUsed_ - 1) % ahead_.size()]->index + 1;
    for (; aheadUsed_ < ahead_.size() && index <= count_ && !RunFlags().StopRequested; index++)
        StartAhead(index);
}

void FrameLoopIo::StartAhead(int64_t index)
{
    Ahead& a = *ahead_[(aheadHead_ + aheadUsed_) % ahead_.size()];
    aheadUsed_++;
    a.active = true;
    a.index = index;
    a.ticket = tickets_++;
    const bool decode = ShouldDecode(index);
    qt::PixMapHandle pm = pictures_.PixMap(a.picture);
    ShapePixMap(pm, width_, height_, bpp_);
    uint8_t* picture = pictures_.Bases()[a.picture];
    const int threads = severalDecoding_ ? 1 : 0;
    a.job.Start([this, &a, pm, picture, decode, threads] {
        HeldMessages::Scope hold(a.messages);
        ReadInTurn(a);
        if (!a.read || a.length == 0 || !decode)
            return;
        a.decoded = true;
        qt::SetCodecThreadsOfThisThread(threads);
        qt::ImageDescription desc = a.desc;
        if (severalDecoding_) {
            // Each thread decodes on a decoder of its own.
            if (!a.ownDecoder.codec || a.ownFrom != a.desc.codec) {
                a.ownDecoder = qt::WithOwnDecoder(a.desc);
                a.ownFrom = a.desc.codec;
            }
            desc.codec = a.ownDecoder.codec;
        }
        a.failed = !DecodeInto(picture, pm, a.chunk.data(), a.length, desc, aheadHdDecoder_.get(), a.image.data(),
                               a.rows.data(), a.bands);
    });
}

// Reads the frame of `a` once the frames asked for before it have been
// read: reads follow each other in order, whatever thread makes them.  None
// is made after a read that met the end of the data or failed.
void FrameLoopIo::ReadInTurn(Ahead& a)
{
    a.read = false;
    a.decoded = false;
    a.failed = false;
    a.length = 0;
    a.endOfData = false;
    {
        std::unique_lock<std::mutex> g(turnLock_);
        turnChanged_.wait(g, [this, &a] { return turn_ == a.ticket; });
    }
    if (!readsStopped_) {
        reading_ = &a;
        a.length = source_.ReadFrame(a.chunk.data(), static_cast<uint32_t>(a.chunk.size()));
        reading_ = nullptr;
        a.endOfData = source_.EndOfData();
        a.read = true;
        if (a.length > 0)
            a.desc = source_.Description();
        else if (a.endOfData || !a.messages.Empty())
            readsStopped_ = true;
    }
    {
        std::lock_guard<std::mutex> g(turnLock_);
        turn_++;
    }
    turnChanged_.notify_all();
}

void FrameLoopIo::ShowDecompressError() const
{
    ShowError(yuv_ ? "DecompressImage Error, Possible Problem:\nCodec does not support YUV option\n"
                     "(uncheck YUV in Advanced Options)\n"
                   : "DecompressImage Error, Possible problem: Codec not installed\n");
}

bool FrameLoopIo::PassSound(uint32_t code, const uint8_t* data, uint32_t length)
{
    return PassSoundInOrder(code, data, length);
}

bool FrameLoopIo::SourceSound::PassSound(uint32_t code, const uint8_t* data, uint32_t length)
{
    if (Ahead* a = io_.reading_) {
        a->sound.emplace_back(code, std::vector<uint8_t>(data, data + length));
        return true;
    }
    return io_.PassSoundInOrder(code, data, length);
}

bool FrameLoopIo::PassSoundInOrder(uint32_t code, const uint8_t* data, uint32_t length)
{
    if (!soundPassed_)
        return true;
    if (pendingUsed_ == 0)
        return sink_.WriteSound(code, data, length);
    // Behind the frame compressed last.
    pending_[(pendingHead_ + pendingUsed_ - 1) % pending_.size()]->soundAfter.emplace_back(
        code, std::vector<uint8_t>(data, data + length));
    return true;
}

bool FrameLoopIo::Decode(int slot)
{
    decoded_[size_t(slot)] = DecodePicture(slot);
    return decoded_[size_t(slot)] != 0;
}

bool FrameLoopIo::DecodePicture(int slot)
{
    // The decoders are the decoding threads' while they read ahead.
    WaitAhead();
    return DecodeInto(Slots()[slot], pictures_.PixMap(slot), chunks_[size_t(slot)].data(), lengths_[size_t(slot)],
                      descs_[size_t(slot)], hdDecoder_.get(), filters_.OutputImage(), sample_.data(), aheadBands_);
}

// Decodes frame data of n bytes into picture (whose pixel map is pm), image
// and rows being scratch of a picture's size; false after a message.
bool FrameLoopIo::DecodeInto(uint8_t* picture, qt::PixMapHandle pm, const uint8_t* data, uint32_t n,
                             const qt::ImageDescription& desc, hdcodec::FrameDecoder* hd, uint8_t* image,
                             uint8_t* rows, BandWorkers& bands)
{
    switch (format_.Decode) {
    case FrameDecode::Uncompressed: {
        const size_t rowBytes = size_t(width_) * 3;
        const size_t paddedRow = (rowBytes + 3) & ~size_t(3);
        const uint8_t* packed = data;
        if (n == paddedRow * height_ && paddedRow != rowBytes) {
            // Rows padded to four bytes: pack them first.
            for (int y = 0; y < height_; y++)
                std::memmove(rows + y * rowBytes, data + y * paddedRow, rowBytes);
            packed = rows;
        } else if (n < rowBytes * height_) {
            ShowError("Get AVI frame error\nPossible problem: movie file corrupted");
            return false;
        }
        return FrameFilters::DibToWorkingRgb(picture, packed, height_, width_, 3, &bands,
                                             source_.FrameLeftTopDown(n)) == 0;
    }
    case FrameDecode::Hd: {
        // Rows without padding are decoded top-down into the picture itself
        // and turned from B,G,R to R,G,B in place.
        const bool inPlace = width_ * 3 % 4 == 0;
        if (!hd->DecodeFrame(inPlace ? picture : image, width_, inPlace ? -height_ : height_, data, n,
                             hdTemp_.data(), 1, 0, 0, format_.CodecMode, 24, 1, 0)) {
            ShowError("DecompressImage Error, Possible problem: Codec not installed\n");
            return false;
        }
        if (inPlace)
            return FrameFilters::DibToWorkingRgb(picture, picture, height_, width_, 3, &bands, true) == 0;
        return FrameFilters::DibToWorkingRgb(picture, image, height_, width_, 3, &bands) == 0;
    }
    case FrameDecode::Media: {
        ShapePixMap(pm, width_, height_, bpp_);
        if (qt::FDecompressImage(data, n, &desc, pm, nullptr, qt::codecMaxQuality) != qt::noErr) {
            ShowDecompressError();
            return false;
        }
        return true;
    }
    case FrameDecode::Source:
        if (!source_.Decompress(image, data, n)) {
            ShowError("DecompressImage Error, Possible problem: Codec not installed\n");
            return false;
        }
        return FrameFilters::DibToWorkingRgb(picture, image, height_, width_, 4, &bands) == 0;
    case FrameDecode::Vfw:
        break;
    }
    if (!decompressor_.Frame(image, data, n)) {
        ShowError("DecompressImage Error, Possible problem: Codec not installed\n");
        return false;
    }
    return FrameFilters::DibToWorkingRgb(picture, image, height_, width_, 4, &bands) == 0;
}
