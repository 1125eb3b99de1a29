// Stand-ins for the MPEG reader's collaborators: a sound recorder and an
// AC-3 "decoder" that emits a fixed pattern for every whole frame it finds.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "mpeg/ac3_track_decoder.h"
#include "mpeg/mpeg_sound_output.h"
#include "mpeg/stream_reader.h"

namespace testsupport {

class RecordingSoundOutput : public MpegSoundOutput {
public:
    std::vector<uint8_t> track[8];
    int64_t totals[8] = {};
    std::vector<int64_t> writeSizes[8];

    int64_t WriteSoundBytes(const uint8_t* data, int64_t n, std::FILE* file, int t) override
    {
        if (n <= 0) {
            int64_t total = totals[t];
            totals[t] = 0;
            return total;
        }
        track[t].insert(track[t].end(), data, data + n);
        writeSizes[t].push_back(n);
        if (t > 0 && file)
            std::fwrite(data, 1, static_cast<size_t>(n), file);
        totals[t] += n;
        return totals[t];
    }
};

// Finds AC-3 sync frames of 48 kHz streams (the frame is 4 bytes per kbit/s)
// and appends 6144 bytes of the value 0x40 + track for each whole frame,
// taking bytes only while its area has room for another frame.
class StandInAc3Decoder : public Ac3TrackDecoder {
public:
    int initCalls = 0;
    int frames[8] = {};

    void InitTracks() override
    {
        ++initCalls;
        for (auto& g : gathered_)
            g.clear();
    }
    int DecodeTrackBuffer(const uint8_t* bytes, int count, int produced, int t, int* used) override
    {
        static const int kbps[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160,
                                     192, 224, 256, 320, 384, 448, 512, 576, 640};
        std::vector<uint8_t>& g = gathered_[t];
        int i = 0;
        for (; i < count && produced + kFrameOutputBytes <= kOutputBytes; ++i) {
            g.push_back(bytes[i]);
            if (g.size() == 1 && g[0] != 0x0B)
                g.clear();
            else if (g.size() == 2 && g[1] != 0x77)
                g.erase(g.begin());
            if (g.size() < 5)
                continue;
            int code = (g[4] & 0x3F) / 2;
            size_t frameBytes = code < 19 ? static_cast<size_t>(kbps[code]) * 4 : 0;
            if (frameBytes == 0) {
                g.clear();
                continue;
            }
            if (g.size() == frameBytes) {
                std::memset(out_[t] + produced, 0x40 + t, kFrameOutputBytes);
                produced += kFrameOutputBytes;
                ++frames[t];
                g.clear();
            }
        }
        *used = i;
        return produced;
    }
    const uint8_t* TrackOutput(int t) const override { return out_[t]; }

private:
    std::vector<uint8_t> gathered_[8];
    uint8_t out_[8][kOutputBytes] = {};
};

// A reader set up for a conversion's decode, with the stand-ins attached.
struct ConvertingReader {
    RecordingSoundOutput sound;
    StandInAc3Decoder ac3;
    MpegStreamReader r;

    bool Open(const std::string& path, const std::string& auxFileBase, int pulldownPassCount = 1)
    {
        r.SetSoundOutput(&sound);
        r.SetAc3Decoder(&ac3);
        r.Audio().auxFileBase = auxFileBase;
        r.Audio().converting = true;
        r.Audio().pulldownPassCount = pulldownPassCount;
        r.ResetAudioTracks();
        return r.Open(path);
    }
};

} // namespace testsupport
