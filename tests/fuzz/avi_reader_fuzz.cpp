// Fuzz entry: the AVI reader and the file sniffer on arbitrary bytes.
#include "fuzz/avi_reader_fuzz.h"

#include <vector>

#include "engine/avi_reader.h"
#include "engine/avi_source_format.h"
#include "engine/file_sniffer.h"
#include "engine/source_info.h"
#include "fuzz/fuzz_input_file.h"

namespace {

// Answers true to every sound chunk and keeps none of its bytes, so the reader's sound can be
// passed on without being stored.
struct NullSink : AviSoundSink {
    bool PassSound(uint32_t, const uint8_t*, uint32_t) override { return true; }
};

} // namespace

int FuzzAviReader(const uint8_t* data, size_t size)
{
    // When the input file cannot be written, the run ends at once with nothing tested.
    const char* path = WriteFuzzInput(data, size);
    if (!path)
        return 0;

    SniffMovieFile(path);

    AviReader reader;
    NullSink sink;
    reader.SetSoundSink(&sink);
    RunValues().PulldownPassCount = 1;
    uint32_t total = 0;
    int extended = 0;
    // A nonzero result ends the run; otherwise total is later used to bound the seek targets.
    if (reader.Open(path, &total, &extended) != 0)
        return 0;
    std::vector<uint8_t> format;
    reader.CopyStreamFormat(format);
    // The first frame's size, by the index or by a walk of the movie data.
    AviFirstFrameBytes(reader);
    reader.FirstFrameLengthByWalk();
    std::vector<uint8_t> buffer(1 << 16);
    // At most 64 frames are read into a 64 KiB buffer, stopping early at the end of the data.
    for (int i = 0; i < 64; i++) {
        reader.ReadFrame(buffer.data(), static_cast<uint32_t>(buffer.size()));
        if (reader.EndOfData())
            break;
    }
    reader.CopySourceSound(sink);
    // The seek targets are the start, the middle, the last frame, one past it and the largest
    // 32-bit value; the guard turns a total of 0 into 0 instead of wrapping.
    for (uint32_t n : {0u, 1u, 2u, total / 2, total ? total - 1 : 0u, total, 0xFFFFFFFFu}) {
        if (reader.SeekFrame(n))
            reader.ReadCurrentChunk(buffer.data(), static_cast<uint32_t>(buffer.size()));
    }
    // After the seeks, one more read is made from the start.
    reader.Rewind();
    reader.ReadFrame(buffer.data(), static_cast<uint32_t>(buffer.size()));
    return 0;
}

#ifdef PLEXOR_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzAviReader(data, size);
}
#endif
