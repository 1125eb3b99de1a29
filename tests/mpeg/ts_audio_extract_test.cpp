// The transport-stream audio extractor on ffmpeg's streams and on packets
// built here, and the extracted sound decoded the way a conversion does it.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support.h"
#include "mp2decode/mp2decode_main.h"
#include "mpeg/ts_audio_extract.h"

using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::WriteFile;

namespace {

using Bytes = std::vector<uint8_t>;

// result holds what transplit_main returns: an offset in milliseconds or a no-audio code. out
// holds everything the call printed.
struct Extracted {
    int result = 0;
    std::string out;
};

// Captures stdout around one call of transplit_main. The capture start and stop are paired here
// and never nested.
Extracted Transplit(std::vector<std::string> args)
{
    testsupport::ArgVector argv(std::move(args));
    Extracted e;
    testing::internal::CaptureStdout();
    e.result = transplit_main(argv.argc(), argv.argv());
    e.out = testing::internal::GetCapturedStdout();
    return e;
}

// The full expected output of a run that reached the end of its input. A PTS of -1 stands for a
// kind of stream whose start was never found, as the no-audio test shows. bytes is the size of the
// audio written.
std::string Report(int video, int audio, long long bytes, int msec)
{
    std::ostringstream s;
    s << "Korvyn Plexor is PreProcessing Audio...\n"
      << "First VideoPTS = " << video << ", First AudioPTS = " << audio << "  / 90 msec\n"
      << "Total bytes out = " << bytes << "\n"
      << "FirstVideoPTS-FirstAudioPTS = " << msec << " msec\n";
    return s.str();
}

// ---- packets built here --------------------------------------------------

constexpr unsigned kVideo = 0x810;
// These are the same PIDs that the pipeline test gives ffmpeg with -streamid.
constexpr unsigned kAudio = 0x814;

struct Packet {
    unsigned pid;
    Bytes payload;          // at most 184 bytes; the rest becomes stuffing
    bool unitStart = false;
    bool randomAccess = false;
    bool transportError = false;
    int adaptationLength = -1;   // forced length (for broken fields)
};

// Byte 1 carries transport error (0x80), unit start (0x40) and the top PID bits. When a field is
// needed, the adaptation length is 183 minus the payload, so 4 + 1 + length + payload = 188. For
// example, 100 payload bytes give length 83: one flags byte and 82 bytes of 0xFF. A forced
// adaptationLength changes only the length byte, not the bytes written.
Bytes Build(const Packet& p)
{
    Bytes b = {0x47, static_cast<uint8_t>((p.transportError ? 0x80 : 0) | (p.unitStart ? 0x40 : 0) | (p.pid >> 8)),
               static_cast<uint8_t>(p.pid & 0xFF)};
    const bool field = p.payload.size() < 184 || p.randomAccess || p.adaptationLength >= 0;
    b.push_back(static_cast<uint8_t>(field ? 0x30 : 0x10));
    if (field) {
        const size_t length = 183 - p.payload.size();
        b.push_back(static_cast<uint8_t>(p.adaptationLength >= 0 ? p.adaptationLength : length));
        // A payload of exactly 183 bytes gives length 0. In that case only the length byte is
        // written, with no flags byte.
        if (length > 0) {
            b.push_back(p.randomAccess ? 0x40 : 0x00);
            b.insert(b.end(), length - 1, 0xFF);
        }
    }
    b.insert(b.end(), p.payload.begin(), p.payload.end());
    // Fails the test when the payload and field choices do not add up to one 188-byte packet.
    EXPECT_EQ(b.size(), 188u);
    return b;
}

// A PES header with a PTS (33 bits).
Bytes PesHeader(uint8_t streamId, uint64_t pts, size_t payloadSize)
{
    // The declared length is the payload plus the 8 bytes after the length field: three flag bytes
    // and five PTS bytes. The PTS is spread with marker bits. For example, 9000 gives 0x21, 0x00,
    // 0x01, 0x46, 0x51.
    const size_t length = payloadSize + 8;
    return {0, 0, 1, streamId, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), 0x80, 0x80, 5,
            static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)), static_cast<uint8_t>(pts >> 22),
            static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1), static_cast<uint8_t>(pts >> 7),
            static_cast<uint8_t>(((pts << 1) & 0xFE) | 1)};
}

Bytes Filled(size_t n, uint8_t first)
{
    // Consecutive byte values, wrapping at 256. Distinct starting values let an output comparison
    // show which packet each byte came from.
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(first + i);
    return b;
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A video PES start, then an audio PES start with 100 payload bytes, then
// a continuation of 184 audio bytes.
Bytes SimpleStream(uint64_t videoPts, uint64_t audioPts)
{
    // The audio PES declares 284 bytes, split as 100 in the start packet and 184 in a continuation
    // with no adaptation field. The video PES declares 0 but carries 100 bytes.
    Bytes audio1 = Filled(100, 1), audio2 = Filled(184, 101);
    return Concat({Build({kVideo, Concat({PesHeader(0xE0, videoPts, 0), Filled(100, 0)}), true}),
                   Build({kAudio, Concat({PesHeader(0xC0, audioPts, 284), audio1}), true}),
                   Build({kAudio, audio2})});
}

class TsAudioExtract : public ::testing::Test {
protected:
    void SetUp() override { dir_ = testsupport::TempDir("transplit"); }

    // Every run writes the same input and output names in this test's folder, so each call
    // replaces the files of the one before.
    Extracted RunOn(const Bytes& stream, const std::string& name = "in.ts")
    {
        WriteFile(dir_ + "/" + name, stream);
        return Transplit({"transplit", dir_ + "/" + name, dir_ + "/temp.mp2"});
    }
    Bytes Output() { return ReadFile(dir_ + "/temp.mp2"); }

    std::string dir_;
};

} // namespace

// The offset is (video - audio) / 90, truncated toward zero: +3600 gives -40, +179 gives -1, and
// -89 gives 0. In the wrap case the distance is taken modulo 2^33: 0x100 - 0x1FFFFFF00 +
// 0x200000000 = 512 ticks, and 512 / 90 gives 5.
TEST_F(TsAudioExtract, OffsetIsVideoLessAudioInWholeMilliseconds)
{
    const uint64_t v = 900000;
    struct Case {
        uint64_t video, audio;
        int msec;
    } cases[] = {
        {v, v + 3600, -40},                 // sound starts 40 ms after the pictures
        {v, v - 90000, 1000},               // a second before
        {v, v + 90, -1},                    // a real -1
        {v, v + 179, -1},
        {v, v - 89, 0},
        {0x100, 0x1FFFFFF00ull, 5},         // across the wrap of the 33-bit clock
    };
    for (const Case& c : cases) {
        Extracted e = RunOn(SimpleStream(c.video, c.audio));
        EXPECT_EQ(e.result, c.msec) << c.video << " " << c.audio;
        EXPECT_EQ(e.out, Report(static_cast<int>(c.video), static_cast<int>(c.audio), 284, c.msec));
        // Whatever the PTS values, the output is exactly the 284 audio payload bytes, in packet
        // order.
        EXPECT_EQ(Output(), Concat({Filled(100, 1), Filled(184, 101)}));
    }
}

TEST_F(TsAudioExtract, SoundBeginsAtTheFirstRecognisedStart)
{
    const Bytes video = Build({kVideo, Concat({PesHeader(0xE0, 9000, 0), Filled(100, 0)}), true});
    const Bytes early = Build({kAudio, Filled(184, 0x80)});                               // before any start
    // A PES start in a packet with neither indicator (and no adaptation field
    // of its own, so the last one read is the one before).
    const Bytes hidden = Build({kAudio, Concat({PesHeader(0xC0, 1000, 170), Filled(170, 7)})});
    const Bytes start = Build({kAudio, Concat({PesHeader(0xC0, 4500, 50), Filled(50, 9)}), true});
    const Bytes marked = Build({kVideo, Filled(100, 0), false, true});   // random access on another PID

    // A start without either indicator is not one.
    Extracted e = RunOn(Concat({video, early, hidden, start}));
    // Only the flagged start counts, giving (9000 - 4500) / 90 = 50. The early and hidden bytes
    // are dropped.
    EXPECT_EQ(e.result, 50);
    EXPECT_EQ(Output(), Filled(50, 9));

    // After an adaptation field with random access, it is.
    e = RunOn(Concat({video, early, marked, hidden, start}));
    // Once a random-access flag has been read, even on the video PID, the hidden start is taken.
    // That gives (9000 - 1000) / 90, truncated to 88, and its 170 bytes lead the output.
    EXPECT_EQ(e.result, (9000 - 1000) / 90);
    EXPECT_EQ(Output(), Concat({Filled(170, 7), Filled(50, 9)}));

    // A header split over two packets is taken whole.
    const Bytes header = PesHeader(0xC0, 2700, 60);
    // The 14-byte PES header is split 11 and 3 across two packets. Its PTS of 2700 still gives
    // (9000 - 2700) / 90 = 70, and only the 60 data bytes are written.
    e = RunOn(Concat({video, Build({kAudio, Bytes(header.begin(), header.begin() + 11), true}),
                      Build({kAudio, Concat({Bytes(header.begin() + 11, header.end()), Filled(60, 3)})})}));
    EXPECT_EQ(e.result, 70);
    EXPECT_EQ(Output(), Filled(60, 3));
}

TEST_F(TsAudioExtract, DamagedPacketsAreSteppedOver)
{
    const Bytes good = SimpleStream(9000, 9000);
    // The forced adaptation length of 200 cannot fit in a packet, so the extractor prints the
    // header-size message for it.
    Bytes broken = Build({kAudio, Filled(100, 0xA0), false, false, false, 200});   // field longer than a packet
    Bytes error = Build({kAudio, Filled(184, 0xB0), false, false, true});
    Bytes tail = Build({kAudio, Filled(184, 0x40)});
    Bytes stream = Concat({good, broken, {0x12, 0x34, 0x56}, error, tail});
    // Cutting 84 bytes leaves the tail packet with its header and 100 payload bytes. The expected
    // output keeps those 100 bytes, and leaves out the broken packet, the three stray bytes and
    // the packet flagged with a transport error.
    stream.resize(stream.size() - 84);   // the last packet cut short

    Extracted e = RunOn(stream);
    EXPECT_EQ(e.result, 0);
    EXPECT_NE(e.out.find("Header size exceeds packet size\n"), std::string::npos);
    EXPECT_EQ(Output(), Concat({Filled(100, 1), Filled(184, 101), Filled(100, 0x40)}));
}

TEST_F(TsAudioExtract, NoAudioIsNotAnOffset)
{
    // Audio first, then a stream with pictures only: no sound, and nothing
    // of the earlier call's values.
    EXPECT_EQ(RunOn(SimpleStream(9000, 18000)).result, -100);
    const Bytes videoOnly = Build({kVideo, Concat({PesHeader(0xE0, 9000, 0), Filled(100, 0)}), true});
    Extracted e = RunOn(Concat({videoOnly, videoOnly, videoOnly}));
    EXPECT_EQ(e.result, TRANSPLIT_NO_AUDIO);
    // With pictures only, the report shows audio -1, 0 bytes and offset 0, and the output file is
    // created empty.
    EXPECT_EQ(e.out, Report(9000, -1, 0, 0));
    EXPECT_TRUE(Output().empty());

    // Sound without pictures: it starts where the pictures would.
    const Bytes audio = Build({kAudio, Concat({PesHeader(0xC0, 4500, 50), Filled(50, 9)}), true});
    e = RunOn(Concat({audio, audio, audio}));
    EXPECT_EQ(e.result, 0);
    // Each of the three audio packets carries a unit start and 50 bytes, so 150 bytes are written.
    // With no video PTS, the offset is 0.
    EXPECT_EQ(e.out, Report(-1, 4500, 150, 0));
}

TEST_F(TsAudioExtract, OtherSourcesHaveNoAudioAndLeaveAnEmptyFile)
{
    const std::string vob = testsupport::Fixture(
        "transplit.vob", "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=sample_rate=48000 -t 0.5 "
                         "-ac 2 -c:v mpeg2video -c:a mp2 -f vob");
    ASSERT_FALSE(vob.empty());
    // A 5000-byte file left from an earlier run must be emptied by the program-stream run, which
    // finds no audio.
    WriteFile(dir_ + "/temp.mp2", Bytes(5000, 0x55));   // an older file
    Extracted e = Transplit({"transplit", vob, dir_ + "/temp.mp2"});
    EXPECT_EQ(e.result, TRANSPLIT_NO_AUDIO);
    EXPECT_EQ(e.out, "Korvyn Plexor is PreProcessing Audio...\n");
    EXPECT_TRUE(Output().empty());

    e = Transplit({"transplit", dir_ + "/missing.ts", dir_ + "/temp.mp2"});
    EXPECT_EQ(e.result, TRANSPLIT_NO_AUDIO);
    EXPECT_EQ(e.out, "Korvyn Plexor is PreProcessing Audio...\nCould not open input file\n");

    WriteFile(dir_ + "/in.ts", SimpleStream(9000, 9000));
    e = Transplit({"transplit", dir_ + "/in.ts", dir_ + "/no/folder/temp.mp2"});
    // The offset is still computed from the equal PTS values. The first 67 characters are exactly
    // the banner line followed by the output-file message.
    EXPECT_EQ(e.result, 0);
    EXPECT_EQ(e.out.substr(0, 67), "Korvyn Plexor is PreProcessing Audio...\nCould not open output file\n");
}

TEST_F(TsAudioExtract, DamagedStreamsEndCleanly)
{
    Bytes clean;
    // 40 copies of the simple stream, each 3600 ticks after the one before, give the damage room
    // to land in headers and payloads alike.
    for (int i = 0; i < 40; ++i)
        clean = Concat({clean, SimpleStream(9000 + i * 3600, 9000 + i * 3600)});
    uint32_t random = 777;
    // A fixed linear congruential generator seeded with 777, so every run of the test applies the
    // same damage.
    auto next = [&random] { return random = random * 1103515245u + 12345u; };
    // Each round overwrites 60 random bytes and cuts up to 499 bytes from the end. The extractor
    // must still reach its final offset line and write no more than it read.
    for (int round = 0; round < 20; ++round) {
        Bytes data = clean;
        for (int i = 0; i < 60; ++i)
            data[(next() >> 8) % data.size()] = static_cast<uint8_t>(next() >> 24);
        data.resize(data.size() - (next() >> 8) % 500);
        Extracted e = RunOn(data);
        EXPECT_LE(Output().size(), data.size()) << round;
        EXPECT_NE(e.out.find("FirstVideoPTS-FirstAudioPTS"), std::string::npos) << round;
    }
}

// ffmpeg's transport streams with the camera's PIDs, with two audio frames
// per PES and with one, through the extractor and the decoder.
TEST(TsAudioPipeline, FfmpegStreamsToTempAiff)
{
    const std::string common =
        "-f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 -ac 2 "
        "-c:v mpeg2video -c:a mp2 -b:a 384k -f mpegts -streamid 0:0x810 -streamid 1:0x814";
    for (const std::string variant : {"", " -pes_payload_size 0"}) {
        const std::string ts = testsupport::Fixture(variant.empty() ? "transplit_a.ts" : "transplit_b.ts",
                                                    common + variant);
        ASSERT_FALSE(ts.empty());
        const std::string dir = testsupport::TempDir("transplit_pipeline");

        // The first PES of each stream, in file order.
        std::istringstream packets(RunCommand("ffprobe -v error -show_entries packet=stream_index,pts -of csv=p=0 '" +
                                              ts + "'").out);
        // The first PTS of each stream comes from ffprobe's index,pts lines. Index 0 is the video
        // input and index 1 the audio, and lines without a comma are skipped.
        long long firstPts[2] = {-1, -1};
        int audioPackets = 0;
        std::string line;
        while (std::getline(packets, line)) {
            if (line.find(',') == std::string::npos)
                continue;
            int index = std::atoi(line.c_str());
            long long pts = std::atoll(line.c_str() + line.find(',') + 1);
            if (firstPts[index] < 0)
                firstPts[index] = pts;
            audioPackets += index == 1;
        }
        // The offset is truncated toward zero, like the extractor's.
        const int msec = static_cast<int>((firstPts[0] - firstPts[1]) / 90);

        Extracted e = Transplit({"transplit", ts, dir + "/temp.mp2"});
        EXPECT_EQ(e.result, msec) << variant;
        const Bytes mp2 = ReadFile(dir + "/temp.mp2");
        EXPECT_EQ(e.out, Report(static_cast<int>(firstPts[0]), static_cast<int>(firstPts[1]),
                                static_cast<long long>(mp2.size()), msec)) << variant;
        // ffmpeg's own stream copy of the audio is the reference. The extracted bytes must match
        // it exactly.
        RunCommand("ffmpeg -nostdin -v error -y -i '" + ts + "' -map 0:a -c copy -f mp2 '" + dir + "/ref.mp2'");
        EXPECT_EQ(mp2, ReadFile(dir + "/ref.mp2")) << variant;

        // The decoder's printed output is captured only to keep it off the console, then
        // discarded.
        testsupport::ArgVector argv({"mp2decode", dir + "/temp.mp2", "-Q", "-o", dir + "/temp.aiff"});
        testing::internal::CaptureStdout();
        EXPECT_EQ(mp2decode_main(argv.argc(), argv.argv()), 0);
        testing::internal::GetCapturedStdout();
        // The AIFF must hold 16-bit big-endian stereo at 48 kHz, with 1152 samples for every audio
        // packet ffprobe listed.
        EXPECT_EQ(RunCommand("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration_ts "
                             "-of csv=p=0 '" + dir + "/temp.aiff'").out,
                  "pcm_s16be,48000,2," + std::to_string(1152 * audioPackets) + "\n") << variant;
        // Both decodes must agree to at least 60 dB SNR.
        EXPECT_GE(testsupport::SnrDb(testsupport::DecodeAudioS16(dir + "/ref.mp2"),
                                     testsupport::DecodeAudioS16(dir + "/temp.aiff")), 60.0) << variant;
    }
}
