// Writes what the MPEG reader delivers from a source: the video bytes, and
// for a program stream the sound of its tracks, as a conversion takes it.
//   mpeg_demux [-t] SOURCE VIDEO_OUT [SOUND_OUT]
// VIDEO_OUT receives the video elementary stream.  SOUND_OUT, when given,
// receives track 0 as raw 16-bit stereo 48 kHz (AC-3 decoded by our
// decoder, else the LPCM track); the further AC-3 tracks go
// to "<SOUND_OUT without extension>-Track<n>.wav" and the LPCM track to
// "decode.wav" beside it.  -t prints the reader's trace lines.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/mpeg_video_pull.h"
#include "mpeg/ac3_decoder.h"
#include "mpeg/mpeg_sound_output.h"
#include "mpeg/stream_reader.h"

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: mpeg_demux [-t] SOURCE VIDEO_OUT [SOUND_OUT]\n");
    return 2;
}

const char* TypeName(MpegStreamType t)
{
    switch (t) {
    case MpegStreamType::Program: return "program stream";
    case MpegStreamType::Transport: return "transport stream";
    default: return "elementary stream";
    }
}

std::string WithoutExtension(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path;
    return path.substr(0, dot);
}

} // namespace

int main(int argc, char** argv)
{
    int a = 1;
    bool trace = false;
    if (a < argc && std::strcmp(argv[a], "-t") == 0) {
        trace = true;
        ++a;
    }
    if (argc - a < 2 || argc - a > 3)
        return Usage();
    const std::string source = argv[a], videoPath = argv[a + 1];
    const std::string soundPath = argc - a == 3 ? argv[a + 2] : "";

    MpegStreamReader reader;
    reader.SetTrace(trace);
    if (!reader.Open(source)) {
        std::fprintf(stderr, "mpeg_demux: cannot open %s\n", source.c_str());
        return 1;
    }
    std::FILE* video = std::fopen(videoPath.c_str(), "wb");
    if (!video) {
        std::fprintf(stderr, "mpeg_demux: cannot create %s\n", videoPath.c_str());
        return 1;
    }
    std::FILE* sound = nullptr;
    if (!soundPath.empty()) {
        sound = std::fopen(soundPath.c_str(), "wb");
        if (!sound) {
            std::fprintf(stderr, "mpeg_demux: cannot create %s\n", soundPath.c_str());
            std::fclose(video);
            return 1;
        }
    }
    FileSoundOutput out(sound);
    mpeg::Ac3Decoder ac3;
    if (sound) {
        reader.SetSoundOutput(&out);
        reader.SetAc3Decoder(&ac3);
        reader.Audio().converting = true;
        reader.Audio().auxFileBase = WithoutExtension(soundPath);
    }
    int64_t bytes = 0;
    testsupport::PullMpegVideo(reader, [&](const uint8_t* d, size_t n) {
        std::fwrite(d, 1, n, video);
        bytes += static_cast<int64_t>(n);
    });
    if (sound)
        reader.FinishTracks();
    bool ok = std::fclose(video) == 0;
    if (sound)
        ok = std::fclose(sound) == 0 && ok;
    std::printf("%s, %lld video bytes, status %d, audio kind %d\n", TypeName(reader.StreamType()),
                static_cast<long long>(bytes), reader.Status(), reader.AudioKind());
    return ok ? 0 : 1;
}
