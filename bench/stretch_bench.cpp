// Speed of the stretch pass alone: 16-bit planar rows (luma bytes, Cr and Cb
// i16) converted to B, G, R and widened to the display width, one picture of
// each mode per iteration, in place as the frame decoder does it.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "hdcodec/frame_decoder.h"
#include "hdcodec/hd_tables.h"
#include "hdcodec/stretch.h"

namespace {

// A smooth picture with a little noise, chroma within the range decoded
// pictures have.
std::vector<uint8_t> PlanarPicture(int mode, int width, int rows)
{
    const size_t pitch = hdcodec::PicturePitch(width);
    std::vector<uint8_t> planar(pitch * rows);
    std::mt19937 rng(7);
    const int cw = hdcodec::CodedWidth(mode);
    for (int l = 0; l < rows; ++l) {
        uint8_t* row = planar.data() + l * pitch;
        for (int p = 0; p < cw; ++p)
            row[p] = static_cast<uint8_t>((p + l) % 220 + 16 + rng() % 8);
        for (int t = 0; t < cw / 2; ++t) {
            const auto cr = static_cast<int16_t>((t * 3 + l) % 200 - 100);
            const auto cb = static_cast<int16_t>(80 - (t + 2 * l) % 160);
            std::memcpy(row + width + 2 * t, &cr, 2);
            std::memcpy(row + 2 * width + 2 * t, &cb, 2);
        }
    }
    return planar;
}

void BM_StretchPicture(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    const bool plain = state.range(1) != 0;
    const int width = hdcodec::DisplayWidth(mode), rows = hdcodec::ModeHeight(mode);
    const size_t pitch = hdcodec::PicturePitch(width);
    const std::vector<uint8_t> planar = PlanarPicture(mode, width, rows);
    std::vector<uint8_t> picture(planar.size());
    std::vector<uint8_t> lines(2 * hdcodec::kLineBufferBytes);
    for (auto _ : state) {
        state.PauseTiming();
        picture = planar;
        state.ResumeTiming();
        uint8_t* line2 = lines.data() + hdcodec::kLineBufferBytes;
        for (int l = 0; l < rows; ++l) {
            uint8_t* row = picture.data() + l * pitch;
            if (plain)
                hdcodec::StretchRowPlain(row, row, width, mode, true, lines.data(), line2);
            else
                hdcodec::StretchRowSse2(row, row, width, mode, true, lines.data(), line2);
        }
        benchmark::ClobberMemory();
    }
}

// The same rows from and to a few lines that stay in the cache: the
// arithmetic alone.
void BM_StretchCachedRows(benchmark::State& state)
{
    const int mode = static_cast<int>(state.range(0));
    const int width = hdcodec::DisplayWidth(mode), rows = hdcodec::ModeHeight(mode);
    const size_t pitch = hdcodec::PicturePitch(width);
    constexpr int kLines = 16;
    const std::vector<uint8_t> planar = PlanarPicture(mode, width, kLines);
    std::vector<uint8_t> out(planar.size());
    std::vector<uint8_t> lines(2 * hdcodec::kLineBufferBytes);
    for (auto _ : state) {
        for (int l = 0; l < rows; ++l)
            hdcodec::StretchRowSse2(planar.data() + (l % kLines) * pitch, out.data() + (l % kLines) * pitch, width,
                                    mode, true, lines.data(), lines.data() + hdcodec::kLineBufferBytes);
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_StretchCachedRows)->DenseRange(1, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StretchPicture)->ArgsProduct({{1, 2, 3, 4}, {0}})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
