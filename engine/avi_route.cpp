// The direct AVI route: an AVI source converted into "newmovie.avi" through
// our own reader and writer, one frame at a time.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/avi_reader.h"
#include "engine/avi_writer.h"
#include "engine/dv_frame.h"
#include "engine/frame_filters.h"
#include "engine/frame_store.h"
#include "engine/movie_engine.h"
#include "engine/process_options.h"
#include "engine/run_control.h"
#include "engine/source_info.h"
#include "engine/user_interface.h"
#include "engine/vfw_compress.h"
#include "platform/video_for_windows.h"

namespace {

constexpr size_t kSampleBufferBytes = kPictureBytes;

class WriterSoundSink : public AviSoundSink {
public:
    explicit WriterSoundSink(AviWriter& w) : w_(w) {}
    bool PassSound(uint32_t code, const uint8_t* data, uint32_t length) override
    {
        return w_.WriteChunk(code, data, length);
    }

private:
    AviWriter& w_;
};

std::string OutputFolder(const ProcessOptions& o, const std::string& sourceFolder)
{
    if (!o.UserSelectsOutputFolder)
        return sourceFolder;
    std::string f = o.OutputFolder;
    while (f.size() > 1 && f.back() == '/')
        f.pop_back();
    return f + "/";
}

uint32_t FourCCFromText(const std::string& s)
{
    uint32_t c = 0;
    for (size_t i = 0; i < 4; i++)
        c |= uint32_t(uint8_t(i < s.size() ? s[i] : ' ')) << (8 * i);
    return c;
}

// Lets a picture made for the larger of two sizes stand for a picture of
// width x height, rows packed.
void ShapePixMap(qt::PixMapHandle pm, int width, int height, int bytesPerPixel)
{
    pm->bounds = qt::Rect{};
    pm->bounds.right = static_cast<int16_t>(width);
    pm->bounds.bottom = static_cast<int16_t>(height);
    pm->rowBytes = bytesPerPixel * width;
}

// The size of the source's first video chunk (0 when it cannot be read);
// the sequential reading is not disturbed.
uint32_t FirstFrameBytes(AviReader& reader)
{
    std::vector<uint8_t> buffer(kSampleBufferBytes);
    if (!reader.SeekFrame(0))
        return 0;
    return reader.ReadCurrentChunk(buffer.data(), static_cast<uint32_t>(buffer.size()));
}

// The offscreen pictures that serve as the loop's working frames.
class WorkingPictures {
public:
    ~WorkingPictures()
    {
        for (qt::GWorldPtr g : worlds_)
            if (g)
                qt::DisposeGWorld(g);
    }
    qt::OSErr Make(int count, bool yuv, int width, int height, int bytesPerPixel, int rowPixels, int rows)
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
    uint8_t* const* Bases() const { return bases_.data(); }
    qt::PixMapHandle PixMap(int i) const { return pixmaps_[i]; }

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
    bool Begin(const AviReader& reader, int width, int height)
    {
        std::vector<uint8_t> format;
        if (!reader.CopyStreamFormat(format) || !vfw::BitmapFormat::Parse(format.data(), format.size(), &in_))
            return false;
        hic_ = vfw::ICOpen(vfw::ICTYPE_VIDEO_UPPER, FourCCFromText(reader.Compression()), vfw::ICMODE_DECOMPRESS);
        if (!hic_)
            return false;
        out_ = vfw::BitmapInfoHeader{};
        out_.biWidth = width;
        out_.biHeight = height;
        out_.biBitCount = 32;
        out_.biSizeImage = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 4;
        return vfw::ICDecompressBegin(hic_, &in_, &out_) == vfw::ICERR_OK;
    }
    bool Frame(uint8_t* out, const uint8_t* data, uint32_t size)
    {
        in_.header.biSizeImage = size;
        return vfw::ICDecompress(hic_, 0, &in_, data, &out_, out) == vfw::ICERR_OK;
    }
    void End()
    {
        if (hic_) {
            vfw::ICDecompressEnd(hic_);
            vfw::ICClose(hic_);
            hic_ = nullptr;
        }
    }

private:
    vfw::HIC hic_ = nullptr;
    vfw::BitmapFormat in_;
    vfw::BitmapInfoHeader out_;
};

} // namespace

int CMovieEngine::ProcessToAvi()
{
    RunControl& rc = RunFlags();
    const ProcessOptions& o = Options();
    SourceInfo& src = Source();
    RunSettings& run = RunValues();

    rc.Paused = 0;
    rc.StopRequested = 0;
    if (path_.find("/newmovie.") != std::string::npos) {
        ShowError("newmovie must be renamed with File->SaveAs before further processing.");
        return 0;
    }
    rc.StopRequested = 0;
    SetProgress("Processing frames...", 1);
    if (src.OwnReader)
        Ui().PlayerCloseAvi();
    ShowProgress();

    const std::string out = OutputFolder(o, sourceFolder_) + "newmovie.avi";
    AviReader reader;
    AviWriter writer;
    WriterSoundSink sink(writer);
    int result = 0;

    uint32_t frames = 0;
    int extended = 0;
    const int code = reader.Open(path_, &frames, &extended);
    if (code != 0) {
        ShowError(AviErrorText(code));
    } else {
        const uint32_t num = src.VideoRate, den = src.VideoScale;
        run.DvCodecType = (den != 0 && num / den == 25) ? qt::FourCC("dvcp") : qt::FourCC("dvc ");
        const int width = reader.Width(), height = reader.Height();
        aviFirstFrameBytes_ = src.DvAvi ? FirstFrameBytes(reader) : 0;
        const int outW = o.ResizeOn ? o.ResizeWidth : width;
        const int outH = o.ResizeOn ? o.ResizeHeight : height;
        writer.SetFrameSize(outW, outH);

        bool ready = false;
        if (!FrameSizeInRange(outW, outH)) {
            ShowError(Format("Cannot make %d x %d pictures: sizes must lie within 16 x 16 and 1920 x 1200", outW,
                             outH));
        } else if (o.UserSelectsCompression) {
            ready = Compression().Begin(writer, out, frames, den, num, outW, outH) != 0;
            if (!ready && Compression().Cancelled()) {
                // Nothing more of this run or batch is converted.
                ShowError("User aborted processing.");
                rc.StopRequested = 1;
            }
            run.DvAviOutput = 0;
        } else if (DvLayoutFor(aviFirstFrameBytes_).Channels == 2 && !run.DecodePictures &&
                   src.DvAvi && outW == 720 && (outH == 576 || outH == 480)) {
            // DV50 frames that pass unchanged keep a header that says so.
            run.DvCodecType = qt::FourCC("dv50");
            run.UncompressedOutput = 0;
            run.DvAviOutput = 1;
            ready = writer.SetupDv50(out, frames, outH == 576);
        } else if (outW == 720 && (outH == 576 || outH == 480)) {
            run.DvCodecType = outH == 576 ? qt::FourCC("dvcp") : qt::FourCC("dvc ");
            run.UncompressedOutput = 0;
            run.DvAviOutput = 1;
            ready = writer.SetupDv25(out, frames, outH == 576);
        } else {
            run.UncompressedOutput = 1;
            run.DvAviOutput = 0;
            ready = writer.SetupRgb24(out, frames, num, den, outH, outW);
        }

        if (ready && src.QuickTimeSource) {
            qt::Track track =
                qt::GetMovieIndTrackType(movie_, 1, qt::fourcc::kVisualCharacteristic, qt::movieTrackCharacteristic);
            qt::Media media = qt::GetTrackMedia(track);
            sourceImageDesc_ = qt::ImageDescription{};
            if (!track || !media ||
                qt::GetMediaSample(media, nullptr, 0, nullptr, 0, nullptr, nullptr, &sourceImageDesc_, nullptr, 1,
                                   nullptr, nullptr) != qt::noErr) {
                ShowError("No Video in Movie");
                ready = false;
            }
        }
        if (ready && rc.StopRequested) {
            writer.Close();
            SetProgress("", 0);
            HideProgress();
            ShowWarning("Process stopped by user");
            ready = false;
        }
        if (ready) {
            if (src.QuickTimeSource)
                ShowCurrentFrameWnd();
            if (AllocFrameStore()) {
                aviSource_ = &reader;
                aviOutput_ = &writer;
                reader.SetSoundSink(&sink);
                result = ProcessAviFrames(height, width);
                reader.SetSoundSink(nullptr);
                aviSource_ = nullptr;
                aviOutput_ = nullptr;
            }
        }
    }

    if (src.QuickTimeSource)
        HideCurrentFrameWnd();
    if (writer.IsOpen() && !writer.Close())
        result = 0;
    reader.Close();
    SetProgress("", 0);
    HideProgress();
    if ((rc.StopRequested || rc.RunFailed) && src.OwnReader)
        Ui().PlayerShowForAvi(path_);
    GuideSetStepAvi(3);
    return result && !rc.RunFailed;
}

int CMovieEngine::ProcessAviFrames(int height, int width)
{
    if (!aviSource_ || !aviOutput_)
        return 0;
    AviReader& reader = *aviSource_;
    AviWriter& writer = *aviOutput_;
    RunControl& rc = RunFlags();
    const ProcessOptions& o = Options();
    const SourceInfo& src = Source();
    RunSettings& run = RunValues();
    const bool yuv = o.YuvProcessing != 0;
    const int bpp = yuv ? 2 : 3;
    const int outW = o.ResizeOn ? o.ResizeWidth : width;
    const int outH = o.ResizeOn ? o.ResizeHeight : height;
    const bool userCompressor = o.UserSelectsCompression != 0;

    FrameFilters filters(Frames());
    yuv ? filters.SelectYuvWorking() : filters.SelectRgbWorking();

    // Pictures big enough for the source and for the resized output.
    WorkingPictures pictures;
    if (ShowQtError(pictures.Make(3, yuv, std::max(width, outW), std::max(height, outH), bpp, width, height),
                    "NewGWorld Error\rDisplay depth not 24 bits minimum\nOr out of memory"))
        return 0;
    uint8_t* const* slots = pictures.Bases();

    std::vector<uint8_t> chunk[2];
    for (auto& c : chunk)
        c.resize(kSampleBufferBytes);
    uint32_t chunkLength[2] = {0, 0};
    int cur = 0;
    std::vector<uint8_t> sample(kSampleBufferBytes);

    int64_t count = reader.TotalFrames();
    if (rc.StopRequested)
        return 0;
    if (count == 0) {
        ShowError("Error: Zero-length Movie");
        return 0;
    }
    if (!filters.CheckFrameSize(height, width, (bpp * width) & 0x3FFF))
        return 0;

    // How the pictures are decoded.
    const bool uncompressedSource = reader.IsUncompressed();
    const bool dvSource = src.QuickTimeSource != 0;
    VfwDecompressor decompressor;
    if (!uncompressedSource && !dvSource && !decompressor.Begin(reader, width, height)) {
        ShowError("Decompress error");
        return 0;
    }
    const size_t dvOutBytes = run.DvCodecType == qt::FourCC("dvcp") ? kDv25Frame625 : kDv25Frame525;
    // DV frames pass unchanged when nothing alters the pictures and the
    // output takes them as they are.
    const size_t sourceDvBytes = aviFirstFrameBytes_;
    const bool passThrough = !run.DecodePictures && dvSource && run.DvAviOutput && !run.UncompressedOutput &&
                             !userCompressor && !o.ResizeOn &&
                             (run.DvCodecType == qt::FourCC("dv50") ? DvLayoutFor(sourceDvBytes).Channels == 2
                                                                    : sourceDvBytes == dvOutBytes);

    const size_t rowBytes = size_t(width) * 3;
    const size_t paddedRow = (rowBytes + 3) & ~size_t(3);

    // Reads the next chunk into chunk[which]: 1 a frame, 2 an empty chunk
    // (a dropped frame: the last good one stands in), 3 the end of the data,
    // 0 a failure (a message was shown).
    auto readChunk = [&](int which) -> int {
        uint32_t n = reader.ReadFrame(chunk[which].data(), static_cast<uint32_t>(chunk[which].size()));
        if (n > 0) {
            chunkLength[which] = n;
            return 1;
        }
        if (rc.RunFailed)
            return 0;
        return reader.EndOfData() ? 3 : 2;
    };
    auto decode = [&](int which, uint8_t* slot) -> bool {
        const uint8_t* data = chunk[which].data();
        const uint32_t n = chunkLength[which];
        if (uncompressedSource) {
            const uint8_t* rows = data;
            if (n == paddedRow * height && paddedRow != rowBytes) {
                // Rows padded to four bytes: pack them first.
                for (int y = 0; y < height; y++)
                    std::memmove(sample.data() + y * rowBytes, data + y * paddedRow, rowBytes);
                rows = sample.data();
            } else if (n < rowBytes * height) {
                ShowError("Get AVI frame error\nPossible problem: movie file corrupted");
                return false;
            }
            return filters.DibToWorkingRgb(slot, rows, height, width, 3) == 0;
        }
        if (dvSource) {
            qt::PixMapHandle pm = nullptr;
            for (int i = 0; i < 3; i++)
                if (slots[i] == slot)
                    pm = pictures.PixMap(i);
            ShapePixMap(pm, width, height, bpp);
            if (qt::FDecompressImage(data, n, &sourceImageDesc_, pm, nullptr, qt::codecMaxQuality) != qt::noErr) {
                ShowError(yuv ? "DecompressImage Error, Possible Problem:\nCodec does not support YUV option\n(uncheck "
                                "YUV in Advanced Options)\n"
                              : "DecompressImage Error, Possible problem: Codec not installed\n");
                return false;
            }
            return true;
        }
        if (!decompressor.Frame(filters.OutputImage(), data, n)) {
            ShowError("DecompressImage Error, Possible problem: Codec not installed\n");
            return false;
        }
        return filters.DibToWorkingRgb(slot, filters.OutputImage(), height, width, 4) == 0;
    };
    // Reads the frame after the current one into chunk[next] and slot 2.
    auto readNext = [&](int64_t n, int next) -> bool {
        int r = readChunk(next);
        if (r == 0)
            return false;
        if (r == 1)
            return passThrough || decode(next, slots[2]);
        // The last good frame stands in for an empty chunk; at an early end
        // of the data the current frame is the last one.
        if (r == 3 && n + 1 < count)
            count = n + 1;
        std::memcpy(chunk[next].data(), chunk[next ^ 1].data(), chunkLength[next ^ 1]);
        chunkLength[next] = chunkLength[next ^ 1];
        if (!passThrough)
            filters.CopyFrame(slots[2], slots[1]);
        return true;
    };

    DvAudioBlockStore audioBlocks;
    DvSourceControl sourceControl;
    qt::ImageDescription dvDesc;
    std::vector<uint8_t> dvData;

    for (int64_t n = 0; n < count; n++) {
        WaitWhilePaused();
        if (n == 0) {
            int r = readChunk(cur);
            if (r != 1) {
                if (r != 0)
                    ShowError("Get AVI frame error\nPossible problem: movie file corrupted");
                return 0;
            }
            if (!passThrough) {
                if (!decode(cur, slots[0]))
                    return 0;
                filters.CopyFrame(slots[1], slots[0]);
            }
            if (!readNext(n, cur ^ 1))
                return 0;
        } else {
            cur ^= 1;
            if (!readNext(n, cur ^ 1))
                return 0;
        }

        if (!passThrough) {
            filters.Run24PGroup(slots, n == count - 1);
            if (o.ResizeOn && filters.ResizeFrame(slots[1], outW, width, outH, height) != 0)
                return 0;
            if (dvSource) {
                filters.ShowPreviewImage(slots[1], outH, outW);
            } else if (filters.WorkingToDibSized(filters.OutputImage(), slots[1], outH, outW) == 0) {
                DrawCurrentFrame(filters.OutputImage(), outW, outH);
            }
        }

        bool written;
        if (passThrough) {
            written = writer.WriteVideoFrame(chunk[cur].data(), chunkLength[cur]);
        } else if (userCompressor) {
            filters.WorkingToDibSized(filters.OutputImage(), slots[1], outH, outW);
            written = Compression().CompressFrame(writer, filters.OutputImage()) != 0;
        } else if (run.UncompressedOutput) {
            filters.WorkingToDibSized(sample.data(), slots[1], outH, outW);
            written = writer.WriteVideoFrame(sample.data(), static_cast<uint32_t>(size_t(outW) * outH * 3));
        } else {
            // DV output: the source frame's DV sound and source-control pack
            // go into the new frame.
            const bool keepDv = dvSource && DvLayoutFor(chunkLength[cur]).Valid();
            if (keepDv)
                DvSaveAudioBlocks(audioBlocks, 0, std::span<const uint8_t>(chunk[cur].data(), chunkLength[cur]),
                                  sourceControl, o);
            qt::PixMapHandle pm = pictures.PixMap(1);
            ShapePixMap(pm, outW, outH, bpp);
            qt::OSErr err = qt::CompressImage(pm, nullptr, qt::codecMaxQuality, run.DvCodecType, &dvDesc, &dvData);
            ShapePixMap(pm, width, height, bpp);
            if (err != qt::noErr || dvData.size() != dvOutBytes) {
                ShowError(yuv ? "CompressImage Error, Possible Problem:\nCodec does not support YUV option\n(uncheck "
                                "YUV in Advanced Options)\n"
                              : "CompressImage Error, Possible problem: Codec not installed\n");
                return 0;
            }
            if (keepDv)
                DvRestoreAudioBlocks(audioBlocks, 0, dvData, sourceControl);
            written = writer.WriteVideoFrame(dvData.data(), static_cast<uint32_t>(dvData.size()));
        }
        if (!written)
            return 0;
        run.FramesWritten++;

        if (!passThrough)
            filters.CopyFrame(slots[1], slots[2]);
        SetProgress(Format("Processing frame %d...", static_cast<int>(n)),
                    std::max<int>(1, static_cast<int>((n + 1) * 100 / count)));
        if (rc.StopRequested)
            break;
    }

    if (userCompressor)
        Compression().End();
    decompressor.End();
    if (!rc.StopRequested) {
        WriterSoundSink sink(writer);
        reader.CopySourceSound(sink);
    }
    return 1;
}
