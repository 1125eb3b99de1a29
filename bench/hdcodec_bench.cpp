// Decode speed of the HD codec: 1080/60 and 720/60 DIF frame sequences,
// decoded to 24-bit pictures at the display width with 1 and with 8 workers,
// in full quality (BM_DecodeFrame) and as the quick preview
// (BM_PreviewDecode, quality 0).
// The frames are made with the ffmpeg command line into HDCODEC_BENCH_DIR (or
// a folder under /tmp) unless they are already there.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hdcodec/codec_setup.h"
#include "hdcodec/frame_decoder.h"
#include "hdcodec/hd_tables.h"

namespace {

struct Sequence {
    const char* name;
    int mode;
    const char* ffmpegInput;
};

const Sequence kSequences[] = {
    {"hd1080_60.dv", 1, "testsrc2=size=1280x1080:rate=30000/1001,noise=alls=12:allf=t:all_seed=5"},
    {"hd720_60.dv", 2, "testsrc2=size=960x720:rate=60000/1001,noise=alls=12:allf=t:all_seed=5"},
};
constexpr int kFrames = 30;

std::string BenchDir()
{
    const char* e = std::getenv("HDCODEC_BENCH_DIR");
    std::string dir = e ? e : "/tmp/plexor-hdcodec-bench";
    std::filesystem::create_directories(dir);
    return dir;
}

std::vector<uint8_t> LoadSequence(const Sequence& s)
{
    const std::string path = BenchDir() + "/" + s.name;
    if (!std::filesystem::exists(path)) {
        const std::string cmd = std::string("ffmpeg -nostdin -y -loglevel error -f lavfi -i '") + s.ffmpegInput +
                                "' -frames:v " + std::to_string(kFrames) +
                                " -c:v dvvideo -pix_fmt yuv422p -f dv '" + path + "'";
        if (std::system(cmd.c_str()) != 0)
            return {};
    }
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

void Decode(benchmark::State& state, int which, int quality)
{
    const Sequence& s = kSequences[which];
    const std::vector<uint8_t> data = LoadSequence(s);
    const size_t frameBytes = hdcodec::ModeFrameBytes[s.mode];
    const size_t frames = data.size() / frameBytes;
    if (frames == 0) {
        state.SkipWithError("could not make the DIF frames with ffmpeg");
        return;
    }
    hdcodec::CodecInit();
    hdcodec::FrameDecoder decoder;
    decoder.SetWorkerLimit(static_cast<int>(state.range(0)));
    const int width = hdcodec::DisplayWidth(s.mode), height = hdcodec::ModeHeight(s.mode);
    std::vector<uint8_t> picture(hdcodec::PicturePitch(width) * height);
    size_t k = 0;
    for (auto _ : state) {
        const uint8_t* frame = data.data() + k * frameBytes;
        const bool ok = decoder.DecodeFrame(picture.data(), width, height, frame, frameBytes, picture.data(), quality, 0,
                                            0, s.mode, 24, 1, 0);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
        k = (k + 1) % frames;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DecodeFrame(benchmark::State& state, int which)
{
    Decode(state, which, 1);
}

void BM_PreviewDecode(benchmark::State& state, int which)
{
    Decode(state, which, 0);
}

} // namespace

BENCHMARK_CAPTURE(BM_DecodeFrame, hd1080_60, 0)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeFrame, hd720_60, 1)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PreviewDecode, hd1080_60, 0)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PreviewDecode, hd720_60, 1)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
