// Fuzz entry: the bytes as an MPEG source, read through the bit window as
// the video syntax reads it, with the audio of a conversion (AC-3 through our
// decoder, LPCM, the track WAV files) taken from the first picture or from
// the start; then odd-sized reads after a seek into the middle.
#include "fuzz/mpeg_reader_fuzz.h"

#include <string>

#include "common/mpeg_video_pull.h"
#include "fuzz/fuzz_input_file.h"
#include "mpeg/ac3_decoder.h"
#include "mpeg/mpeg_sound_output.h"
#include "mpeg/stream_reader.h"

int FuzzMpegReader(const uint8_t* data, size_t size)
{
    const char* path = WriteFuzzInput(data, size);
    if (!path)
        return 0;
    FileSoundOutput sound;
    mpeg::Ac3Decoder ac3;
    MpegStreamReader r;
    r.SetSoundOutput(&sound);
    r.SetAc3Decoder(&ac3);
    r.Audio().converting = true;
    // The last byte (a program stream's end code 0xB9 takes the audio in one
    // pass) chooses a two-pass decode's first pass and audio never switched on.
    const uint8_t knob = size ? data[size - 1] : 0;
    r.Audio().pulldownPassCount = knob & 0x40 ? 2 : 1;
    r.Audio().auxFileBase = std::string(FuzzInputFolder()) + "/movie";
    r.ResetAudioTracks();
    if (!r.Open(path))
        return 0;
    testsupport::VideoPullOptions o;
    o.audioFromFirstPicture = !(knob & 0x04);
    unsigned sum = 0;
    testsupport::PullMpegVideo(r, [&](const uint8_t* d, size_t n) { sum += d[0] + n; }, o);
    r.Seek(static_cast<int64_t>(size / 3));
    r.StreamInitBits();
    for (int n = 1; r.Status() < kMpegStatusEndOfData; n = n % 32 + 1)
        sum += r.BitsShow(n) + r.BitsGet(n);
    r.FinishTracks();
    return sum == 1 ? 1 : 0;
}

#ifdef PLEXOR_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzMpegReader(data, size);
    return 0;
}
#endif
