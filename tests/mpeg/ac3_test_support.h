// Helpers of the AC-3 decoder tests: decoding a whole stream the way the
// demultiplexer feeds it, ffmpeg's decode of the same stream, and signal
// comparisons.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "mpeg/ac3_decoder.h"

namespace ac3test {

// Feeds bytes to one track in pieces of `piece` bytes, passing the output on
// whenever the decoder stops for room; returns the samples (interleaved).
inline std::vector<int16_t> DecodeStream(mpeg::Ac3Decoder& dec, const std::vector<uint8_t>& bytes, size_t piece,
                                         int track = 0)
{
    std::vector<int16_t> out;
    int produced = 0;
    auto take = [&] {
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(produced) / 2);
        std::memcpy(out.data() + at, dec.TrackOutput(track), static_cast<size_t>(produced));
        produced = 0;
    };
    size_t pos = 0;
    while (pos < bytes.size()) {
        const int n = static_cast<int>(std::min(piece, bytes.size() - pos));
        int used = 0;
        produced = dec.DecodeTrackBuffer(bytes.data() + pos, n, produced, track, &used);
        pos += static_cast<size_t>(used);
        if (used < n)
            take();
    }
    take();
    return out;
}

inline std::vector<int16_t> DecodeStream(const std::vector<uint8_t>& bytes, size_t piece = 2048)
{
    mpeg::Ac3Decoder dec;
    return DecodeStream(dec, bytes, piece);
}

// ffmpeg's 16-bit decode of a file without dynamic range compression, with
// extra options before the output (filters).
inline std::vector<int16_t> FfmpegDecode(const std::string& path, const std::string& extra = "")
{
    testsupport::CommandResult r = testsupport::RunCommand("ffmpeg -nostdin -loglevel error -drc_scale 0 -i '" +
                                                           path + "' " + extra + " -f s16le - 2>/dev/null");
    std::vector<int16_t> s(r.out.size() / 2);
    std::memcpy(s.data(), r.out.data(), s.size() * 2);
    return s;
}

struct Comparison {
    double snrDb = 0;
    double levelDb = 0;  // our RMS level relative to the reference's
};

// Compares the first `count` samples (all common ones when 0), skipping `skip`.
inline Comparison Compare(const std::vector<int16_t>& ours, const std::vector<int16_t>& ref, size_t skip = 0,
                          size_t count = 0)
{
    size_t n = std::min(ours.size(), ref.size());
    if (count)
        n = std::min(n, skip + count);
    double e = 0, r = 0, o = 0;
    for (size_t i = skip; i < n; i++) {
        const double d = static_cast<double>(ours[i]) - ref[i];
        e += d * d;
        r += static_cast<double>(ref[i]) * ref[i];
        o += static_cast<double>(ours[i]) * ours[i];
    }
    Comparison c;
    c.snrDb = 10 * std::log10(r / std::max(e, 1e-9));
    c.levelDb = 10 * std::log10(std::max(o, 1e-9) / std::max(r, 1e-9));
    return c;
}

// Splits an AC-3 elementary stream into its frames (by the frame size of
// each sync information).
inline std::vector<std::vector<uint8_t>> SplitFrames(const std::vector<uint8_t>& bytes)
{
    std::vector<std::vector<uint8_t>> frames;
    size_t pos = 0;
    while (pos + 5 <= bytes.size() && bytes[pos] == 0x0B && bytes[pos + 1] == 0x77) {
        mpeg::Ac3SyncInfo info;
        if (!mpeg::Ac3ParseSyncInfo(bytes[pos + 4], info))
            break;
        const size_t size = static_cast<size_t>(info.frameWords) * 2;
        if (pos + size > bytes.size())
            break;
        frames.emplace_back(bytes.begin() + static_cast<long>(pos), bytes.begin() + static_cast<long>(pos + size));
        pos += size;
    }
    return frames;
}

} // namespace ac3test
