#include "engine/mxf_preview_pictures.h"

#include <vector>

#include "engine/mxf_reader.h"
#include "hdcodec/frame_decoder.h"

namespace {

// A clip of the preview's own reader, decoded frame by frame: fast while
// playing, at full quality for a frame shown on its own.
class MxfPictures : public PreviewPictureSource {
public:
    bool Open(const std::string& path)
    {
        MxfDescriptor d;
        if (reader_.ParseFile(path, &d) != kMxfVideoFile || !reader_.SetupDecoder(d.Height, d.Width, d.BytesPerFrame))
            return false;
        rate_ = d.RateNumerator;
        scale_ = d.RateDenominator;
        picture_.assign(hdcodec::PicturePitch(reader_.PictureWidth()) * size_t(reader_.PictureHeight()), 0);
        return true;
    }
    int64_t FrameCount() const override { return reader_.FrameCount(); }
    uint32_t Rate() const override { return scale_ ? rate_ : 0; }
    uint32_t Scale() const override { return scale_; }
    Result Frame(int64_t n, bool fullQuality, MainPicture* picture) override
    {
        const int w = reader_.PictureWidth(), h = reader_.PictureHeight();
        // A frame that cannot be read or decoded ends a playback, as a frame
        // of an AVI does: the codec's box comes once, not for every frame.
        if (!reader_.FetchFrame(n, w, h, picture_.data(), fullQuality ? 1 : 0))
            return Result::Failed;
        *picture = {picture_.data(), w, h, 24, hdcodec::PicturePitch(w), false};
        return Result::Shown;
    }

private:
    MxfReader reader_;
    uint32_t rate_ = 0, scale_ = 0;
    std::vector<uint8_t> picture_;
};

} // namespace

std::unique_ptr<PreviewPictureSource> OpenMxfPreviewPictures(const std::string& path)
{
    return OpenedPictures<MxfPictures>(path);
}
