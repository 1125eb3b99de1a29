// Writes a small OpenDML file with "AVIX" segments for the fuzzer's seeds:
// a video format that claims 1 GB frames gives one frame per segment.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "engine/avi_riff.h"
#include "engine/avi_writer.h"
#include "engine/source_info.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s out.avi\n", argv[0]);
        return 2;
    }
    std::vector<uint8_t> fmt(40, 0);
    fmt[0] = 40;
    fmt[4] = 2;
    fmt[8] = 2;
    fmt[12] = 1;
    fmt[14] = 24;
    fmt[23] = 0x40;
    SourceSound() = SourceSoundFormat{1, 8000, 16};
    AviWriter w;
    if (!w.WriteHeader(argv[1], 3, 1, 25, "seed", 0, fmt.data(), 40, false))
        return 1;
    std::vector<uint8_t> frame(12), sound(64);
    for (int i = 0; i < 3; i++) {
        for (size_t k = 0; k < frame.size(); k++)
            frame[k] = static_cast<uint8_t>(i * 40 + k);
        w.WriteVideoFrame(frame.data(), static_cast<uint32_t>(frame.size()));
        w.WriteChunk(MakeFourcc("01wb"), sound.data(), static_cast<uint32_t>(sound.size()));
    }
    return w.Close() ? 0 : 1;
}
