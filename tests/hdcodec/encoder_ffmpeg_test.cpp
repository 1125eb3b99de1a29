// The encoder checked against a real decoder: ffmpeg reads our frames in
// every mode (raw, in AVI from our writer, in QuickTime from the media
// services) without a warning, their quality stands beside ffmpeg's own
// DVCPRO HD encoder on the same pictures, our decoder agrees with ffmpeg's
// on them, and the losses of encode and decode generations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "engine/avi_writer.h"
#include "hdcodec/frame_decoder.h"
#include "hdcodec/frame_encoder.h"
#include "hdcodec/hd_tables.h"
#include "platform/quicktime.h"
#include "tests/hdcodec/hd_fixtures.h"

using namespace hdcodec;
using namespace hdfixtures;

namespace {

struct Pattern {
    const ModeInfo* info;
    bool busy;
    std::string name;   // e.g. "1080_60_busy"
    std::vector<uint8_t> source;   // kFixtureFrames pictures, yuyv422 at the coded size
    std::string sourcePath;
};

Pattern MakePattern(const ModeInfo& m, bool busy)
{
    Pattern p{&m, busy, std::string(m.tag) + (busy ? "_busy" : "_smooth"), {}, {}};
    p.sourcePath = testsupport::Fixture("enc_" + p.name + ".yuyv", "-f lavfi -i \"" + PatternSource(m, busy) +
                                                                         "\" -frames:v " +
                                                                         std::to_string(kFixtureFrames) +
                                                                         " -f rawvideo -pix_fmt yuyv422");
    if (!p.sourcePath.empty())
        p.source = testsupport::ReadFile(p.sourcePath);
    return p;
}

size_t PictureBytes(int mode)
{
    return static_cast<size_t>(CodedWidth(mode)) * ModeHeight(mode) * 2;
}

// Our frames of the pattern's pictures (quality 1, coded width).
std::vector<uint8_t> EncodeOurs(const Pattern& p)
{
    const int mode = p.info->mode;
    FrameEncoder encoder;
    const size_t bytes = ModeFrameBytes[mode];
    std::vector<uint8_t> out(bytes * kFixtureFrames);
    for (int f = 0; f < kFixtureFrames; ++f)
        EXPECT_TRUE(encoder.EncodeFrame(out.data() + f * bytes, bytes, nullptr, 0,
                                        p.source.data() + f * PictureBytes(mode), PictureBytes(mode), CodedWidth(mode),
                                        -ModeHeight(mode), 1, mode, 2, 0, 1));
    return out;
}

// What ffmpeg says on its standard error when it reads a file, without
// the remark it makes about every raw DV file.
std::string FfmpegWarnings(const std::string& args)
{
    const testsupport::CommandResult r = testsupport::RunCommand("ffmpeg -nostdin -v warning " + args + " 2>&1");
    std::istringstream lines(r.out);
    std::string line, kept;
    while (std::getline(lines, line))
        if (line.find("Estimating duration from bitrate") == std::string::npos)
            kept += line + "\n";
    if (r.status != 0)
        kept += "exit status " + std::to_string(r.status);
    return kept;
}

// ffmpeg's decoding of a raw DIF file as yuv422p planes (empty on failure),
// and its warnings.
std::vector<uint8_t> FfmpegDecode(const std::vector<uint8_t>& dif, const std::string& name, std::string& warnings)
{
    const std::string dir = testsupport::TempDir("hdenc-" + name);
    testsupport::WriteFile(dir + "/in.dv", dif);
    warnings = FfmpegWarnings("-f dv -i '" + dir + "/in.dv' -f rawvideo -pix_fmt yuv422p -y '" + dir + "/out.yuv'");
    return testsupport::ReadFile(dir + "/out.yuv");
}

// PSNR of yuv422p frames against the yuyv422 source, over all samples.
double PsnrAgainstSource(const std::vector<uint8_t>& yuv, const std::vector<uint8_t>& source, int mode)
{
    const size_t w = CodedWidth(mode), h = ModeHeight(mode), frameBytes = w * h * 2;
    double sq = 0;
    for (size_t f = 0; f * frameBytes < source.size() && (f + 1) * frameBytes <= yuv.size(); ++f) {
        const uint8_t* planes = yuv.data() + f * frameBytes;
        const uint8_t* src = source.data() + f * frameBytes;
        for (size_t k = 0; k < w * h; ++k) {
            const double ey = double(planes[k]) - src[2 * k];
            const size_t c = k / 2;   // chroma sample of the pixel pair
            const double ec = double(planes[w * h + (k % 2 ? w * h / 2 : 0) + c]) - src[2 * k + 1];
            sq += ey * ey + ec * ec;
        }
    }
    return Psnr(sq, double(source.size()));
}

// ffmpeg's own frames of the pattern's pictures.
std::vector<uint8_t> EncodeTheirs(const Pattern& p)
{
    return testsupport::ReadFile(testsupport::Fixture(
        "enc_" + p.name + "_ffmpeg.dv", std::string("-f rawvideo -pix_fmt yuyv422 -s ") + p.info->size + " -r " +
                                            p.info->rate + " -i '" + p.sourcePath + "' -c:v dvvideo -pix_fmt yuv422p -f dv"));
}

std::vector<Pattern> Patterns()
{
    std::vector<Pattern> v;
    for (const ModeInfo& m : kModes)
        for (bool busy : {true, false})
            v.push_back(MakePattern(m, busy));
    return v;
}

const std::vector<Pattern>& AllPatterns()
{
    static const std::vector<Pattern> patterns = Patterns();
    return patterns;
}

// A DVCPRO HD AVI as ffmpeg writes them: 'dvsd' at the coded size.
std::string WriteAvi(const std::vector<uint8_t>& frames, int mode, const std::string& path)
{
    const uint32_t bytes = ModeFrameBytes[mode];
    const uint32_t scale[5] = {0, 1001, 1001, 1, 1}, rate[5] = {0, 30000, 60000, 25, 50};
    uint8_t format[40] = {};
    auto u32 = [&](int at, uint32_t v) { std::memcpy(format + at, &v, 4); };
    u32(0, 40);
    u32(4, CodedWidth(mode));
    u32(8, ModeHeight(mode));
    format[12] = 1;
    format[14] = 24;
    std::memcpy(format + 16, "dvsd", 4);
    u32(20, bytes);
    AviWriter writer;
    const uint32_t count = static_cast<uint32_t>(frames.size() / bytes);
    EXPECT_TRUE(writer.WriteHeader(path, count, scale[mode], rate[mode], "Korvyn", 0, format, 40, true));
    for (uint32_t f = 0; f < count; ++f)
        EXPECT_TRUE(writer.WriteVideoFrame(frames.data() + f * bytes, bytes));
    EXPECT_TRUE(writer.Close());
    return path;
}

// The same frames in a QuickTime movie made by the media services.
std::string WriteMov(const std::vector<uint8_t>& frames, int mode, const std::string& path)
{
    using namespace qt;
    const int bytes = ModeFrameBytes[mode];
    const TimeScale timeScale[5] = {0, 30000, 60000, 25, 50};
    const TimeValue duration[5] = {0, 1001, 1001, 1, 1};
    FSSpec spec;
    FSMakeFSSpec(0, 0, path, &spec);
    MovieFile file = nullptr;
    Movie movie = nullptr;
    EXPECT_EQ(CreateMovieFile(&spec, kCreatorTVOD, smSystemScript, createMovieFileDeleteCurFile, &file, &movie), noErr);
    SetMovieTimeScale(movie, timeScale[mode]);
    const int w = DisplayWidth(mode), h = ModeHeight(mode);
    Track track = NewMovieTrack(movie, w << 16, h << 16, 0);
    Media media = NewTrackMedia(track, fourcc::kVideoMedia, timeScale[mode], nullptr, 0);
    EXPECT_EQ(BeginMediaEdits(media), noErr);
    ImageDescription desc;
    desc.descSize = 86;
    desc.dataFormat = FourCC("AVd1");
    desc.width = static_cast<int16_t>(w);
    desc.height = static_cast<int16_t>(h);
    desc.dataSize = bytes;
    desc.depth = 24;
    for (size_t f = 0; f * bytes < frames.size(); ++f)
        EXPECT_EQ(AddMediaSample(media, frames.data() + f * bytes, 0, bytes, duration[mode], &desc, 1, 0, nullptr),
                  noErr);
    EXPECT_EQ(EndMediaEdits(media), noErr);
    EXPECT_EQ(InsertMediaIntoTrack(track, 0, 0, GetMediaDuration(media), kFixed1), noErr);
    EXPECT_EQ(AddMovieResource(movie, file, nullptr, nullptr), noErr);
    EXPECT_EQ(CloseMovieFile(file), noErr);
    DisposeMovie(movie);
    return path;
}

} // namespace

// ffmpeg decodes every frame we make without a warning, and the quality of
// our frames is within 1 dB of ffmpeg's encoder on the same pictures, or
// better; our decoder gives the same planes as ffmpeg's from our frames.
TEST(EncoderAgainstFfmpeg, QualityAndDecodersAgree)
{
    for (const Pattern& p : AllPatterns()) {
        SCOPED_TRACE(p.name);
        const int mode = p.info->mode, cw = CodedWidth(mode), h = ModeHeight(mode);
        ASSERT_EQ(p.source.size(), PictureBytes(mode) * kFixtureFrames);
        const std::vector<uint8_t> ours = EncodeOurs(p);
        std::string warnings;
        const std::vector<uint8_t> decoded = FfmpegDecode(ours, "ours-" + p.name, warnings);
        EXPECT_EQ(warnings, "");
        ASSERT_EQ(decoded.size(), PictureBytes(mode) * kFixtureFrames);
        const std::vector<uint8_t> theirs = FfmpegDecode(EncodeTheirs(p), "theirs-" + p.name, warnings);
        const double ourPsnr = PsnrAgainstSource(decoded, p.source, mode);
        const double theirPsnr = PsnrAgainstSource(theirs, p.source, mode);
        std::printf("%-16s PSNR ours %.2f dB, ffmpeg's encoder %.2f dB\n", p.name.c_str(), ourPsnr, theirPsnr);
        EXPECT_GE(ourPsnr, theirPsnr - 1.0);

        FrameDecoder decoder;
        const size_t pitch = PicturePitch(cw);
        std::vector<uint8_t> picture(pitch * h), planar(pitch * h);
        for (int f = 0; f < kFixtureFrames; ++f) {
            ASSERT_TRUE(decoder.DecodeFrame(picture.data(), cw, -h, ours.data() + f * ModeFrameBytes[mode],
                                            ModeFrameBytes[mode], planar.data(), 1, 0, 0, mode, 24, 1, 0));
            const PlanePsnr agree = PlanarAgainst(RefPlanes(decoded, f, cw, h), planar.data(), cw);
            EXPECT_GE(agree.y, 45.0) << "frame " << f;
            EXPECT_GE(agree.cr, 45.0) << "frame " << f;
            EXPECT_GE(agree.cb, 45.0) << "frame " << f;
        }
    }
}

// ffmpeg reads the description of our raw DIF frames from their header and
// auxiliary blocks (size, rate, 16:9, four stereo 48 kHz sound pairs) and
// hears silence in their audio blocks.
TEST(EncoderAgainstFfmpeg, StreamDescriptionAndSilence)
{
    for (const Pattern& p : AllPatterns()) {
        if (p.busy)
            continue;
        SCOPED_TRACE(p.name);
        const std::string dir = testsupport::TempDir("hdenc-probe-" + p.name);
        testsupport::WriteFile(dir + "/ours.dv", EncodeOurs(p));
        const testsupport::CommandResult probe = testsupport::RunCommand(
            "ffprobe -v error -show_entries stream=codec_name,width,height,r_frame_rate,display_aspect_ratio,"
            "sample_rate,channels -of csv=p=0 '" + dir + "/ours.dv'");
        const std::string size = p.info->size;
        const std::string video = "dvvideo," + size.substr(0, size.find('x')) + "," + size.substr(size.find('x') + 1) +
                                  ",16:9," + (std::string(p.info->rate).find('/') == std::string::npos
                                                  ? std::string(p.info->rate) + "/1"
                                                  : std::string(p.info->rate));
        std::string want = video + "\n";
        for (int k = 0; k < 4; ++k)
            want += "pcm_s16le,48000,2,0/0\n";
        EXPECT_EQ(probe.out, want);
        const std::vector<int16_t> sound = testsupport::DecodeAudioS16(dir + "/ours.dv", "-map 0:a:0");
        EXPECT_FALSE(sound.empty());
        EXPECT_TRUE(std::all_of(sound.begin(), sound.end(), [](int16_t v) { return v == 0; }));
    }
}

// Our frames wrapped by our AVI writer and by the media services' QuickTime
// writer: ffmpeg reads them without a warning and finds our frames intact.
TEST(EncoderAgainstFfmpeg, WrappedInAviAndQuickTime)
{
    for (const Pattern& p : AllPatterns()) {
        if (!p.busy)
            continue;
        SCOPED_TRACE(p.name);
        const int mode = p.info->mode;
        const std::vector<uint8_t> ours = EncodeOurs(p);
        std::vector<std::string> md5;
        for (size_t f = 0; f * ModeFrameBytes[mode] < ours.size(); ++f)
            md5.push_back(testsupport::Md5Hex(ours.data() + f * ModeFrameBytes[mode], ModeFrameBytes[mode]));
        const std::string dir = testsupport::TempDir("hdenc-wrap-" + p.name);
        for (const std::string& path : {WriteAvi(ours, mode, dir + "/ours.avi"), WriteMov(ours, mode, dir + "/ours.mov")}) {
            EXPECT_EQ(FfmpegWarnings("-i '" + path + "' -f null -"), "") << path;
            EXPECT_EQ(testsupport::FrameMd5(path, "-map 0:v -c copy"), md5) << path;
        }
    }
}

// Generations: our encoder then our decoder; and ffmpeg's encoder, our
// decoder (at the display width, in B, G, R), our encoder (narrowing again)
// and ffmpeg's decoder, with the loss of each generation.
TEST(EncoderAgainstFfmpeg, GenerationLosses)
{
    for (const Pattern& p : AllPatterns()) {
        SCOPED_TRACE(p.name);
        const int mode = p.info->mode, cw = CodedWidth(mode), w = DisplayWidth(mode), h = ModeHeight(mode);
        const size_t frameBytes = ModeFrameBytes[mode];
        const std::vector<uint8_t> ours = EncodeOurs(p);
        // Ours then ours, against the source planes.
        FrameDecoder decoder;
        const size_t pitch = PicturePitch(w);
        std::vector<uint8_t> picture(pitch * h), planar(pitch * h);
        ASSERT_TRUE(decoder.DecodeFrame(picture.data(), cw, -h, ours.data(), frameBytes, planar.data(), 1, 0, 0, mode,
                                        24, 1, 0));
        // The source as yuv422p planes.
        std::vector<uint8_t> planes(PictureBytes(mode));
        for (size_t k = 0; k < size_t(cw) * h; ++k) {
            planes[k] = p.source[2 * k];
            const size_t c = k / 2;
            planes[size_t(cw) * h + (k % 2 ? size_t(cw) * h / 2 : 0) + c] = p.source[2 * k + 1];
        }
        const PlanePsnr ownRoundTrip = PlanarAgainst(RefPlanes(planes, 0, cw, h), planar.data(), cw);

        // ffmpeg's encoder, our decoder at the display width, our encoder
        // from B, G, R at the display width, ffmpeg's decoder.
        const std::vector<uint8_t> theirs = EncodeTheirs(p);
        ASSERT_EQ(theirs.size(), frameBytes * kFixtureFrames);
        // The first frame of each.
        FrameEncoder encoder;
        std::vector<uint8_t> again(frameBytes);
        ASSERT_TRUE(decoder.DecodeFrame(picture.data(), w, h, theirs.data(), frameBytes, picture.data(), 1, 0, 0, mode,
                                        24, 1, 0));
        ASSERT_TRUE(encoder.EncodeFrame(again.data(), frameBytes, picture.data(), picture.size(), picture.data(),
                                        picture.size(), w, h, 0, mode, 3, 0, 1));
        const std::vector<uint8_t> firstPicture(p.source.begin(), p.source.begin() + PictureBytes(mode));
        const std::vector<uint8_t> theirFirst(theirs.begin(), theirs.begin() + frameBytes);
        std::string warnings;
        const double first = PsnrAgainstSource(FfmpegDecode(theirFirst, "gen1-" + p.name, warnings), firstPicture, mode);
        const double second = PsnrAgainstSource(FfmpegDecode(again, "gen2-" + p.name, warnings), firstPicture, mode);
        std::printf("%-16s ours->ours luma %.2f dB; ffmpeg->ffmpeg %.2f dB, ffmpeg->ours->ours->ffmpeg %.2f dB\n",
                    p.name.c_str(), ownRoundTrip.y, first, second);
        // The way through B, G, R clips the most saturated colours of the
        // smooth pattern.
        EXPECT_GE(ownRoundTrip.y, first - 1.0);
        EXPECT_GE(second, std::min(first - 3.0, 30.0));
    }
}
