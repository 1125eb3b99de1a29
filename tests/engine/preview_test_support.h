// A recorder in place of the main window and the player's slider for the
// preview tests, and reference pictures decoded by ffmpeg.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/test_support.h"
#include "engine/preview_playback.h"

namespace previewtest {

using Picture = std::vector<uint8_t>;  // top-down B,G,R rows of width*3 bytes

// A picture as top-down 24-bit rows without padding.
inline Picture TopDownBgr(const MainPicture& p)
{
    const int bytes = p.bitCount / 8;
    Picture out(size_t(p.width) * size_t(p.height) * 3);
    for (int y = 0; y < p.height; y++) {
        const uint8_t* src = p.bits + size_t(p.topDown ? y : p.height - 1 - y) * p.rowBytes;
        uint8_t* dst = out.data() + size_t(y) * size_t(p.width) * 3;
        for (int x = 0; x < p.width; x++, src += bytes, dst += 3)
            std::memcpy(dst, src, 3);
    }
    return out;
}

class Recorder {
public:
    PreviewPlayback::PictureFn PictureSink()
    {
        return [this](const MainPicture& p) {
            Picture picture = TopDownBgr(p);
            std::lock_guard<std::mutex> l(m_);
            pictures_.push_back(std::move(picture));
            sizes_.push_back({p.width, p.height});
        };
    }
    PreviewPlayback::SliderFn SliderSink()
    {
        return [this](int percent) {
            std::lock_guard<std::mutex> l(m_);
            sliders_.push_back(percent);
        };
    }
    std::vector<Picture> Pictures() const
    {
        std::lock_guard<std::mutex> l(m_);
        return pictures_;
    }
    size_t Count() const
    {
        std::lock_guard<std::mutex> l(m_);
        return pictures_.size();
    }
    std::vector<int> Sliders() const
    {
        std::lock_guard<std::mutex> l(m_);
        return sliders_;
    }
    std::pair<int, int> LastSize() const
    {
        std::lock_guard<std::mutex> l(m_);
        return sizes_.empty() ? std::pair<int, int>{0, 0} : sizes_.back();
    }
    void Clear()
    {
        std::lock_guard<std::mutex> l(m_);
        pictures_.clear();
        sliders_.clear();
        sizes_.clear();
    }

private:
    mutable std::mutex m_;
    std::vector<Picture> pictures_;
    std::vector<std::pair<int, int>> sizes_;
    std::vector<int> sliders_;
};

// Waits until done() holds, up to a generous deadline.
inline bool WaitUntil(const std::function<bool()>& done, int ms = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// 50 frames of 24-bit pictures, each unlike the others, as ffmpeg writes
// them (top-down).
inline std::string Uncompressed(const std::string& name, const std::string& rate)
{
    return testsupport::Fixture(name, "-f lavfi -i \"nullsrc=size=64x48:rate=" + rate +
                                          ",format=gbrp,geq=r='mod(X*4+N*7\\,256)':g='mod(Y*5+N\\,256)':b='mod(N*11\\,256)'\" "
                                          "-frames:v 50 -c:v rawvideo -pix_fmt bgr24");
}

inline std::string Ntsc()
{
    return Uncompressed("preview_bgr24_ntsc.avi", "30000/1001");
}

inline std::string Fast()
{
    return Uncompressed("preview_bgr24_fast.avi", "500");
}

// ffmpeg's decoding of every frame of a file as top-down B,G,R pictures.
inline std::vector<Picture> ReferenceFrames(const std::string& path, int width, int height)
{
    const std::string raw =
        testsupport::RunCommand("ffmpeg -nostdin -v error -i '" + path + "' -f rawvideo -pix_fmt bgr24 - 2>/dev/null")
            .out;
    const size_t frame = size_t(width) * size_t(height) * 3;
    std::vector<Picture> frames;
    for (size_t at = 0; frame && at + frame <= raw.size(); at += frame)
        frames.emplace_back(raw.begin() + long(at), raw.begin() + long(at + frame));
    return frames;
}

// The mean absolute difference of two pictures' bytes.
inline double MeanDifference(const Picture& a, const Picture& b)
{
    if (a.size() != b.size() || a.empty())
        return 255;
    double d = 0;
    for (size_t k = 0; k < a.size(); k++)
        d += std::abs(int(a[k]) - int(b[k]));
    return d / double(a.size());
}

// The number of the reference frame a picture equals (-1: none).
inline int FrameNumberOf(const Picture& picture, const std::vector<Picture>& reference)
{
    for (size_t i = 0; i < reference.size(); i++)
        if (reference[i] == picture)
            return int(i);
    return -1;
}

inline std::vector<int> FrameNumbers(const std::vector<Picture>& pictures, const std::vector<Picture>& reference)
{
    std::vector<int> n;
    for (const Picture& p : pictures)
        n.push_back(FrameNumberOf(p, reference));
    return n;
}

} // namespace previewtest
