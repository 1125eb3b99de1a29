// Decode speed of the MPEG-2 video decoder on one thread: a 1080i stream at
// 25 Mb/s and a 480i stream at 6 Mb/s (interlaced coding tools, B pictures),
// decoded from the file to pictures in display order.  The streams are made
// with the ffmpeg command line into MPEG2_BENCH_DIR (or a folder under /tmp)
// unless they are already there.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "mpeg/stream_reader.h"
#include "mpeg/video_decode_run.h"

namespace {

struct Stream {
    const char* name;
    const char* ffmpegArgs;
};

const Stream kStreams[] = {
    {"hd1080i_25m.m2v", "-f lavfi -i testsrc2=size=1920x1080:rate=30000/1001,noise=alls=8:allf=t:all_seed=3 "
                        "-frames:v 120 -c:v mpeg2video -flags +ildct+ilme -top 1 -g 15 -bf 2 -b:v 25M "
                        "-maxrate 25M -bufsize 9M -f mpeg2video"},
    {"sd480i_6m.m2v", "-f lavfi -i testsrc2=size=720x480:rate=30000/1001,noise=alls=8:allf=t:all_seed=3 "
                      "-frames:v 300 -c:v mpeg2video -flags +ildct+ilme -top 1 -g 15 -bf 2 -b:v 6M "
                      "-maxrate 6M -bufsize 2M -f mpeg2video"},
};

std::string StreamPath(const Stream& s)
{
    const char* e = std::getenv("MPEG2_BENCH_DIR");
    const std::string dir = e ? e : "/tmp/plexor-mpeg2-bench";
    std::filesystem::create_directories(dir);
    const std::string path = dir + "/" + s.name;
    if (!std::filesystem::exists(path)) {
        const std::string cmd = std::string("ffmpeg -nostdin -y -loglevel error ") + s.ffmpegArgs + " '" + path + "'";
        if (std::system(cmd.c_str()) != 0)
            return {};
    }
    return path;
}

class NullOutput : public mpeg::PictureOutput {
public:
    bool OutputPicture(const mpeg::VideoPicture&, const mpeg::PictureInfo&, int) override
    {
        ++pictures;
        return true;
    }
    int64_t pictures = 0;
};

void BM_DecodeStream(benchmark::State& state, int which)
{
    const std::string path = StreamPath(kStreams[which]);
    if (path.empty()) {
        state.SkipWithError("cannot make the stream");
        return;
    }
    NullOutput output;
    for (auto _ : state) {
        MpegStreamReader reader;
        if (!reader.Open(path)) {
            state.SkipWithError("cannot open the stream");
            return;
        }
        reader.StreamInitBits();
        mpeg::VideoSyntax syntax(reader);
        mpeg::VideoDecoder decoder(syntax, output);
        if (mpeg::DecodeVideoStream(syntax, decoder) != mpeg::VideoRunEnd::Finished) {
            state.SkipWithError("decode failed");
            return;
        }
    }
    state.SetItemsProcessed(output.pictures);
}

BENCHMARK_CAPTURE(BM_DecodeStream, hd1080i_25m, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeStream, sd480i_6m, 1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
