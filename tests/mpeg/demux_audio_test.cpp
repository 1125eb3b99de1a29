// Program-stream audio: LPCM and AC-3 tracks to the output's sound and to
// the track WAV files, with their leading silence or dropped start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "common/mpeg_video_pull.h"
#include "common/test_support.h"
#include "mpeg/ac3_decoder.h"
#include "mpeg/track_wav.h"
#include "mpeg_test_doubles.h"

using namespace testsupport;

namespace {

const char* kVideo = "-f lavfi -i testsrc2=size=176x144:rate=25 ";
const char* kSine = "-f lavfi -i sine=sample_rate=48000:frequency=440 -f lavfi -i sine=sample_rate=48000:frequency=1000 "
                    "-filter_complex [1:a][2:a]amerge=inputs=2[a] ";

std::vector<uint8_t> FfmpegPcm(const std::string& path, const std::string& map)
{
    CommandResult r = RunCommand("ffmpeg -nostdin -loglevel error -i '" + path + "' -map " + map +
                                 " -f s16le -ac 2 -ar 48000 - 2>/dev/null");
    return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

uint32_t Le32(const std::vector<uint8_t>& d, size_t at)
{
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (uint32_t(d[at + 3]) << 24);
}

struct Demuxed {
    ConvertingReader c;
    RecordingSoundOutput& sound = c.sound;
    StandInAc3Decoder& ac3 = c.ac3;
    int status = 0;
    int audioKind = 0;
    std::string base;
};

void Demux(const std::string& path, const std::string& dir, Demuxed& d, int pass = 1)
{
    d.base = dir + "/movie";
    ASSERT_TRUE(d.c.Open(path, d.base, pass));
    PullMpegVideo(d.c.r);
    d.status = d.c.r.Status();
    d.audioKind = d.c.r.AudioKind();
    d.c.r.FinishTracks();
}

// Two AC-3 tracks and an LPCM track.
std::string Route3Fixture()
{
    return Fixture("route3.vob", std::string(kVideo) +
                                     "-f lavfi -i sine=sample_rate=48000:frequency=440 "
                                     "-filter_complex [1:a]aformat=channel_layouts=stereo,asplit=3[a][b][c] "
                                     "-map 0:v -map [a] -map [b] -map [c] -t 2 -c:v mpeg2video "
                                     "-c:a:0 ac3 -c:a:1 ac3 -b:a:1 96k -c:a:2 pcm_dvd -f vob");
}

// The WAV file is a valid 48 kHz 16-bit stereo header whose lengths equal
// its contents; returns its data.
std::vector<uint8_t> WavData(const std::string& path)
{
    std::vector<uint8_t> f = ReadFile(path);
    EXPECT_GE(f.size(), 44u) << path;
    if (f.size() < 44)
        return {};
    static const uint8_t fmt[] = {'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0, 2, 0,
                                  0x80, 0xBB, 0, 0, 0x00, 0xEE, 0x02, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a'};
    EXPECT_TRUE(std::equal(std::begin(fmt), std::end(fmt), f.begin() + 8)) << path;
    EXPECT_EQ(Le32(f, 40), f.size() - 44) << path;
    EXPECT_EQ(Le32(f, 4), f.size() - 8) << path;
    return std::vector<uint8_t>(f.begin() + 44, f.end());
}

} // namespace

TEST(DemuxAudio, LpcmTrackEqualsTheSourceWithItsLeadingSilence)
{
    const struct {
        const char* name;
        std::string args;
        size_t silence;
    } cases[] = {
        {"lpcm.vob", std::string(kVideo) + kSine + "-map 0:v -map [a] -t 2 -c:v mpeg2video -c:a pcm_dvd -f vob", 0},
        {"lpcm_8k.vob",
         std::string(kVideo) + kSine + "-map 0:v -map [a] -t 2 -c:v mpeg2video -c:a pcm_dvd -packetsize 8192 -f vob", 0},
        {"lpcm_late.vob",
         std::string(kVideo) + "-itsoffset 0.1 " + kSine +
             "-map 0:v -map [a] -t 2 -c:v mpeg2video -c:a pcm_dvd -f vob",
         19200},
    };
    for (const auto& c : cases) {
        std::string path = Fixture(c.name, c.args);
        ASSERT_FALSE(path.empty()) << c.name;
        std::string dir = TempDir(std::string("lpcm_") + c.name);
        Demuxed d;
        Demux(path, dir, d);
        EXPECT_EQ(d.status, kMpegStatusEndOfData) << c.name;
        EXPECT_EQ(d.audioKind, kMpegAudioLpcm) << c.name;
        std::vector<uint8_t> source = FfmpegPcm(path, "0:a");
        ASSERT_GT(source.size(), 100000u) << c.name;
        std::vector<uint8_t> expected(c.silence, 0);
        expected.insert(expected.end(), source.begin(), source.end());
        const std::vector<uint8_t>& got = d.sound.track[0];
        EXPECT_EQ(got.size(), expected.size()) << c.name;
        EXPECT_TRUE(got == expected) << c.name;
        if (c.silence) {
            // the silence in one write
            ASSERT_FALSE(d.sound.writeSizes[0].empty());
            EXPECT_EQ(d.sound.writeSizes[0][0], static_cast<int64_t>(c.silence)) << c.name;
        }
        // "decode.wav" beside the other auxiliary files holds the same.
        EXPECT_TRUE(WavData(dir + "/decode.wav") == expected) << c.name;
    }
}

TEST(DemuxAudio, TracksAreRoutedByTheirSubStream)
{
    std::string path = Route3Fixture();
    ASSERT_FALSE(path.empty());
    std::string dir = TempDir("route3");
    Demuxed d;
    Demux(path, dir, d);
    EXPECT_EQ(d.status, kMpegStatusEndOfData);
    EXPECT_EQ(d.ac3.initCalls, 1);
    // 0x80 is track 0: the output's sound, only AC-3 (the LPCM is not mixed in).
    // (Both AC-3 tracks start a few milliseconds before the video: their
    // first decoded bytes are dropped.)
    ASSERT_GT(d.ac3.frames[0], 40);
    const std::vector<uint8_t>& t0 = d.sound.track[0];
    EXPECT_NEAR(static_cast<double>(t0.size()), d.ac3.frames[0] * 6144.0, 6144);
    EXPECT_EQ(std::count(t0.begin(), t0.end(), 0x40), static_cast<long>(t0.size()));
    // 0x81 goes to "<base>-Track2.wav" through the sound output.
    ASSERT_GT(d.ac3.frames[1], 40);
    std::vector<uint8_t> track2 = WavData(d.base + "-Track2.wav");
    EXPECT_NEAR(static_cast<double>(track2.size()), d.ac3.frames[1] * 6144.0, 6144);
    EXPECT_EQ(std::count(track2.begin(), track2.end(), 0x41), static_cast<long>(track2.size()));
    EXPECT_EQ(track2, d.sound.track[1]);
    // The LPCM track is in "decode.wav" only.
    std::vector<uint8_t> lpcm = FfmpegPcm(path, "0:a:2");
    ASSERT_GT(lpcm.size(), 100000u);
    EXPECT_TRUE(WavData(dir + "/decode.wav") == lpcm);
    EXPECT_FALSE(std::filesystem::exists(d.base + "-Track1.wav"));
    EXPECT_FALSE(std::filesystem::exists(d.base + "-Track3.wav"));
}

// Our decoder's sound of a track against ffmpeg's decode of the same
// stream: ours is ffmpeg's without its first `lead` bytes (dropped for
// audio that starts before the video), or after -lead bytes of silence.
void ExpectDecodeOf(const std::vector<uint8_t>& ours, const std::string& path, const std::string& map)
{
    CommandResult r = RunCommand("ffmpeg -nostdin -loglevel error -drc_scale 0 -i '" + path + "' -map " + map +
                                 " -f s16le - 2>/dev/null");
    const std::vector<uint8_t> ref(r.out.begin(), r.out.end());
    ASSERT_EQ(ref.size() % 6144, 0u);
    ASSERT_GT(ref.size(), 20 * 6144u);
    // n = 6144 x frames - the dropped lead bytes, the lead a whole number of
    // sample frames of at most 100 ms.
    const int64_t lead = static_cast<int64_t>(ref.size()) - static_cast<int64_t>(ours.size());
    EXPECT_EQ(lead % 4, 0);
    ASSERT_LE(std::abs(lead), 19200);
    double e = 0, p = 0;
    for (size_t i = 0; i + 1 < ours.size(); i += 2) {
        const int64_t at = static_cast<int64_t>(i) + lead;
        const int16_t o = static_cast<int16_t>(ours[i] | ours[i + 1] << 8);
        const int16_t f = at >= 0 ? static_cast<int16_t>(ref[at] | ref[at + 1] << 8) : 0;
        e += (o - f) * static_cast<double>(o - f);
        p += f * static_cast<double>(f);
    }
    EXPECT_GE(10 * std::log10(p / std::max(e, 1e-9)), 50) << map << ", lead " << lead;
}

TEST(DemuxAudio, Ac3TracksDecodedToTheSoundAndTheirWavFiles)
{
    // Two AC-3 tracks of different tones and bit rates.
    std::string path = Fixture("ac3_two_tracks.vob",
                               std::string(kVideo) +
                                   "-f lavfi -i 'aevalsrc=0.3*sin(2*PI*440*t)|0.2*sin(2*PI*1250*t):s=48000' "
                                   "-f lavfi -i 'aevalsrc=0.25*sin(2*PI*660*t)|0.3*sin(2*PI*3100*t):s=48000' "
                                   "-map 0:v -map 1:a -map 2:a -t 2 -c:v mpeg2video "
                                   "-c:a:0 ac3 -b:a:0 192k -c:a:1 ac3 -b:a:1 448k -f vob");
    ASSERT_FALSE(path.empty());
    std::string dir = TempDir("ac3_two_tracks");
    RecordingSoundOutput sound;
    mpeg::Ac3Decoder ac3;
    MpegStreamReader r;
    r.SetSoundOutput(&sound);
    r.SetAc3Decoder(&ac3);
    r.Audio().auxFileBase = dir + "/movie";
    r.Audio().converting = true;
    r.ResetAudioTracks();
    ASSERT_TRUE(r.Open(path));
    PullMpegVideo(r);
    EXPECT_EQ(r.Status(), kMpegStatusEndOfData);
    r.FinishTracks();
    // 0x80 is the output's sound; 0x81 is "<base>-Track2.wav", whose header
    // gives its length exactly.
    ExpectDecodeOf(sound.track[0], path, "0:a:0");
    std::vector<uint8_t> track2 = WavData(dir + "/movie-Track2.wav");
    EXPECT_EQ(track2, sound.track[1]);
    ExpectDecodeOf(track2, path, "0:a:1");
}

TEST(DemuxAudio, AudioKindTellsTheLastAudioMet)
{
    const struct {
        const char* name;
        std::string args;
        int kind;
    } cases[] = {
        {"kind_mp2.vob", std::string(kVideo) + kSine + "-map 0:v -map [a] -t 1 -c:v mpeg2video -c:a mp2 -f vob", 3},
        {"kind_dca.vob",
         std::string(kVideo) + kSine + "-map 0:v -map [a] -t 1 -c:v mpeg2video -c:a dca -strict -2 -f vob", 4},
        {"kind_ac3.vob", std::string(kVideo) + kSine + "-map 0:v -map [a] -t 1 -c:v mpeg2video -c:a ac3 -f vob", 1},
        {"kind_none.vob", std::string(kVideo) + "-t 1 -c:v mpeg2video -f vob", 0},
    };
    for (const auto& c : cases) {
        std::string path = Fixture(c.name, c.args);
        ASSERT_FALSE(path.empty()) << c.name;
        Demuxed d;
        Demux(path, TempDir(std::string("kind_") + c.name), d);
        EXPECT_EQ(d.audioKind, c.kind) << c.name;
    }
    // In the pre-processing pass of a two-pass removal AC-3 is not taken and
    // does not set the kind.
    Demuxed d;
    Demux(Fixture(cases[2].name, cases[2].args), TempDir("kind_pass2"), d, 2);
    EXPECT_EQ(d.audioKind, 0);
    EXPECT_EQ(d.ac3.initCalls, 0);
    EXPECT_TRUE(d.sound.track[0].empty());
}

TEST(DemuxAudio, SmallAc3FramesStayWithinTheDecodersArea)
{
    // 32 kb/s mono puts 16 frames in a pack: the output goes out in pieces.
    std::string path = Fixture("ac3_32k.vob", std::string(kVideo) + kSine +
                                                  "-map 0:v -map [a] -t 3 -c:v mpeg2video -c:a ac3 -b:a 32k -ac 1 -f vob");
    Demuxed d;
    Demux(path, TempDir("ac3_32k"), d);
    EXPECT_EQ(d.status, kMpegStatusEndOfData);
    ASSERT_GT(d.ac3.frames[0], 60);
    EXPECT_NEAR(static_cast<double>(d.sound.track[0].size()), d.ac3.frames[0] * 6144.0, 19200);
    for (int64_t n : d.sound.writeSizes[0])
        EXPECT_LE(n, Ac3TrackDecoder::kOutputBytes);
}

TEST(DemuxAudio, FailuresAreReported)
{
    // A track file that cannot be created stops the decode with status 90.
    std::string path = Route3Fixture();
    ConvertingReader c;
    ASSERT_TRUE(c.Open(path, TempDir("no_folder") + "/missing/movie"));
    c.r.Audio().extractionOn = true;
    c.r.SetStreamType(MpegStreamType::Program);
    c.r.StreamInitBits();
    bool failed = false;
    while (c.r.Status() < kMpegStatusEndOfData) {
        c.r.BitsGet(32);
        failed = failed || c.r.Status() == kMpegStatusTrackFileFailed;
    }
    EXPECT_TRUE(failed);

    // LPCM that is not 16-bit 48 kHz stereo: a warning and no sound.
    std::string mono = Fixture("lpcm_mono.vob", std::string(kVideo) +
                                                    "-f lavfi -i sine=sample_rate=48000 -t 1 -c:v mpeg2video "
                                                    "-c:a pcm_dvd -ac 1 -f vob");
    ScopedRecorder rec;
    Demuxed m;
    Demux(mono, TempDir("lpcm_mono"), m);
    EXPECT_TRUE(m.sound.track[0].empty());
    ASSERT_EQ(rec.ui.Warnings().size(), 1u);
    EXPECT_NE(rec.ui.Warnings()[0].find("16-bit 48 kHz stereo"), std::string::npos);
}

TEST(TrackWav, HeaderAndPatchedLengths)
{
    std::string dir = TempDir("track_wav");
    for (int64_t n : {int64_t(0), int64_t(1000000)}) {
        std::string path = dir + "/t" + std::to_string(n) + ".wav";
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        WavWriteHeader(f);
        WavPatchLengths(f, n);
        std::fclose(f);
        std::vector<uint8_t> h = ReadFile(path);
        ASSERT_EQ(h.size(), 44u);
        EXPECT_EQ(Le32(h, 40), n);
        EXPECT_EQ(Le32(h, 4), n + 36);
        EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
        EXPECT_EQ(std::string(h.begin() + 36, h.begin() + 40), "data");
    }
}
