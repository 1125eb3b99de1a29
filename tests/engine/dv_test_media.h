// DV test media made with the ffmpeg command line, and raw DV split into frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/test_support.h"

namespace dvtest {

// ffmpeg arguments for raw DV of test pictures with stereo sound whose
// channels differ (noise on the left, a tone on the right).  With
// `secondPair` a DV50 file gets a second, different pair of channels, which
// goes into its second DIF channel.
inline std::string DvArgs(const std::string& size, const std::string& rate, const std::string& pixFmt,
                          const std::string& seconds, const std::string& extra = "", bool secondPair = false)
{
    std::string a = "-f lavfi -i testsrc2=size=" + size + ":rate=" + rate +
                    " -f lavfi -i 'aevalsrc=random(0)-0.5|0.8*sin(997*2*PI*t):s=48000'";
    if (secondPair)
        a += " -f lavfi -i 'aevalsrc=0.5*sin(440*2*PI*t)|random(3)-0.5:s=48000' -map 0:v -map 1:a -map 2:a";
    return a + " -t " + seconds + " -c:v dvvideo -pix_fmt " + pixFmt + " -c:a pcm_s16le " + extra + " -f dv";
}

// Raw DV (fixed frame size) cut into frames; empty when the size does not divide.
inline std::vector<std::vector<uint8_t>> SplitFrames(const std::string& path, size_t frameBytes)
{
    std::vector<uint8_t> all = testsupport::ReadFile(path);
    std::vector<std::vector<uint8_t>> frames;
    if (all.empty() || all.size() % frameBytes != 0)
        return frames;
    for (size_t at = 0; at < all.size(); at += frameBytes)
        frames.emplace_back(all.begin() + long(at), all.begin() + long(at + frameBytes));
    return frames;
}

inline void WriteFrames(const std::string& path, const std::vector<std::vector<uint8_t>>& frames)
{
    std::vector<uint8_t> all;
    for (const auto& f : frames)
        all.insert(all.end(), f.begin(), f.end());
    testsupport::WriteFile(path, all);
}

// A sound stream of a file as ffmpeg decodes it, 16-bit little-endian (a DV50
// file has one stereo stream per DIF channel).
inline std::string DecodedSound(const std::string& path, int stream = 0)
{
    return testsupport::RunCommand("ffmpeg -nostdin -loglevel error -i '" + path + "' -map 0:a:" +
                                   std::to_string(stream) + " -f s16le - 2>/dev/null").out;
}

// One line per picture of ffprobe's view of the frame: "sar,interlaced".
inline std::vector<std::string> PictureFlags(const std::string& path)
{
    std::string out = testsupport::RunCommand(
        "ffprobe -v error -select_streams v -show_entries frame=sample_aspect_ratio,interlaced_frame "
        "-of csv=p=0 '" + path + "' 2>/dev/null").out;
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < out.size()) {
        size_t nl = out.find('\n', at);
        if (nl == std::string::npos)
            nl = out.size();
        if (nl > at)
            lines.push_back(out.substr(at, nl - at));
        at = nl + 1;
    }
    return lines;
}

} // namespace dvtest
