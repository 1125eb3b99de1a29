// Helpers shared by the media-service tests: fixtures made with ffmpeg,
// pictures decoded by ffmpeg for comparison, PSNR.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/common/test_support.h"

namespace mediatest {

// 10 frames of DV25 NTSC with 16-bit stereo sound, in an AVI.
constexpr const char* kDvAviArgs =
    "-f lavfi -i testsrc2=size=720x480:rate=30000/1001:duration=0.3336 "
    "-f lavfi -i sine=sample_rate=48000:duration=0.3336 -c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ac 2";
inline std::string DvAvi() { return testsupport::Fixture("qt-dv25c.avi", kDvAviArgs); }

// 6 frames of raw DV25 NTSC with sound.  (Fixtures limit every input by
// duration: limits on the output make the sound length depend on timing.)
constexpr const char* kRawDvArgs =
    "-f lavfi -i testsrc2=size=720x480:rate=30000/1001:duration=0.2 -f lavfi -i sine=sample_rate=48000:duration=0.25 "
    "-c:v dvvideo -pix_fmt yuv411p -ac 2 -f dv";
inline std::string RawDv() { return testsupport::Fixture("qt-raw2.dv", kRawDvArgs); }

// Every decoded frame of a file as raw pictures of the given pixel format.
inline std::vector<uint8_t> FfmpegFrames(const std::string& path, const std::string& pixFmt,
                                         const std::string& extra = "") {
    std::string out = testsupport::TempDir("ffdecode") + "/frames.raw";
    testsupport::RunCommand("ffmpeg -nostdin -loglevel error -y -i '" + path + "' -map 0:v " + extra +
                            " -f rawvideo -pix_fmt " + pixFmt + " '" + out + "'");
    return testsupport::ReadFile(out);
}

// The sound of a file as 16-bit little-endian interleaved samples.
inline std::vector<uint8_t> FfmpegSound(const std::string& path) {
    std::string out = testsupport::TempDir("ffsound") + "/sound.raw";
    testsupport::RunCommand("ffmpeg -nostdin -loglevel error -y -i '" + path + "' -map 0:a:0 -f s16le '" + out +
                            "'");
    return testsupport::ReadFile(out);
}

inline double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
    double se = 0;
    for (size_t i = 0; i < n; ++i) {
        double d = double(a[i]) - double(b[i]);
        se += d * d;
    }
    if (se == 0) return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * double(n) / se);
}

inline std::string Probe(const std::string& path, const std::string& what) {
    return testsupport::RunCommand("ffprobe -v error " + what + " '" + path + "' 2>/dev/null").out;
}

}  // namespace mediatest
