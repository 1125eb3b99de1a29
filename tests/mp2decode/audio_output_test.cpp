// Sample conversion and the audio output modules: exact values and layouts,
// and files that ffprobe reads.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "mp2decode/audio_modules.h"
#include "mp2decode/audio_pcm.h"
#include "mp2decode/audio_samples.h"

using namespace mp2decode;
using testsupport::ReadFile;

namespace {

// Each int is narrowed to uint8_t, so the expected-file tables below keep every value within
// 0..255.
std::vector<uint8_t> Bytes(std::initializer_list<int> v)
{
    return std::vector<uint8_t>(v.begin(), v.end());
}

// Copies the characters without the terminating zero, so a chunk id such as "FORM" adds exactly
// four bytes to an expected file.
std::vector<uint8_t> Text(const char* s)
{
    return std::vector<uint8_t>(s, s + std::strlen(s));
}

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// Each helper builds a command with audio_control_init and passes it to the module's call
// operator; the tests treat a return of 0 as success and -1 as failure.
int Init(audio_module& m, const char* path)
{
    audio_command c;
    audio_control_init(&c, AUDIO_COMMAND_INIT);
    c.init.path = path;
    return m(c);
}

// Sends config; the answer is left in *answer.
int Config(audio_module& m, unsigned channels, unsigned speed, unsigned precision, audio_command* answer)
{
    // The command is also the reply: the module may overwrite the requested channels, speed and
    // precision with the format it chose, as when cdda answers 1/48000/24 with 2/44100/16.
    audio_control_init(answer, AUDIO_COMMAND_CONFIG);
    answer->config = {channels, speed, precision};
    return m(*answer);
}

// right may be null for a mono play; nsamples is taken from left, so right must hold at least as
// many samples.
int Play(audio_module& m, const std::vector<audio_sample>& left, const audio_sample* right,
         audio_mode mode = AUDIO_MODE_ROUND, audio_stats* stats = nullptr)
{
    audio_command c;
    audio_control_init(&c, AUDIO_COMMAND_PLAY);
    c.play.nsamples = static_cast<unsigned>(left.size());
    c.play.samples[0] = left.data();
    c.play.samples[1] = right;
    c.play.mode = mode;
    c.play.stats = stats;
    return m(c);
}

int Finish(audio_module& m)
{
    audio_command c;
    audio_control_init(&c, AUDIO_COMMAND_FINISH);
    return m(c);
}

// Runs init, config, the plays and finish; returns the configured format.
struct Played {
    // result is Finish's return value; the other fields are the format the module answered to
    // config.
    int result = 0;
    unsigned channels = 0, speed = 0, precision = 0;
};

// Failures are reported with EXPECT, so a broken step does not stop the test. With stereo set, the
// same buffer is passed as both channels, and one stats object collects every play.
Played WriteModule(audio_module& module, const std::string& path, unsigned channels, unsigned speed,
                   unsigned precision, const std::vector<std::vector<audio_sample>>& plays, bool stereo,
                   audio_mode mode = AUDIO_MODE_ROUND)
{
    Played p;
    // error() may return null, which cannot be streamed, hence the guard.
    EXPECT_EQ(Init(module, path.c_str()), 0) << (module.error() ? module.error() : "");
    audio_command c;
    EXPECT_EQ(Config(module, channels, speed, precision, &c), 0);
    p.channels = c.config.channels;
    p.speed = c.config.speed;
    p.precision = c.config.precision;
    audio_stats stats;
    for (const auto& samples : plays)
        EXPECT_EQ(Play(module, samples, stereo ? samples.data() : nullptr, mode, &stats), 0);
    // Finish is not checked here; each test checks p.result itself.
    p.result = Finish(module);
    return p;
}

// With compact=p=0:nk=1, ffprobe prints one line of bare values joined by '|': codec, sample rate,
// channels and duration in samples, then a newline.
std::string Probe(const std::string& path)
{
    return testsupport::RunCommand("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration_ts "
                                   "-of compact=p=0:nk=1 '" + path + "'").out;
}

} // namespace

// The cases show the scale: 0x10000000 is full scale and a 16-bit step is 0x2000. The 16-bit case
// 0x0FFF gives 0 and 0x1000 gives 1, so half a step (0x1000) is added before the cut. At 32 bits
// the value only moves up three bits: 0x0FFFFFFF gives 0x7FFFFFF8 without a clip.
TEST(AudioSamples, RoundingAndClippingTable)
{
    struct Case {
        unsigned bits;
        audio_sample in;
        int32_t out;
        unsigned long clipped;
    } cases[] = {
        {16, 0x0FFFFFFF, 32767, 1},   // the rounding term pushes it over
        {16, -0x10000000, -32768, 0},
        {16, 0, 0, 0},
        {16, 0x0FFF, 0, 0},           // just under half a step
        {16, 0x1000, 1, 0},           // half a step rounds up
        {16, -0x1000, 0, 0},
        {16, -0x1001, -1, 0},
        {16, 0x7FFFFFFF, 32767, 1},
        {16, INT32_MIN, -32768, 1},
        {8, 0x08000000, 64, 0},
        {8, -0x08000000, -64, 0},
        {8, 0x0FFFFFFF, 127, 1},
        {24, 0x0FFFFFFF, 0x7FFFFF, 1},
        {24, 0x10, 1, 0},
        {32, 0x0FFFFFFF, 0x7FFFFFF8, 0},
        {32, -0x10000000, INT32_MIN, 0},
        {32, 0x10000000, 0x7FFFFFF8, 1},
    };
    for (const Case& c : cases) {
        audio_stats stats;
        EXPECT_EQ(audio_round(c.bits, c.in, &stats), c.out) << c.bits << " bits of " << c.in;
        EXPECT_EQ(stats.clipped_samples, c.clipped) << c.bits << " bits of " << c.in;
    }

    audio_stats stats;
    audio_round(16, 0x7FFFFFFF, &stats);
    // peak_clipping is how far the rounded value went past the largest sample: 0x7FFFFFFF plus the
    // 0x1000 rounding term minus 0x0FFFFFFF. peak_sample is expected to be that largest value, not
    // the input.
    EXPECT_EQ(stats.peak_clipping, 0x7FFFFFFFu + 0x1000u - 0x0FFFFFFFu);
    EXPECT_EQ(stats.peak_sample, 0x0FFFFFFFu);
}

TEST(AudioSamples, DitherFirstStepAndLongRunMean)
{
    // Silence from a fresh state: 0 + 0x1000 + (1013904223 & 0x1FFF) = 9055,
    // cut to a whole step gives 1, and -8192 is carried.
    audio_dither_state state;
    audio_stats stats;
    EXPECT_EQ(audio_dither(16, 0, &state, &stats), 1);
    // One 16-bit step is 8192, so emitting 1 for a true value of 0 leaves an error of -8192 for
    // the next sample.
    EXPECT_EQ(state.error[0], -8192);
    EXPECT_EQ(state.random, 1013904223u);

    // A level between two steps comes out as its mean over many samples.
    audio_dither_state s2;
    // 2048 is a quarter of the 8192 step.
    const audio_sample level = 100 * 8192 + 2048;   // 100.25 steps
    long long sum = 0;
    const int n = 200000;
    for (int i = 0; i < n; ++i)
        sum += audio_dither(16, level, &s2, &stats);
    // Plain rounding would give 100 every time; only the carried error and the noise bring the
    // mean within 0.01 of 100.25.
    EXPECT_NEAR(static_cast<double>(sum) / n, 100.25, 0.01);

    // Full scale never overflows and counts its clips.
    audio_dither_state s3;
    audio_stats clipStats;
    for (int i = 0; i < 1000; ++i) {
        int32_t v = audio_dither(16, 0x7FFFFFFF, &s3, &clipStats);
        ASSERT_EQ(v, 32767);
        // Even while clipping, the carried error stays within one step, so it cannot build up over
        // the 1000 samples.
        ASSERT_LE(std::abs(s3.error[0]), 8192);
    }
    EXPECT_EQ(clipStats.clipped_samples, 1000u);
}

TEST(AudioSamples, MulawCodesAndInverse)
{
    // Zero encodes to 0xFF, and the two extremes go to 0x80 and 0x00, which decode to equal
    // magnitudes of opposite sign.
    EXPECT_EQ(audio_mulaw_encode(0), 0xFF);
    EXPECT_EQ(audio_mulaw_encode(AUDIO_SAMPLE_MAX), 0x80);
    EXPECT_EQ(audio_mulaw_encode(AUDIO_SAMPLE_MIN), 0x00);
    EXPECT_EQ(audio_mulaw_decode(0xFF), 0);
    EXPECT_EQ(audio_mulaw_decode(0x7F), 0);
    EXPECT_EQ(audio_mulaw_decode(0x80), 8031 * 32768);
    EXPECT_EQ(audio_mulaw_decode(0x00), -8031 * 32768);
    // Every code but "negative zero" comes back from its own value.
    for (int code = 0; code < 256; ++code) {
        // 0x7F decodes to 0, which encodes back to 0xFF, so that code cannot round-trip.
        if (code == 0x7F)
            continue;
        EXPECT_EQ(audio_mulaw_encode(audio_mulaw_decode(static_cast<uint8_t>(code))), code) << code;
    }

    audio_stats stats;
    EXPECT_EQ(audio_mulaw_round(0x7FFFFFFF, &stats), 0x80);
    EXPECT_EQ(stats.clipped_samples, 1u);
    // The carried error makes a steady level come out right on average.
    int64_t error = 0;
    // A level midway between the values of codes 0xC0 and 0xC1, so that rounding alone would keep
    // picking one code.
    const audio_sample level = (audio_mulaw_decode(0xC0) + audio_mulaw_decode(0xC1)) / 2;
    double sum = 0;
    for (int i = 0; i < 1000; ++i)
        sum += audio_mulaw_decode(audio_mulaw_dither(level, &error, &stats));
    // The allowed error is a fiftieth of the gap between the two codes. Rounding alone would miss
    // by about half the gap.
    EXPECT_NEAR(sum / 1000, level, (audio_mulaw_decode(0xC0) - audio_mulaw_decode(0xC1)) / 50.0);
}

TEST(AudioSamples, WritersLayOutInterleavedSamples)
{
    // Full positive and full negative scale, so each layout shows its extreme bytes: offset-binary
    // 0xFF/0x00 for u8, and for s32 the low byte 0xF8 left by the three-bit shift.
    const audio_sample left[] = {0x0FFFFFFF};
    const audio_sample right[] = {-0x10000000};
    struct Case {
        const char* name;
        audio_pcm_writer writer;
        std::vector<uint8_t> stereo;
    } cases[] = {
        {"u8", audio_pcm_u8, Bytes({0xFF, 0x00})},
        {"s8", audio_pcm_s8, Bytes({0x7F, 0x80})},
        {"s16le", audio_pcm_s16le, Bytes({0xFF, 0x7F, 0x00, 0x80})},
        {"s16be", audio_pcm_s16be, Bytes({0x7F, 0xFF, 0x80, 0x00})},
        {"s24le", audio_pcm_s24le, Bytes({0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80})},
        {"s24be", audio_pcm_s24be, Bytes({0x7F, 0xFF, 0xFF, 0x80, 0x00, 0x00})},
        {"s32le", audio_pcm_s32le, Bytes({0xF8, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80})},
        {"s32be", audio_pcm_s32be, Bytes({0x7F, 0xFF, 0xFF, 0xF8, 0x80, 0x00, 0x00, 0x00})},
        {"mulaw", audio_pcm_mulaw, Bytes({0x80, 0x00})},
    };
    for (const Case& c : cases) {
        uint8_t out[8] = {};
        audio_stats stats;
        audio_pcm_state state;
        // The return value is the number of bytes written: frames times channels times bytes per
        // sample.
        unsigned n = c.writer(out, 1, left, right, AUDIO_MODE_ROUND, &stats, &state);
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), c.stereo) << c.name;
        // A null right channel writes mono, half the bytes of the stereo case.
        n = c.writer(out, 1, left, nullptr, AUDIO_MODE_ROUND, &stats, &state);
        EXPECT_EQ(n, c.stereo.size() / 2) << c.name;
        // An audio_mode value that no case handles writes nothing and returns 0.
        EXPECT_EQ(c.writer(out, 1, left, right, static_cast<audio_mode>(7), &stats, &state), 0u) << c.name;
    }
}

TEST(AudioModules, AiffOf1001StereoFramesIsExact)
{
    std::string dir = testsupport::TempDir("aiff1001");
    std::string path = dir + "/out.aiff";
    audio_aiff aiff;
    std::vector<audio_sample> samples(1001, 0);
    // Precision 0 asks the module to choose, and it answers 16.
    Played p = WriteModule(aiff, path, 2, 48000, 0, {samples}, true);
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.precision, 16u);

    std::vector<uint8_t> want = Text("FORM");
    // 0x0FD2 is 4050. The 4004 data bytes are 1001 frames × 2 channels × 2 bytes.
    Append(want, Bytes({0x00, 0x00, 0x0F, 0xD2}));   // 4 + 26 + 16 + 4004
    Append(want, Text("AIFFCOMM"));
    // The COMM chunk holds size 18, 2 channels, 0x03E9 = 1001 frames and 16 bits, followed by the
    // rate bytes.
    Append(want, Bytes({0, 0, 0, 18, 0, 2, 0x00, 0x00, 0x03, 0xE9, 0, 16,
                        0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}));
    Append(want, Text("SSND"));
    // 0x0FAC is 4012: the eight bytes after the size (all zero here), then the samples.
    Append(want, Bytes({0x00, 0x00, 0x0F, 0xAC, 0, 0, 0, 0, 0, 0, 0, 0}));   // 8 + 4004
    want.resize(want.size() + 4004, 0);
    EXPECT_EQ(ReadFile(path), want);
    EXPECT_EQ(Probe(path), "pcm_s16be|48000|2|1001\n");
}

TEST(AudioModules, AiffOfThreeMonoBytesHasItsPadByte)
{
    std::string dir = testsupport::TempDir("aiff3");
    std::string path = dir + "/out.aiff";
    audio_aiff aiff;
    // At 8 bits, 0x08000000 becomes 64 (0x40) and -0x08000000 becomes -64 (0xC0), as in the
    // rounding table.
    Played p = WriteModule(aiff, path, 1, 8000, 8, {{0x08000000, -0x08000000, 0}}, false);
    EXPECT_EQ(p.result, 0);

    std::vector<uint8_t> want = Text("FORM");
    Append(want, Bytes({0, 0, 0, 50}));   // 4 + 26 + 16 + 3 + pad
    Append(want, Text("AIFFCOMM"));
    Append(want, Bytes({0, 0, 0, 18, 0, 1, 0, 0, 0, 3, 0, 8, 0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0}));
    Append(want, Text("SSND"));
    // The SSND size 11 counts 8 + 3 bytes; the trailing zero is a pad byte, because the data has
    // an odd length, and it is left out of the size.
    Append(want, Bytes({0, 0, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0xC0, 0x00, 0x00}));
    EXPECT_EQ(ReadFile(path), want);
    EXPECT_EQ(Probe(path), "pcm_s8|8000|1|3\n");
}

TEST(AudioModules, AiffWithoutConfigIsAnEmptyCdQualityFile)
{
    std::string path = testsupport::TempDir("aiffempty") + "/out.aif";
    audio_aiff aiff;
    ASSERT_EQ(Init(aiff, path.c_str()), 0);
    ASSERT_EQ(Finish(aiff), 0);
    std::vector<uint8_t> data = ReadFile(path);
    // 54 bytes is the 12-byte FORM header, the 26-byte COMM chunk and the 16-byte empty SSND
    // chunk. Bytes 20..31 give 2 channels, 0 frames, 16 bits and the start of the rate.
    ASSERT_EQ(data.size(), 54u);
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 20, data.begin() + 32),
              Bytes({0, 2, 0, 0, 0, 0, 0, 16, 0x40, 0x0E, 0xAC, 0x44}));
}

TEST(AudioModules, SecondConfigKeepsTheFirstFormat)
{
    std::string path = testsupport::TempDir("aiffconfig") + "/out.aiff";
    audio_aiff aiff;
    ASSERT_EQ(Init(aiff, path.c_str()), 0);
    audio_command c;
    // A precision of 40 is answered with 32. The second config below leaves the answered format
    // unchanged.
    ASSERT_EQ(Config(aiff, 2, 48000, 40, &c), 0);
    EXPECT_EQ(c.config.precision, 32u);
    ASSERT_EQ(Config(aiff, 1, 32000, 8, &c), 0);
    EXPECT_EQ(c.config.channels, 2u);
    EXPECT_EQ(c.config.speed, 48000u);
    EXPECT_EQ(c.config.precision, 32u);
    EXPECT_EQ(Finish(aiff), 0);
    EXPECT_EQ(ReadFile(path).size(), 54u);
}

TEST(AudioModules, CddaPadsToWholeCdFrames)
{
    std::string path = testsupport::TempDir("cdda") + "/out.cdr";
    audio_cdda cdda;
    // 0x00010000 / 0x2000 = 8, the value the loop below reads back as big-endian 16-bit words.
    std::vector<audio_sample> samples(300, 0x00010000);   // 16-bit value 8
    ASSERT_EQ(Init(cdda, path.c_str()), 0);
    audio_command c;
    ASSERT_EQ(Config(cdda, 1, 48000, 24, &c), 0);
    EXPECT_EQ(c.config.channels, 2u);
    EXPECT_EQ(c.config.speed, 44100u);
    EXPECT_EQ(c.config.precision, 16u);
    // Two plays of 300, one of them mono: both channels are written.
    ASSERT_EQ(Play(cdda, samples, samples.data()), 0);
    ASSERT_EQ(Play(cdda, samples, nullptr), 0);
    ASSERT_EQ(Finish(cdda), 0);

    std::vector<uint8_t> data = ReadFile(path);
    // 600 stereo frames take 2400 bytes. A CD audio sector is 2352 bytes (588 frames), so the file
    // is padded to two sectors, 1176 frames, with zero bytes.
    ASSERT_EQ(data.size(), 1176u * 4);
    for (size_t i = 0; i < 600 * 4; i += 2)
        ASSERT_EQ((data[i] << 8) | data[i + 1], 8) << i;
    for (size_t i = 600 * 4; i < data.size(); ++i)
        ASSERT_EQ(data[i], 0) << i;
}

TEST(AudioModules, WaveSunAndRawLayouts)
{
    std::string dir = testsupport::TempDir("otherformats");
    std::vector<audio_sample> three = {0x08000000, -0x08000000, 0};

    {   // WAV, 8 bits unsigned, odd data length padded
        audio_wave wave;
        std::string path = dir + "/odd.wav";
        ASSERT_EQ(WriteModule(wave, path, 1, 22050, 8, {three}, false).result, 0);
        std::vector<uint8_t> want = Text("RIFF");
        // 40 = 4 + 24 + 8 + 3 + 1 pad byte. The fmt chunk gives PCM, 1 channel, 0x5622 = 22050 for
        // both sample rate and byte rate, block align 1 and 8 bits.
        Append(want, Bytes({40, 0, 0, 0}));   // 4 + 24 + 8 + 3 + pad
        Append(want, Text("WAVEfmt "));
        Append(want, Bytes({16, 0, 0, 0, 1, 0, 1, 0, 0x22, 0x56, 0, 0, 0x22, 0x56, 0, 0, 1, 0, 8, 0}));
        Append(want, Text("data"));
        // Unsigned 8-bit adds 128: 64 becomes 0xC0, -64 becomes 0x40 and 0 becomes 0x80, followed
        // by the pad byte.
        Append(want, Bytes({3, 0, 0, 0, 0xC0, 0x40, 0x80, 0x00}));
        EXPECT_EQ(ReadFile(path), want);
        EXPECT_EQ(Probe(path), "pcm_u8|22050|1|3\n");
    }
    {   // WAV, 16-bit stereo by default, read back by ffprobe
        audio_wave wave;
        std::string path = dir + "/stereo.wav";
        ASSERT_EQ(WriteModule(wave, path, 2, 44100, 0, {std::vector<audio_sample>(1000, 0)}, true).result, 0);
        // 44 header bytes plus 1000 frames × 4 bytes.
        EXPECT_EQ(ReadFile(path).size(), 44u + 4000);
        EXPECT_EQ(Probe(path), "pcm_s16le|44100|2|1000\n");
    }
    {   // Sun audio, always mu-law
        audio_snd snd;
        std::string path = dir + "/out.au";
        Played p = WriteModule(snd, path, 2, 8000, 16, {three}, true);
        ASSERT_EQ(p.result, 0);
        // A requested precision of 16 is answered with 8, since this module writes only mu-law.
        EXPECT_EQ(p.precision, 8u);
        std::vector<uint8_t> data = ReadFile(path);
        std::vector<uint8_t> want = Text(".snd");
        // After ".snd": data offset 24, data size 6 (3 frames × 2 channels), encoding 1, rate
        // 0x1F40 = 8000 and 2 channels.
        Append(want, Bytes({0, 0, 0, 24, 0, 0, 0, 6, 0, 0, 0, 1, 0, 0, 0x1F, 0x40, 0, 0, 0, 2}));
        ASSERT_EQ(data.size(), 30u);
        EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 24), want);
        // Both channels carry the same sample, so the two bytes of each frame match. Byte 28 is
        // the zero sample of the third frame, which mu-law codes as 0xFF.
        EXPECT_EQ(data[24], data[25]);
        EXPECT_EQ(data[28], 0xFF);
        EXPECT_EQ(Probe(path), "pcm_mulaw|8000|2|3\n");
    }
    {   // Raw: the samples alone, little-endian
        audio_raw raw;
        std::string path = dir + "/out.raw";
        ASSERT_EQ(WriteModule(raw, path, 1, 48000, 0, {three}, false).result, 0);
        // 0x08000000 / 0x2000 = 0x4000, written low byte first; -0x08000000 gives 0xC000.
        EXPECT_EQ(ReadFile(path), Bytes({0x00, 0x40, 0x00, 0xC0, 0x00, 0x00}));
    }
}

TEST(AudioModules, NullModuleOnlyMeasuresThePeak)
{
    audio_null null;
    ASSERT_EQ(Init(null, nullptr), 0);
    audio_stats stats;
    const audio_sample right[] = {-0x20000000, 0};
    // The right channel's -0x20000000 is past full scale, yet the test expects no clip to be
    // counted, only its magnitude as the peak.
    ASSERT_EQ(Play(null, {100, -300}, right, AUDIO_MODE_DITHER, &stats), 0);
    EXPECT_EQ(stats.peak_sample, 0x20000000u);
    EXPECT_EQ(stats.clipped_samples, 0u);
}

TEST(AudioModules, FailuresSetTheErrorText)
{
    {
        audio_aiff aiff;
        // A failed open makes Init return -1 and records errno, here ENOENT.
        EXPECT_EQ(Init(aiff, "/nonexistent-folder/x.aiff"), -1);
        EXPECT_STREQ(aiff.error(), ":");
        EXPECT_EQ(aiff.error_number(), ENOENT);
        EXPECT_EQ(Finish(aiff), -1);   // nothing open: fails, no crash
    }
    {   // A full device: the sizes cannot be written back.
        audio_wave wave;
        // Opening /dev/full succeeds; only writes fail, so the error shows up at Finish as ENOSPC.
        ASSERT_EQ(Init(wave, "/dev/full"), 0);
        EXPECT_EQ(wave.error(), nullptr);
        audio_command c;
        Config(wave, 2, 48000, 16, &c);
        Play(wave, std::vector<audio_sample>(5000, 0), nullptr);
        EXPECT_EQ(Finish(wave), -1);
        ASSERT_NE(wave.error(), nullptr);
        EXPECT_EQ(wave.error()[0], ':');
        EXPECT_EQ(wave.error_number(), ENOSPC);
    }
}

TEST(AudioModules, LookupByExtension)
{
    struct Case {
        const char* path;
        const char* kind;   // none: no module
    } cases[] = {
        {"a/temp.aiff", "aiff"}, {"x.AIF", "aiff"},  {"x.wav", "wave"},    {"x.snd", "snd"},
        {"x.Au", "snd"},         {"x.raw", "raw"},   {"x.pcm", "raw"},     {"x.out", "raw"},
        {"x.bin", "raw"},        {"x.cdr", "cdda"},  {"x.cda", "cdda"},    {"x.CDDA", "cdda"},
        {"x.mp3", nullptr},      {"noext", nullptr}, {"dir.aiff/x", nullptr}, {"x.", nullptr},
    };
    for (const Case& c : cases) {
        std::unique_ptr<audio_module> m = audio_output_lookup(c.path);
        // The dynamic_cast chain names the concrete module type; "other" marks a module that none
        // of the listed types matches.
        std::string kind = !m                                   ? ""
                           : dynamic_cast<audio_aiff*>(m.get()) ? "aiff"
                           : dynamic_cast<audio_wave*>(m.get()) ? "wave"
                           : dynamic_cast<audio_snd*>(m.get())  ? "snd"
                           : dynamic_cast<audio_raw*>(m.get())  ? "raw"
                           : dynamic_cast<audio_cdda*>(m.get()) ? "cdda"
                                                                : "other";
        EXPECT_EQ(kind, c.kind ? c.kind : "") << c.path;
    }
    // A null path gives no module rather than failing.
    EXPECT_EQ(audio_output_lookup(nullptr), nullptr);
}
