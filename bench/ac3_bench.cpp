// Decode speed of the AC-3 decoder: 600 s of 5.1 sound at 448 kb/s, fed to
// one track in 2 KB pieces as the demultiplexer does, mixed to 16-bit stereo.
// The stream is made with the ffmpeg command line into AC3_BENCH_DIR (or a
// folder under /tmp) unless it is already there.  Reports the seconds of
// sound decoded per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "mpeg/ac3_decoder.h"

namespace {

constexpr int kSeconds = 600;
constexpr size_t kPiece = 2048;

std::string BenchFile()
{
    const char* e = std::getenv("AC3_BENCH_DIR");
    const std::string dir = e ? e : "/tmp/plexor-ac3-bench";
    std::filesystem::create_directories(dir);
    return dir + "/surround448.ac3";
}

std::vector<uint8_t> LoadStream()
{
    const std::string path = BenchFile();
    if (!std::filesystem::exists(path)) {
        // Six channels of moving tones over a little noise.
        std::string expr;
        for (int ch = 0; ch < 6; ch++) {
            if (ch)
                expr += "|";
            expr += "0.2*sin(2*PI*(" + std::to_string(150 + 170 * ch) + "+40*sin(" + std::to_string(ch + 1) +
                    "*t))*t)+0.1*sin(2*PI*" + std::to_string(2300 + 900 * ch) + "*t)+0.02*(random(" +
                    std::to_string(ch) + ")-0.5)";
        }
        const std::string cmd = "ffmpeg -nostdin -y -loglevel error -f lavfi -i 'aevalsrc=" + expr +
                                ":s=48000:c=5.1(side):d=" + std::to_string(kSeconds) +
                                "' -c:a ac3 -b:a 448k -f ac3 '" + path + "'";
        if (std::system(cmd.c_str()) != 0)
            return {};
    }
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

void BM_DecodeAc3(benchmark::State& state)
{
    const std::vector<uint8_t> data = LoadStream();
    if (data.empty()) {
        state.SkipWithError("no stream (ffmpeg failed)");
        return;
    }
    mpeg::Ac3Decoder decoder;
    int64_t bytesOut = 0;
    for (auto _ : state) {
        decoder.InitTracks();
        int produced = 0;
        size_t pos = 0;
        while (pos < data.size()) {
            const int n = static_cast<int>(std::min(kPiece, data.size() - pos));
            int used = 0;
            produced = decoder.DecodeTrackBuffer(data.data() + pos, n, produced, 0, &used);
            pos += static_cast<size_t>(used);
            if (used < n) {
                benchmark::DoNotOptimize(decoder.TrackOutput(0)[produced - 1]);
                bytesOut += produced;
                produced = 0;
            }
        }
        bytesOut += produced;
    }
    // Seconds of 48 kHz stereo sound per second of decoding.
    state.SetItemsProcessed(bytesOut / (48000 * 4));
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(bytesOut) / (48000 * 4),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeAc3)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
