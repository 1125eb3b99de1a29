// Speed of the HD codec on 1080/60 and 720/60 sequences, with 1 and with 8
// workers: DIF frames decoded to 24-bit pictures at the display width in
// full quality (BM_DecodeFrame) and as the quick preview (BM_PreviewDecode,
// quality 0), on busy pictures (with noise), on clean ones (the preview's
// advantage depends on how many codes a block holds) and on interlaced ones
// (many macroblocks in field mode); pictures of
// the coded size in the 2-byte form (yuyv422)
// encoded into DIF frames (BM_EncodeFrame, quality 1).
// The frames and pictures are made with the ffmpeg command line into
// HDCODEC_BENCH_DIR (or a folder under /tmp) unless they are already there;
// the pictures also as yuv422p, for ffmpeg's encoder.  BM_TransformBlocks
// times the full decode's inverse DCT and placement alone, on the coefficient
// blocks of a frame's first segments written into a few picture rows;
// BM_SegmentCoefficients the coefficient reading of whole frames alone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hdcodec/codec_setup.h"
#include "hdcodec/decoder_context.h"
#include "hdcodec/frame_decoder.h"
#include "hdcodec/frame_encoder.h"
#include "hdcodec/hd_tables.h"
#include "hdcodec/inverse_dct.h"

namespace {

struct Sequence {
    const char* name;
    int mode;
    const char* ffmpegInput;
    const char* encoderOptions = "";   // ffmpeg's, for the DIF frames
};

const Sequence kSequences[] = {
    {"hd1080_60", 1, "testsrc2=size=1280x1080:rate=30000/1001,noise=alls=12:allf=t:all_seed=5"},
    {"hd720_60", 2, "testsrc2=size=960x720:rate=60000/1001,noise=alls=12:allf=t:all_seed=5"},
    {"hd1080_60_clean", 1, "testsrc2=size=1280x1080:rate=30000/1001"},
    {"hd720_60_clean", 2, "testsrc2=size=960x720:rate=60000/1001"},
    // Interlaced: fields of a moving fractal, about half the macroblocks
    // coded in field mode (DCT mode 1), mixed with frame mode in most bands.
    {"hd1080_60_interlaced", 1,
     "sierpinski=size=1280x1080:rate=60000/1001:seed=7,noise=alls=12:allf=t:all_seed=5,interlace", "-flags +ildct"},
};
constexpr int kFrames = 30;

std::string BenchDir()
{
    const char* e = std::getenv("HDCODEC_BENCH_DIR");
    std::string dir = e ? e : "/tmp/plexor-hdcodec-bench";
    std::filesystem::create_directories(dir);
    return dir;
}

// The sequence's file with the given extension, made with ffmpeg's output
// options when missing.
std::vector<uint8_t> Load(const Sequence& s, const std::string& extension, const std::string& output)
{
    const std::string path = BenchDir() + "/" + s.name + extension;
    if (!std::filesystem::exists(path)) {
        const std::string cmd = std::string("ffmpeg -nostdin -y -loglevel error -f lavfi -i '") + s.ffmpegInput +
                                "' -frames:v " + std::to_string(kFrames) + " " + output + " '" + path + "'";
        if (std::system(cmd.c_str()) != 0)
            return {};
    }
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// The sequence's DIF frames, or nothing (the benchmark then skipped) when
// ffmpeg could not make a whole frame.
std::vector<uint8_t> LoadSequence(benchmark::State& state, const Sequence& s)
{
    std::vector<uint8_t> data =
        Load(s, ".dv", std::string("-c:v dvvideo -pix_fmt yuv422p ") + s.encoderOptions + " -f dv");
    if (data.size() < static_cast<size_t>(hdcodec::ModeFrameBytes[s.mode])) {
        state.SkipWithError("could not make the DIF frames with ffmpeg");
        data.clear();
    }
    return data;
}

void Decode(benchmark::State& state, int which, int quality)
{
    const Sequence& s = kSequences[which];
    const std::vector<uint8_t> data = LoadSequence(state, s);
    if (data.empty())
        return;
    const size_t frameBytes = hdcodec::ModeFrameBytes[s.mode];
    const size_t frames = data.size() / frameBytes;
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

void BM_EncodeFrame(benchmark::State& state, int which)
{
    const Sequence& s = kSequences[which];
    Load(s, ".yuv", "-f rawvideo -pix_fmt yuv422p");
    const std::vector<uint8_t> data = Load(s, ".yuyv", "-f rawvideo -pix_fmt yuyv422");
    const int width = hdcodec::CodedWidth(s.mode), height = hdcodec::ModeHeight(s.mode);
    const size_t pictureBytes = static_cast<size_t>(width) * height * 2;
    const size_t pictures = data.size() / pictureBytes;
    if (pictures == 0) {
        state.SkipWithError("could not make the pictures with ffmpeg");
        return;
    }
    hdcodec::CodecInit();
    hdcodec::FrameEncoder encoder;
    encoder.SetWorkerLimit(static_cast<int>(state.range(0)));
    std::vector<uint8_t> frame(hdcodec::ModeFrameBytes[s.mode]);
    size_t k = 0;
    for (auto _ : state) {
        const bool ok = encoder.EncodeFrame(frame.data(), frame.size(), nullptr, 0, data.data() + k * pictureBytes,
                                            pictureBytes, width, -height, 1, s.mode, 2, 0, 1);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
        k = (k + 1) % pictures;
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

void BM_TransformBlocks(benchmark::State& state, int which)
{
    const Sequence& s = kSequences[which];
    const std::vector<uint8_t> data = LoadSequence(state, s);
    if (data.empty())
        return;
    hdcodec::CodecInit();
    // The coefficients of the first two sequences of channel 0 (about 2000
    // blocks, so that they stay in the cache).
    hdcodec::DecoderContext ctx;
    constexpr int kSegments = 2 * hdcodec::kSegmentsPerSequence;
    struct alignas(16) Macroblock {
        int16_t blocks[8][64];
    };
    std::vector<Macroblock> macroblocks(5 * kSegments);
    for (int n = 0; n < kSegments; ++n) {
        ctx.DecodeSegmentCoefficients(0, n / hdcodec::kSegmentsPerSequence, n % hdcodec::kSegmentsPerSequence,
                                      data.data(), s.mode);
        for (int m = 0; m < 5; ++m)
            for (int b = 0; b < 8; ++b)
                std::copy_n(ctx.Coefficients(m, b), 64, macroblocks[5 * n + m].blocks[b]);
    }
    const int width = hdcodec::DisplayWidth(s.mode);
    const ptrdiff_t pitch = static_cast<ptrdiff_t>(hdcodec::PicturePitch(width));
    std::vector<uint8_t> rows(static_cast<size_t>(pitch) * 16);
    for (auto _ : state) {
        int column = 0;
        for (const Macroblock& mb : macroblocks) {
            uint8_t* const out[2] = {rows.data() + column, rows.data() + 8 * pitch + column};
            hdcodec::InverseDctMacroblockSse2(mb.blocks[0], out, pitch, width);
            column = (column + 16) % hdcodec::CodedWidth(s.mode);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(macroblocks.size()));
}

// The full decode's coefficient reading alone (the three passes of every
// segment of each frame, one worker, the next segment prefetched as the
// frame decoder does).
void BM_SegmentCoefficients(benchmark::State& state, int which)
{
    const Sequence& s = kSequences[which];
    const std::vector<uint8_t> data = LoadSequence(state, s);
    if (data.empty())
        return;
    const size_t frameBytes = hdcodec::ModeFrameBytes[s.mode];
    const size_t frames = data.size() / frameBytes;
    hdcodec::CodecInit();
    hdcodec::DecoderContext ctx;
    const int channels = hdcodec::ModeFrameBytes[s.mode] / hdcodec::ChannelBytes(s.mode);
    size_t k = 0;
    for (auto _ : state) {
        const uint8_t* frame = data.data() + k * frameBytes;
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < hdcodec::SequencesPerChannel(s.mode); ++i)
                for (int j = 0; j < hdcodec::kSegmentsPerSequence; ++j) {
                    // The next segment's blocks asked for, as the frame decoder does.
                    if (j + 1 < hdcodec::kSegmentsPerSequence)
                        ctx.PrefetchSegment(c, i, j + 1, frame, s.mode);
                    ctx.DecodeSegmentCoefficients(c, i, j, frame, s.mode);
                }
        benchmark::ClobberMemory();
        k = (k + 1) % frames;
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK_CAPTURE(BM_DecodeFrame, hd1080_60, 0)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeFrame, hd720_60, 1)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PreviewDecode, hd1080_60, 0)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PreviewDecode, hd720_60, 1)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeFrame, hd1080_60_clean, 2)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeFrame, hd720_60_clean, 3)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PreviewDecode, hd1080_60_clean, 2)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PreviewDecode, hd720_60_clean, 3)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeFrame, hd1080_60_interlaced, 4)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PreviewDecode, hd1080_60_interlaced, 4)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TransformBlocks, hd1080_60, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SegmentCoefficients, hd1080_60, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SegmentCoefficients, hd720_60, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_EncodeFrame, hd1080_60, 0)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeFrame, hd720_60, 1)->Arg(1)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
