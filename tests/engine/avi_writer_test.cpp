/*
 * Tests the AVI writer by writing DV and raw RGB movies and reading them back three ways: through
 * ffprobe and ffmpeg, which must report the expected streams and no warnings; through fixed byte
 * offsets into the file; and through AviReader. Frames reads a fixture's frames and sound chunks
 * with AviReader, WriteAll replays them interleaved into an AviWriter, and ExpectReadBack checks
 * that a fresh reader returns the same bytes. The tests set the process-wide SourceSound, Source
 * and RunValues before setup, and the probes expect those values back in the stream headers.
 * Refused setups and failed writes are checked through the messages a ScopedRecorder captures and
 * through the RunFailed flag.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "common/test_support.h"
#include "engine/avi_reader.h"
#include "engine/avi_riff.h"
#include "engine/avi_writer.h"
#include "engine/run_control.h"
#include "engine/source_info.h"

using testsupport::FrameMd5;
using testsupport::Md5Hex;
using testsupport::RunCommand;
using Bytes = std::vector<uint8_t>;

namespace {

// Gathers every sound byte a reader hands over into one flat buffer, ignoring the first argument
// and chunk boundaries, and always reports success.
struct SoundCollector : AviSoundSink {
    Bytes bytes;
    bool PassSound(uint32_t, const uint8_t* data, uint32_t length) override
    {
        bytes.insert(bytes.end(), data, data + length);
        return true;
    }
};

// ffprobe's view of one stream: key=value lines.
std::string Probe(const std::string& path, const std::string& stream, const std::string& entries)
{
    // -count_packets makes nb_read_packets available and default=nw=1 prints bare key=value lines,
    // so the result compares directly with a literal; stderr is merged in so probe errors show up
    // in the mismatch.
    return RunCommand("ffprobe -v error -count_packets -select_streams " + stream + " -show_entries stream=" +
                      entries + " -of default=nw=1 '" + path + "' 2>&1")
        .out;
}

// Everything ffprobe and ffmpeg complain about while reading the whole file
// (but the note of ffmpeg's command line on plain PCM, which has no channel
// mask; ffmpeg's own AVIs get it too).
std::string Complaints(const std::string& path)
{
    // ffmpeg copies every stream into the null muxer, reading all packets without decoding; in the
    // ffprobe part stderr goes to the pipe and stdout to /dev/null, so only warnings remain, and
    // an empty result means neither tool warned.
    return RunCommand("ffmpeg -nostdin -v warning -i '" + path +
                      "' -map 0 -c copy -f null - 2>&1 | grep -v '^Guessed Channel Layout'")
               .out +
           RunCommand("ffprobe -v warning -show_streams '" + path + "' 2>&1 >/dev/null").out;
}

std::string MediaInfoProfile(const std::string& path)
{
    return RunCommand("mediainfo --Inform='General;%Format_Profile%' '" + path + "'").out;
}

struct Media {
    std::vector<Bytes> frames;
    std::vector<Bytes> sound;   // one chunk per frame
};

Media Frames(const std::string& fixture, const std::string& args)
{
    Media m;
    // An empty fixture path or a failed Open returns empty Media, which the callers' non-empty
    // assertions then catch.
    std::string path = testsupport::Fixture(fixture, args);
    AviReader r;
    uint32_t total;
    int ext;
    if (path.empty() || r.Open(path, &total, &ext) != 0)
        return m;
    // Each PassSound call becomes its own entry, keeping the chunk boundaries the reader delivers;
    // WriteAll later writes one sound chunk per entry.
    struct Sink : AviSoundSink {
        Media* m;
        bool PassSound(uint32_t, const uint8_t* d, uint32_t n) override
        {
            m->sound.emplace_back(d, d + n);
            return true;
        }
    } sink;
    sink.m = &m;
    r.SetSoundSink(&sink);
    // Set to 1 here and in ExpectReadBack, so the source and the written file are read under the
    // same value.
    RunValues().PulldownPassCount = 1;
    // Frames go through a 1 MiB buffer and only the n bytes ReadFrame reports are kept.
    Bytes buf(1 << 20);
    for (uint32_t i = 0; i < total; i++) {
        uint32_t n = r.ReadFrame(buf.data(), static_cast<uint32_t>(buf.size()));
        m.frames.emplace_back(buf.begin(), buf.begin() + n);
    }
    r.CopySourceSound(sink);
    return m;
}

void ExpectReadBack(const std::string& path, const Media& m)
{
    AviReader r;
    SoundCollector got;
    r.SetSoundSink(&got);
    RunValues().PulldownPassCount = 1;
    uint32_t total;
    int ext;
    ASSERT_EQ(r.Open(path, &total, &ext), 0);
    // The frame count must match before the loop indexes m.frames.
    ASSERT_EQ(total, m.frames.size());
    Bytes buf(1 << 20);
    for (size_t i = 0; i < m.frames.size(); i++) {
        uint32_t n = r.ReadFrame(buf.data(), static_cast<uint32_t>(buf.size()));
        ASSERT_EQ(Bytes(buf.begin(), buf.begin() + n), m.frames[i]) << i;
    }
    // Sound is compared as one concatenated stream, so chunk boundaries may differ but every byte
    // must come back in order.
    EXPECT_EQ(r.CopySourceSound(got), 1);
    Bytes want;
    for (const Bytes& s : m.sound)
        want.insert(want.end(), s.begin(), s.end());
    EXPECT_EQ(got.bytes, want);
    // Seeks to the last frame first and then back to frame 0, so both a forward and a backward
    // jump through the index must land on the right chunk.
    for (uint32_t n : {static_cast<uint32_t>(m.frames.size() - 1), 0u}) {
        ASSERT_EQ(r.SeekFrame(n), 1);
        uint32_t len = r.ReadCurrentChunk(buf.data(), static_cast<uint32_t>(buf.size()));
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + len), m.frames[n]);
    }
}

std::vector<std::string> Md5s(const std::vector<Bytes>& frames)
{
    std::vector<std::string> v;
    for (const Bytes& f : frames)
        v.push_back(Md5Hex(f.data(), f.size()));
    return v;
}

void WriteAll(AviWriter& w, const Media& m)
{
    // Frame i is written before sound chunk i, interleaving video and sound; when one list is
    // longer, the loop writes the rest of it alone. 01wb is stream 1's sound chunk code.
    for (size_t i = 0; i < std::max(m.frames.size(), m.sound.size()); i++) {
        if (i < m.frames.size()) {
            ASSERT_TRUE(w.WriteVideoFrame(m.frames[i].data(), static_cast<uint32_t>(m.frames[i].size())));
        }
        if (i < m.sound.size()) {
            ASSERT_TRUE(w.WriteChunk(MakeFourcc("01wb"), m.sound[i].data(), static_cast<uint32_t>(m.sound[i].size())));
        }
    }
    ASSERT_TRUE(w.Close());
}

// dv50 chooses SetupDv50 over SetupDv25; is576 chooses 25/1 over 30000/1001 and is passed to
// setup; rate and size hold the ffprobe lines expected back.
struct DvCase {
    const char* fixture;
    const char* args;
    bool dv50;
    bool is576;
    const char* rate;
    const char* size;
};

class AviWriterDv : public ::testing::TestWithParam<DvCase> {};

} // namespace

TEST_P(AviWriterDv, WritesWhatFfprobeAndOurReaderRead)
{
    const DvCase& c = GetParam();
    Media m = Frames(c.fixture, c.args);
    ASSERT_FALSE(m.frames.empty());
    ASSERT_FALSE(m.sound.empty());
    testsupport::ScopedRecorder rec;
    // These globals are set before setup, and the probes below expect exactly these sound and
    // frame rate values in the written stream headers.
    SourceSound() = SourceSoundFormat{2, 48000, 16};
    Source().VideoRate = c.is576 ? 25 : 30000;
    Source().VideoScale = c.is576 ? 1 : 1001;
    RunValues().UncompressedOutput = 0;
    std::string dir = testsupport::TempDir("avi_writer_dv");
    std::string out = dir + "/newmovie.avi";
    AviWriter w;
    ASSERT_TRUE(c.dv50 ? w.SetupDv50(out, static_cast<uint32_t>(m.frames.size()), c.is576)
                       : w.SetupDv25(out, static_cast<uint32_t>(m.frames.size()), c.is576));
    WriteAll(w, m);
    EXPECT_TRUE(rec.ui.Errors().empty());

    // The MD5 of each packet from ffmpeg's stream copy must match the frames given to the writer,
    // so no frame may be altered, dropped or reordered.
    EXPECT_EQ(Complaints(out), "");
    std::string count = std::to_string(m.frames.size());
    EXPECT_EQ(Probe(out, "v:0", "codec_name,width,height,r_frame_rate,nb_frames,nb_read_packets"),
              std::string("codec_name=dvvideo\n") + c.size + "r_frame_rate=" + c.rate + "\nnb_frames=" + count +
                  "\nnb_read_packets=" + count + "\n");
    EXPECT_EQ(Probe(out, "a:0", "codec_name,sample_rate,channels,bits_per_sample"),
              "codec_name=pcm_s16le\nsample_rate=48000\nchannels=2\nbits_per_sample=16\n");
    EXPECT_EQ(FrameMd5(out, "-map 0:v -c copy"), Md5s(m.frames));
    ExpectReadBack(out, m);
}

// The instances are named dv25 and dv50: NTSC 4:1:1 written through SetupDv25 and PAL 4:2:2 at 50
// Mbit/s through SetupDv50.
INSTANTIATE_TEST_SUITE_P(
    Formats, AviWriterDv,
    ::testing::Values(
        DvCase{"w_dv25.avi",
               "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i sine=sample_rate=48000 -t 0.3 "
               "-c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ac 2",
               false, false, "30000/1001", "width=720\nheight=480\n"},
        DvCase{"w_dv50.avi",
               "-f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 -t 0.3 "
               "-c:v dvvideo -pix_fmt yuv422p -b:v 50M -c:a pcm_s16le -ac 2",
               true, true, "25/1", "width=720\nheight=576\n"}),
    [](const auto& info) { return std::string(info.param.dv50 ? "dv50" : "dv25"); });

TEST(AviWriter, LayoutOfTheHeaderAreas)
{
    testsupport::ScopedRecorder rec;
    SourceSound() = SourceSoundFormat{2, 48000, 16};
    std::string dir = testsupport::TempDir("avi_writer_layout");
    std::string out = dir + "/newmovie.avi";
    AviWriter w;
    // A 2 x 2 RGB24 movie at 25/1 has 12-byte frames; writing one frame and 7680 bytes of sound,
    // which is 1920 stereo 16-bit sample frames, fixes every offset checked below.
    ASSERT_TRUE(w.SetupRgb24(out, 2, 25, 1, 2, 2));
    Bytes frame(12, 7), snd(7680, 1);
    ASSERT_TRUE(w.WriteVideoFrame(frame.data(), 12));
    ASSERT_TRUE(w.WriteChunk(MakeFourcc("01wb"), snd.data(), 7680));
    ASSERT_TRUE(w.Close());
    Bytes f = testsupport::ReadFile(out);
    // The file must reach past the last table entry before any offset is read.
    ASSERT_GT(f.size(), 169776u);
    // Each chunk starts where the previous one ends, 8 header bytes plus its size: avih at 24 + 8
    // + 56 = 88, and strf at 164 + 8 + 40 = 212. Each indx is 32248 bytes, 24 of header plus 2014
    // entries of 16, and the JUNK at 65104 fills the header area up to 96788.
    struct At {
        size_t offset;
        const char* code;
        uint32_t size;
    } table[] = {
        {0, "RIFF", static_cast<uint32_t>(f.size() - 8)},
        {12, "LIST", 96768}, {24, "avih", 56}, {88, "LIST", 32372}, {100, "strh", 56}, {164, "strf", 40},
        {212, "indx", 32248}, {32468, "LIST", 32360}, {32480, "strh", 56}, {32544, "strf", 18},
        {32570, "JUNK", 2}, {32580, "indx", 32248}, {64836, "LIST", 260}, {65104, "JUNK", 31676},
        {96788, "LIST", 8192}, {104988, "LIST", 152}, {105148, "JUNK", 96}, {105264, "ix00", 32248},
        {137520, "ix01", 32248}, {169776, "00db", 12},
    };
    for (const At& a : table) {
        EXPECT_EQ(FourccText(LoadU32(&f[a.offset])), a.code) << a.offset;
        EXPECT_EQ(LoadU32(&f[a.offset + 4]), a.size) << a.offset;
    }
    // The movi list header sits at 105252, with its type code at 105260, just before ix00.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[105260]), 4), "movi");
    EXPECT_EQ(FourccText(LoadU32(&f[96800])), "TAPE");
    // The TAPE chunk's size is the output path's length plus one.
    EXPECT_EQ(LoadU32(&f[96804]), out.size() + 1);
    // Super index: one segment each, pointing at the standard indexes.
    EXPECT_EQ(LoadU32(&f[212 + 12]), 1u);
    EXPECT_EQ(LoadU32(&f[32580 + 12]), 1u);
    // Super index entries start 32 bytes into indx, at 244 here: an 8-byte offset, then size and
    // duration; ix00's size 32256 includes its 8-byte header, and its duration is the single
    // frame.
    EXPECT_EQ(LoadU32(&f[244]), 105264u);
    EXPECT_EQ(LoadU32(&f[244 + 8]), 32256u);
    EXPECT_EQ(LoadU32(&f[244 + 12]), 1u);
    EXPECT_EQ(LoadU32(&f[32612]), 137520u);
    // For sound the duration counts sample frames: 7680 bytes / 4 bytes per sample frame = 1920.
    EXPECT_EQ(LoadU32(&f[32612 + 12]), 1920u);
    // idx1 follows the movie data: "7Fxx" then absolute chunk positions.
    size_t idx1 = 169776 + 8 + 12 + 8 + 7680;
    // idx1 follows the 00db chunk (8 + 12) and the sound chunk (8 + 7680); 8 + 16 + 8 bytes in
    // lies the second entry's offset field, which points at the 00db at 169776.
    EXPECT_EQ(FourccText(LoadU32(&f[idx1])), "idx1");
    EXPECT_EQ(FourccText(LoadU32(&f[idx1 + 8])), "7Fxx");
    EXPECT_EQ(LoadU32(&f[idx1 + 8 + 16 + 8]), 169776u);
    // The sound header: 2 channels of 16 bits, 4-byte blocks.
    EXPECT_EQ(LoadU32(&f[32480 + 8 + 20]), 4u);       // scale
    EXPECT_EQ(LoadU32(&f[32480 + 8 + 24]), 192000u);  // rate
    EXPECT_EQ(LoadU32(&f[32480 + 8 + 32]), 1920u);    // length in sample frames
    EXPECT_TRUE(rec.ui.Errors().empty());
}

TEST(AviWriter, ManyTinyFramesSpillIntoAvixSegments)
{
    // 3600 frames of 3 x 2 pixels (18 bytes) with mono sound, past the
    // 3500 frames of the first segment.
    testsupport::ScopedRecorder rec;
    // Mono 16-bit at 44100 Hz and 25 frames per second is 1764 samples per frame, hence 3528-byte
    // chunks, with 3530 bytes on two frames out of three.
    SourceSound() = SourceSoundFormat{1, 44100, 16};
    Media m;
    for (uint32_t i = 0; i < 3600; i++) {
        Bytes fr(18);
        for (size_t k = 0; k < fr.size(); k++)
            fr[k] = static_cast<uint8_t>(i * 31 + k * 7 + (i >> 8));
        m.frames.push_back(fr);
        m.sound.push_back(Bytes(i % 3 == 0 ? 3528 : 3530, static_cast<uint8_t>(i)));
    }
    std::string dir = testsupport::TempDir("avi_writer_avix");
    std::string out = dir + "/newmovie.avi";
    AviWriter w;
    ASSERT_TRUE(w.SetupRgb24(out, 3600, 25, 1, 2, 3));
    // With 18-byte frames the first segment is capped at 3500 frames, so 3600 frames must spill
    // into a second, AVIX segment.
    EXPECT_EQ(w.FramesPerSegment(), 3500u);
    WriteAll(w, m);
    EXPECT_TRUE(rec.ui.Errors().empty());

    EXPECT_EQ(Complaints(out), "");
    EXPECT_EQ(Probe(out, "v:0", "codec_name,width,height,r_frame_rate,nb_frames,nb_read_packets"),
              "codec_name=rawvideo\nwidth=3\nheight=2\nr_frame_rate=25/1\nnb_frames=3600\nnb_read_packets=3600\n");
    // 1200 chunks of 1764 and 2400 of 1765 sample frames.
    EXPECT_EQ(Probe(out, "a:0", "sample_rate,channels,bits_per_sample,nb_frames"),
              "sample_rate=44100\nchannels=1\nbits_per_sample=16\nnb_frames=6352800\n");
    EXPECT_EQ(FrameMd5(out, "-map 0:v -c copy"), Md5s(m.frames));
    // mediainfo must recognise the file as OpenDML.
    EXPECT_NE(MediaInfoProfile(out).find("OpenDML"), std::string::npos);
    Bytes f = testsupport::ReadFile(out);
    // The video super index now has two entries in use, one per segment of 3500 and 100 frames.
    EXPECT_EQ(LoadU32(&f[212 + 12]), 2u);
    ExpectReadBack(out, m);
    AviReader r;
    uint32_t total;
    int ext;
    ASSERT_EQ(r.Open(out, &total, &ext), 0);
    // Open reports ext as 1 for this two-segment file.
    EXPECT_EQ(ext, 1);
    Bytes buf(64);
    // Frame 3550 lies in the second segment, so this seek has to go through the second standard
    // index.
    ASSERT_EQ(r.SeekFrame(3550), 1);
    ASSERT_EQ(r.ReadCurrentChunk(buf.data(), 64), 18u);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 18), m.frames[3550]);
}

TEST(AviWriter, OddFramesArePaddedAndOldFilesEmptied)
{
    testsupport::ScopedRecorder rec;
    SourceSound() = SourceSoundFormat{2, 48000, 16};
    std::string dir = testsupport::TempDir("avi_writer_odd");
    std::string out = dir + "/newmovie.avi";
    // A 3 MiB file of 0x55 bytes sits where the output goes, so stale bytes would show up past the
    // new RIFF.
    testsupport::WriteFile(out, Bytes(3 << 20, 0x55));
    Media m;
    for (int i = 0; i < 5; i++)
        m.frames.push_back(Bytes(9, static_cast<uint8_t>(i + 1)));   // 3 x 1 pixels
    AviWriter w;
    ASSERT_TRUE(w.SetupRgb24(out, 5, 30000, 1001, 1, 3));
    WriteAll(w, m);   // no sound chunks at all
    Bytes f = testsupport::ReadFile(out);
    // The file size must equal the RIFF size plus its 8-byte header, so none of the old 3 MiB
    // remains.
    EXPECT_EQ(f.size(), LoadU32(&f[4]) + 8u);
    EXPECT_EQ(LoadU32(&f[32580 + 12]), 0u);   // sound super index: nothing in use
    // With no sound written, a JUNK chunk stands where ix01 sits when sound is present.
    EXPECT_EQ(FourccText(LoadU32(&f[137520])), "JUNK");
    EXPECT_EQ(Complaints(out), "");
    EXPECT_EQ(Probe(out, "v:0", "r_frame_rate,nb_read_packets"), "r_frame_rate=30000/1001\nnb_read_packets=5\n");
    EXPECT_EQ(FrameMd5(out, "-map 0:v -c copy"), Md5s(m.frames));
    ExpectReadBack(out, m);
    EXPECT_TRUE(rec.ui.Errors().empty());
}

TEST(AviWriter, RefusalsAndWriteErrors)
{
    std::string dir = testsupport::TempDir("avi_writer_errors");
    Bytes frame(12, 1);
    {
        testsupport::ScopedRecorder rec;
        AviWriter w;
        // A zero rate and a zero scale are each refused with one error message and create nothing;
        // the write after a refused setup fails without another message, leaving 2 errors.
        EXPECT_FALSE(w.SetupRgb24(dir + "/a.avi", 1, 0, 1, 2, 2));
        EXPECT_FALSE(w.SetupRgb24(dir + "/b.avi", 1, 25, 0, 2, 2));
        EXPECT_FALSE(w.WriteVideoFrame(frame.data(), 12));
        EXPECT_EQ(rec.ui.Errors().size(), 2u);
        EXPECT_FALSE(std::filesystem::exists(dir + "/a.avi"));
    }
    {
        testsupport::ScopedRecorder rec;
        AviWriter w;
        // A path into a missing folder fails at open, reported with the full path.
        std::string bad = dir + "/no/such/folder/newmovie.avi";
        EXPECT_FALSE(w.SetupRgb24(bad, 1, 25, 1, 2, 2));
        EXPECT_EQ(rec.ui.Errors(), std::vector<std::string>{"Could not open " + bad + " for writing."});
        EXPECT_FALSE(w.WriteVideoFrame(frame.data(), 12));
    }
    {
        // A full disk: the file may not grow past the header area.
        testsupport::ScopedRecorder rec;
        RunFlags().RunFailed = 0;
        AviWriter w;
        struct rlimit old;
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit small = old;
        // 200000 bytes leaves room for the header area, where frames start at 169776, but not for
        // 100000 20-byte frame chunks, so setup succeeds and a later write fails; SIGXFSZ is
        // ignored so that write returns an error instead of ending the process.
        small.rlim_cur = 200000;
        auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        bool ok = w.SetupRgb24(dir + "/full-disk.avi", 100, 25, 1, 2, 2);
        for (int i = 0; ok && i < 100000; i++)
            ok = w.WriteVideoFrame(frame.data(), 12);
        const bool closed = w.Close();
        // The limit and the signal handler are restored before any check, so later tests can write
        // normally.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldSignal);
        EXPECT_FALSE(closed);
        // The failed write and the failed Close together show exactly one error, and RunFailed is
        // raised to 1.
        EXPECT_EQ(rec.ui.Errors(),
                  std::vector<std::string>{"Write AVI file error - disk full, or folder read-only, or file in use "
                                           "by another application?"});
        EXPECT_EQ(RunFlags().RunFailed, 1);
    }
    {
        // A frame size of 1 GB gives one frame per segment: the 2015th
        // segment would run past the super index.
        testsupport::ScopedRecorder rec;
        // A 40-byte bitmap header for 2 x 2 pixels, one plane, 24 bits; byte 23 is the top byte of
        // the little-endian image size at offset 20, so 0x40 there makes it 0x40000000.
        Bytes fmt(40, 0);
        fmt[0] = 40;
        fmt[4] = 2;
        fmt[8] = 2;
        fmt[12] = 1;
        fmt[14] = 24;
        fmt[23] = 0x40;   // image size 1 GB
        AviWriter w;
        std::string out = dir + "/full.avi";
        ASSERT_TRUE(w.WriteHeader(out, 1, 1, 25, "Korvyn", 0, fmt.data(), 40, true));
        // The stated image size, not the 12 bytes actually written, sets the segment length: one
        // frame per segment.
        EXPECT_EQ(w.FramesPerSegment(), 1u);
        // kSuperIndexEntries frames fill every super index entry; the next two writes fail, but
        // only the first one reports an error.
        for (uint32_t i = 0; i < AviWriter::kSuperIndexEntries; i++)
            ASSERT_TRUE(w.WriteVideoFrame(frame.data(), 12)) << i;
        EXPECT_FALSE(w.WriteVideoFrame(frame.data(), 12));
        EXPECT_FALSE(w.WriteVideoFrame(frame.data(), 12));
        EXPECT_EQ(rec.ui.Errors().size(), 1u);
        w.Close();
        AviReader r;
        uint32_t total;
        int ext;
        ASSERT_EQ(r.Open(out, &total, &ext), 0);
        EXPECT_EQ(total, AviWriter::kSuperIndexEntries);
        Bytes buf(64);
        // Frame 2013, the last one written, must still be reachable through the final segment.
        ASSERT_EQ(r.SeekFrame(2013), 1);
        EXPECT_EQ(r.ReadCurrentChunk(buf.data(), 64), 12u);
    }
}
