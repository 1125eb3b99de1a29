// Speed of the motion-adaptive deinterlace (motion map and field rebuild of
// one frame), of the 24P film-motion group (five frames in, five out), at
// 1920 x 1080 and 720 x 480, YUV 4:2:2 and RGB, and of the resize.
//
// Frames: when PLEXOR_BENCH_FRAMES names a folder holding "<w>x<h>.yuyv"
// and "<w>x<h>.rgb24" (raw packed frames, at least seven), those are used
// (bench/filters_vs_ffmpeg.sh makes them); otherwise a moving synthetic
// picture with interlaced motion.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/frame_filters.h"
#include "engine/frame_store.h"
#include "engine/process_options.h"

namespace {
constexpr int kFrames = 7;

std::vector<std::vector<uint8_t>> LoadFrames(int w, int h, bool yuv)
{
    const size_t bytes = size_t(w) * h * (yuv ? 2 : 3);
    std::vector<std::vector<uint8_t>> frames(kFrames, std::vector<uint8_t>(bytes));
    if (const char* dir = std::getenv("PLEXOR_BENCH_FRAMES")) {
        const std::string path = std::string(dir) + "/" + std::to_string(w) + "x" +
                                 std::to_string(h) + (yuv ? ".yuyv" : ".rgb24");
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            bool ok = true;
            for (auto& fr : frames)
                ok = ok && std::fread(fr.data(), 1, bytes, f) == bytes;
            std::fclose(f);
            if (ok)
                return frames;
        }
    }
    // Diagonal bands moving by four pixels per field.
    for (int k = 0; k < kFrames; ++k)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const int field = 2 * k + (y & 1);
                const uint8_t v = uint8_t(((x + y + 4 * field) * 3) & 255);
                uint8_t* p = frames[k].data() + (size_t(y) * w + x) * (yuv ? 2 : 3);
                p[0] = v;
                p[1] = yuv ? uint8_t(128 + ((x >> 4) & 31)) : uint8_t(255 - v);
                if (!yuv)
                    p[2] = uint8_t(v / 2);
            }
    return frames;
}

std::unique_ptr<FrameFilters> Setup(int w, int h, bool yuv, bool lineDetector)
{
    Options() = ProcessOptions{};
    Options().DeInterlace = 1;
    Options().LineDetectorOn = lineDetector;
    if (!AllocFrameStore())
        return nullptr;
    auto f = std::make_unique<FrameFilters>(Frames());
    if (yuv)
        f->SelectYuvWorking();
    else
        f->SelectRgbWorking();
    if (!f->CheckFrameSize(h, w, w * f->Geometry().BytesPerPixel))
        return nullptr;
    return f;
}

// Args: width, height, YUV (1) or RGB (0), line detector, SSE2 kernels.
void BM_Deinterlace(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const bool yuv = state.range(2) != 0;
    auto f = Setup(w, h, yuv, state.range(3) != 0);
    if (!f) {
        state.SkipWithError("set-up failed");
        return;
    }
    f->Simd = state.range(4) != 0;
    auto frames = LoadFrames(w, h, yuv);
    int k = 0;
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i)
            f->Ring()[i] = frames[(k + i) % kFrames].data();
        f->BuildMotionMap(0, 1, 2);
        f->DeinterlaceField(2, 1, 0);
        benchmark::DoNotOptimize(frames[(k + 1) % kFrames][w]);
        k = (k + 1) % (kFrames - 2);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// Args: width, height, YUV (1) or RGB (0).  One iteration is one group of
// five frames.
void BM_FilmMotionGroup(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const bool yuv = state.range(2) != 0;
    auto f = Setup(w, h, yuv, false);
    if (!f) {
        state.SkipWithError("set-up failed");
        return;
    }
    auto frames = LoadFrames(w, h, yuv);
    uint8_t* F[kFrames];
    for (int i = 0; i < kFrames; ++i)
        F[i] = frames[i].data();
    const int order = FrameFilters::FieldOrderForWidth(w);
    for (auto _ : state) {
        f->FilmMotionGroup(F, order);
        benchmark::DoNotOptimize(F[0][w]);
    }
    state.SetItemsProcessed(state.iterations() * 5);
    state.counters["fps"] = benchmark::Counter(double(state.iterations() * 5), benchmark::Counter::kIsRate);
}
// Args: old width, height, new width, height, YUV (1) or RGB (0), SSE2
// kernels.  One iteration resizes one frame (a copy of the source first).
void BM_Resize(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const int W = int(state.range(2)), H = int(state.range(3));
    const bool yuv = state.range(4) != 0;
    auto f = Setup(w, h, yuv, false);
    if (!f) {
        state.SkipWithError("set-up failed");
        return;
    }
    f->Simd = state.range(5) != 0;
    const auto frames = LoadFrames(w, h, yuv);
    std::vector<uint8_t> frame(size_t(std::max(w, W)) * std::max(h, H) * (yuv ? 2 : 3));
    for (auto _ : state) {
        std::memcpy(frame.data(), frames[0].data(), frames[0].size());
        if (f->ResizeFrame(frame.data(), W, w, H, h) != 0) {
            state.SkipWithError("resize refused");
            return;
        }
        benchmark::DoNotOptimize(frame[W]);
    }
    state.SetItemsProcessed(state.iterations());
}
} // namespace

BENCHMARK(BM_Resize)
    ->ArgNames({"w", "h", "W", "H", "yuv", "simd"})
    ->Args({1920, 1080, 720, 480, 0, 0})
    ->Args({1920, 1080, 720, 480, 0, 1})
    ->Args({720, 576, 720, 480, 1, 0})
    ->Args({720, 576, 720, 480, 1, 1})
    ->Args({720, 480, 1920, 1080, 0, 0})
    ->Args({720, 480, 1920, 1080, 0, 1})
    ->Args({1440, 1080, 720, 480, 1, 0})
    ->Args({1440, 1080, 720, 480, 1, 1})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Deinterlace)
    ->ArgNames({"w", "h", "yuv", "lines", "simd"})
    ->Args({1920, 1080, 1, 0, 1})
    ->Args({1920, 1080, 0, 0, 1})
    ->Args({1280, 1080, 0, 0, 1})
    ->Args({720, 480, 1, 0, 1})
    ->Args({720, 480, 0, 0, 1})
    ->Args({1920, 1080, 1, 1, 1})
    ->Args({1920, 1080, 1, 0, 0})
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_FilmMotionGroup)
    ->ArgNames({"w", "h", "yuv"})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 0})
    ->Args({720, 480, 1})
    ->Args({720, 480, 0})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
