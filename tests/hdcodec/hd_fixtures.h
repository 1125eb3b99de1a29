// DVCPRO HD test frames made by the ffmpeg command line at test time: a busy
// pattern (noise, with field-mode macroblocks in the 1080-line modes) and a
// smooth one for each mode, and ffmpeg's own decoding of them.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "common/test_support.h"

namespace hdfixtures {

struct ModeInfo {
    int mode;
    const char* size;   // coded size
    const char* rate;
    const char* tag;
};
inline const ModeInfo kModes[] = {
    {1, "1280x1080", "30000/1001", "1080_60"},
    {2, "960x720", "60000/1001", "720_60"},
    {3, "1440x1080", "25", "1080_50"},
    {4, "960x720", "50", "720_50"},
};
inline constexpr int kFixtureFrames = 2;

// The lavfi source of the busy or the smooth pattern at the coded size.
inline std::string PatternSource(const ModeInfo& m, bool busy)
{
    return busy ? std::string("testsrc2=size=") + m.size + ":rate=" + m.rate + ",noise=alls=24:allf=t:all_seed=5"
                : std::string("nullsrc=size=") + m.size + ":rate=" + m.rate +
                      ",format=yuv444p,geq=lum='128+90*sin(X/170+N/5)*cos(Y/130)'"
                      ":cb='128+70*sin(Y/210+X/400)':cr='128+70*cos(X/190-N/7)'";
}

// kFixtureFrames DIF frames of the pattern, made by ffmpeg's encoder.
inline std::string MakeDif(const ModeInfo& m, bool busy)
{
    const std::string name = std::string("hd") + m.tag + (busy ? "_busy" : "_smooth") + ".dv";
    const std::string flags = busy && m.mode % 2 == 1 ? " -flags +ildct" : "";
    return testsupport::Fixture(name, "-f lavfi -i \"" + PatternSource(m, busy) + "\" -frames:v " +
                                          std::to_string(kFixtureFrames) + flags +
                                          " -c:v dvvideo -pix_fmt yuv422p -f dv");
}

// ffmpeg's decoding of the same frames as yuv422p planes.
inline std::string MakeYuv(const ModeInfo& m, bool busy, const std::string& dif)
{
    const std::string name = std::string("hd") + m.tag + (busy ? "_busy" : "_smooth") + ".yuv";
    return testsupport::Fixture(name, "-f dv -i '" + dif + "' -f rawvideo -pix_fmt yuv422p");
}

// The DIF frames of MakeDif, read (empty when ffmpeg failed).
inline std::vector<uint8_t> LoadDif(const ModeInfo& m, bool busy)
{
    const std::string path = MakeDif(m, busy);
    return path.empty() ? std::vector<uint8_t>{} : testsupport::ReadFile(path);
}

inline double Psnr(double sumSq, double count)
{
    return sumSq == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * count / sumSq);
}

} // namespace hdfixtures
