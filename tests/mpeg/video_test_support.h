// Helpers of the MPEG-2 video decoder's tests: decoding a file into raw
// planes at the display size, and comparing them with ffmpeg's decode of the
// same stream through its psnr filter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "mpeg/stream_reader.h"
#include "mpeg/video_decode_run.h"

namespace mpegtest {

struct Decoded {
    std::vector<std::vector<uint8_t>> frames;   // Y, Cb, Cr at the display size
    std::vector<mpeg::PictureInfo> infos;
    std::vector<int> numbers;
    mpeg::VideoGeometry geometry;
    mpeg::VideoRunEnd end = mpeg::VideoRunEnd::NoSequence;
    float frameRate = 0;

    // The frames one after another, as `ffmpeg -f rawvideo` writes them.
    std::vector<uint8_t> Raw() const;
};

class CollectingOutput : public mpeg::PictureOutput {
public:
    explicit CollectingOutput(Decoded& d) : d_(d) {}
    bool OutputPicture(const mpeg::VideoPicture& picture, const mpeg::PictureInfo& info, int frameNumber) override;

private:
    Decoded& d_;
};

// Decodes the video of path as a whole run (a transport stream is detected).
Decoded DecodeFile(const std::string& path);

// Writes bytes into a file of the test's temporary folder; returns its path.
std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes);

struct PsnrResult {
    int frames = 0;               // frames compared
    double mean[3] = {};          // per plane, over the frames (inf counted as 100)
    double worst[3] = {};         // lowest frame value per plane
    std::string error;
};
// Compares our frames with ffmpeg's decode of stream through
// `-lavfi psnr`; pixFmt yuv420p or yuv422p.
PsnrResult PsnrAgainstFfmpeg(const Decoded& ours, const std::string& stream, const std::string& name);

// ffprobe's count of the decoded frames of the video stream.
int FfprobeFrameCount(const std::string& stream);
// Our count of the frames of a stream (picture headers, a field pair once).
int CountFrames(const std::string& stream);

} // namespace mpegtest
