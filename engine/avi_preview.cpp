/*
 * Serves preview pictures of an AVI read by AviReader and wraps the PreviewPlayback that shows
 * them. AviPictures::Open checks the picture size, sizes its buffers, and then either starts the
 * decompressor or learns the bit depth of an uncompressed stream. Frame seeks to one frame through
 * the reader's index, reads its chunk, and hands back either the decompressed 32-bit picture or
 * the chunk's own pixels. AviPreview::Open picks an MXF or AVI picture source from the current
 * source info and gives it to the playback. The player controls forward to the playback and show
 * the thread message whenever it reports false.
 */
#include "engine/avi_preview.h"

#include <new>
#include <vector>

#include "engine/avi_reader.h"
#include "engine/mxf_preview_pictures.h"
#include "engine/source_info.h"
#include "engine/user_interface.h"
#include "engine/vfw_decompressor.h"
#include "platform/video_for_windows.h"

namespace {

const char* const kNoMemory = "Could not allocate memory for AVI playback";
const char* const kNoThread = "Could not create AVI playback process";

// One reader per preview. Both buffers are width*height*4 bytes, and an uncompressed 24- or 32-bit
// row padded to 4 bytes never exceeds 4 bytes per pixel, so such a frame always fits in chunk_.
class AviPictures : public PreviewPictureSource {
public:
    bool Open(const std::string& path);

    int64_t FrameCount() const override { return frames_; }
    uint32_t Rate() const override { return reader_.Rate(); }
    uint32_t Scale() const override { return reader_.Scale(); }
    Result Frame(int64_t n, bool fullQuality, MainPicture* picture) override;

private:
    AviReader reader_;
    VfwDecompressor decompressor_;
    bool compressed_ = false;
    int width_ = 0;
    int height_ = 0;
    // Stays 0 when the stream format cannot be copied or parsed; Frame then skips every
    // uncompressed frame.
    int bitCount_ = 0;     // of an uncompressed AVI
    int64_t frames_ = 0;
    std::vector<uint8_t> picture_;   // the decompressed picture
    std::vector<uint8_t> chunk_;     // the chunk as read
};

bool AviPictures::Open(const std::string& path)
{
    uint32_t frames = 0;
    int extended = 0;
    // Any code other than kAviOpenOk, including a colour-depth code set while reading the stream
    // format, refuses the preview with that code's text.
    const int code = reader_.Open(path, &frames, &extended);
    if (code != kAviOpenOk) {
        ShowError(AviErrorText(code));
        return false;
    }
    frames_ = frames;
    width_ = reader_.Width();
    height_ = reader_.Height();
    compressed_ = !reader_.IsUncompressed();
    // A zero or negative size fails without a message.
    if (width_ <= 0 || height_ <= 0)
        return false;
    if (PreviewPictureTooLarge(width_, height_)) {
        ShowError(kNoMemory);
        return false;
    }
    // Four bytes per pixel: 720x576 gives 1,658,880 bytes. The chunk buffer has this size for both
    // kinds, which bounds the longest chunk Frame accepts.
    const size_t bytes = size_t(width_) * size_t(height_) * 4;
    try {
        chunk_.assign(bytes, 0);
        if (compressed_)
            picture_.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        ShowError(kNoMemory);
        return false;
    }
    if (compressed_) {
        if (!decompressor_.Begin(reader_, width_, height_)) {
            ShowError(Format("Could not find codec \"%s\" installed for this AVI", reader_.Compression().c_str()));
            return false;
        }
    } else {
        std::vector<uint8_t> format;
        vfw::BitmapFormat f;
        if (reader_.CopyStreamFormat(format) && vfw::BitmapFormat::Parse(format.data(), format.size(), &f))
            bitCount_ = f.header.biBitCount;
    }
    return true;
}

PreviewPictureSource::Result AviPictures::Frame(int64_t n, bool fullQuality, MainPicture* picture)
{
    (void)fullQuality;
    // n is range-checked before its cast to the reader's unsigned frame number.
    if (n < 0 || n >= frames_ || !reader_.SeekFrame(static_cast<uint32_t>(n)))
        return Result::Failed;
    // A chunk that does not fit (a damaged index) or an empty one (a dropped
    // frame) is not drawn.
    const uint32_t length = reader_.CurrentChunkLength();
    if (length == 0 || length > chunk_.size())
        return Result::Skipped;
    // A short read skips the frame rather than failing the playback.
    if (reader_.ReadCurrentChunk(chunk_.data(), static_cast<uint32_t>(chunk_.size())) != length)
        return Result::Skipped;
    if (compressed_) {
        // A decompressor failure fails the playback, unlike an unreadable chunk, which is only
        // skipped.
        if (!decompressor_.Frame(picture_.data(), chunk_.data(), length))
            return Result::Failed;
        *picture = {picture_.data(), width_, height_, 32, size_t(width_) * 4, false};
        return Result::Shown;
    }
    // Uncompressed: the chunk as it is, when it holds a whole picture.
    if (bitCount_ != 24 && bitCount_ != 32)
        return Result::Skipped;
    // Rows are padded to 4 bytes: 10 pixels at 24 bits give (240+31)/32*4 = 32 bytes.
    const size_t rowBytes = (size_t(width_) * size_t(bitCount_) + 31) / 32 * 4;
    // A chunk longer than one picture is still drawn from its first bytes.
    if (length < rowBytes * size_t(height_))
        return Result::Skipped;
    // The reader turns a top-down picture of the exact size bottom-up.
    const bool topDown = reader_.TopDown() && length != rowBytes * size_t(height_);
    *picture = {chunk_.data(), width_, height_, bitCount_, rowBytes, topDown};
    return Result::Shown;
}

} // namespace

std::unique_ptr<PreviewPictureSource> OpenAviPreviewPictures(const std::string& path)
{
    return OpenedPictures<AviPictures>(path);
}

AviPreview::AviPreview()
    : AviPreview([](const MainPicture& p) { Ui().ShowMainPicture(p); }, [](int percent) { PlayerSetSlider(percent); })
{
}

AviPreview::AviPreview(PreviewPlayback::PictureFn picture, PreviewPlayback::SliderFn slider)
    : playback_(std::move(picture), std::move(slider))
{
}

// Any earlier source is closed first. A null source has already shown its message, or failed
// silently on a zero size, so 0 comes back with nothing more.
int AviPreview::Open(const std::string& path)
{
    playback_.Close();
    std::unique_ptr<PreviewPictureSource> pictures =
        Source().MxfSource ? OpenMxfPreviewPictures(path) : OpenAviPreviewPictures(path);
    if (!pictures)
        return 0;
    // A playback that cannot open is reported with the thread message.
    if (!playback_.Open(std::move(pictures), true)) {
        ShowError(kNoThread);
        return 0;
    }
    return 1;
}

int AviPreview::Reopen(const std::string& path)
{
    Stop();
    return Open(path);
}

void AviPreview::Started(bool started)
{
    if (!started)
        ShowError(kNoThread);
}

void AviPreview::PlayPause()
{
    Started(playback_.PlayPause());
}

void AviPreview::Seek(int percent)
{
    Started(playback_.Seek(percent));
}

void AviPreview::Step(int direction)
{
    Started(playback_.Step(direction));
}

void AviPreview::Stop()
{
    playback_.Stop();
}

void AviPreview::ClearOpen()
{
    playback_.Close();
}
