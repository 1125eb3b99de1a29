// Fuzz entry: the MXF reader's KLV walk, decoder set-up, frame reads and
// decodes, and sound reads on arbitrary bytes.
#include "fuzz/mxf_reader_fuzz.h"

#include <vector>

#include "engine/mxf_reader.h"
#include "fuzz/fuzz_input_file.h"
#include "hdcodec/frame_decoder.h"

int FuzzMxfReader(const uint8_t* data, size_t size)
{
    const char* path = WriteFuzzInput(data, size);
    if (!path)
        return 0;
    MxfReader reader;
    MxfDescriptor d;
    // ParseFile's result sorts the file: a sound file goes only to the audio reads, a video file
    // to the decoder set-up, and any other kind ends the run.
    const int kind = reader.ParseFile(path, &d);
    if (kind == kMxfSoundFile) {
        // The same file as the right channel too.
        MxfDescriptor right;
        reader.ParseFile(path, &right);
        std::vector<uint8_t> sound;
        // Each frame number (start, early, last, one past the last, far past the end) is read at
        // the rates 30000/1001, 60000/1001, 1/1001 and 2500/100.
        for (int64_t n : {int64_t(0), int64_t(1), int64_t(4), d.Duration, d.Duration - 1, INT64_C(1) << 40})
            for (uint32_t num : {30000u, 60000u, 2500u, 1u})
                reader.FrameAudio(n, num, num == 2500 ? 100 : 1001, sound);
        return 0;
    }
    // The decoder is set up from the descriptor's height, width and bytes per frame; a refusal
    // ends the run before any buffer is sized.
    if (kind != kMxfVideoFile || !reader.SetupDecoder(d.Height, d.Width, d.BytesPerFrame))
        return 0;
    // The frame buffer is sized only after SetupDecoder, from what FrameBytes then reports.
    std::vector<uint8_t> frame(size_t(reader.FrameBytes()));
    const int64_t count = reader.FrameCount();
    // Reads the first frame, the last, one past the last and one far past the end, so the bounds
    // on both sides are exercised.
    for (int64_t n : {int64_t(0), count - 1, count, INT64_C(1) << 40})
        reader.ReadVideoFrame(n, frame.data(), uint32_t(frame.size()));
    const int w = reader.PictureWidth(), h = reader.PictureHeight();
    // Each of the h rows takes PicturePitch(w) bytes, not w.
    std::vector<uint8_t> picture(hdcodec::PicturePitch(w) * size_t(h));
    for (int quality : {1, 0})
        reader.FetchFrame(0, w, h, picture.data(), quality);
    // Frame count is one past the last frame.
    reader.FetchFrame(count, w, h, picture.data(), 1);
    return 0;
}

#ifdef PLEXOR_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return FuzzMxfReader(data, size);
}
#endif
