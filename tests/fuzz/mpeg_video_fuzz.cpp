// Fuzz entry: the MPEG-2 video decoder on arbitrary bytes.
#include "fuzz/mpeg_video_fuzz.h"

#include <sys/mman.h>
#include <unistd.h>

#include "mpeg/stream_reader.h"
#include "mpeg/video_decode_run.h"

namespace {

class TouchingOutput : public mpeg::PictureOutput {
public:
    bool OutputPicture(const mpeg::VideoPicture& picture, const mpeg::PictureInfo&, int) override
    {
        // The last sample of every plane: a picture pointing outside the
        // frame buffers shows under the sanitizer.
        const mpeg::VideoGeometry& g = *picture.geometry;
        sum += picture.planes[0][size_t(g.codedWidth) * g.codedHeight - 1];
        sum += picture.planes[1][size_t(g.chromaWidth) * g.chromaHeight - 1];
        sum += picture.planes[2][size_t(g.chromaWidth) * g.chromaHeight - 1];
        return ++pictures < 200;
    }
    unsigned sum = 0;
    int pictures = 0;
};

} // namespace

int FuzzMpegVideo(const uint8_t* data, size_t size)
{
    // The reader reads a file: the bytes go into one in memory.
    const int fd = memfd_create("mpeg-video-fuzz", 0);
    if (fd < 0)
        return 0;
    if (size && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    lseek(fd, 0, SEEK_SET);
    MpegStreamReader reader;
    if (!reader.OpenDescriptor(fd))
        return 0;
    mpeg::StartVideoReading(reader);
    mpeg::VideoSyntax syntax(reader);
    TouchingOutput output;
    mpeg::VideoDecoder decoder(syntax, output);
    mpeg::DecodeVideoStream(syntax, decoder);
    return 0;
}

#ifdef PLEXOR_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzMpegVideo(data, size);
}
#endif
