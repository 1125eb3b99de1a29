// libFuzzer target: the AVI reader and the file sniffer on arbitrary bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/avi_reader.h"
#include "engine/file_sniffer.h"
#include "engine/source_info.h"

namespace {

struct NullSink : AviSoundSink {
    bool PassSound(uint32_t, const uint8_t*, uint32_t) override { return true; }
};

char g_path[64];

const char* InputPath()
{
    if (!g_path[0]) {
        std::snprintf(g_path, sizeof g_path, "/tmp/plexor-avi-fuzz-%d.avi", static_cast<int>(getpid()));
        std::atexit([] { std::remove(g_path); });
    }
    return g_path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = InputPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    SniffMovieFile(path);

    AviReader reader;
    NullSink sink;
    reader.SetSoundSink(&sink);
    RunValues().PulldownPassCount = 1;
    uint32_t total = 0;
    int extended = 0;
    if (reader.Open(path, &total, &extended) != 0)
        return 0;
    std::vector<uint8_t> format;
    reader.CopyStreamFormat(format);
    std::vector<uint8_t> buffer(1 << 16);
    for (int i = 0; i < 64; i++) {
        reader.ReadFrame(buffer.data(), static_cast<uint32_t>(buffer.size()));
        if (reader.EndOfData())
            break;
    }
    reader.CopySourceSound(sink);
    for (uint32_t n : {0u, 1u, 2u, total / 2, total ? total - 1 : 0u, total, 0xFFFFFFFFu}) {
        if (reader.SeekFrame(n))
            reader.ReadCurrentChunk(buffer.data(), static_cast<uint32_t>(buffer.size()));
    }
    reader.Rewind();
    reader.ReadFrame(buffer.data(), static_cast<uint32_t>(buffer.size()));
    return 0;
}
