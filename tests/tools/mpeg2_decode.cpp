// Decodes the MPEG-2 video of a file (elementary, program or transport
// stream) with our decoder and writes every picture, in display order, as raw
// planes at the display size: Y, then Cb and Cr (4:2:0 or 4:2:2, as coded),
// the form of `ffmpeg -f rawvideo -pix_fmt yuv420p` (yuv422p).  With --bgr
// each picture is converted to B,G,R (studio range) as the preview and the
// conversions do, and written top row first, the form of `-pix_fmt bgr24`.
// Prints the picture count and the size.
//   mpeg2_decode [--bgr] INPUT [OUTPUT]
#include <cstdio>
#include <string>
#include <vector>

#include "engine/user_interface.h"
#include "mpeg/picture_rgb.h"
#include "mpeg/stream_reader.h"
#include "mpeg/video_decode_run.h"

namespace {

class ConsoleUi : public UserInterface {
public:
    void MessageBox(BoxKind, const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
};

class RawPlanesOutput : public mpeg::PictureOutput {
public:
    explicit RawPlanesOutput(std::FILE* out) : out_(out) {}

    bool OutputPicture(const mpeg::VideoPicture& picture, const mpeg::PictureInfo&, int) override
    {
        const mpeg::VideoGeometry& g = *picture.geometry;
        const int w = g.horizontalSize, h = g.verticalSize;
        const int cw = (w + 1) / 2, ch = g.chromaFormat == mpeg::kChroma420 ? (h + 1) / 2 : h;
        if (out_) {
            for (int y = 0; y < h; ++y)
                std::fwrite(picture.planes[0] + size_t(y) * g.codedWidth, 1, size_t(w), out_);
            for (int c = 1; c < 3; ++c)
                for (int y = 0; y < ch; ++y)
                    std::fwrite(picture.planes[c] + size_t(y) * g.chromaWidth, 1, size_t(cw), out_);
        }
        ++pictures;
        return true;
    }

    int pictures = 0;

private:
    std::FILE* out_;
};

// Pictures converted to B,G,R, written top row first.
class BgrOutput : public mpeg::PictureOutput {
public:
    explicit BgrOutput(std::FILE* out) : out_(out) {}

    bool OutputPicture(const mpeg::VideoPicture& picture, const mpeg::PictureInfo& info, int) override
    {
        const mpeg::VideoGeometry& g = *picture.geometry;
        const size_t row = size_t(g.horizontalSize) * 3;
        bitmap_.resize(row * size_t(g.verticalSize));
        for (int parity : {1, 0})
            converter_.ConvertLines(picture, info.progressiveFrame != 0, parity, mpeg::kStudioRangeColors,
                                    bitmap_.data());
        if (out_)
            for (int y = g.verticalSize - 1; y >= 0; --y)
                std::fwrite(bitmap_.data() + size_t(y) * row, 1, row, out_);
        ++pictures;
        return true;
    }

    int pictures = 0;

private:
    std::FILE* out_;
    mpeg::PictureToBgr converter_;
    std::vector<uint8_t> bitmap_;
};

} // namespace

int main(int argc, char** argv)
{
    const bool bgr = argc > 1 && std::string(argv[1]) == "--bgr";
    if (bgr) {
        --argc;
        ++argv;
    }
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: mpeg2_decode [--bgr] INPUT [OUTPUT]\n");
        return 2;
    }
    ConsoleUi ui;
    SetUserInterface(&ui);
    MpegStreamReader reader;
    if (!reader.Open(argv[1])) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    std::FILE* out = nullptr;
    if (argc == 3 && !(out = std::fopen(argv[2], "wb"))) {
        std::fprintf(stderr, "cannot create %s\n", argv[2]);
        return 1;
    }
    mpeg::StartVideoReading(reader);
    mpeg::VideoSyntax syntax(reader);
    RawPlanesOutput planes(out);
    BgrOutput colours(out);
    mpeg::PictureOutput& output = bgr ? static_cast<mpeg::PictureOutput&>(colours) : planes;
    mpeg::VideoDecoder decoder(syntax, output);
    const mpeg::VideoRunEnd end = mpeg::DecodeVideoStream(syntax, decoder);
    const int pictures = bgr ? colours.pictures : planes.pictures;
    if (out && std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    const mpeg::VideoGeometry& g = decoder.Geometry();
    std::printf("pictures %d size %dx%d chroma %d frame rate %.3f\n", pictures, g.horizontalSize,
                g.verticalSize, g.chromaFormat, static_cast<double>(syntax.seq.frameRate));
    return end == mpeg::VideoRunEnd::Finished ? 0 : 1;
}
