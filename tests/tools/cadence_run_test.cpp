// The cadence conversions end to end through plexor_run, on sources made by
// ffmpeg: lossless 3:2 and 2:3:3:2 removal and addition against ffmpeg's
// telecine, cuts, 60i to 24P fields, resize, flicker removal, output
// counts, rates and sound, and DV sources whose kept frames stay the
// source's own chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "common/test_support.h"

namespace fs = std::filesystem;
using testsupport::Fixture;
using testsupport::FrameMd5;
using testsupport::RunCommand;

namespace {

// Option indexes of the options file.
enum Option {
    kCropLetterbox = 0,
    kRemove2332 = 14,
    kOutput23976Exact = 15,
    kAdd32 = 16,
    kAdd2332 = 17,
    kFlickerRemoval = 18,
    kTo24P = 22,
    kRemove32 = 23,
    kAlwaysQuickTime = 27,
    kTwoPass = 29,
    kResizeOn = 30,
};

class CadenceRun : public testing::Test {
protected:
    void SetUp() override { dir_ = testsupport::TempDir(testing::UnitTest::GetInstance()->current_test_info()->name()); }
    // The results are large: nothing is left behind.
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Converts a copy of `source` with the given options (index, value);
    // returns plexor_run's lines and leaves the result in Result().
    std::string Convert(const std::string& source, const std::map<int, int>& set, const std::string& flags = "")
    {
        testsupport::WriteOptionsFile(dir_ + "/noguide", set);
        const std::string copy = dir_ + "/source.avi";
        fs::remove(Result());
        fs::copy_file(source, copy, fs::copy_options::overwrite_existing);
        return RunCommand(testsupport::BuildDir() + "/bin/plexor_run --options '" + dir_ + "/noguide' " + flags +
                          " '" + copy + "'" + (flags.find("--progress") != std::string::npos ? " 2>&1" : " 2>/dev/null"))
            .out;
    }
    std::string Result() const { return dir_ + "/newmovie.avi"; }
    // A lossless copy of `source` with only the frames that the select
    // expression `keep` keeps (made anew for each use, never kept).
    std::string Cut(const std::string& source, const std::string& keep)
    {
        const std::string cut = dir_ + "/cut.avi";
        RunCommand("ffmpeg -nostdin -loglevel error -y -i '" + source + "' -vf \"select='" + keep +
                   "',setpts=N/FRAME_RATE/TB\" -c:v rawvideo -pix_fmt bgr24 '" + cut + "'");
        return cut;
    }
    // Keeps the result under a name of its own.
    std::string Keep(const std::string& name)
    {
        fs::rename(Result(), dir_ + "/" + name);
        return dir_ + "/" + name;
    }

    std::string dir_;
};

const std::string kOk = "message: Processing completed OK\n";

std::string Raw(const std::string& size, const std::string& rate, int frames, const std::string& filters = "")
{
    return Fixture("cad_" + size + "_" + std::to_string(frames) + "_" + std::to_string(std::hash<std::string>{}(rate + filters)) +
                       ".avi",
                   "-f lavfi -i \"testsrc2=size=" + size + ":rate=" + rate + ",trim=end_frame=" +
                       std::to_string(frames) + filters + "\" -c:v rawvideo -pix_fmt bgr24");
}

// ffmpeg's telecine of a lossless file, kept lossless.
std::string Telecine(const std::string& source, const std::string& pattern, const std::string& firstField)
{
    return Fixture("cad_tc_" + pattern + firstField + "_" + fs::path(source).filename().string(),
                   "-i '" + source + "' -vf format=gbrp,telecine=pattern=" + pattern + ":first_field=" + firstField +
                       ",format=bgr24 -c:v rawvideo -pix_fmt bgr24");
}

std::vector<std::string> Frames(const std::string& path)
{
    return FrameMd5(path, "-map 0:v");
}

// Output frames that are no frame of the source.
int ForeignFrames(const std::vector<std::string>& output, const std::vector<std::string>& source)
{
    const std::set<std::string> known(source.begin(), source.end());
    return int(std::count_if(output.begin(), output.end(), [&](const std::string& f) { return !known.count(f); }));
}

std::string Probe(const std::string& path, const std::string& stream, const std::string& entries)
{
    return RunCommand("ffprobe -v error -count_packets -select_streams " + stream + " -show_entries stream=" + entries +
                      " -of csv=p=0 '" + path + "' 2>/dev/null")
        .out;
}

std::string SoundMd5(const std::string& path)
{
    return RunCommand("ffmpeg -nostdin -loglevel error -i '" + path + "' -map 0:a -c copy -f md5 - 2>/dev/null").out;
}

// Every frame of a file as 24-bit pictures, top down.
std::vector<std::vector<uint8_t>> Pictures(const std::string& path, int width, int height, const std::string& format = "bgr24")
{
    const std::string out = RunCommand("ffmpeg -nostdin -loglevel error -i '" + path +
                                       "' -map 0:v -f rawvideo -pix_fmt " + format + " - 2>/dev/null")
                                .out;
    const size_t bytes = size_t(width) * height * (format == "gray" ? 1 : 3);
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at + bytes <= out.size(); at += bytes)
        frames.emplace_back(out.begin() + long(at), out.begin() + long(at + bytes));
    return frames;
}

bool SameField(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height, int parity)
{
    const size_t row = size_t(width) * 3;
    for (int y = parity; y < height; y += 2)
        if (!std::equal(a.begin() + long(y * row), a.begin() + long((y + 1) * row), b.begin() + long(y * row)))
            return false;
    return true;
}

} // namespace

TEST_F(CadenceRun, LosslessAdditionAndRemovalMatchTelecine)
{
    // 40 frames of 24p give 50 frames equal to ffmpeg's telecine; removing
    // gives back the 40 frames, in one and two passes; adding then removing
    // gives back the source.
    struct Case {
        std::string size, firstField, pattern;
        int add, remove;
    };
    const Case cases[] = {
        {"720x486", "bottom", "23", kAdd32, kRemove32},
        {"720x486", "bottom", "2332", kAdd2332, kRemove2332},
        {"1280x720", "top", "23", kAdd32, kRemove32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size + " " + c.pattern);
        const std::string source = Raw(c.size, "24000/1001", 40);
        const std::string telecined = Telecine(source, c.pattern, c.firstField);
        const std::vector<std::string> film = Frames(source);
        ASSERT_EQ(film.size(), 40u);
        ASSERT_EQ(Convert(source, {{c.add, 1}}), kOk);
        EXPECT_EQ(Frames(Result()), Frames(telecined));
        EXPECT_EQ(Probe(Result(), "v", "r_frame_rate,nb_read_packets"), "2997/100,50\n");
        const std::string added = Keep("added.avi");
        for (int twoPass : {0, 1}) {
            ASSERT_EQ(Convert(telecined, {{c.remove, 1}, {kTwoPass, twoPass}}), kOk) << twoPass;
            EXPECT_EQ(Frames(Result()), film) << twoPass;
            EXPECT_EQ(Probe(Result(), "v", "r_frame_rate,nb_read_packets"), "2997/125,40\n");
        }
        ASSERT_EQ(Convert(added, {{c.remove, 1}}), kOk);
        EXPECT_EQ(Frames(Result()), film);
    }
}

TEST_F(CadenceRun, RemovalAtEveryCadenceStart)
{
    // With 1 to 4 leading frames cut off, every output frame is a film
    // frame, except the first when a 3:2 file begins on the second of its
    // two mixed frames (the other half of that frame is not in the file).
    const std::string source = Raw("720x486", "24000/1001", 40);
    const std::vector<std::string> film = Frames(source);
    for (const std::string pattern : {"23", "2332"})
        for (int cut = 1; cut <= 4; ++cut)
            for (int twoPass : {0, 1}) {
                SCOPED_TRACE(pattern + " cut " + std::to_string(cut) + " two passes " + std::to_string(twoPass));
                const std::string telecined = Cut(Telecine(source, pattern, "bottom"), "gte(n," + std::to_string(cut) + ")");
                ASSERT_EQ(Convert(telecined, {{pattern == "23" ? kRemove32 : kRemove2332, 1}, {kTwoPass, twoPass}}),
                          kOk);
                const std::vector<std::string> out = Frames(Result());
                EXPECT_EQ(out.size(), size_t(4 * ((50 - cut + 4) / 5)));
                const bool mixedStart = pattern == "23" && cut == 3;
                EXPECT_EQ(ForeignFrames(out, film), mixedStart ? 1 : 0);
                if (mixedStart) {
                    EXPECT_EQ(ForeignFrames({out[0]}, film), 1);
                }
            }
}

TEST_F(CadenceRun, CutInsideTheMovie)
{
    // Frames removed from the middle of a telecined file: one pass finds
    // the new cadence after the cut; two passes keep one phase for the
    // whole movie, so the groups on the other side of the cut come out
    // mixed.
    const std::string source = Raw("720x486", "24000/1001", 40);
    const std::vector<std::string> film = Frames(source);
    struct Case {
        std::string pattern;
        int option;
        int maxOnePass;   // for cuts of 1 to 4 frames
        int twoPassWrong; // for the cut of frames 20 and 21
    };
    const Case cases[] = {{"2332", kRemove2332, 1, 4}, {"23", kRemove32, 2, 12}};
    for (const Case& c : cases) {
        const std::string telecined = Telecine(source, c.pattern, "bottom");
        for (int length = 1; length <= 4; ++length) {
            SCOPED_TRACE(c.pattern + " cut of " + std::to_string(length));
            const std::string cut = Cut(telecined, "not(between(n,20," + std::to_string(19 + length) + "))");
            ASSERT_EQ(Convert(cut, {{c.option, 1}}), kOk);
            const int wrong = ForeignFrames(Frames(Result()), film);
            EXPECT_LE(wrong, length == 2 && c.pattern == "2332" ? 0 : c.maxOnePass);
            if (length == 2) {
                ASSERT_EQ(Convert(cut, {{c.option, 1}, {kTwoPass, 1}}), kOk);
                const std::vector<std::string> out = Frames(Result());
                EXPECT_EQ(out.size(), 40u);
                EXPECT_EQ(ForeignFrames(out, film), c.twoPassWrong);
            }
        }
    }
}

TEST_F(CadenceRun, SixtyInterlacedTo24KeepsTheFieldsOfTheKeptFrames)
{
    // Output frame 4g keeps the bottom field of source frame 5g and output
    // frame 4g + 2 the top field of source frame 5g + 2 (standard
    // definition, bottom field first); at 1280 x 720 the other fields.
    struct Case {
        int width, height;
        int parityOfFirst, parityOfThird;
    };
    for (const Case& c : {Case{720, 486, 1, 0}, Case{1280, 720, 0, 1}}) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        SCOPED_TRACE(size);
        const std::string source = Raw(size, "30000/1001", 20);
        ASSERT_EQ(Convert(source, {{kTo24P, 1}}), kOk);
        const auto in = Pictures(source, c.width, c.height);
        const auto out = Pictures(Result(), c.width, c.height);
        ASSERT_EQ(in.size(), 20u);
        ASSERT_EQ(out.size(), 16u);
        for (int g = 0; g < 4; ++g) {
            EXPECT_TRUE(SameField(out[4 * g], in[5 * g], c.width, c.height, c.parityOfFirst)) << g;
            EXPECT_TRUE(SameField(out[4 * g + 2], in[5 * g + 2], c.width, c.height, c.parityOfThird)) << g;
        }
    }
    // A still picture comes out unchanged.
    const std::string still = Raw("720x486", "30000/1001", 1, ",loop=loop=14:size=1");
    ASSERT_EQ(Convert(still, {{kTo24P, 1}}), kOk);
    const std::vector<std::string> out = Frames(Result());
    EXPECT_EQ(out, std::vector<std::string>(12, Frames(still)[0]));
}

TEST_F(CadenceRun, ResizeComesBeforeAdditionAndAfterRemoval)
{
    // Resized to 1440 x 1080, a 3:2 addition equals ffmpeg's top-field-first
    // telecine of a resize-only conversion, and a 3:2 removal equals the
    // resize-only conversion of the 24p source.
    const std::string source = Raw("720x486", "24000/1001", 8);
    ASSERT_EQ(Convert(source, {{kResizeOn, 1}}), kOk);
    const std::string resized = Keep("resized.avi");
    ASSERT_EQ(Convert(source, {{kResizeOn, 1}, {kAdd32, 1}}), kOk);
    const std::string reference = dir_ + "/reference.avi";
    RunCommand("ffmpeg -nostdin -loglevel error -i '" + resized +
               "' -vf format=gbrp,telecine=pattern=23:first_field=top,format=bgr24 -c:v rawvideo -pix_fmt bgr24 '" +
               reference + "'");
    const std::vector<std::string> added = Frames(Result());
    EXPECT_EQ(added.size(), 10u);
    EXPECT_EQ(added, Frames(reference));
    ASSERT_EQ(Convert(Telecine(source, "23", "bottom"), {{kResizeOn, 1}, {kRemove32, 1}}), kOk);
    EXPECT_EQ(Frames(Result()), Frames(resized));
}

TEST_F(CadenceRun, FlickerRemovalBeforeAddition)
{
    // One white line on black: its neighbours take the line filter's
    // weights of white.
    const std::string source = Fixture("cad_whiteline.avi",
                                       "-f lavfi -i \"color=c=black:size=720x486:rate=24000/1001,trim=end_frame=4,"
                                       "drawbox=x=0:y=100:w=720:h=1:color=white:t=fill,format=gbrp\" -c:v rawvideo "
                                       "-pix_fmt bgr24");
    const auto in = Pictures(source, 720, 486);
    ASSERT_EQ(in.size(), 4u);
    ASSERT_EQ(in[0][100 * 720 * 3], 255);
    const int expected[5][3] = {{0, 255, 0}, {42, 170, 42}, {51, 153, 51}, {63, 127, 63}, {72, 109, 72}};
    for (int strength = 1; strength <= 4; ++strength) {
        ASSERT_EQ(Convert(source, {{kAdd32, 1}, {kFlickerRemoval, strength}}), kOk);
        const auto out = Pictures(Result(), 720, 486);
        ASSERT_EQ(out.size(), 5u);
        for (int y = 99; y <= 101; ++y)
            for (int x : {0, 719 * 3 + 2})
                EXPECT_EQ(out[0][size_t(y) * 720 * 3 + x], expected[strength][y - 99])
                    << "strength " << strength << " line " << y;
        EXPECT_EQ(out[0][98 * 720 * 3], 0);
    }
}

TEST_F(CadenceRun, CountsRatesTextsAndSound)
{
    const std::string ntsc = Fixture("cad_dv100.avi",
                                     "-f lavfi -i \"testsrc2=size=720x480:rate=30000/1001,trim=end_frame=100\" -f lavfi "
                                     "-i \"aevalsrc=0.5*sin(997*2*PI*t)|random(0)-0.5:s=48000:d=3.337\" -c:v dvvideo "
                                     "-pix_fmt yuv411p -c:a pcm_s16le");
    // Two passes: the first pre-processes, the second writes 80 frames;
    // every sample of the source, unchanged.
    const std::string lines = Convert(ntsc, {{kRemove32, 1}, {kTwoPass, 1}}, "--progress");
    const size_t pre = lines.find("Pre-Processing frames 1-5... ");
    const size_t main = lines.find("\nProcessing frames 1-5... ");
    ASSERT_NE(pre, std::string::npos) << lines;
    ASSERT_NE(main, std::string::npos) << lines;
    EXPECT_LT(pre, main);
    EXPECT_EQ(lines.find("Pre-Processing", main), std::string::npos);
    EXPECT_EQ(Probe(Result(), "v", "codec_name,r_frame_rate,nb_read_packets"), "dvvideo,2997/125,80\n");
    EXPECT_EQ(Probe(Result(), "a", "sample_rate"), "48000\n");
    EXPECT_EQ(SoundMd5(Result()), SoundMd5(ntsc));
    // 24.000 frames per second: the sound keeps the video's duration.
    ASSERT_EQ(Convert(ntsc, {{kRemove32, 1}, {kOutput23976Exact, 0}}), kOk);
    EXPECT_EQ(Probe(Result(), "v", "r_frame_rate,nb_read_packets"), "24/1,80\n");
    EXPECT_EQ(Probe(Result(), "a", "sample_rate"), "48048\n");
    EXPECT_EQ(SoundMd5(Result()), SoundMd5(ntsc));
    // QuickTime output: the sound track changes the rate once, as the AVI
    // output does, for AVI sources too.
    const std::string mov = dir_ + "/newmovie.mov";
    ASSERT_EQ(Convert(ntsc, {{kRemove32, 1}, {kOutput23976Exact, 0}, {kAlwaysQuickTime, 1}}, "--chooser 'dvc '"), kOk);
    EXPECT_EQ(Probe(mov, "v", "r_frame_rate,nb_read_packets"), "24/1,80\n");
    EXPECT_EQ(Probe(mov, "a", "sample_rate"), "48048\n");
    // 24.000 pictures with 48 kHz sound, 3:2 added: 47952 Hz in either output.
    const std::string film = Fixture("cad_raw24_sound.avi", "-f lavfi -i \"testsrc2=size=720x480:rate=24,"
                                                            "trim=end_frame=8\" -f lavfi -i \"sine=sample_rate=48000:"
                                                            "d=0.33333\" -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le "
                                                            "-ac 2");
    ASSERT_EQ(Convert(film, {{kAdd32, 1}}), kOk);
    EXPECT_EQ(Probe(Result(), "a", "sample_rate"), "47952\n");
    ASSERT_EQ(Convert(film, {{kAdd32, 1}, {kAlwaysQuickTime, 1}}, "--chooser uncompressed"), kOk);
    EXPECT_EQ(Probe(mov, "v", "r_frame_rate,nb_read_packets"), "2997/100,10\n");
    EXPECT_EQ(Probe(mov, "a", "sample_rate"), "47952\n");
    // 48 frames give 40; 8 frames of 24p give 10.
    const std::string short48 = Fixture("cad_raw48.avi", "-f lavfi -i \"testsrc2=size=720x480:rate=30000/1001,"
                                                         "trim=end_frame=48\" -c:v rawvideo -pix_fmt bgr24");
    ASSERT_EQ(Convert(short48, {{kRemove2332, 1}}), kOk);
    EXPECT_EQ(Probe(Result(), "v", "r_frame_rate,nb_read_packets"), "2997/125,40\n");
    ASSERT_EQ(Convert(Raw("720x486", "24000/1001", 8), {{kAdd2332, 1}}), kOk);
    EXPECT_EQ(Probe(Result(), "v", "r_frame_rate,nb_read_packets"), "2997/100,10\n");
    // Sizes the cadence options cannot take.
    EXPECT_EQ(Convert(Raw("720x576", "25", 5), {{kTo24P, 1}}),
              "error: Warning: non-HD movie must be NTSC frame size (720 x 480, 720 x 486) for 24P functions\n");
    EXPECT_EQ(Convert(Raw("1920x1080", "30000/1001", 2), {{kRemove2332, 1}}),
              "error: Warning: For HD-sized frames 2:3:3:2 pulldown removal only for HVX200 .mxf files\n");
}

namespace {

// A DV25 file of 24p pictures with the given pulldown (or none), cut of
// `cut` leading frames, with sound.
std::string DvTelecined(const std::string& pattern, int cut)
{
    const std::string filters = pattern.empty() ? "" : ",telecine=pattern=" + pattern + ":first_field=bottom";
    return Fixture("cad_dv_" + (pattern.empty() ? std::string("24p") : pattern) + "_" + std::to_string(cut) + ".avi",
                   "-f lavfi -i \"testsrc2=size=720x480:rate=24000/1001,trim=end_frame=40" + filters +
                       ",trim=start_frame=" + std::to_string(cut) + ",setpts=N/FRAME_RATE/TB\" -f lavfi -i "
                       "\"sine=sample_rate=48000:d=2\" -shortest -c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le "
                       "-ac 2");
}

std::vector<std::string> Chunks(const std::string& path)
{
    return FrameMd5(path, "-map 0:v -c copy");
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double se = 0;
    for (size_t i = 0; i < a.size(); i += 3) {
        const double d = double(a[i]) - double(b[i]);
        se += d * d;
    }
    return se == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double((a.size() + 2) / 3) / se);
}

} // namespace

TEST_F(CadenceRun, DvKeepsWholeFramesAsTheSourceChunks)
{
    // 2:3:3:2 removal into DV AVI writes the source's chunks 5g, 5g + 1,
    // 5g + 3 and 5g + 4; an addition to 23.976 DV writes chunks 4g to 4g + 3
    // as its frames 5g, 5g + 1, 5g + 3 and 5g + 4.
    const std::string telecined = DvTelecined("2332", 0);
    const std::vector<std::string> source = Chunks(telecined);
    ASSERT_EQ(source.size(), 50u);
    for (int twoPass : {0, 1}) {
        ASSERT_EQ(Convert(telecined, {{kRemove2332, 1}, {kTwoPass, twoPass}}), kOk);
        std::vector<std::string> kept;
        for (size_t i = 0; i < source.size(); ++i)
            if (i % 5 != 2)
                kept.push_back(source[i]);
        EXPECT_EQ(Chunks(Result()), kept);
        EXPECT_EQ(SoundMd5(Result()), SoundMd5(telecined));
    }
    const std::string film = DvTelecined("", 0);
    const std::vector<std::string> filmChunks = Chunks(film);
    ASSERT_EQ(filmChunks.size(), 40u);
    ASSERT_EQ(Convert(film, {{kAdd2332, 1}}), kOk);
    const std::vector<std::string> out = Chunks(Result());
    ASSERT_EQ(out.size(), 50u);
    for (size_t g = 0; g < 10; ++g)
        for (int k : {0, 1, 3, 4})
            EXPECT_EQ(out[5 * g + k], filmChunks[4 * g + (k < 3 ? k : k - 1)]) << g << " " << k;
    EXPECT_EQ(SoundMd5(Result()), SoundMd5(film));
    // A chosen compressor whose frames are not DV frames cannot go between
    // the source's chunks.
    EXPECT_EQ(Convert(telecined, {{kRemove2332, 1}, {21, 1}}, "--chooser MJPG"),
              "error: Warning: your selected compression does not produce data blocks\\nthe same size as the source "
              "movie compression.\\nThey must be the same for non-recompressed 2:3:3:2 conversion.\n");
    EXPECT_EQ(Convert(film, {{kAdd2332, 1}, {21, 1}}, "--chooser MJPG"),
              "error: Warning: your User Selected Compression does not produce data blocks\\nthe same size as the "
              "source movie compression.\\nThey must be the same for non-recompressed 2:3:3:2 conversion.\n");
}

TEST_F(CadenceRun, DvRemovalFollowsTheFilmAtEveryCadenceStart)
{
    // Lossy sources: the 24p picture that best matches each output frame
    // is the one after the previous output frame's, the first group
    // included; the padded end repeats the last; a 3:2 file that starts on
    // its second mixed frame starts with that frame.
    const auto film = Pictures(Raw("720x480", "24000/1001", 40), 720, 480);
    ASSERT_EQ(film.size(), 40u);
    for (const std::string pattern : {"23", "2332"})
        for (int cut = 0; cut <= 4; ++cut) {
            SCOPED_TRACE(pattern + " cut " + std::to_string(cut));
            ASSERT_EQ(Convert(DvTelecined(pattern, cut), {{pattern == "23" ? kRemove32 : kRemove2332, 1}}), kOk);
            const auto out = Pictures(Result(), 720, 480);
            ASSERT_EQ(out.size(), size_t(4 * ((50 - cut + 4) / 5)));
            std::vector<int> best;
            for (const auto& frame : out) {
                int b = 0;
                double bestPsnr = -1;
                for (size_t i = 0; i < film.size(); ++i) {
                    const double p = Psnr(frame, film[i]);
                    if (p > bestPsnr) {
                        bestPsnr = p;
                        b = int(i);
                    }
                }
                best.push_back(b);
            }
            const size_t from = pattern == "23" && cut == 3 ? 1 : 0;
            for (size_t k = from + 1; k < best.size(); ++k) {
                if (!(best[k] == best[k - 1] && best[k] == 39)) {
                    ASSERT_EQ(best[k], best[k - 1] + 1) << "output " << k;
                }
            }
        }
}
