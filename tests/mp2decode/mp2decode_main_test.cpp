// The MPEG audio front end as the conversion calls it, and its options,
// failures and stream cases, checked against ffmpeg's decoding.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <mad.h>

#include "common/test_support.h"
#include "mp2decode/mp2decode_main.h"

using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::WriteFile;

namespace {

// Holds the exit status and everything one call printed; the status starts at -1, so a call that
// never sets it cannot pass as success.
struct Result {
    int status = -1;
    std::string out, err;
};

// Runs the front end inside the test process. gtest captures stdout and stderr before the call and
// reads them back after it, so each Result holds exactly what that one call printed.
Result Decode(std::vector<std::string> args)
{
    // The ArgVector keeps the argument strings alive for the whole call and gives them to
    // mp2decode_main in argc/argv form.
    testsupport::ArgVector argv(std::move(args));
    Result r;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.status = mp2decode_main(argv.argc(), argv.argv());
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

// Uses the argument order of the conversion: the input path first, then -Q and -o. The
// POSIXLY_CORRECT run below relies on the options coming after the input path.
Result SystemCall(const std::string& in, const std::string& out)
{
    return Decode({"mp2decode", in, "-Q", "-o", out});
}

// One second of a 440 Hz tone, Layer II.
std::string StereoMp2()
{
    // A one-second, 48 kHz stereo tone encoded as Layer II at 192 kb/s. Tests that take 576 bytes
    // per frame depend on these settings, because 144 × 192000 / 48000 = 576.
    return testsupport::Fixture("mp2dec_stereo48.mp2", "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 "
                                                       "-ac 2 -c:a mp2 -b:a 192k -f mp2");
}

int PacketCount(const std::string& path)
{
    // Counts the packets ffprobe reads in the first audio stream. atoi gives 0 if the output is
    // not a number, and every expected frame count then becomes 0.
    return std::atoi(RunCommand("ffprobe -v error -count_packets -select_streams a:0 -show_entries "
                                "stream=nb_read_packets -of csv=p=0 '" + path + "'").out.c_str());
}

uint32_t Be32(const std::vector<uint8_t>& d, size_t at)
{
    // Reads a big-endian 32-bit value; the caller must make sure at + 3 is inside d.
    return uint32_t{d[at]} << 24 | uint32_t{d[at + 1]} << 16 | uint32_t{d[at + 2]} << 8 | d[at + 3];
}

// The parts of an AIFF file that this front end writes (FORM, COMM, SSND in
// that order); checks the sizes agree with the file.
struct Aiff {
    unsigned channels = 0, bits = 0;
    uint32_t frames = 0;
    // Kept as the raw bytes of the header field, so tests compare it byte for byte and never
    // convert it.
    std::vector<uint8_t> rate;   // the 10 bytes
    std::vector<int16_t> samples;
};

// Reads fixed offsets: a 12-byte FORM header, then a COMM chunk of 8 + 18 bytes, ends at 38, where
// SSND begins. The SSND header is 8 bytes and its offset and block-size fields are 8 more, so
// samples start at 54.
Aiff ReadAiff(const std::string& path)
{
    Aiff a;
    std::vector<uint8_t> d = ReadFile(path);
    EXPECT_GE(d.size(), 54u);
    // Returns before indexing so a short file cannot be read past its end; the failed EXPECT above
    // still records the problem.
    if (d.size() < 54)
        return a;
    EXPECT_EQ(std::string(d.begin(), d.begin() + 4), "FORM");
    // The FORM size counts every byte after the first 8.
    EXPECT_EQ(Be32(d, 4), d.size() - 8);
    EXPECT_EQ(std::string(d.begin() + 8, d.begin() + 16), "AIFFCOMM");
    // COMM's id sits at 12 and its size at 16, so its data starts at 20: channels, then frames,
    // bits and rate.
    a.channels = d[20] << 8 | d[21];
    a.frames = Be32(d, 22);
    a.bits = d[26] << 8 | d[27];
    a.rate.assign(d.begin() + 28, d.begin() + 38);
    EXPECT_EQ(std::string(d.begin() + 38, d.begin() + 42), "SSND");
    const uint32_t ssnd = Be32(d, 42);
    // SSND's size is 8 bytes of offset and block size plus 16-bit samples. For example, 2 channels
    // of 1000 frames give 8 + 4000 = 4008.
    EXPECT_EQ(ssnd, 8 + a.frames * a.channels * 2);
    // Stops at the declared data end or at the file end, whichever comes first, so a truncated
    // file yields fewer samples rather than a read past the buffer.
    for (size_t i = 54; i + 1 < 54 + ssnd - 8 && i + 1 < d.size(); i += 2)
        a.samples.push_back(static_cast<int16_t>(d[i] << 8 | d[i + 1]));
    return a;
}

// An ID3v2.4 tag of the given frames (each id, then its body).
std::vector<uint8_t> Id3Tag(const std::vector<std::pair<std::string, std::string>>& frames, size_t padding = 0)
{
    // Each frame is its 4-character id, a size as four 7-bit bytes and two zero flag bytes. A
    // 300-byte body, for example, becomes 0, 0, 2, 44, since 300 = 2 × 128 + 44.
    std::vector<uint8_t> body;
    for (const auto& [id, content] : frames) {
        body.insert(body.end(), id.begin(), id.end());
        size_t n = content.size();
        for (int shift : {21, 14, 7, 0})
            body.push_back(static_cast<uint8_t>((n >> shift) & 0x7F));
        body.push_back(0);
        body.push_back(0);
        body.insert(body.end(), content.begin(), content.end());
    }
    // The padding zeros count in the tag size but belong to no frame.
    body.resize(body.size() + padding, 0);
    // The header is "ID3", version 4.0, no flags, then the body size in the same 7-bit form; the
    // size leaves out these 10 header bytes.
    std::vector<uint8_t> tag = {'I', 'D', '3', 4, 0, 0};
    for (int shift : {21, 14, 7, 0})
        tag.push_back(static_cast<uint8_t>((body.size() >> shift) & 0x7F));
    tag.insert(tag.end(), body.begin(), body.end());
    return tag;
}

// Takes an explicit length so that embedded NUL bytes, such as encoding bytes and separators, stay
// in the string.
std::string Text(const char* s, size_t n)
{
    return std::string(s, n);
}

} // namespace

TEST(Mp2Decode, SystemCallWritesTheAiffAgainAndAgain)
{
    const std::string mp2 = StereoMp2();
    ASSERT_FALSE(mp2.empty());
    const std::string dir = testsupport::TempDir("mp2dec_system");
    const std::string out = dir + "/temp.aiff";

    Result r = SystemCall(mp2, out);
    EXPECT_EQ(r.status, 0);
    // With -Q, stderr stays empty while stdout still carries the fixed banner, which has no
    // trailing newline.
    EXPECT_EQ(r.out, "Korvyn Plexor is decoding the mp2 audio...");
    EXPECT_EQ(r.err, "");
    Aiff a = ReadAiff(out);
    EXPECT_EQ(a.channels, 2u);
    EXPECT_EQ(a.bits, 16u);
    // Each Layer II frame gives 1152 samples per channel, so the AIFF frame count must equal 1152
    // times ffprobe's packet count.
    EXPECT_EQ(a.frames, 1152u * PacketCount(mp2));
    EXPECT_EQ(a.rate, std::vector<uint8_t>({0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}));
    // The decoded samples must be within 60 dB SNR of ffmpeg's decode of the same file.
    EXPECT_GE(testsupport::SnrDb(testsupport::DecodeAudioS16(mp2), a.samples), 60.0);
    EXPECT_EQ(RunCommand("ffprobe -v error -show_entries stream=codec_name,sample_rate -of csv=p=0 '" + out + "'").out,
              "pcm_s16be,48000\n");

    // Every call starts afresh: the same file again, also when the C library
    // is asked not to reorder arguments.
    const std::vector<uint8_t> first = ReadFile(out);
    // Removing the file first means the second call must create it anew instead of leaving the old
    // file in place.
    std::filesystem::remove(out);
    EXPECT_EQ(SystemCall(mp2, out).status, 0);
    EXPECT_EQ(ReadFile(out), first);
    // With this variable set, the C library's option parser stops at the first non-option. The
    // call still has to honour -Q and -o placed after the input path to produce the same bytes.
    // The variable is process-wide, so it is cleared at once.
    setenv("POSIXLY_CORRECT", "1", 1);
    r = SystemCall(mp2, dir + "/posix.aiff");
    unsetenv("POSIXLY_CORRECT");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadFile(dir + "/posix.aiff"), first);
}

TEST(Mp2Decode, OptionAndFileFailuresReturnWithTheirMessages)
{
    const std::string mp2 = StereoMp2();
    const std::string dir = testsupport::TempDir("mp2dec_fail");
    // Each case gives the arguments, the expected status and the exact stderr text. The "-" case
    // expects stdin to be a terminal while the test runs.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"mp2decode", mp2, "-Q", "-o", dir + "/x.xyz"}, 1,
         "mp2decode: unknown output format type for \"" + dir + "/x.xyz\"\n"},
        {{"mp2decode", mp2, "-o", dir + "/noext"}, 1,
         "mp2decode: unknown output format type for \"" + dir + "/noext\"\n"},
        {{"mp2decode", mp2, "-o", dir + "/a.aiff", "--output", dir + "/b.wav"}, 1,
         "mp2decode: multiple output destinations not supported\n"},
        {{"mp2decode", "-Q", "-o", dir + "/a.aiff"}, 2, ""},
        {{"mp2decode", dir + "/missing.mp2", "-Q", "-o", dir + "/m.aiff"}, 4,
         dir + "/missing.mp2: No such file or directory\n"},
        {{"mp2decode", "-", "-Q", "-o", dir + "/stdin.aiff"}, 4, "stdin: is a tty\n"},
        {{"mp2decode", mp2, "-Q", "-o", dir + "/no/folder.aiff"}, 4,
         "audio: " + dir + "/no/folder.aiff: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        Result r = Decode(c.args);
        // The last argument labels a failing case.
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_EQ(r.err, c.err) << c.args.back();
        // The banner is printed in every case, including failures and runs without -Q.
        EXPECT_EQ(r.out, "Korvyn Plexor is decoding the mp2 audio...");
    }
    // The process lives on and the next call works.
    EXPECT_EQ(SystemCall(mp2, dir + "/after.aiff").status, 0);
    EXPECT_EQ(ReadAiff(dir + "/after.aiff").frames, 1152u * PacketCount(mp2));
}

TEST(Mp2Decode, OtherExtensionsPickTheirModules)
{
    const std::string mp2 = StereoMp2();
    const std::string dir = testsupport::TempDir("mp2dec_ext");
    // This is the expected sample count per channel, used as ffprobe's duration_ts.
    const unsigned samples = 1152u * PacketCount(mp2);
    struct Case {
        const char* name;
        std::string probe;
    } cases[] = {
        {"out.WAV", "pcm_s16le,48000,2," + std::to_string(samples) + "\n"},
        {"out.au", "pcm_mulaw,48000,2," + std::to_string(samples) + "\n"},
    };
    // The extension chooses the writer: an upper-case .WAV still gives little-endian PCM, and .au
    // gives mu-law at the same rate and length.
    for (const Case& c : cases) {
        const std::string out = dir + "/" + c.name;
        ASSERT_EQ(SystemCall(mp2, out).status, 0) << c.name;
        EXPECT_EQ(RunCommand("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration_ts "
                             "-of csv=p=0 '" + out + "'").out, c.probe) << c.name;
    }
    // No output path: the stream is only decoded.
    Result r = Decode({"mp2decode", mp2, "-Q"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

TEST(Mp2Decode, VerboseRunShowsTheTagAndTheSummary)
{
    // The COMM body is encoding byte 0, language "eng", an empty description ended by 0, and then
    // the comment text.
    std::vector<uint8_t> comment = {0, 'e', 'n', 'g', 0};
    const std::string longLine =
        "A comment line that is far too long to stand on one line of the display, so it breaks";
    // The second line is long enough that the expected output shows it wrapped onto a continuation
    // line.
    const std::string text = "Short line\n" + longLine;
    comment.insert(comment.end(), text.begin(), text.end());
    // The stated lengths include the encoding byte. TPE1 uses encoding 3 with two names split by a
    // NUL. The literals are split after "\0" so the digits that follow are not read as part of an
    // octal escape. The numeric genre is expected to print as its name.
    std::vector<uint8_t> file = Id3Tag({
        {"TIT2", Text("\0Plexor test", 12)},
        {"TPE1", Text("\3Artist A\0Artist B", 18)},
        {"TCOP", Text("\0" "2024 Korvyn", 12)},
        {"TCON", Text("\0" "17", 3)},
        {"COMM", std::string(comment.begin(), comment.end())},
    });
    // The tag is placed in front of the unchanged Layer II stream.
    const std::vector<uint8_t> mp2 = ReadFile(StereoMp2());
    file.insert(file.end(), mp2.begin(), mp2.end());
    const std::string dir = testsupport::TempDir("mp2dec_verbose");
    WriteFile(dir + "/tagged.mp2", file);

    // Without -q or -Q, stderr gets the version line, the tag and the closing summary.
    Result r = Decode({"mp2decode", dir + "/tagged.mp2", "-o", dir + "/verbose.aiff"});
    EXPECT_EQ(r.status, 0);
    const std::string expected =
        "MPEG Audio Decoder 0.14.2 (beta) - built with libmad " MAD_VERSION "\n"
        "     Title: Plexor test\n"
        "            Copyright (C) 2024 Korvyn\n"
        "    Artist: Artist A\n"
        "            Artist B\n"
        "     Genre: Rock\n"
        "   Comment: Short line\n"
        "            A comment line that is far too long to stand on one line of the\n"
        "            display, so it breaks\n";
    // This ASSERT keeps the substr calls below from going past the end of the string.
    ASSERT_GE(r.err.size(), expected.size());
    EXPECT_EQ(r.err.substr(0, expected.size()), expected);
    // The peak level depends on the decode, so the summary line is matched by pattern. The frame
    // count works out as 48000 / 1152 ≈ 41.7, which rounds up to 42 frames.
    EXPECT_TRUE(std::regex_match(r.err.substr(expected.size()),
                                 std::regex("42 frames decoded \\(0:00:01.0\\), -[0-9]+\\.[0-9] dB peak amplitude, "
                                            "0 clipped samples\n")))
        << r.err.substr(expected.size());

    // Showing the tag leaves the decoding where it was.
    ASSERT_EQ(SystemCall(dir + "/tagged.mp2", dir + "/quiet.aiff").status, 0);
    EXPECT_EQ(ReadFile(dir + "/verbose.aiff"), ReadFile(dir + "/quiet.aiff"));
}

TEST(Mp2Decode, XingFrameIsNotOutput)
{
    // LAME's variable-bit-rate mode writes an info frame ahead of the audio, and the search below
    // checks that one is present.
    const std::string mp3 = testsupport::Fixture(
        "mp2dec_xing.mp3", "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 1 -ac 2 -c:a libmp3lame -q:a 4");
    ASSERT_FALSE(mp3.empty());
    std::vector<uint8_t> data = ReadFile(mp3);
    // std::end("Xing") - 1 leaves out the literal's terminating NUL, so only the four letters are
    // searched for.
    ASSERT_NE(std::search(data.begin(), data.end(), std::begin("Xing"), std::end("Xing") - 1), data.end());
    const std::string out = testsupport::TempDir("mp2dec_xing") + "/temp.aiff";
    ASSERT_EQ(SystemCall(mp3, out).status, 0);
    // ffprobe counts the audio frames without the Xing frame.
    EXPECT_EQ(ReadAiff(out).frames, 1152u * PacketCount(mp3));
}

TEST(Mp2Decode, TagsInsideTheStreamAreSkippedWhole)
{
    const std::vector<uint8_t> mp2 = ReadFile(StereoMp2());
    // 576 bytes is 144 × 192000 / 48000; the ASSERT checks that the file is a whole number of such
    // frames.
    const size_t frameBytes = 576;
    ASSERT_EQ(mp2.size() % frameBytes, 0u);
    const std::string dir = testsupport::TempDir("mp2dec_tags");
    // One tag is small, and the other is far longer than a frame, so skipping it means jumping
    // over many frames' worth of bytes.
    for (size_t size : {size_t{300}, size_t{50000}}) {
        // The tag's own bytes look like frame headers.
        std::string lookalike;
        // Whole copies of the 5-byte pattern are added until the size is reached: 300 takes 60
        // copies and 50000 takes 10000.
        while (lookalike.size() < size)
            lookalike += Text("\0\xFF\xFD\xA4\x04", 5);
        std::vector<uint8_t> tag = Id3Tag({{"TXXX", lookalike}});
        // The tag goes in after the first ten frames, at a frame boundary in the middle of the
        // stream.
        std::vector<uint8_t> file(mp2.begin(), mp2.begin() + 10 * frameBytes);
        file.insert(file.end(), tag.begin(), tag.end());
        file.insert(file.end(), mp2.begin() + 10 * frameBytes, mp2.end());
        const std::string in = dir + "/tag" + std::to_string(size) + ".mp2";
        WriteFile(in, file);
        Result r = Decode({"mp2decode", in, "-q", "-o", dir + "/tag.aiff"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "") << size;
        // Every original frame must still be decoded once, so the tag adds no frames and hides
        // none.
        EXPECT_EQ(ReadAiff(dir + "/tag.aiff").frames, 1152u * (mp2.size() / frameBytes)) << size;
    }
}

TEST(Mp2Decode, DualChannelGivesTheFirstChannel)
{
    // The two channels carry different tones, 440 and 1000 Hz, encoded in dual-channel mode.
    const std::string mp2 = testsupport::Fixture(
        "mp2dec_dual.mp2", "-f lavfi -i sine=frequency=440:sample_rate=48000 -f lavfi "
                           "-i sine=frequency=1000:sample_rate=48000 -filter_complex [0][1]amerge=inputs=2 -t 1 "
                           "-c:a libtwolame -mode dual_channel -b:a 192k -f mp2");
    ASSERT_FALSE(mp2.empty());
    const std::string out = testsupport::TempDir("mp2dec_dual") + "/temp.aiff";
    // No channel-selection option is given, so the decoder is expected to warn and keep the first
    // channel as mono.
    Result r = Decode({"mp2decode", mp2, "-q", "-o", out});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "output: no channel selected for dual channel; using first\n");
    Aiff a = ReadAiff(out);
    EXPECT_EQ(a.channels, 1u);
    EXPECT_EQ(a.frames, 1152u * PacketCount(mp2));
    // The reference is ffmpeg's decode reduced to its first channel alone.
    EXPECT_GE(testsupport::SnrDb(testsupport::DecodeAudioS16(mp2, "-af 'pan=mono|c0=c0'"), a.samples), 60.0);
}

// Frames that fail their CRC keep their place in time (dropping them would
// pull the sound ahead of the pictures); a second bad frame in a row is
// silenced.
TEST(Mp2Decode, BadCrcFramesAreConcealedInPlace)
{
    // error_protection makes the encoder put a CRC after each frame header.
    const std::string mp2 = testsupport::Fixture(
        "mp2dec_crc.mp2", "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 1 -ac 2 "
                          "-c:a libtwolame -error_protection 1 -b:a 192k -f mp2");
    ASSERT_FALSE(mp2.empty());
    std::vector<uint8_t> data = ReadFile(mp2);
    const size_t frameBytes = 576;
    // In an MPEG audio header, the lowest bit of the second byte is clear when a CRC follows the
    // header.
    ASSERT_EQ(data[1] & 1, 0);   // protected
    ASSERT_EQ(data.size() % frameBytes, 0u);
    // Byte 4 is the first byte after the 4-byte header, so flipping it spoils the stored CRC.
    // Frames 5 and 6 form a bad pair and frame 20 stands alone; the messages count from 1, giving
    // 6, 7 and 21.
    for (size_t frame : {5, 6, 20})
        data[frame * frameBytes + 4] ^= 0x5A;
    const std::string dir = testsupport::TempDir("mp2dec_crc");
    WriteFile(dir + "/bad.mp2", data);
    Result r = Decode({"mp2decode", dir + "/bad.mp2", "-q", "-o", dir + "/temp.aiff"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "error: frame 6: CRC check failed\n"
                     "error: frame 7: CRC check failed\n"
                     "error: frame 21: CRC check failed\n");
    Aiff a = ReadAiff(dir + "/temp.aiff");
    // Bad frames still produce 1152 samples each, so the length matches the frame count.
    EXPECT_EQ(a.frames, 1152u * (data.size() / frameBytes));

    // Stereo samples are interleaved, so one frame holds 2304 values and sample positions are
    // doubled.
    auto loudest = [&](size_t frame, size_t from, size_t to) {
        int peak = 0;
        for (size_t i = frame * 2304 + from * 2; i < frame * 2304 + to * 2; ++i)
            peak = std::max(peak, std::abs(int{a.samples[i]}));
        return peak;
    };
    EXPECT_GT(loudest(4, 0, 1152), 2000);
    EXPECT_LE(loudest(6, 640, 1152), 8);    // muted (dither only) once the filter has emptied
    EXPECT_GT(loudest(20, 0, 1152), 2000);  // a lone bad frame is not muted
    // Decoding goes on normally after them.
    std::vector<int16_t> ref = testsupport::DecodeAudioS16(mp2);
    // The comparison starts at frame 22, two frames after the last damaged one.
    EXPECT_GE(testsupport::SnrDb(std::vector<int16_t>(ref.begin() + 22 * 2304, ref.end()),
                    std::vector<int16_t>(a.samples.begin() + 22 * 2304, a.samples.end())), 60.0);
}

// Layer II at 8000 Hz (MPEG 2.5), made from a 16000 Hz stream by changing
// each header's version and bit rate (same frame length at half the rate).
std::vector<uint8_t> Mpeg25LayerII()
{
    const std::string lsf = testsupport::Fixture(
        "mp2dec_mono16.mp2", "-f lavfi -i sine=frequency=440:sample_rate=16000 -t 1 -ac 1 -c:a mp2 -b:a 64k -f mp2");
    std::vector<uint8_t> d = ReadFile(lsf);
    // 144 × 64000 / 16000 = 576 bytes per frame, with no padding expected.
    const size_t frameBytes = 144 * 64000 / 16000;
    EXPECT_EQ(d.size() % frameBytes, 0u);
    for (size_t i = 0; i + 4 <= d.size(); i += frameBytes) {
        // Each step must land on a sync byte; otherwise the frames are not all the same length.
        EXPECT_EQ(d[i], 0xFF);
        // MPEG 2 has the version bits 10 and clearing them gives 00, MPEG 2.5, where the same rate
        // index means half the rate: 16000 becomes 8000 Hz.
        d[i + 1] &= ~0x18;                                      // version 2.5
        // The low nibble (rate index, padding and private bits) is kept, and the bit-rate index
        // becomes 4. Halving the bit rate along with the rate keeps 144 × 32000 / 8000 = 576
        // bytes.
        d[i + 2] = static_cast<uint8_t>((d[i + 2] & 0x0F) | 0x40);   // 32 kb/s
    }
    return d;
}

// A stream that changes rate keeps the first format: later frames are
// resampled to it, by up to six times (1152 samples at 8000 Hz become 6912).
TEST(Mp2Decode, SampleRateChangeIsResampledToTheFirstRate)
{
    const std::string first = StereoMp2();
    const std::string second32 = testsupport::Fixture(
        "mp2dec_stereo32.mp2", "-f lavfi -i sine=frequency=440:sample_rate=32000 -t 1 -ac 2 -c:a mp2 -b:a 192k -f mp2");
    ASSERT_FALSE(second32.empty());
    // Each case gives the appended stream, its rate, the tone frequency as it plays and the
    // expected warnings.
    struct Case {
        std::vector<uint8_t> second;
        unsigned rate;
        int hz;   // the tone as it plays
        std::string err;
    } cases[] = {
        {ReadFile(second32), 32000, 440, "output: resampling 32000 Hz to 48000 Hz\n"},
        {Mpeg25LayerII(), 8000, 220,   // 440 Hz made at 16000 Hz, played at 8000 Hz
         "output: mono output not available; forcing stereo\noutput: resampling 8000 Hz to 48000 Hz\n"},
    };
    const std::string dir = testsupport::TempDir("mp2dec_rates");
    for (const Case& c : cases) {
        // The 48 kHz stereo stream comes first, so its format decides the output for the whole
        // file.
        std::vector<uint8_t> file = ReadFile(first);
        file.insert(file.end(), c.second.begin(), c.second.end());
        WriteFile(dir + "/both.mp2", file);

        Result r = Decode({"mp2decode", dir + "/both.mp2", "-q", "-o", dir + "/temp.aiff"});
        EXPECT_EQ(r.status, 0) << c.rate;
        EXPECT_EQ(r.err, c.err);
        Aiff a = ReadAiff(dir + "/temp.aiff");
        EXPECT_EQ(a.channels, 2u);
        // The header keeps the first stream's rate bytes even after the rate change.
        EXPECT_EQ(a.rate, std::vector<uint8_t>({0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}));
        const unsigned firstFrames = 1152u * PacketCount(first);
        WriteFile(dir + "/second.mp2", c.second);
        // The second part's frames are scaled to 48000 Hz. At 8000 Hz, N packets give 1152 × N × 6
        // frames.
        const double secondFrames = 1152.0 * PacketCount(dir + "/second.mp2") * 48000 / c.rate;
        // The tolerance is 2 × packets × 48000 / rate; for the 8000 Hz case that is 12 frames per
        // packet.
        EXPECT_NEAR(a.frames, firstFrames + secondFrames, 2 * secondFrames / 1152) << c.rate;

        // The resampled part is still its tone at 48000 Hz: count the rising
        // zero crossings of the left channel over half a second.
        size_t from = 2 * (firstFrames + 4800), to = 2 * (firstFrames + 4800 + 24000);
        // The window starts 4800 frames (0.1 s) into the second part and spans 24000 frames (0.5
        // s). Indices are doubled for interleaved stereo.
        ASSERT_LE(to, a.samples.size());
        int crossings = 0;
        // Stepping by 2 visits only left-channel samples. A crossing counts when a negative sample
        // is followed by a non-negative one.
        for (size_t i = from + 2; i < to; i += 2)
            if (a.samples[i - 2] < 0 && a.samples[i] >= 0)
                ++crossings;
        // Half a second of a tone gives half its frequency in crossings: 440 gives 220 and 220
        // gives 110.
        EXPECT_NEAR(crossings, c.hz / 2, 2) << c.rate;
    }
}

// Damaged files: each decodes what it can into a well-formed file.
TEST(Mp2Decode, DamagedStreamsGiveWellFormedFiles)
{
    const std::vector<uint8_t> mp2 = ReadFile(StereoMp2());
    const std::string dir = testsupport::TempDir("mp2dec_damaged");
    // A fixed seed damages the same bytes on every run, so a failing round can be repeated.
    uint32_t random = 12345;
    // A 32-bit linear congruential step; the callers use only its upper bits.
    auto next = [&random] { return random = random * 1103515245u + 12345u; };
    for (int round = 0; round < 24; ++round) {
        std::vector<uint8_t> data = mp2;
        // Every fourth round replaces the whole file with noise. The other rounds change 40 bytes
        // and cut up to 1999 bytes off the end.
        if (round % 4 == 3) {   // noise alone
            for (uint8_t& b : data)
                b = static_cast<uint8_t>(next() >> 24);
        } else {
            for (int i = 0; i < 40; ++i)
                data[(next() >> 8) % data.size()] = static_cast<uint8_t>(next() >> 24);
            data.resize(data.size() - (next() >> 8) % 2000);
        }
        WriteFile(dir + "/in.mp2", data);
        Result r = SystemCall(dir + "/in.mp2", dir + "/out.aiff");
        // A damaged or meaningless input must still end with status 0.
        EXPECT_EQ(r.status, 0) << round;
        Aiff a = ReadAiff(dir + "/out.aiff");
        // The undamaged stream holds about 42 frames, so damage may add at most a few frames read
        // out of noise.
        EXPECT_LE(a.frames, 1152u * 45) << round;
    }
}
