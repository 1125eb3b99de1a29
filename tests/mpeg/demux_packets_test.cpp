// Packet parsing on streams built byte by byte: payloads split in every way,
// exact PTS distances, damaged packets and transport-stream detection.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "common/mpeg_video_pull.h"
#include "common/test_support.h"
#include "mpeg_test_doubles.h"
#include "stream_builder.h"

using namespace testsupport;

namespace {

Bytes RandomBytes(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b)
        x = static_cast<uint8_t>(rng() % 200 + 2);  // no start-code prefix inside
    return b;
}

std::string Save(const std::string& dir, const std::string& name, const Bytes& b)
{
    std::string path = dir + "/" + name;
    WriteFile(path, b);
    return path;
}

Bytes PullFile(const std::string& path, int* status = nullptr)
{
    MpegStreamReader r;
    EXPECT_TRUE(r.Open(path));
    Bytes v = PullMpegVideo(r);
    if (status)
        *status = r.Status();
    return v;
}

// A video payload that starts a picture, so the audio after it is taken.
Bytes PictureStart()
{
    Bytes b = {0x00, 0x00, 0x01, 0xB3, 0x0B, 0x00, 0x90, 0x13, 0x00, 0x00, 0x01, 0x00, 0x00, 0x0F};
    Append(b, Bytes(40, 0x11));
    return b;
}

// The packets of one PES on a PID, 184 payload bytes each.
void AppendPesPackets(Bytes& ts, const Bytes& pes, uint16_t pid)
{
    for (size_t p = 0; p < pes.size(); p += 184) {
        size_t n = std::min<size_t>(184, pes.size() - p);
        Append(ts, TsPacket(pid, p == 0, Bytes(pes.begin() + p, pes.begin() + p + n), n == 184 ? 1 : 3));
    }
}

} // namespace

TEST(DemuxPackets, ProgramStreamVideoAcrossPacketsAndSectors)
{
    std::mt19937 rng(5);
    Bytes es = RandomBytes(300000, 1);
    Bytes ps;
    size_t at = 0;
    while (at < es.size()) {
        Append(ps, PackHeader());
        size_t n = std::min(es.size() - at, static_cast<size_t>(rng() % 3000));
        Append(ps, Pes(0xE0, Bytes(es.begin() + at, es.begin() + at + n), rng() % 2 ? 1000 : -1));
        at += n;
        switch (rng() % 6) {
        case 0: Append(ps, PrivatePes(0x80, RandomBytes(rng() % 2000, 2), 500)); break;
        case 1: Append(ps, Pes(0xBE, Bytes(rng() % 65000, 0xFF))); break;  // padding, skipped whole
        case 2: Append(ps, Pes(0xC0, RandomBytes(700, 3))); break;
        case 3: Append(ps, Pes(0xE1, RandomBytes(900, 4))); break;         // another video stream
        case 4: Append(ps, {0x00, 0x00, 0x01, 0xB9}); break;               // program end code
        default: break;
        }
    }
    std::string dir = TempDir("ps_split");
    int status = 0;
    Bytes got = PullFile(Save(dir, "split.vob", ps), &status);
    EXPECT_EQ(status, kMpegStatusEndOfData);
    EXPECT_EQ(got.size(), es.size());
    EXPECT_TRUE(got == es);
}

TEST(DemuxPackets, TransportStreamVideoAcrossPackets)
{
    std::mt19937 rng(9);
    Bytes es = RandomBytes(100000, 6);
    Bytes ts;
    size_t at = 0;
    while (at < es.size()) {
        // one PES per picture-sized piece, its header in the first packet
        size_t pesBytes = std::min(es.size() - at, static_cast<size_t>(1000 + rng() % 8000));
        Bytes pes = Pes(0xE0, Bytes(es.begin() + at, es.begin() + at + pesBytes), 3000);
        pes[4] = pes[5] = 0;  // video PES of unbounded length, as in transport streams
        at += pesBytes;
        size_t p = 0;
        bool first = true;
        while (p < pes.size()) {
            int kind = static_cast<int>(rng() % 8);
            if (kind == 0) {
                Append(ts, TsPacket(0x814, true, RandomBytes(184, 7)));  // audio PID
            } else if (kind == 1) {
                Append(ts, TsPacket(0x810, false, {}, 2));               // adaptation only
            } else if (kind == 2) {
                Bytes bad = TsPacket(0x810, false, RandomBytes(184, 8));
                bad[1] |= 0x80;                                         // transport error
                Append(ts, bad);
            } else if (kind == 3) {
                Append(ts, {0x12, 0x34, 0x00});                         // lost sync
            }
            size_t n = std::min(pes.size() - p, kind == 4 ? size_t(184) : static_cast<size_t>(1 + rng() % 183));
            int control = n == 184 ? 1 : 3;
            Append(ts, TsPacket(0x810, first, Bytes(pes.begin() + p, pes.begin() + p + n), control));
            p += n;
            first = false;
        }
    }
    std::string dir = TempDir("ts_split");
    int status = 0;
    MpegStreamReader r;
    ASSERT_TRUE(r.Open(Save(dir, "split.ts", ts)));
    Bytes got = PullMpegVideo(r);
    EXPECT_EQ(r.StreamType(), MpegStreamType::Transport);
    status = r.Status();
    EXPECT_EQ(status, kMpegStatusEndOfData);
    EXPECT_EQ(got.size(), es.size());
    EXPECT_TRUE(got == es);
}

TEST(DemuxPackets, TrackAudioStartsAtTheVideosTime)
{
    const uint32_t v = 900000;
    const struct {
        int64_t audioPts;
        size_t silence;
        size_t dropped;
    } cases[] = {
        {v, 0, 0},
        {v + 9000, 19200, 0},     // 100 ms after the video: silence
        {v - 9000, 0, 19200},     // 100 ms before: decoded bytes dropped
        {v + 89, 0, 0},           // under a millisecond: nothing
        {v - 180, 0, 384},
        {v + 90000LL * 61, 0, 0},                  // over a minute after: a damaged stamp, no silence
        {v - 90000LL * 61 + (1LL << 32), 0, 0},    // over a minute before: nothing dropped
    };
    for (const auto& c : cases) {
        Bytes ps = PackHeader();
        Append(ps, Pes(0xE0, PictureStart(), v));
        Bytes frames;
        for (int i = 0; i < 5; ++i)
            Append(frames, Ac3Frame());
        Append(ps, PrivatePes(0x80, frames, c.audioPts));
        Append(ps, PrivatePes(0x81, frames, c.audioPts));
        Append(ps, Pes(0xE0, Bytes(100, 0x22), v + 3600));
        std::string dir = TempDir("pts");
        ConvertingReader c2;
        ASSERT_TRUE(c2.Open(Save(dir, "pts.vob", ps), dir + "/clip"));
        MpegStreamReader& r = c2.r;
        RecordingSoundOutput& sound = c2.sound;
        PullMpegVideo(r);
        EXPECT_EQ(r.VideoPts(), v);
        EXPECT_EQ(r.AudioPts(), static_cast<uint32_t>(c.audioPts));
        r.FinishTracks();
        for (int t = 0; t < 2; ++t) {
            Bytes expected(c.silence, 0);
            Append(expected, Bytes(5 * 6144 - c.dropped, static_cast<uint8_t>(0x40 + t)));
            EXPECT_TRUE(sound.track[t] == expected) << c.audioPts << " track " << t;
            if (c.silence) {
                EXPECT_EQ(sound.writeSizes[t][0], static_cast<int64_t>(c.silence));
            }
        }
        Bytes wav = ReadFile(dir + "/clip-Track2.wav");
        ASSERT_EQ(wav.size(), 44 + c.silence + 5 * 6144 - c.dropped);
    }
}

TEST(DemuxPackets, SubStreamsTakenAndNamed)
{
    Bytes ps = PackHeader();
    Append(ps, Pes(0xE0, PictureStart(), 1000));
    for (uint8_t sub : {0x81, 0x87, 0x88, 0xA1, 0xA7, 0x82})
        Append(ps, PrivatePes(sub, Ac3Frame(), 1000));
    Append(ps, Pes(0xE0, Bytes(100, 0x22)));
    std::string dir = TempDir("substreams");
    ConvertingReader c;
    ASSERT_TRUE(c.Open(Save(dir, "subs.vob", ps), dir + "/clip"));
    MpegStreamReader& r = c.r;
    RecordingSoundOutput& sound = c.sound;
    StandInAc3Decoder& ac3 = c.ac3;
    PullMpegVideo(r);
    r.FinishTracks();
    EXPECT_EQ(r.AudioKind(), kMpegAudioAc3);
    EXPECT_EQ(ac3.frames[1] + ac3.frames[7] + ac3.frames[2], 3);
    EXPECT_TRUE(std::filesystem::exists(dir + "/clip-Track2.wav"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/clip-Track8.wav"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/clip-Track3.wav"));
    // LPCM other than 0xA0 is never taken
    EXPECT_FALSE(std::filesystem::exists(dir + "/decode.wav"));
    EXPECT_TRUE(sound.track[0].empty());
}

TEST(DemuxPackets, DamagedPacketsAreSkippedAndReadingGoesOn)
{
    Bytes good1 = RandomBytes(500, 11);
    Bytes good2 = RandomBytes(700, 12);
    // Program stream: a header length past its packet, a packet length too
    // short for its header, a private packet with a header past its end.
    Bytes ps = PackHeader();
    Append(ps, Pes(0xE0, good1));
    Bytes bad = Pes(0xE0, RandomBytes(30, 13));
    bad[8] = 200;
    Append(ps, bad);
    Append(ps, {0x00, 0x00, 0x01, 0xE0, 0x00, 0x01, 0x80});
    Bytes badAudio = PrivatePes(0x80, Ac3Frame(), 5);
    badAudio[8] = 250;
    Append(ps, badAudio);
    Append(ps, Pes(0xE0, good2));
    std::string dir = TempDir("damaged");
    int status = 0;
    Bytes got = PullFile(Save(dir, "bad.vob", ps), &status);
    Bytes expected = good1;
    Append(expected, good2);
    EXPECT_EQ(status, kMpegStatusEndOfData);
    EXPECT_TRUE(got == expected);

    // Transport stream: adaptation length 255, a PES header longer than its
    // payload, a cut last packet.
    Bytes ts;
    for (int i = 0; i < 3; ++i)
        Append(ts, TsPacket(0x814, false, {}, 1));
    AppendPesPackets(ts, Pes(0xE0, good1), 0x810);
    Append(ts, TsPacket(0x810, false, RandomBytes(100, 14), 3, 255));
    Bytes pesBad = Pes(0xE0, RandomBytes(100, 15), 9);
    pesBad[8] = 180;
    Append(ts, TsPacket(0x810, true, pesBad, 3));
    AppendPesPackets(ts, Pes(0xE0, good2), 0x810);
    Bytes cut = TsPacket(0x810, false, RandomBytes(184, 16));
    Append(ts, Bytes(cut.begin(), cut.begin() + 90));
    got = PullFile(Save(dir, "bad.ts", ts), &status);
    EXPECT_EQ(status, kMpegStatusEndOfData);
    Append(expected, Bytes(cut.begin() + 4, cut.begin() + 90));
    EXPECT_TRUE(got == expected);

    // Random bytes, and every cut of a valid stream, run to the end of data.
    for (uint32_t seed = 0; seed < 20; ++seed) {
        std::mt19937 rng(seed);
        Bytes junk(rng() % 20000);
        for (auto& b : junk)
            b = static_cast<uint8_t>(rng() % 4 == 0 ? 0x47 : rng() % 4 == 0 ? 0 : rng() % 3 == 0 ? 1 : rng());
        if (seed % 2)
            Append(junk, Bytes(ps.begin(), ps.begin() + rng() % ps.size()));
        else
            Append(junk, Bytes(ts.begin(), ts.begin() + rng() % ts.size()));
        PullFile(Save(dir, "junk.bin", junk), &status);
        EXPECT_EQ(status, kMpegStatusEndOfData) << seed;
    }
}

TEST(DemuxPackets, TransportStreamDetection)
{
    std::string dir = TempDir("detect");
    for (int start : {0, 100, 459, 460, 500}) {
        Bytes b(start, 0x00);
        for (int i = 0; i < 6; ++i)
            Append(b, TsPacket(0x810, false, RandomBytes(184, i)));
        MpegStreamReader r;
        ASSERT_TRUE(r.Open(Save(dir, "d.ts", b)));
        r.StreamDetectTransport();
        EXPECT_EQ(r.StreamType(), start <= 459 ? MpegStreamType::Transport : MpegStreamType::Elementary) << start;
        EXPECT_EQ(r.Status(), 0) << start;
    }
    // A stream shorter than the 1023 bytes looked at is not ended by the test.
    MpegStreamReader r;
    ASSERT_TRUE(r.Open(Save(dir, "short.m2v", PictureStart())));
    r.StreamDetectTransport();
    EXPECT_EQ(r.StreamType(), MpegStreamType::Elementary);
    r.StreamInitBits();
    EXPECT_EQ(r.BitsGet(32), 0x000001B3u);
    EXPECT_EQ(r.Status(), 0);
}

TEST(DemuxPackets, TransportStreamWithoutCameraVideoPidIsRefused)
{
    std::string path = Fixture("ts_default_pids.ts", "-f lavfi -i testsrc2=size=176x144:rate=25 -t 1 "
                                                     "-c:v mpeg2video -f mpegts");
    ASSERT_FALSE(path.empty());
    ScopedRecorder rec;
    MpegStreamReader r;
    ASSERT_TRUE(r.Open(path));
    Bytes got = PullMpegVideo(r);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(r.Status(), kMpegStatusEndOfData);
    ASSERT_EQ(rec.ui.Errors().size(), 1u);
    EXPECT_NE(rec.ui.Errors()[0].find("PID 0x100"), std::string::npos) << rec.ui.Errors()[0];
    EXPECT_NE(rec.ui.Errors()[0].find("PID 0x810"), std::string::npos);
    // Seeking does not bring the data back, and the message is not repeated.
    r.StreamDetectTransport();
    r.Seek(0);
    r.StreamInitBits();
    EXPECT_EQ(r.Status(), kMpegStatusEndOfData);
    EXPECT_EQ(rec.ui.Errors().size(), 1u);
}

// Transport streams of 192-byte packets (a time code before each packet)
// and of 204-byte packets (with check bytes) cannot be read as the 188-byte
// streams are: they are refused, not taken as elementary streams whose
// pictures would come out damaged and without their sound.
TEST(DemuxPackets, TransportStreamsOfOtherPacketSizesAreRefused)
{
    std::string path = Fixture("ts_camera_pids.ts", "-f lavfi -i testsrc2=size=176x144:rate=25 -t 1 "
                                                    "-c:v mpeg2video -f mpegts -streamid 0:0x810");
    ASSERT_FALSE(path.empty());
    const Bytes ts = ReadFile(path);
    ASSERT_EQ(ts.size() % 188, 0u);
    std::string dir = TempDir("packet_sizes");
    for (size_t size : {192u, 204u}) {
        Bytes b;
        for (size_t p = 0; p < ts.size(); p += 188) {
            const Bytes extra = RandomBytes(size - 188, uint32_t(p));
            if (size == 192)
                Append(b, extra);
            Append(b, Bytes(ts.begin() + long(p), ts.begin() + long(p + 188)));
            if (size == 204)
                Append(b, extra);
        }
        ScopedRecorder rec;
        MpegStreamReader r;
        ASSERT_TRUE(r.Open(Save(dir, "other.ts", b)));
        EXPECT_TRUE(PullMpegVideo(r).empty()) << size;
        EXPECT_EQ(r.Status(), kMpegStatusEndOfData) << size;
        ASSERT_EQ(rec.ui.Errors().size(), 1u) << size;
        const std::string text = rec.ui.Errors()[0];
        EXPECT_NE(text.find(std::to_string(size) + "-byte packets"), std::string::npos) << text;
    }
    // The 188-byte stream itself is read.
    MpegStreamReader r;
    ASSERT_TRUE(r.Open(path));
    EXPECT_FALSE(PullMpegVideo(r).empty());
}

// A stream whose tables name the camera's video PID but that ends before
// any video packet (here cut after its first two packets) is refused as
// having no video there, not as having its video on another PID.
TEST(DemuxPackets, TransportStreamWithTablesButNoVideoIsRefusedForItsMissingVideo)
{
    std::string path = Fixture("ts_camera_pids.ts", "-f lavfi -i testsrc2=size=176x144:rate=25 -t 1 "
                                                    "-c:v mpeg2video -f mpegts -streamid 0:0x810");
    ASSERT_FALSE(path.empty());
    Bytes b = ReadFile(path);
    ASSERT_GT(b.size(), 400u);
    ASSERT_EQ(b[0], 0x47);
    ASSERT_EQ(b[188], 0x47);
    b.resize(400);
    std::string dir = TempDir("tables_only");
    ScopedRecorder rec;
    MpegStreamReader r;
    ASSERT_TRUE(r.Open(Save(dir, "tables.ts", b)));
    EXPECT_TRUE(PullMpegVideo(r).empty());
    EXPECT_EQ(r.Status(), kMpegStatusEndOfData);
    ASSERT_EQ(rec.ui.Errors().size(), 1u);
    const std::string text = rec.ui.Errors()[0];
    EXPECT_NE(text.find("has no video on PID 0x810"), std::string::npos) << text;
    EXPECT_EQ(text.find("not on PID"), std::string::npos) << text;
}
