/*
 * Checks AviReader against ffmpeg and against AVIs built byte by byte with the avitest helpers.
 * Frames read from ffmpeg-made files are hashed and compared with ffmpeg's framemd5 of the copied
 * video stream. Sound passed to a SoundCollector is compared with ffmpeg's md5 of the copied
 * audio, so the reader must hand over the stored bytes unchanged apart from row order. The
 * hand-built files cover open error codes, read-only files, header oddities, padding, frames
 * larger than the buffer, cut files, top-down rows, the bounds of OpenDML indexes and the trace
 * file. The file sniffer is checked on small ffmpeg fixtures and byte strings.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "common/test_support.h"
#include "engine/avi_reader.h"
#include "engine/avi_riff.h"
#include "engine/file_sniffer.h"
#include "engine/run_control.h"
#include "engine/source_info.h"
#include "engine/avi_test_files.h"

using namespace avitest;
using testsupport::Fixture;
using testsupport::FrameMd5;
using testsupport::Md5Hex;

namespace {

// Appends every sound chunk the reader passes, in arrival order, and counts the chunks; the first
// argument is ignored.
struct SoundCollector : AviSoundSink {
    Bytes bytes;
    int chunks = 0;
    bool PassSound(uint32_t, const uint8_t* data, uint32_t length) override
    {
        bytes.insert(bytes.end(), data, data + length);
        chunks++;
        return true;
    }
};

// 1 MiB (1,048,576 bytes) is above any frame these tests read; the largest raw frame is 320 * 240
// * 3 = 230,400 bytes.
constexpr uint32_t kBuffer = 1 << 20;

std::string WriteTemp(const std::string& dir, const std::string& name, const Bytes& b)
{
    std::string p = dir + "/" + name;
    testsupport::WriteFile(p, b);
    return p;
}

// Flips rows back to the order in which the file holds them.
void FlipBack(uint8_t* data, size_t length, int height)
{
    // Example: height 3 and length 12 give rows of 4 bytes, so rows 0 and 2 swap and row 1 stays;
    // the length must be a whole number of rows.
    size_t stride = length / height;
    for (int t = 0, b = height - 1; t < b; t++, b--)
        std::swap_ranges(data + stride * t, data + stride * (t + 1), data + stride * b);
}

std::string SoundMd5(const std::string& path)
{
    // ffmpeg's md5 muxer prints "MD5=" followed by 32 hex digits, which are cut out here; output
    // without '=' gives an empty string.
    testsupport::CommandResult r =
        testsupport::RunCommand("ffmpeg -nostdin -loglevel error -i '" + path + "' -map 0:a -c copy -f md5 - 2>/dev/null");
    size_t eq = r.out.find('=');
    return eq == std::string::npos ? "" : r.out.substr(eq + 1, 32);
}

// One fixture's name and ffmpeg arguments, plus what the reader must report for it: DV,
// uncompressed, sound present, and top-down rows.
struct RealFile {
    const char* name;
    const char* args;
    bool dv;
    bool uncompressed;
    bool sound;
    bool topDown;
};

const RealFile kRealFiles[] = {
    {"dv25_sound.avi",
     "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i sine=sample_rate=48000 -t 0.4 "
     "-c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ac 2",
     true, false, true, false},
    {"dv25_pal.avi", "-f lavfi -i testsrc2=size=720x576:rate=25 -t 0.3 -c:v dvvideo -pix_fmt yuv420p", true, false,
     false, false},
    {"dv50_sound.avi",
     "-f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 -t 0.3 "
     "-c:v dvvideo -pix_fmt yuv422p -b:v 50M -c:a pcm_s16le -ac 2",
     true, false, true, false},
    {"dvcprohd.avi", "-f lavfi -i testsrc2=size=960x720:rate=60000/1001 -t 0.1 -c:v dvvideo -pix_fmt yuv422p", true,
     false, false, false},
    {"bgr24_sound.avi",
     "-f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i sine=sample_rate=44100 -t 0.4 "
     "-c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le -ac 1",
     false, true, true, true},
    {"mjpeg_sound.avi",
     "-f lavfi -i testsrc2=size=160x120:rate=25 -f lavfi -i sine=sample_rate=32000 -t 0.4 "
     "-c:v mjpeg -c:a pcm_s16le -ac 2",
     false, false, true, false},
};

class AviReaderReal : public ::testing::TestWithParam<RealFile> {};

} // namespace

TEST_P(AviReaderReal, DeliversEveryFrameAndSoundChunkAndSeeks)
{
    const RealFile& rf = GetParam();
    std::string path = Fixture(rf.name, rf.args);
    ASSERT_FALSE(path.empty());
    // With -c copy, framemd5 hashes the stored packets rather than decoded pictures, and those
    // packets are what ReadFrame must return.
    std::vector<std::string> md5 = FrameMd5(path, "-map 0:v -c copy");
    ASSERT_FALSE(md5.empty());

    testsupport::ScopedRecorder rec;
    RunValues().PulldownPassCount = 1;
    AviReader r;
    SoundCollector sound;
    r.SetSoundSink(&sound);
    uint32_t total = 0;
    int extended = -1;
    // Open returns 0 on success, reports the frame count, and sets extended to 0 for a file
    // without the OpenDML extension (the OpenDML test expects 1).
    ASSERT_EQ(r.Open(path, &total, &extended), 0);
    EXPECT_EQ(extended, 0);
    EXPECT_EQ(total, md5.size());
    EXPECT_EQ(r.IsDv(), rf.dv);
    EXPECT_EQ(r.IsUncompressed(), rf.uncompressed);
    EXPECT_EQ(r.TopDown(), rf.topDown);
    // Open also records in the shared Source() whether the file is uncompressed.
    EXPECT_EQ(Source().UncompressedAvi, rf.uncompressed ? 1 : 0);
    EXPECT_GT(r.Width(), 0);
    EXPECT_GT(r.Height(), 0);

    std::vector<uint8_t> buf(kBuffer);
    for (size_t i = 0; i < md5.size(); i++) {
        uint32_t n = r.ReadFrame(buf.data(), kBuffer);
        ASSERT_GT(n, 0u) << "frame " << i;
        // For the top-down fixture the reader delivers the rows turned, so they are turned back
        // before hashing.
        if (rf.topDown)
            FlipBack(buf.data(), n, r.Height());
        EXPECT_EQ(Md5Hex(buf.data(), n), md5[i]) << "frame " << i;
    }
    // Past the end the last frame comes again.
    uint32_t again = r.ReadFrame(buf.data(), kBuffer);
    if (rf.topDown)
        FlipBack(buf.data(), again, r.Height());
    EXPECT_EQ(Md5Hex(buf.data(), again), md5.back());

    SoundCollector rest;
    // Sound not yet passed during the frame reads arrives through CopySourceSound in a second
    // collector; appended after the first, the whole must hash like ffmpeg's copied audio.
    EXPECT_EQ(r.CopySourceSound(rest), 1);
    sound.bytes.insert(sound.bytes.end(), rest.bytes.begin(), rest.bytes.end());
    if (rf.sound) {
        EXPECT_GT(sound.chunks + rest.chunks, 0);
        EXPECT_EQ(Md5Hex(sound.bytes.data(), sound.bytes.size()), SoundMd5(path));
        EXPECT_EQ(SourceSound().BitsPerSample, 16);
    } else {
        // A file without sound must pass no bytes, neither during reads nor in the copy.
        EXPECT_TRUE(sound.bytes.empty());
    }

    // Seeking by the index, in any order, and past the end.
    for (uint32_t n : {static_cast<uint32_t>(md5.size() - 1), 0u, static_cast<uint32_t>(md5.size() / 2)}) {
        // The order is last, first, then middle (for 10 frames: 9, 0, 5), so the reader must seek
        // backward as well as forward.
        ASSERT_EQ(r.SeekFrame(n), 1) << n;
        uint32_t len = r.ReadCurrentChunk(buf.data(), kBuffer);
        ASSERT_GT(len, 0u);
        if (rf.topDown)
            FlipBack(buf.data(), len, r.Height());
        EXPECT_EQ(Md5Hex(buf.data(), len), md5[n]) << n;
    }
    // One past the last frame is refused with 0.
    EXPECT_EQ(r.SeekFrame(static_cast<uint32_t>(md5.size())), 0);
    EXPECT_TRUE(rec.ui.Errors().empty());
}

INSTANTIATE_TEST_SUITE_P(FfmpegFiles, AviReaderReal, ::testing::ValuesIn(kRealFiles),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             // Test names are cut at the first dot: "dv25_sound.avi" becomes
                             // "dv25_sound".
                             return n.substr(0, n.find('.'));
                         });

TEST(AviReader, OpenDmlFileIsReadAcrossItsAvixSegments)
{
    // ffmpeg starts a new RIFF at 1 GB: 188 s of 320x240 frames just pass it.
    // Made in the test's own folder (removed when it passes), not kept as a
    // fixture: a gigabyte per build folder is too much to leave lying about.
    const std::string path = testsupport::TempDir("odml_bgr24") + "/odml_bgr24.avi";
    ASSERT_EQ(testsupport::RunCommand("ffmpeg -nostdin -y -loglevel error -f lavfi -i testsrc2=size=320x240:rate=25 "
                                      "-f lavfi -i sine=sample_rate=8000 -t 188 -c:v rawvideo -pix_fmt bgr24 "
                                      "-c:a pcm_s16le -ac 1 '" + path + "' 2>&1")
                  .status,
              0);
    std::vector<std::string> md5 = FrameMd5(path, "-map 0:v -c copy");
    // 188 s at 25 frames per second gives 4700 frames of 230,400 bytes each, which is
    // 1,082,880,000 bytes of video, past 1 GiB (1,073,741,824).
    ASSERT_EQ(md5.size(), 4700u);

    testsupport::ScopedRecorder rec;
    RunValues().PulldownPassCount = 1;
    AviReader r;
    SoundCollector sound;
    r.SetSoundSink(&sound);
    uint32_t total = 0;
    int extended = 0;
    ASSERT_EQ(r.Open(path, &total, &extended), 0);
    // extended was preset to 0, so this 1 must come from Open.
    EXPECT_EQ(extended, 1);
    EXPECT_EQ(total, 4700u);
    std::vector<uint8_t> buf(kBuffer);
    for (size_t i = 0; i < md5.size(); i++) {
        uint32_t n = r.ReadFrame(buf.data(), kBuffer);
        // ASSERT stops at the first wrong frame, so a fault gives one failure rather than
        // thousands.
        ASSERT_EQ(n, 320u * 240 * 3) << i;
        FlipBack(buf.data(), n, 240);
        ASSERT_EQ(Md5Hex(buf.data(), n), md5[i]) << i;
    }
    EXPECT_EQ(r.CopySourceSound(sound), 1);
    EXPECT_EQ(Md5Hex(sound.bytes.data(), sound.bytes.size()), SoundMd5(path));

    // The super index reaches into the second segment.
    for (uint32_t n : {4699u, 10u, 4600u}) {
        // Frame 4699 starts 4699 * 230,400 = 1,082,649,600 bytes into the video, beyond 1 GiB.
        ASSERT_EQ(r.SeekFrame(n), 1) << n;
        uint32_t len = r.ReadCurrentChunk(buf.data(), kBuffer);
        ASSERT_EQ(len, 320u * 240 * 3);
        FlipBack(buf.data(), len, 240);
        EXPECT_EQ(Md5Hex(buf.data(), len), md5[n]) << n;
    }
    EXPECT_EQ(r.SeekFrame(4700), 0);
    EXPECT_TRUE(rec.ui.Errors().empty());
}

TEST(AviReader, OpenRefusalsGiveTheirCodes)
{
    std::string dir = testsupport::TempDir("avi_refusals");
    AviSpec good;
    good.frames = {Pattern(24, 1)};
    Bytes ok = MakeAvi(good);

    Bytes notRiff = ok;
    // Replaces the "RIFF" tag at offset 0; the next case replaces the form type at offset 8.
    std::memcpy(notRiff.data(), "RIFX", 4);
    Bytes notAvi = ok;
    std::memcpy(notAvi.data() + 8, "WAVE", 4);
    // 11 bytes are one short of the 12-byte header ("RIFF", size, form type), so the reader
    // reaches the end of the file.
    Bytes cut(ok.begin(), ok.begin() + 11);
    AviSpec deep = good;
    // 32 bits per pixel must give kAviDeepColour and 16 must give kAviShallowColour, while the
    // handler "DIB " still opens.
    deep.bits = 32;
    AviSpec shallow = good;
    shallow.bits = 16;
    AviSpec dib = good;
    dib.handler = "DIB ";

    struct Case {
        const char* name;
        Bytes data;
        int code;
    } cases[] = {
        {"ok", ok, 0},
        {"rifx", notRiff, kAviFormatError},
        {"wave", notAvi, kAviFormatError},
        {"cut", cut, kAviEndOfFile},
        {"deep", MakeAvi(deep), kAviDeepColour},
        {"shallow", MakeAvi(shallow), kAviShallowColour},
        {"dib", MakeAvi(dib), 0},
        {"empty", {}, kAviEndOfFile},
    };
    for (const Case& c : cases) {
        AviReader r;
        uint32_t total;
        int ext;
        // Each case gets a fresh reader and a file named after the case.
        EXPECT_EQ(r.Open(WriteTemp(dir, c.name, c.data), &total, &ext), c.code) << c.name;
    }
    AviReader r;
    uint32_t total;
    int ext;
    EXPECT_EQ(r.Open(dir + "/missing.avi", &total, &ext), kAviCannotOpen);
    EXPECT_EQ(AviErrorText(kAviCannotOpen),
              "Cannot open input file for read & write\nIf the file exists, check if the file is read-only\n"
              "and close any applications that may have created\nor are using this file");
    EXPECT_EQ(AviErrorText(kAviEndOfFile), "End of file - part of AVI is missing");
    EXPECT_EQ(AviErrorText(kAviFormatError), "AVI Format error\nThe DV-AVI does not conform to standard");
    EXPECT_EQ(AviErrorText(kAviDeepColour),
              "24 bit color + transparency not supported, use Millions of colors, not Millions+");
    // For kAviShallowColour, only non-empty text is required.
    EXPECT_FALSE(AviErrorText(kAviShallowColour).empty());
}

TEST(AviReader, ReadOnlyFileIsStillRead)
{
    std::string dir = testsupport::TempDir("avi_readonly");
    AviSpec s;
    s.frames = {Pattern(24, 3), Pattern(24, 4)};
    std::string p = WriteTemp(dir, "ro.avi", MakeAvi(s));
    // 0444 leaves read permission only, so an ordinary user cannot open the file for writing.
    ASSERT_EQ(chmod(p.c_str(), 0444), 0);
    // Permissions do not stop root: make the file immutable then.
    struct Guard {
        std::string path;
        bool immutable = false;
        ~Guard()
        {
            // Clears the immutable flag when the test ends, so that the scratch folder can be
            // deleted.
            if (immutable)
                testsupport::RunCommand("chattr -i '" + path + "' 2>/dev/null");
        }
    } guard{p};
    // Root ignores permission bits, so the file is made immutable with chattr instead; immutable
    // is set only if that succeeded.
    if (geteuid() == 0)
        guard.immutable = testsupport::RunCommand("chattr +i '" + p + "' 2>/dev/null").status == 0;
    // If the file can still be opened for writing, the test still runs but prints that only a
    // plain open is exercised.
    if (FILE* w = std::fopen(p.c_str(), "r+b")) {
        std::fclose(w);
        std::printf("note: %s stays writable here; only the plain open is exercised\n", p.c_str());
    }
    AviReader r;
    uint32_t total;
    int ext;
    ASSERT_EQ(r.Open(p, &total, &ext), 0);
    std::vector<uint8_t> buf(64);
    EXPECT_EQ(r.ReadFrame(buf.data(), 64), 24u);
    // The second read returns the second 24-byte frame, Pattern(24, 4).
    EXPECT_EQ(r.ReadFrame(buf.data(), 64), 24u);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 24), Pattern(24, 4));
}

TEST(AviReader, TypeOneDvAndHeaderOddities)
{
    std::string dir = testsupport::TempDir("avi_header");
    AviSpec t1;
    // Stream type "iavs" with handler "dvsd" must be reported by IsType1.
    t1.streamType = "iavs";
    t1.handler = "dvsd";
    t1.frames = {Pattern(8, 1)};
    AviReader r;
    uint32_t total;
    int ext;
    ASSERT_EQ(r.Open(WriteTemp(dir, "t1.avi", MakeAvi(t1)), &total, &ext), 0);
    EXPECT_TRUE(r.IsType1());

    // JUNK and odd-length chunks before the stream list, a third stream, and
    // a format whose size field claims more than its chunk holds.
    AviSpec s;
    s.handler = "dvsd";
    s.frames = {Pattern(8, 1)};
    // One JUNK chunk of 7 bytes and one of 3, the second built with Chunk's last argument false;
    // the reader must step over both odd lengths.
    Append(s.extraHeaderChunks, Chunk("JUNK", Pattern(7, 0)));
    Append(s.extraHeaderChunks, Chunk("JUNK", Pattern(3, 0), false));
    Bytes fmt;
    // The format's size field claims 100000, but the chunk holds 4 + 9 * 4 = 40 bytes, and
    // CopyStreamFormat must return 40.
    PutU32(fmt, 100000);
    for (int i = 0; i < 9; i++)
        PutU32(fmt, 0x11111111u * i);
    s.videoFormatOverride = fmt;
    Bytes file = MakeAvi(s);
    // Two more stream lists after the video one.
    AviSpec extra;
    extra.streamType = "auds";
    Bytes more = StreamList(extra);
    Append(more, StreamList(extra));
    // Splice them into "hdrl" and fix the sizes.
    size_t movi = 0;
    for (size_t i = 0; i + 4 <= file.size(); i++)
        if (std::memcmp(&file[i], "movi", 4) == 0) {
            // "movi" sits 8 bytes after the start of its list header ("LIST", size), so the new
            // lists go in just before the movi list, at the end of hdrl.
            movi = i - 8;
            break;
        }
    file.insert(file.begin() + static_cast<long>(movi), more.begin(), more.end());
    auto bump = [&](size_t at, size_t by) {
        uint32_t v = LoadU32(&file[at]) + static_cast<uint32_t>(by);
        std::memcpy(&file[at], &v, 4);
    };
    // Offset 4 is the RIFF size and offset 16 is the size of hdrl, the first LIST after the
    // 12-byte RIFF header; both grow by the inserted bytes.
    bump(4, more.size());
    bump(16, more.size());

    AviReader r2;
    ASSERT_EQ(r2.Open(WriteTemp(dir, "odd.avi", file), &total, &ext), 0);
    EXPECT_TRUE(r2.IsDv());
    std::vector<uint8_t> format;
    EXPECT_EQ(r2.CopyStreamFormat(format), 40u);
    std::vector<uint8_t> buf(16);
    EXPECT_EQ(r2.ReadFrame(buf.data(), 16), 8u);
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 8), Pattern(8, 1));
}

TEST(AviReader, OddChunksWithAndWithoutPadAndOversizedFrames)
{
    std::string dir = testsupport::TempDir("avi_odd");
    testsupport::ScopedRecorder rec;
    for (bool pad : {true, false}) {
        AviSpec s;
        // Frames of 1 x 1 pixel with sizes of 3, 3 and 5 bytes, all odd, are written once with a
        // pad byte after each and once without.
        s.width = 1;
        s.height = 1;
        s.frames = {Pattern(3, 1), Pattern(3, 2), Pattern(5, 3)};
        s.pad = pad;
        AviReader r;
        uint32_t total;
        int ext;
        ASSERT_EQ(r.Open(WriteTemp(dir, pad ? "pad.avi" : "nopad.avi", MakeAvi(s)), &total, &ext), 0);
        std::vector<uint8_t> buf(8);
        for (size_t i = 0; i < s.frames.size(); i++) {
            ASSERT_EQ(r.ReadFrame(buf.data(), 8), s.frames[i].size()) << pad << i;
            EXPECT_EQ(Bytes(buf.begin(), buf.begin() + static_cast<long>(s.frames[i].size())), s.frames[i]);
        }
        for (uint32_t n : {2u, 0u}) {
            // Seeking back to frames 2 and 0 must find the same odd chunks through the index.
            ASSERT_EQ(r.SeekFrame(n), 1) << pad;
            ASSERT_EQ(r.ReadCurrentChunk(buf.data(), 8), s.frames[n].size());
            EXPECT_EQ(Bytes(buf.begin(), buf.begin() + static_cast<long>(s.frames[n].size())), s.frames[n]);
        }
    }
    EXPECT_TRUE(rec.ui.Errors().empty());

    // A frame longer than the caller's buffer is refused, not cut.
    AviSpec big;
    // Frame 0 has 100 bytes and exceeds the 64-byte buffer; frame 1 has 10 bytes and fits.
    big.frames = {Pattern(100, 1), Pattern(10, 2)};
    AviReader r;
    uint32_t total;
    int ext;
    ASSERT_EQ(r.Open(WriteTemp(dir, "big.avi", MakeAvi(big)), &total, &ext), 0);
    std::vector<uint8_t> buf(64, 0xEE);
    // The oversized frame returns 0 with one error box, and the reader moves past it, so the next
    // read gives frame 1.
    EXPECT_EQ(r.ReadFrame(buf.data(), 64), 0u);
    EXPECT_EQ(rec.ui.Errors(), std::vector<std::string>{"Sample size exceeds buffer size"});
    EXPECT_EQ(r.ReadFrame(buf.data(), 64), 10u);
    ASSERT_EQ(r.SeekFrame(0), 1);
    // Reading the oversized frame again after a seek is refused again and adds a second box.
    EXPECT_EQ(r.ReadCurrentChunk(buf.data(), 64), 0u);
    EXPECT_EQ(rec.ui.Errors().size(), 2u);
}

TEST(AviReader, CutFileEndsTheDataWithoutRepeatingAFrame)
{
    std::string dir = testsupport::TempDir("avi_cut");
    AviSpec s;
    s.frames = {Pattern(24, 1), Pattern(24, 2), Pattern(24, 3)};
    // Without idx1 the reader has to walk the movi data.
    s.idx1 = false;
    Bytes file = MakeAvi(s);
    file.resize(file.size() - 10);   // inside the third frame
    AviReader r;
    uint32_t total;
    int ext;
    ASSERT_EQ(r.Open(WriteTemp(dir, "cut.avi", file), &total, &ext), 0);
    // The frame count stays 3 although the third frame is cut.
    EXPECT_EQ(total, 3u);
    std::vector<uint8_t> buf(64);
    EXPECT_EQ(r.ReadFrame(buf.data(), 64), 24u);
    EXPECT_EQ(r.ReadFrame(buf.data(), 64), 24u);
    for (int i = 0; i < 3; i++) {
        // A read past the end of a whole file repeats the last frame, but here the cut frame
        // returns 0 and EndOfData holds on every try.
        EXPECT_EQ(r.ReadFrame(buf.data(), 64), 0u);
        EXPECT_TRUE(r.EndOfData());
    }
    // No idx1: seeking finds nothing.
    EXPECT_EQ(r.SeekFrame(0), 0);
}

TEST(AviReader, TopDownUncompressedFramesComeBottomUp)
{
    std::string dir = testsupport::TempDir("avi_topdown");
    AviSpec s;
    s.width = 1;
    // A negative height marks top-down rows in the bitmap header; width 1 at 24 bits gives 3 bytes
    // per row, padded to 4.
    s.height = -3;     // rows of 4 bytes (3 + 1 pad)
    s.frames = {Bytes{1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0}};
    AviReader r;
    uint32_t total;
    int ext;
    ASSERT_EQ(r.Open(WriteTemp(dir, "td.avi", MakeAvi(s)), &total, &ext), 0);
    EXPECT_TRUE(r.TopDown());
    EXPECT_EQ(r.Height(), 3);
    std::vector<uint8_t> buf(12);
    ASSERT_EQ(r.ReadFrame(buf.data(), 12), 12u);
    // By default the reader turns the rows, so stored rows 1, 2, 3 arrive as 3, 2, 1 and
    // FrameLeftTopDown reports false.
    EXPECT_EQ(buf, (Bytes{3, 3, 3, 0, 2, 2, 2, 0, 1, 1, 1, 0}));
    EXPECT_FALSE(r.FrameLeftTopDown(12));

    // A reader that turns the rows itself has them as they are stored;
    // frames of another length are never turned.
    r.KeepTopDownRows(true);
    // Rewind goes back to frame 0, so the same frame is read again.
    ASSERT_TRUE(r.Rewind());
    ASSERT_EQ(r.ReadFrame(buf.data(), 12), 12u);
    EXPECT_EQ(buf, (Bytes{1, 1, 1, 0, 2, 2, 2, 0, 3, 3, 3, 0}));
    EXPECT_TRUE(r.FrameLeftTopDown(12));
    // 9 bytes is not the 12-byte frame size, so such a frame is never turned.
    EXPECT_FALSE(r.FrameLeftTopDown(9));
}

TEST(AviReader, StandardIndexEntriesAreBoundedByItsHeader)
{
    // Two frames with an OpenDML super index whose standard index claims
    // more frames than it holds entries for, or indexes another stream.
    std::string dir = testsupport::TempDir("avi_ix");
    // Variant 0 is consistent; variant 1 claims 5 entries and a duration of 5 for 2 frames;
    // variant 2 gives the standard index the chunk id "01wb" of another stream.
    for (int variant = 0; variant < 3; variant++) {
        AviSpec s;
        s.frames = {Pattern(24, 1), Pattern(24, 2)};
        s.idx1 = false;
        Bytes file = MakeAvi(s);
        // Standard index appended after the RIFF as a loose chunk.
        size_t ixPos = file.size();
        Bytes ix;
        PutU16(ix, 2);
        ix.push_back(0);
        ix.push_back(1);
        PutU32(ix, variant == 1 ? 5 : 2);                 // entries in use
        PutCode(ix, variant == 2 ? "01wb" : "00db");
        size_t moviData = 0;
        for (size_t i = 0; i + 4 <= file.size(); i++)
            if (std::memcmp(&file[i], "00db", 4) == 0) {
                // moviData is the start of the first frame's data, 8 bytes after its "00db" tag
                // (tag plus size).
                moviData = i + 8;
                break;
            }
        // The base offset moviData - 8 is the first frame chunk's header, so entry offset 8
        // reaches its data, and 40 = 8 + 24 + 8 reaches the second frame's 24 bytes.
        PutU32(ix, static_cast<uint32_t>(moviData - 8));  // base offset, low
        PutU32(ix, 0);
        PutU32(ix, 0);
        PutU32(ix, 8);
        PutU32(ix, 24);
        PutU32(ix, 40);
        PutU32(ix, 24);
        Append(file, Chunk("ix00", ix));
        // The super index, inserted into the stream list.
        Bytes indx;
        PutU16(indx, 4);
        indx.push_back(0);
        indx.push_back(0);
        PutU32(indx, 1);
        PutCode(indx, "00db");
        for (int i = 0; i < 3; i++)
            PutU32(indx, 0);
        PutU32(indx, 0);   // offset low (patched below)
        PutU32(indx, 0);
        // 48 is the whole ix00 chunk: an 8-byte chunk header, 24 bytes of index header, and 2
        // entries of 8 bytes.
        PutU32(indx, 48);
        PutU32(indx, variant == 1 ? 5 : 2);   // duration
        Bytes chunk = Chunk("indx", indx);
        size_t strlEnd = 0;
        for (size_t i = 0; i + 4 <= file.size(); i++)
            if (std::memcmp(&file[i], "strf", 4) == 0) {
                // The strf payload here is 40 bytes, so the super index goes straight after it,
                // still inside strl.
                strlEnd = i + 8 + 40;
                break;
            }
        file.insert(file.begin() + static_cast<long>(strlEnd), chunk.begin(), chunk.end());
        // The ix00 chunk lies after the insertion point, so its position moves by the inserted
        // size.
        ixPos += chunk.size();
        uint32_t offLow = static_cast<uint32_t>(ixPos);
        // The offset field is 24 bytes into the indx payload: 2 + 1 + 1 + 4 + 4 + 3 * 4.
        std::memcpy(&file[strlEnd + 8 + 24], &offLow, 4);
        // Base offset moved by the insertion.
        uint32_t base = static_cast<uint32_t>(moviData - 8 + chunk.size());
        // The base offset is 12 bytes into the ix00 payload: 2 + 1 + 1 + 4 + 4.
        std::memcpy(&file[ixPos + 8 + 12], &base, 4);
        // Fix the list sizes: RIFF, hdrl, strl.
        for (size_t at : {size_t(4), size_t(16)}) {
            uint32_t v = LoadU32(&file[at]) + static_cast<uint32_t>(chunk.size());
            std::memcpy(&file[at], &v, 4);
        }
        size_t strl = 0;
        for (size_t i = 0; i + 4 <= file.size(); i++)
            if (std::memcmp(&file[i], "strl", 4) == 0) {
                // i - 4 is the size field of the list whose type is "strl".
                strl = i - 4;
                break;
            }
        uint32_t v = LoadU32(&file[strl]) + static_cast<uint32_t>(chunk.size());
        std::memcpy(&file[strl], &v, 4);

        AviReader r;
        uint32_t total;
        int ext;
        ASSERT_EQ(r.Open(WriteTemp(dir, "ix" + std::to_string(variant) + ".avi", file), &total, &ext), 0);
        std::vector<uint8_t> buf(64);
        if (variant == 2) {
            // Variant 2's index names another stream, so no frame can be found through it.
            EXPECT_EQ(r.SeekFrame(0), 0);
            continue;
        }
        ASSERT_EQ(r.SeekFrame(1), 1) << variant;
        ASSERT_EQ(r.ReadCurrentChunk(buf.data(), 64), 24u);
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + 24), Pattern(24, 2));
        // Frames 2 and 3 are refused even in variant 1, where the index claims 5 entries but its
        // chunk holds only 2.
        EXPECT_EQ(r.SeekFrame(3), 0) << variant;
        EXPECT_EQ(r.SeekFrame(2), 0) << variant;
    }
}

TEST(AviReader, TraceFileForMarkedPaths)
{
    std::string dir = testsupport::TempDir("avi_trace");
    AviSpec s;
    s.frames = {Pattern(24, 1)};
    // Opening a file of this name is expected to give one warning and write avidebug.txt into the
    // working folder, so the test changes to the scratch folder first.
    std::string p = WriteTemp(dir, "clip-vuravozizuv.avi", MakeAvi(s));
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    testsupport::ScopedRecorder rec;
    {
        // The reader is destroyed at the end of this block, before the working folder is restored
        // and the trace is read.
        AviReader r;
        uint32_t total;
        int ext;
        EXPECT_EQ(r.Open(p, &total, &ext), 0);
        std::vector<uint8_t> buf(64);
        EXPECT_EQ(r.ReadFrame(buf.data(), 64), 24u);
    }
    EXPECT_EQ(chdir(old), 0);
    EXPECT_EQ(rec.ui.Warnings(), std::vector<std::string>{"avidebug.txt will be created\nPress OK to continue."});
    Bytes trace = testsupport::ReadFile(dir + "/avidebug.txt");
    std::string t(trace.begin(), trace.end());
    EXPECT_NE(t.find("Get header list\n"), std::string::npos);
    EXPECT_NE(t.find("Reading frame 0 at "), std::string::npos);
}

TEST(FileSniffer, TellsQuickTimeJpegMpegAndUnreadable)
{
    std::string dir = testsupport::TempDir("sniffer");
    std::string mov = Fixture("sniff.mov", "-f lavfi -i testsrc2=size=64x48:rate=25 -t 0.1 -c:v mjpeg");
    std::string jpg = Fixture("sniff.jpg", "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 1 -c:v mjpeg");
    std::string mpg = Fixture("sniff.mpg", "-f lavfi -i testsrc2=size=64x48:rate=25 -t 0.2 -c:v mpeg2video -f vob");
    ASSERT_FALSE(mov.empty());
    ASSERT_FALSE(jpg.empty());
    ASSERT_FALSE(mpg.empty());
    EXPECT_EQ(SniffMovieFile(mov), kSniffQuickTime);
    // The single-frame mjpeg file is also reported as QuickTime.
    EXPECT_EQ(SniffMovieFile(jpg), kSniffQuickTime);
    EXPECT_EQ(SniffMovieFile(mpg), kSniffMpeg);
    // Nine bytes that form no header are unreadable, while an 8-byte header of a "wide" atom alone
    // is enough for QuickTime.
    EXPECT_EQ(SniffMovieFile(WriteTemp(dir, "nine", Bytes(9, 'x'))), kSniffUnreadable);
    EXPECT_EQ(SniffMovieFile(WriteTemp(dir, "atom", Bytes{0, 0, 0, 8, 'w', 'i', 'd', 'e'})), kSniffQuickTime);
    EXPECT_EQ(SniffMovieFile(dir + "/none"), kSniffUnreadable);
    // A folder, like a missing path, counts as unreadable.
    EXPECT_EQ(SniffMovieFile(dir), kSniffUnreadable);
    EXPECT_EQ(SniffErrorText("/x/y.m2t"), "Could not open or read /x/y.m2t");
}
