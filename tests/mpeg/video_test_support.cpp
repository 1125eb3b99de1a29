/*
 * Test helpers that decode a file, keep every handed-over picture, and measure the result against
 * ffmpeg and ffprobe. DecodeFile wires a reader, a VideoSyntax, a CollectingOutput and a
 * VideoDecoder together and runs the stream loop. CollectingOutput appends each picture as one
 * packed planar frame into the shared Decoded. PsnrAgainstFfmpeg writes those frames back as raw
 * video for an ffmpeg psnr run.
 */
#include "video_test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace mpegtest {

std::vector<uint8_t> Decoded::Raw() const
{
    std::vector<uint8_t> all;
    for (const auto& f : frames)
        all.insert(all.end(), f.begin(), f.end());
    return all;
}

bool CollectingOutput::OutputPicture(const mpeg::VideoPicture& picture, const mpeg::PictureInfo& info,
                                     int frameNumber)
{
    // Rows are copied at the display size, not the coded stride, so padding is dropped. Chroma
    // width is always halved; height only for 4:2:0. For example, 720x480 4:2:0 gives 360x240
    // chroma and a frame of 720*480 + 2*360*240 = 518400 bytes.
    const mpeg::VideoGeometry& g = *picture.geometry;
    const int w = g.horizontalSize, h = g.verticalSize;
    const int cw = (w + 1) / 2, ch = g.chromaFormat == mpeg::kChroma420 ? (h + 1) / 2 : h;
    std::vector<uint8_t> f;
    f.reserve(size_t(w) * h + 2 * size_t(cw) * ch);
    for (int y = 0; y < h; ++y)
        f.insert(f.end(), picture.planes[0] + size_t(y) * g.codedWidth, picture.planes[0] + size_t(y) * g.codedWidth + w);
    for (int c = 1; c < 3; ++c)
        for (int y = 0; y < ch; ++y)
            f.insert(f.end(), picture.planes[c] + size_t(y) * g.chromaWidth,
                     picture.planes[c] + size_t(y) * g.chromaWidth + cw);
    d_.frames.push_back(std::move(f));
    d_.infos.push_back(info);
    d_.numbers.push_back(frameNumber);
    return true;
}

Decoded DecodeFile(const std::string& path)
{
    Decoded d;
    MpegStreamReader reader;
    // A failed open returns a default Decoded with no frames.
    if (!reader.Open(path))
        return d;
    mpeg::StartVideoReading(reader);
    mpeg::VideoSyntax syntax(reader);
    CollectingOutput out(d);
    mpeg::VideoDecoder decoder(syntax, out);
    d.end = mpeg::DecodeVideoStream(syntax, decoder);
    // Read after the run, so this is the geometry the decoder ended with, not a later header's.
    d.geometry = decoder.Geometry();
    d.frameRate = syntax.seq.frameRate;
    return d;
}

std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes)
{
    // Created once per run and shared; a repeated name overwrites the earlier file.
    static const std::string dir = testsupport::TempDir("mpeg-video");
    const std::string path = dir + "/" + name;
    testsupport::WriteFile(path, bytes);
    return path;
}

PsnrResult PsnrAgainstFfmpeg(const Decoded& ours, const std::string& stream, const std::string& name)
{
    PsnrResult r;
    const mpeg::VideoGeometry& g = ours.geometry;
    const std::string pixFmt = g.chromaFormat == mpeg::kChroma422 ? "yuv422p" : "yuv420p";
    const std::string raw = WriteTemp(name + ".yuv", ours.Raw());
    const std::string stats = raw + ".psnr";
    std::remove(stats.c_str());
    // setpts=N on both inputs pairs frames by index rather than timestamp.
    const std::string cmd = "ffmpeg -nostdin -loglevel error -f rawvideo -pix_fmt " + pixFmt + " -s " +
                            std::to_string(g.horizontalSize) + "x" + std::to_string(g.verticalSize) + " -i '" +
                            raw + "' -i '" + stream +
                            "' -lavfi '[0:v]settb=1,setpts=N[a];[1:v]settb=1,setpts=N[b];[a][b]psnr=stats_file=" +
                            stats + "' -f null - 2>&1";
    const testsupport::CommandResult c = testsupport::RunCommand(cmd);
    if (c.status != 0) {
        r.error = c.out;
        return r;
    }
    const std::vector<uint8_t> text = testsupport::ReadFile(stats);
    std::istringstream in(std::string(text.begin(), text.end()));
    std::string line;
    // Starts high so the first std::min takes the first frame's value.
    std::fill(r.worst, r.worst + 3, 1000.0);
    while (std::getline(in, line)) {
        const char* keys[3] = {"psnr_y:", "psnr_u:", "psnr_v:"};
        for (int p = 0; p < 3; ++p) {
            const size_t at = line.find(keys[p]);
            if (at == std::string::npos) {
                r.error = "no " + std::string(keys[p]) + " in " + line;
                return r;
            }
            // The 7 skips the key itself, since each key is seven characters long.
            const std::string v = line.substr(at + 7, line.find(' ', at) - at - 7);
            // Identical planes report "inf", which is counted as 100 dB.
            const double db = v == "inf" ? 100.0 : std::strtod(v.c_str(), nullptr);
            r.mean[p] += db;
            r.worst[p] = std::min(r.worst[p], db);
        }
        ++r.frames;
    }
    for (double& m : r.mean)
        m = r.frames ? m / r.frames : 0;
    return r;
}

int FfprobeFrameCount(const std::string& stream)
{
    const testsupport::CommandResult c =
        testsupport::RunCommand("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                                "stream=nb_read_frames -of csv=p=0 '" + stream + "'");
    // A failed command gives -1; otherwise atoi reads the leading count.
    return c.status == 0 ? std::atoi(c.out.c_str()) : -1;
}

int CountFrames(const std::string& stream)
{
    MpegStreamReader reader;
    if (!reader.Open(stream))
        return -1;
    reader.StreamInitBits();
    mpeg::VideoSyntax syntax(reader);
    return syntax.CountFrames();
}

} // namespace mpegtest
