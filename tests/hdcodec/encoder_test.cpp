// The encoder: its tables, the coding of a block, and whole frames (QNOs,
// channel pairs, empty blocks, workers, timecode, refusals).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "hdcodec/ac_vlc.h"
#include "hdcodec/codec_report.h"
#include "hdcodec/dif_writer.h"
#include "hdcodec/encode_tables.h"
#include "hdcodec/encoder_context.h"
#include "hdcodec/forward_dct.h"
#include "hdcodec/frame_decoder.h"
#include "hdcodec/frame_encoder.h"
#include "hdcodec/hd_tables.h"
#include "tests/hdcodec/bit_writer.h"
#include "tests/hdcodec/hd_fixtures.h"

using namespace hdcodec;

namespace {

// A picture of the coded size in the 2-byte form (luma, then Cb on even
// and Cr on odd pixels).
std::vector<uint8_t> FlatPicture(int mode, uint8_t luma)
{
    // Every byte starts at 128, so the chroma bytes at odd offsets stay at the middle value; only
    // the even luma bytes are overwritten, so luma 138 gives the pairs 138, 128 across the whole
    // picture.
    std::vector<uint8_t> p(static_cast<size_t>(CodedWidth(mode)) * ModeHeight(mode) * 2, 128);
    for (size_t k = 0; k < p.size(); k += 2)
        p[k] = luma;
    return p;
}

std::vector<uint8_t> NoisePicture(int mode, unsigned seed)
{
    // A fixed seed gives the same picture on every run, so frames from separate encoders can be
    // compared byte for byte; each byte, luma and chroma alike, lies in 16 to 239.
    std::mt19937 rng(seed);
    std::vector<uint8_t> p(static_cast<size_t>(CodedWidth(mode)) * ModeHeight(mode) * 2);
    for (uint8_t& v : p)
        v = static_cast<uint8_t>(16 + rng() % 224);
    return p;
}

// Encodes one picture in the 2-byte form at the coded width with no temporary buffer. The negative
// height gives the rows top-down, as the row-order test shows by matching it against bottom-up
// rows with a positive height.
std::vector<uint8_t> Encode(FrameEncoder& encoder, int mode, const std::vector<uint8_t>& picture, int quality = 1,
                            uint8_t fill = 0)
{
    // The frame is prefilled with fill so a test can tell whether the encoder wrote every byte or
    // left some of the buffer as it was.
    std::vector<uint8_t> frame(ModeFrameBytes[mode], fill);
    EXPECT_TRUE(encoder.EncodeFrame(frame.data(), frame.size(), nullptr, 0, picture.data(), picture.size(),
                                    CodedWidth(mode), -ModeHeight(mode), 1, mode, 2, 0, quality));
    return frame;
}

// Calls f(offset) for every video DIF block of a frame.
template <typename F>
void ForEachVideoBlock(const std::vector<uint8_t>& frame, F f)
{
    // The top three bits of a block's first byte give its section; 4 marks video, while header,
    // subcode, auxiliary and audio blocks give 0, 1, 2 and 3 in the tests below.
    for (size_t off = 0; off < frame.size(); off += kDifBlockBytes)
        if ((frame[off] >> 5) == 4)
            f(off);
}

// Whether the video block at p codes nothing: QNO 0, each DCT block DC 0,
// class 0, end of block, and zeros.
bool EmptyVideoBlock(const uint8_t* p)
{
    // Byte 3 of a video block holds its QNO, so any nonzero value means the block was quantised
    // for content.
    if (p[3] != 0)
        return false;
    // Each DCT area starts with its DC split over two bytes; a second byte of exactly 0x06 means
    // the low DC bit is 0 and the end-of-block code 0110 follows at once.
    for (int b = 0; b < 8; ++b) {
        const uint8_t* area = p + BlockByteOffset(b);
        if (area[0] != 0 || area[1] != 0x06)
            return false;
        for (int k = 2; k < BlockBytes(b); ++k)
            if (area[k] != 0)
                return false;
    }
    return true;
}

// Collects the text of every codec report while Record is the hook; tests clear it before each
// case and set the hook back to null afterwards.
std::vector<std::string> g_reports;
void Record(const std::string&, const std::string& text)
{
    g_reports.push_back(text);
}

} // namespace

TEST(EncodeTables, BuiltFromTheirDefinitions)
{
    const EncodeTables& t = GetEncodeTables();
    // Each reciprocal is 65536 divided by the weight, truncated: 65536 / 16 = 4096, 65536 / 17 =
    // 3855.06 gives 3855, 65536 / 38 = 1724.6 gives 1724; entry 0 holds 0.
    EXPECT_EQ(t.lumaReciprocals1080[0], 0);
    EXPECT_EQ(t.lumaReciprocals1080[1], 4096);    // weight 16
    EXPECT_EQ(t.lumaReciprocals1080[2], 3855);    // 17
    EXPECT_EQ(t.lumaReciprocals1080[13], 1724);   // 38
    EXPECT_EQ(t.chromaReciprocals720[63], 65536 / 492);
    // Compared as a whole against all 16 entries, one per QNO.
    const uint8_t maxClass[16] = {255, 3, 2, 2, 1, 1, 1, 1, 0, 2, 2, 2, 2, 2, 2, 1};
    EXPECT_EQ(std::memcmp(t.maxClassByQno, maxClass, 16), 0);
    const uint32_t amplitudeLengths[18] = {0, 3, 4, 5, 5, 6, 6, 7, 7, 8, 8, 8, 9, 9, 9, 9, 9, 9};
    // sizeof covers all 18 uint32_t lengths, not just 18 bytes.
    EXPECT_EQ(std::memcmp(t.amplitudeCodeLength, amplitudeLengths, sizeof amplitudeLengths), 0);

    // 82 pairs with a sign bit and 6 amplitude-0 pairs; every code decodes
    // back to its pair.
    int signedPairs = 0, zeroPairs = 0;
    // A length of 0 marks a run and amplitude pair with no code of its own; amplitude 0 has no
    // sign bit, so it is tried once.
    for (int run = 0; run < 15; ++run)
        for (int a = 0; a < 32; ++a) {
            const int length = static_cast<int>(t.vlcLength[run][a]);
            if (length == 0)
                continue;
            (a ? signedPairs : zeroPairs) += 1;
            for (int sign = 0; sign < (a ? 2 : 1); ++sign) {
                int amplitude = 0, r = 0;
                // The stored code leaves its lowest bit free for the sign; OR-ing the sign in and
                // shifting left by 16 minus the length puts the code at the top of a 16-bit
                // window, e.g. run 0 amplitude 1 has length 3 and is shifted by 13.
                const uint32_t code = (t.vlcCode[run][a] | static_cast<uint32_t>(sign)) << (16 - length);
                EXPECT_EQ(DecodeDctVlc(code, 16, amplitude, r), length) << run << "/" << a;
                EXPECT_EQ(amplitude, sign ? -a : a);
                EXPECT_EQ(r, run);
            }
        }
    EXPECT_EQ(signedPairs, 82);
    EXPECT_EQ(zeroPairs, 6);
    // The code forms of the encoder's description.
    for (int a = 1; a <= 22; ++a) {
        // The forms double the amplitude to leave room for the sign bit, e.g. amplitude 3 gives 10
        // + 6 = 16 and amplitude 2 gives 4.
        const uint32_t form = a == 1 ? 0 : a == 2 ? 4 : a <= 4 ? 10 + 2 * a : a <= 6 ? 34 + 2 * a : a <= 8 ? 86 + 2 * a
                              : a <= 11 ? 200 + 2 * a : a <= 17 ? 444 + 2 * a : 946 + 2 * a;
        EXPECT_EQ(t.vlcCode[0][a], form) << a;
    }
    for (int run = 1; run <= 62; ++run) {
        // Zero runs take 11 bits for runs 1 and 2, 12 bits up to 6 and 13 bits up to 62, e.g. run
        // 15 is 0x1F7F + 15 in 13 bits.
        const uint32_t form = run <= 2 ? 0x7CD + run : run <= 6 ? 0xFA9 + run : 0x1F7F + run;
        EXPECT_EQ(t.zeroRunCode[run], form) << run;
        EXPECT_EQ(t.zeroRunLength[run], run <= 2 ? 11 : run <= 6 ? 12 : 13) << run;
    }
}

TEST(EncodeBlock, CodesAsTheDecoderReadsThem)
{
    struct Case {
        const char* what;
        // Position 0 is the DC, which CodeBlock does not code; the random blocks below start at 1
        // for that reason.
        std::vector<std::pair<int, int>> values;   // zigzag position, value
        // A run of 15 zeros is coded as a zero-run code followed by the run-0 code for amplitude
        // 1. Amplitudes above 255 are coded as 255 in the 16-bit form 0xFE00 + 2 × amplitude +
        // sign, so 300 and -300 both come out as 255 in size.
        std::vector<std::pair<uint32_t, int>> bits;   // code, length
    } cases[] = {
        {"nothing", {}, {{0x6, 4}}},
        {"15 zeros then 1", {{16, 1}}, {{0x1F7F + 15, 13}, {0, 3}, {0x6, 4}}},
        {"amplitude 300", {{1, 300}}, {{0xFE00 + 2 * 255, 16}, {0x6, 4}}},
        {"amplitude -300 after 2 zeros", {{3, -300}}, {{0x7CD + 2, 11}, {0xFE00 + 2 * 255 + 1, 16}, {0x6, 4}}},
        {"run 1 amplitude 1, then last position", {{2, -1}, {63, 2}},
         {{0xF, 5}, {0x1F7F + 60, 13}, {0x4, 4}, {0x6, 4}}},
    };
    EncoderContext context;
    // Bit k of a bit string.
    auto bitAt = [](const uint8_t* bytes, int k) { return (bytes[k / 8] >> (7 - k % 8)) & 1; };
    for (const Case& c : cases) {
        int16_t q[64] = {};
        for (auto [pos, v] : c.values)
            q[pos] = static_cast<int16_t>(v);
        uint8_t bytes[136] = {};
        // CodeBlock returns the number of bits it wrote into bytes.
        const int n = context.CodeBlock(q, bytes);
        BitWriter want;
        for (auto [code, length] : c.bits)
            want.Put(code, length);
        // The counts must agree before comparing bit by bit, or the loop would read past the
        // expected bits.
        ASSERT_EQ(n, static_cast<int>(want.bits.size())) << c.what;
        for (int k = 0; k < n; ++k)
            EXPECT_EQ(bitAt(bytes, k), want.bits[k]) << c.what << " bit " << k;
    }
    // Random blocks read back code by code.
    std::mt19937 rng(3);
    // Odd blocks take values from -255 to 254, even ones from -20 to 19, with about a third of the
    // AC positions nonzero, so both long and short codes are exercised.
    for (int n = 0; n < 2000; ++n) {
        int16_t q[64] = {};
        for (int pos = 1; pos < 64; ++pos)
            if (rng() % 3 == 0)
                q[pos] = static_cast<int16_t>(static_cast<int>(rng() % (n % 2 ? 510 : 40)) - (n % 2 ? 255 : 20));
        uint8_t bytes[136] = {};
        const int bits = context.CodeBlock(q, bytes);
        int16_t back[64] = {};
        int index = 1, at = 0;
        for (;;) {
            uint32_t window = 0;
            for (int k = 0; k < 16; ++k)
                window = window << 1 | static_cast<uint32_t>(at + k < bits ? bitAt(bytes, at + k) : 0);
            int amplitude = 0, run = 0;
            const int length = DecodeDctVlc(window, std::min(16, bits - at), amplitude, run);
            // Run -2 means the window matched no code; run -1 is the end of block, after which the
            // loop stops.
            ASSERT_NE(run, -2);
            at += length;
            if (run == -1)
                break;
            // The run counts the zeros skipped before the amplitude, so the index moves past them
            // and then past the value it places.
            index += run;
            ASSERT_LE(index, 63);
            back[index++] = static_cast<int16_t>(amplitude);
        }
        // Decoding must consume exactly the bits CodeBlock reported, end of block included.
        EXPECT_EQ(at, bits);
        for (int pos = 1; pos < 64; ++pos)
            ASSERT_EQ(back[pos], q[pos]) << pos;
    }
}

// A flat picture: every block is its DC alone (value 10 above the middle:
// 79 / 4 = 19 in luma, 0 in chroma) with the end of block in its header
// byte, and without AC energy every QNO falls to 1, also after a busy
// frame has raised them.
TEST(FrameEncode, FlatPictureCodesDcOnlyWithQno1)
{
    FrameEncoder encoder;
    const int mode = 1;
    // A busy frame first, so the flat frame must bring the QNOs back down rather than start from
    // their first values.
    Encode(encoder, mode, NoisePicture(mode, 5));
    const std::vector<uint8_t> frame = Encode(encoder, mode, FlatPicture(mode, 138));
    int blocks = 0;
    ForEachVideoBlock(frame, [&](size_t off) {
        const uint8_t* v = frame.data() + off;
        // QNO 1 in every video block of the flat frame.
        ASSERT_EQ(v[3], 0x01) << off;
        for (int b = 0; b < 8; ++b) {
            const uint8_t* area = v + BlockByteOffset(b);
            const int dc = b < 4 ? 19 : 0;
            // The 9-bit DC is split: 19 >> 1 = 9 in the first byte and its low bit 1 at the top of
            // the second, giving 0x86 with the end of block.
            ASSERT_EQ(area[0], dc >> 1);
            ASSERT_EQ(area[1], (dc & 1) << 7 | 0x06);
            for (int k = 2; k < BlockBytes(b); ++k)
                ASSERT_EQ(area[k], 0);
        }
        ++blocks;
    });
    // 4 channels of 10 sequences of 135 video blocks each in mode 1.
    EXPECT_EQ(blocks, 4 * 10 * 135);
}

TEST(FrameEncode, QualityZeroCodesEveryMacroblockWithQno9)
{
    FrameEncoder encoder;
    for (int mode = 1; mode <= 4; ++mode) {
        const std::vector<uint8_t> frame = Encode(encoder, mode, NoisePicture(mode, 6), 0);
        ForEachVideoBlock(frame, [&](size_t off) {
            // Counting 144000 bytes a channel and 12000 a sequence, these offsets are sequence 11
            // of channels 1 to 3 in mode 3 and sequences 10 and 11 of every channel's bytes in
            // mode 4, which carry no video; e.g. offset 276000 in mode 3 is channel 1 sequence 11.
            const bool empty = (mode == 3 && off >= 144000 && off % 144000 >= 11 * 12000) ||
                               (mode == 4 && off % 144000 >= 10 * 12000);
            ASSERT_EQ(frame[off + 3], empty ? 0x00 : 0x09) << mode << " at " << off;
        });
    }
}

// The 720-line modes carry channels 0 and 1 in one frame and channels 2 and
// 3 in the next, at the same bytes; both decode to the picture.
TEST(FrameEncode, ChannelPairsOf720LinesAlternate)
{
    for (int mode : {2, 4}) {
        FrameEncoder encoder;
        const std::vector<uint8_t> picture = NoisePicture(mode, 7);
        const std::vector<uint8_t> first = Encode(encoder, mode, picture);
        const std::vector<uint8_t> second = Encode(encoder, mode, picture);
        // Bits 2 and 3 of the ID byte give the channel code; the first frame carries codes 1 and 3
        // in its two halves, the next frame codes 0 and 2 at the same offsets.
        const size_t half = first.size() / 2;
        for (size_t off = 0; off < first.size(); off += kDifBlockBytes) {
            const int code = off < half ? 1 : 3;
            ASSERT_EQ((first[off + 1] >> 2) & 3, code) << off;
            ASSERT_EQ((second[off + 1] >> 2) & 3, code == 1 ? 0 : 2) << off;
        }
        const int w = CodedWidth(mode), h = ModeHeight(mode);
        std::vector<uint8_t> a(PicturePitch(w) * h), b(a.size());
        FrameDecoder decoder;
        // Each frame holds only one pair of channels, so the two decodes come from different data,
        // and a PSNR of 30 dB or more between them shows each pair carries the whole picture.
        ASSERT_TRUE(decoder.DecodeFrame(a.data(), w, h, first.data(), first.size(), a.data(), 1, 0, 0, mode, 24, 1, 0));
        ASSERT_TRUE(decoder.DecodeFrame(b.data(), w, h, second.data(), second.size(), b.data(), 1, 0, 0, mode, 24, 1, 0));
        double sq = 0;
        for (size_t k = 0; k < a.size(); ++k)
            sq += (double(a[k]) - b[k]) * (double(a[k]) - b[k]);
        EXPECT_GE(hdfixtures::Psnr(sq, double(a.size())), 30.0) << mode;
    }
}

// Every byte of a frame is written: blocks that carry no video (sequence
// 11 of channels 1 to 3 in mode 3, sequences 10 and 11 in mode 4) are
// valid empty blocks, and the frame does not depend on what the buffer
// held.
TEST(FrameEncode, WholeFrameIsWrittenWhateverTheBufferHeld)
{
    for (int mode = 1; mode <= 4; ++mode) {
        SCOPED_TRACE(mode);
        const std::vector<uint8_t> picture = NoisePicture(mode, 8);
        FrameEncoder zeros, ones;
        // A buffer of zeros and one of 0xFF give equal frames only if the encoder writes every
        // byte.
        const std::vector<uint8_t> a = Encode(zeros, mode, picture, 1, 0x00);
        const std::vector<uint8_t> b = Encode(ones, mode, picture, 1, 0xFF);
        EXPECT_TRUE(a == b);
        int empty = 0;
        for (int c = 0; c < 4; ++c)
            for (int q = 0; q < SequencesPerChannel(mode); ++q) {
                // In the 720-line modes channels c and c + 2 share the same bytes, so the offset
                // uses c % 2 and each such sequence is checked twice.
                const size_t seq = static_cast<size_t>(Is720Mode(mode) ? c % 2 : c) * ChannelBytes(mode) +
                                   static_cast<size_t>(q) * kDifSequenceBytes;
                // Sequences that would start past the end of the frame are skipped.
                if (seq >= a.size())
                    continue;
                EXPECT_EQ(a[seq] >> 5, 0) << "header of " << c << "/" << q;
                const bool none = (mode == 3 && q == 11 && c > 0) || (mode == 4 && q >= 10);
                for (int v = 0; v < 135; ++v) {
                    const uint8_t* block = a.data() + seq + VideoBlockPosition(v);
                    ASSERT_EQ(block[0] >> 5, 4);
                    // Byte 2 of a video block numbers it from 0 to 134 within its sequence.
                    ASSERT_EQ(block[2], v);
                    if (none) {
                        ASSERT_TRUE(EmptyVideoBlock(block)) << c << "/" << q << "/" << v;
                        ++empty;
                    }
                }
            }
        // Mode 3 has 3 empty sequences of 135 blocks; mode 4 has 2 empty sequences at each of 2
        // channel offsets, each visited twice, so 2 × 2 × 135 × 2 = 1080.
        EXPECT_EQ(empty, mode == 3 ? 3 * 135 : mode == 4 ? 2 * 2 * 135 * 2 : 0);
    }
}

// Any number of threads, and two encoders at once, give the same frames.
TEST(FrameEncode, SameFramesForAnyWorkerCountAndTwoEncodersAtOnce)
{
    const int mode = 3;
    std::vector<std::vector<uint8_t>> pictures;
    for (unsigned k = 0; k < 3; ++k)
        pictures.push_back(NoisePicture(mode, 10 + k));
    // Each run uses a fresh encoder and encodes all three pictures in order, so the state carried
    // from frame to frame must also come out the same.
    auto run = [&](int workers) {
        FrameEncoder encoder;
        encoder.SetWorkerLimit(workers);
        std::vector<std::vector<uint8_t>> frames;
        for (const auto& p : pictures)
            frames.push_back(Encode(encoder, mode, p));
        return frames;
    };
    const auto one = run(1);
    EXPECT_EQ(run(3), one);
    std::vector<std::vector<uint8_t>> a, b;
    // Two encoders run at once on separate threads with different worker limits and must still
    // match the single-worker frames.
    std::thread t1([&] { a = run(8); });
    std::thread t2([&] { b = run(4); });
    t1.join();
    t2.join();
    EXPECT_EQ(a, one);
    EXPECT_EQ(b, one);
}

// Threads that the system refuses to start: reported once, and the threads
// that run do their share, so the frames stay the same.
TEST(FrameEncode, ThreadsThatCannotStartLeaveTheirShareToTheOthers)
{
    const int mode = 2;
    const std::vector<uint8_t> picture = NoisePicture(mode, 7);
    FrameEncoder reference;
    reference.SetWorkerLimit(1);
    // Two reference frames are kept because successive frames from one encoder differ, so each
    // later frame is compared with the frame of the same position.
    const std::vector<uint8_t> first = Encode(reference, mode, picture);
    const std::vector<uint8_t> second = Encode(reference, mode, picture);
    SetCodecReportHook(&Record);
    for (int started : {0, 2}) {
        g_reports.clear();
        FrameEncoder encoder;
        encoder.SetWorkerLimit(6);
        // Only started of the six threads may start; 0 leaves the calling thread to do all the
        // work.
        encoder.LimitThreadStarts(started);
        EXPECT_EQ(Encode(encoder, mode, picture), first) << started;
        EXPECT_EQ(Encode(encoder, mode, picture), second) << started;
        // Exactly one report over both frames, with that text.
        EXPECT_EQ(g_reports, std::vector<std::string>{"Could not create Encode process"}) << started;
    }
    SetCodecReportHook(nullptr);
}

TEST(Timecode, CountsFramesAsTheModeSays)
{
    struct Case {
        int mode, frames;
        int hours, minutes, seconds, frame;
    } cases[] = {
        {1, 24, 0, 0, 1, 0},   // 24 frames a second in the 60 Hz modes
        {2, 23, 0, 0, 0, 23},
        {3, 25, 0, 0, 1, 0},
        {4, 24, 0, 0, 0, 24},
        {1, 24 * 60, 0, 1, 0, 0},
        {2, 24 * 3600, 1, 0, 0, 0},
        {3, 25 * 3600 * 24, 0, 0, 0, 0},   // wraps after 23:59:59:24
        {3, 25 * 3600 * 24 - 1, 23, 59, 59, 24},
    };
    for (const Case& c : cases) {
        Timecode tc;
        for (int k = 0; k < c.frames; ++k)
            tc.Advance(c.mode, 24);
        // Each field is kept as separate tens and units digits.
        EXPECT_EQ(tc.hourTens * 10 + tc.hourUnits, c.hours) << c.mode << " " << c.frames;
        EXPECT_EQ(tc.minuteTens * 10 + tc.minuteUnits, c.minutes) << c.mode << " " << c.frames;
        EXPECT_EQ(tc.secondTens * 10 + tc.secondUnits, c.seconds) << c.mode << " " << c.frames;
        EXPECT_EQ(tc.frameTens * 10 + tc.frameUnits, c.frame) << c.mode << " " << c.frames;
    }
}

// The subcode of each frame carries the timecode (00:00:00:00 first) and
// the binary group packs; a set timecode can be written into a frame.
TEST(Timecode, SubcodePacksOfEncodedFrames)
{
    FrameEncoder encoder;
    const int mode = 2;
    const std::vector<uint8_t> picture = FlatPicture(mode, 100);
    for (int n = 0; n < 2; ++n) {
        // Quality 0, and two frames so the timecode's frame count can be seen to step from 0 to 1.
        const std::vector<uint8_t> frame = Encode(encoder, mode, picture, 0);
        int packs = 0;
        for (size_t seq = 0; seq < frame.size(); seq += kDifSequenceBytes)
            for (int s = 0; s < 2; ++s) {
                // Subcode blocks are the second and third blocks of each sequence, and each holds
                // six 8-byte pack slots from byte 3.
                const uint8_t* sub = frame.data() + seq + kDifBlockBytes * (1 + s);
                ASSERT_EQ(sub[0] >> 5, 1);
                for (int k = 0; k < 6; ++k) {
                    const int id = 6 * s + k;
                    const uint8_t* p = sub + 3 + 8 * k;
                    ASSERT_EQ(p[1], 0xF0 | id);
                    const uint8_t tc[5] = {0x13, static_cast<uint8_t>(n), 0, 0, 0};
                    const uint8_t binary[5] = {0x14, 0, 0, 0, 0};
                    // Packs 4 and 10 hold the binary group; every other pack holds the timecode,
                    // whose second byte is the frame count n.
                    ASSERT_EQ(std::memcmp(p + 3, id == 4 || id == 10 ? binary : tc, 5), 0) << n << " pack " << id;
                    ++packs;
                }
            }
        // 20 sequences of 12 packs in a mode 2 frame.
        EXPECT_EQ(packs, 20 * 12);
    }
    std::vector<uint8_t> frame = Encode(encoder, mode, picture, 0);
    encoder.SetTimecode(1, 2, 3, 4, false);
    // Patching writes the set timecode into a frame already encoded instead of encoding it again.
    encoder.PatchSubcodeTimecode(mode, true, frame.data());
    // The first pack of the first subcode block of the first sequence.
    const uint8_t* pack = frame.data() + kDifBlockBytes + 3 + 3;
    const uint8_t want[5] = {0x13, 0x44, 0x03, 0x02, 0x01};
    EXPECT_EQ(std::memcmp(pack, want, 5), 0);
}

// The header, subcode, video auxiliary and audio blocks of every DIF
// sequence, as laid down for 60 Hz (DSF 0) and 50 Hz (DSF 1) frames: the
// VS and VSC packs in VAUX 0 of odd and VAUX 2 of even sequences, the AS and
// ASC packs in audio blocks 0 and 1 of odd and 3 and 4 of even sequences,
// silence in every audio block.
TEST(FrameEncode, NonVideoBlocksOfEverySequence)
{
    for (int mode : {1, 3}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        FrameEncoder encoder;
        const std::vector<uint8_t> frame = Encode(encoder, mode, FlatPicture(mode, 100));
        const int dsf = mode == 3 ? 1 : 0;
        // The DSF bit sets bit 5 of the VS pack's fourth byte, bit 7 of the header's fourth byte
        // and the AS pack's second and fourth bytes.
        const uint8_t vs[5] = {0x60, 0xFF, 0xFF, static_cast<uint8_t>(0xC0 | dsf << 5 | 0x14), 0x7F};
        const uint8_t vsc[5] = {0x61, 0x3F, 0xCA, 0xFC, 0xFF};
        const uint8_t as[5] = {0x50, static_cast<uint8_t>(dsf ? 0x58 : 0x54), 0x10, static_cast<uint8_t>(dsf ? 0xE3 : 0xC3),
                               0xC0};
        const uint8_t asc[5] = {0x51, 0x3C, 0xCF, 0xF8, 0xFF};
        const uint8_t blank[5] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        auto all = [](const uint8_t* p, int from, int to, uint8_t v) {
            return std::all_of(p + from, p + to, [v](uint8_t x) { return x == v; });
        };
        for (int c = 0; c < 4; ++c)
            for (int q = 0; q < SequencesPerChannel(mode); ++q) {
                SCOPED_TRACE("channel " + std::to_string(c) + " sequence " + std::to_string(q));
                const uint8_t* seq = frame.data() + static_cast<size_t>(c) * ChannelBytes(mode) + q * kDifSequenceBytes;
                // The ID byte packs the sequence number, the channel code and 3 in its low bits,
                // and every non-video block of the sequence repeats it.
                const uint8_t id = static_cast<uint8_t>(q << 4 | ChannelCode(c) << 2 | 3);
                const bool odd = q % 2 == 1;
                // Sequences below 5 in mode 1 or 6 in mode 3 carry a set top bit in each subcode
                // pack's first byte.
                const int fr = q < (mode == 3 ? 6 : 5) ? 1 : 0;
                const uint8_t header[8] = {0x1F, id, 0, static_cast<uint8_t>(dsf << 7 | 0x3F), 0xF9, 0x79, 0x79, 0x79};
                ASSERT_EQ(std::memcmp(seq, header, 8), 0);
                ASSERT_TRUE(all(seq, 8, 80, 0xFF));
                for (int s = 0; s < 2; ++s) {
                    const uint8_t* sub = seq + kDifBlockBytes * (1 + s);
                    ASSERT_EQ(sub[0], 0x3F);
                    ASSERT_EQ(sub[1], id);
                    ASSERT_EQ(sub[2], s);
                    for (int k = 0; k < 6; ++k) {
                        const int n = 6 * s + k;
                        ASSERT_EQ(sub[3 + 8 * k], fr << 7 | (n == 0 || n == 6 || n == 11 ? 0x1F : 0x7F)) << n;
                        ASSERT_EQ(sub[5 + 8 * k], 0xFF) << n;
                    }
                    ASSERT_TRUE(all(sub, 51, 80, 0xFF));
                }
                for (int v = 0; v < 3; ++v) {
                    const uint8_t* vaux = seq + kDifBlockBytes * (3 + v);
                    ASSERT_EQ(vaux[0], 0x5F);
                    ASSERT_EQ(vaux[1], id);
                    ASSERT_EQ(vaux[2], v);
                    // -1 means this VAUX block holds neither pack; the packs >= 0 check stops pack
                    // 0 from being taken as the VSC pack that would follow -1.
                    const int packs = odd ? (v == 0 ? 0 : -1) : (v == 2 ? 9 : -1);
                    for (int p = 0; p < 15; ++p) {
                        const uint8_t* want = p == packs ? vs : p == packs + 1 && packs >= 0 ? vsc : blank;
                        ASSERT_EQ(std::memcmp(vaux + 3 + 5 * p, want, 5), 0) << "VAUX " << v << " pack " << p;
                    }
                    ASSERT_TRUE(all(vaux, 78, 80, 0xFF));
                }
                for (int a = 0; a < 9; ++a) {
                    // Audio blocks fall every 16 blocks from block 6 of the sequence.
                    const uint8_t* audio = seq + kDifBlockBytes * (6 + 16 * a);
                    ASSERT_EQ(audio[0], 0x7F);
                    ASSERT_EQ(audio[1], id);
                    ASSERT_EQ(audio[2], a);
                    const int first = odd ? 0 : 3;
                    const uint8_t* want = a == first ? as : a == first + 1 ? asc : blank;
                    ASSERT_EQ(std::memcmp(audio + 3, want, 5), 0) << "audio " << a;
                    // Zeros after the pack are the silence.
                    ASSERT_TRUE(all(audio, 8, 80, 0)) << "audio " << a;
                }
            }
    }
}

TEST(FrameEncode, RefusesWrongArguments)
{
    // Four bytes a pixel at 1920 by 1080, enough for every case that does not shorten it on
    // purpose.
    const std::vector<uint8_t> picture(1920 * 1080 * 4, 100);
    std::vector<uint8_t> temp(picture.size());
    struct Case {
        const char* what;
        size_t frameBytes;
        const uint8_t* picture;
        size_t pictureBytes;
        uint8_t* temp;
        int width, height, yuv, mode, bpp;
    } cases[] = {
        {"mode 0", 480000, picture.data(), picture.size(), temp.data(), 1920, 1080, 0, 0, 3},
        {"mode 5", 480000, picture.data(), picture.size(), temp.data(), 720, 480, 0, 5, 3},
        {"frame too small", 479999, picture.data(), picture.size(), temp.data(), 1920, 1080, 0, 1, 3},
        {"width 1000", 480000, picture.data(), picture.size(), temp.data(), 1000, 1080, 0, 1, 3},
        {"height 720", 480000, picture.data(), picture.size(), temp.data(), 1920, 720, 0, 1, 3},
        {"picture too small", 480000, picture.data(), 1920 * 1080 * 3 - 1, temp.data(), 1920, 1080, 0, 1, 3},
        {"no room to narrow", 480000, picture.data(), picture.size(), nullptr, 1920, 1080, 0, 1, 3},
        {"no picture", 480000, nullptr, picture.size(), temp.data(), 1920, 1080, 0, 1, 3},
        {"2 bytes without yuv", 480000, picture.data(), picture.size(), temp.data(), 1920, 1080, 0, 1, 2},
        {"yuv of 3 bytes", 480000, picture.data(), picture.size(), temp.data(), 1920, 1080, 1, 1, 3},
    };
    SetCodecReportHook(&Record);
    FrameEncoder encoder;
    std::vector<uint8_t> frame(480000, 0x33);
    for (const Case& c : cases) {
        g_reports.clear();
        // Each case must fail, report exactly once and leave every byte of the 0x33 frame
        // untouched.
        EXPECT_FALSE(encoder.EncodeFrame(frame.data(), c.frameBytes, c.temp, temp.size(), c.picture, c.pictureBytes,
                                         c.width, c.height, c.yuv, c.mode, c.bpp, 0, 1))
            << c.what;
        EXPECT_EQ(g_reports.size(), 1u) << c.what;
        EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint8_t v) { return v == 0x33; })) << c.what;
    }
    SetCodecReportHook(nullptr);
}

// Black pixels: luma -128 and chroma 0 in the 2-byte form, luma -122 from
// B, G, R (3 or 4 bytes a pixel); the DC of each block is a quarter of the
// transform's.
TEST(FrameEncode, BlackPixelsInEveryForm)
{
    const int mode = 2, w = CodedWidth(mode), h = ModeHeight(mode);
    auto dcOf = [](int v) {
        // A block of one value has only a DC after the transform; a quarter of it, clamped to
        // ±255, is what the encoder is expected to store.
        alignas(16) int16_t block[64];
        std::fill(block, block + 64, static_cast<int16_t>(v));
        DctSse2().Transform(block);
        return std::clamp(block[0] / 4, -255, 255);
    };
    struct Case {
        int yuv, bytesPerPixel, luma;
    } cases[] = {{1, 2, -128}, {0, 3, -122}, {0, 4, -122}};
    for (const Case& c : cases) {
        std::vector<uint8_t> picture(static_cast<size_t>(w) * h * c.bytesPerPixel, 0);
        // Zero luma with 0x80 at the odd bytes is black with neutral chroma, luma -128 from the
        // middle.
        if (c.yuv)
            for (size_t k = 1; k < picture.size(); k += 2)
                picture[k] = 0x80;
        FrameEncoder encoder;
        std::vector<uint8_t> frame(ModeFrameBytes[mode]);
        ASSERT_TRUE(encoder.EncodeFrame(frame.data(), frame.size(), nullptr, 0, picture.data(), picture.size(), w, h,
                                        c.yuv, mode, c.bytesPerPixel, 0, 0));
        // Masking keeps the low 9 bits of the two's complement DC as the frame stores them; e.g.
        // -1 becomes 0x1FF, with 0xFF in the first byte and 1 at the top of the second.
        const int lumaDc = dcOf(c.luma) & 0x1FF;
        ForEachVideoBlock(frame, [&](size_t off) {
            for (int b = 0; b < 8; ++b) {
                const uint8_t* area = frame.data() + off + BlockByteOffset(b);
                const int dc = b < 4 ? lumaDc : 0;
                ASSERT_EQ(area[0], dc >> 1) << c.bytesPerPixel << " block " << b;
                ASSERT_EQ(area[1] >> 7, dc & 1) << c.bytesPerPixel << " block " << b;
            }
        });
    }
}

// The row order: top-down rows, the same rows bottom-up, and top-down rows
// encoded with the invert flag from a bottom-up description all give the
// same frame.
TEST(FrameEncode, RowOrderAndInvert)
{
    const int mode = 4, w = CodedWidth(mode), h = ModeHeight(mode);
    const std::vector<uint8_t> topDown = NoisePicture(mode, 9);
    std::vector<uint8_t> bottomUp(topDown.size());
    const size_t pitch = static_cast<size_t>(w) * 2;
    for (int r = 0; r < h; ++r)
        std::copy_n(topDown.begin() + r * pitch, pitch, bottomUp.begin() + (h - 1 - r) * pitch);
    auto encode = [&](const std::vector<uint8_t>& picture, int height, int invert) {
        FrameEncoder encoder;
        std::vector<uint8_t> frame(ModeFrameBytes[mode]);
        EXPECT_TRUE(encoder.EncodeFrame(frame.data(), frame.size(), nullptr, 0, picture.data(), picture.size(), w,
                                        height, 1, mode, 2, invert, 0));
        return frame;
    };
    // A negative height takes the rows top-down and a positive one bottom-up; the invert flag
    // turns either reading over, so all four calls describe the same picture.
    const std::vector<uint8_t> reference = encode(topDown, -h, 0);
    EXPECT_EQ(encode(bottomUp, h, 0), reference);
    EXPECT_EQ(encode(topDown, h, 1), reference);
    EXPECT_EQ(encode(bottomUp, -h, 1), reference);
}
