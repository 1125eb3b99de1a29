// DVCPRO HD test frames made by the ffmpeg command line at test time: a busy
// pattern (noise, with field-mode macroblocks in the 1080-line modes) and a
// smooth one for each mode, and ffmpeg's own decoding of them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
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

// ffmpeg's yuv422p planes of one frame in the form the decoder keeps them:
// luma mapped by ((Y - 128) * 29 + 16 >> 5) + 112, chroma centred on 0.
struct RefPlanes {
    int cw, h;
    std::vector<int> y, cr, cb;
    RefPlanes(const std::vector<uint8_t>& yuv, size_t frame, int cw_, int h_) : cw(cw_), h(h_)
    {
        const size_t ySize = static_cast<size_t>(cw) * h, cSize = ySize / 2;
        const uint8_t* base = yuv.data() + frame * (ySize + 2 * cSize);
        for (size_t k = 0; k < ySize; ++k)
            y.push_back(std::clamp((((base[k] - 128) * 29 + 16) >> 5) + 112, 0, 255));
        for (size_t k = 0; k < cSize; ++k) {
            cb.push_back(base[ySize + k] - 128);
            cr.push_back(base[ySize + cSize + k] - 128);
        }
    }
};

struct PlanePsnr {
    double y, cr, cb;
};

// The decoder's planar rows (top-down, picture width `width`) against
// reference planes.
inline PlanePsnr PlanarAgainst(const RefPlanes& ref, const uint8_t* planar, int width)
{
    const size_t pitch = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
    const int cw = ref.cw;
    double se[3] = {};
    for (int row = 0; row < ref.h; ++row) {
        const uint8_t* r = planar + row * pitch;
        for (int x = 0; x < cw; ++x) {
            const double e = r[x] - ref.y[static_cast<size_t>(row) * cw + x];
            se[0] += e * e;
        }
        for (int t = 0; t < cw / 2; ++t) {
            int16_t cr, cb;
            std::memcpy(&cr, r + width + 2 * t, 2);
            std::memcpy(&cb, r + 2 * width + 2 * t, 2);
            const size_t k = static_cast<size_t>(row) * (cw / 2) + t;
            se[1] += (cr - ref.cr[k]) * double(cr - ref.cr[k]);
            se[2] += (cb - ref.cb[k]) * double(cb - ref.cb[k]);
        }
    }
    const double n = double(cw) * ref.h;
    return {Psnr(se[0], n), Psnr(se[1], n / 2), Psnr(se[2], n / 2)};
}

} // namespace hdfixtures
