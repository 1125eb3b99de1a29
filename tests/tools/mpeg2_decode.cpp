// Decodes the MPEG-2 video of a file (elementary, program or transport
// stream) with our decoder and writes every picture, in display order, as raw
// planes at the display size: Y, then Cb and Cr (4:2:0 or 4:2:2, as coded),
// the form of `ffmpeg -f rawvideo -pix_fmt yuv420p` (yuv422p).  Prints the
// picture count and the size.
//   mpeg2_decode INPUT [OUTPUT.yuv]
#include <cstdio>
#include <string>

#include "engine/user_interface.h"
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

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: mpeg2_decode INPUT [OUTPUT.yuv]\n");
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
    RawPlanesOutput output(out);
    mpeg::VideoDecoder decoder(syntax, output);
    const mpeg::VideoRunEnd end = mpeg::DecodeVideoStream(syntax, decoder);
    if (out && std::fclose(out) != 0) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    const mpeg::VideoGeometry& g = decoder.Geometry();
    std::printf("pictures %d size %dx%d chroma %d frame rate %.3f\n", output.pictures, g.horizontalSize,
                g.verticalSize, g.chromaFormat, static_cast<double>(syntax.seq.frameRate));
    return end == mpeg::VideoRunEnd::Finished ? 0 : 1;
}
