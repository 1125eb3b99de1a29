// libFuzzer target: the MPEG reader and demultiplexer on arbitrary bytes,
// read through the bit window as the video syntax reads it, with the audio
// of a conversion taken from the start.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/mpeg_video_pull.h"
#include "mpeg/mpeg_sound_output.h"
#include "mpeg/stream_reader.h"
#include "mpeg/mpeg_test_doubles.h"  // tests/mpeg
#include "engine/process_driver.h"
#include "hdcodec/codec_report.h"

// The user-interface calls link to the run driver and the codec's report
// hook, which the reader never reaches.
bool StartProcessThread() { return false; }
namespace hdcodec {
void SetCodecReportHook(CodecReportHook) {}
}

namespace {

std::string g_dir;

const std::string& WorkDir()
{
    if (g_dir.empty()) {
        g_dir = "/tmp/plexor-mpeg-fuzz-" + std::to_string(getpid());
        std::filesystem::create_directories(g_dir);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(g_dir, ec);
        });
    }
    return g_dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = WorkDir() + "/input.mpg";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    static testsupport::StandInAc3Decoder ac3;
    FileSoundOutput sound;
    MpegStreamReader r;
    r.SetSoundOutput(&sound);
    r.SetAc3Decoder(&ac3);
    r.Audio().converting = true;
    r.Audio().pulldownPassCount = size > 0 && (data[0] & 1) ? 2 : 1;
    r.Audio().auxFileBase = WorkDir() + "/movie";
    r.ResetAudioTracks();
    if (!r.Open(path))
        return 0;
    testsupport::VideoPullOptions o;
    o.audioFromFirstPicture = size > 1 && (data[1] & 1);
    uint64_t sum = 0;
    testsupport::PullMpegVideo(r, [&](const uint8_t* d, size_t n) { sum += d[0] + n; }, o);
    // Odd-sized reads and a seek into the middle.
    r.Seek(static_cast<int64_t>(size / 3));
    r.StreamInitBits();
    for (int n = 1; r.Status() < kMpegStatusEndOfData; n = n % 32 + 1)
        sum += r.BitsShow(n) + r.BitsGet(n);
    r.FinishTracks();
    return sum == 1 ? 1 : 0;
}
