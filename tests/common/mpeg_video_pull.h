// Pulls every video byte of an MPEG source through the reader's bit window,
// starting the way the decode thread does: transport-stream detection, a
// program stream recognised by its pack start code, then reading from the
// start of the file.  Audio is taken from the first picture on, as the
// decode thread switches it on just before it decodes its first picture.
#pragma once

#include <cstdint>
#include <vector>

#include "mpeg/stream_reader.h"

namespace testsupport {

struct VideoPullOptions {
    bool audioFromFirstPicture = true;  // else audio is never switched on
};

template <typename Sink>
void PullMpegVideo(MpegStreamReader& r, Sink&& sink, const VideoPullOptions& o = {})
{
    r.StreamDetectTransport();
    r.Seek(0);
    r.StreamInitBits();
    if (r.StreamType() == MpegStreamType::Elementary && r.BitsShow(32) == 0x000001BA) {
        r.SetStreamType(MpegStreamType::Program);
        r.Seek(0);
        r.StreamInitBits();
    }
    uint32_t last = 0xFFFFFFFF;
    bool audioOn = !o.audioFromFirstPicture;
    uint8_t block[4096];
    size_t n = 0;
    auto put = [&](uint8_t b) {
        block[n++] = b;
        if (n == sizeof block) {
            sink(block, n);
            n = 0;
        }
    };
    // Byte by byte up to the first picture start code, whole words after it
    // while the data lasts, then the bytes left in the window.
    while (!audioOn && r.Status() < kMpegStatusEndOfData) {
        uint8_t b = static_cast<uint8_t>(r.BitsGet(8));
        put(b);
        last = (last << 8) | b;
        if (last == 0x00000100) {
            audioOn = true;
            r.Audio().extractionOn = true;
        }
    }
    // (The block is a whole number of words from here on but for the bytes
    // before: those go one by one until it is.)
    while (r.Status() < kMpegStatusEndOfData && n % 4)
        put(static_cast<uint8_t>(r.BitsGet(8)));
    while (r.Status() < kMpegStatusEndOfData) {
        uint32_t w = r.BitsGet(32);
        block[n] = static_cast<uint8_t>(w >> 24);
        block[n + 1] = static_cast<uint8_t>(w >> 16);
        block[n + 2] = static_cast<uint8_t>(w >> 8);
        block[n + 3] = static_cast<uint8_t>(w);
        n += 4;
        if (n == sizeof block) {
            sink(block, n);
            n = 0;
        }
    }
    while (r.RealBitsInWindow() >= 8)
        put(static_cast<uint8_t>(r.BitsGet(8)));
    if (n)
        sink(block, n);
}

inline std::vector<uint8_t> PullMpegVideo(MpegStreamReader& r, const VideoPullOptions& o = {})
{
    std::vector<uint8_t> v;
    PullMpegVideo(r, [&](const uint8_t* d, size_t n) { v.insert(v.end(), d, d + n); }, o);
    return v;
}

} // namespace testsupport
