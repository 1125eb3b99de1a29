// The AC-3 decoder on streams made by ffmpeg's encoder, against ffmpeg's own
// decode: every channel layout mixed to stereo, tones and chirps at two bit
// rates, resampled 44.1 and 32 kHz streams, and how frames are found in the
// bytes (pieces, damage, false sync words, several tracks, a new run).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ac3_test_support.h"
#include "common/test_support.h"

namespace {

// Bins without bits get dither, drawn in stream order: once a frame is left
// out, the following ones differ in their faintest parts.
bool NearlyEqual(std::vector<int16_t>::const_iterator a, std::vector<int16_t>::const_iterator end,
                 std::vector<int16_t>::const_iterator b)
{
    double e = 0, r = 0;
    for (; a != end; ++a, ++b) {
        e += (*a - *b) * static_cast<double>(*a - *b);
        r += *b * static_cast<double>(*b);
    }
    return e * 1e5 < r;  // 50 dB apart
}

using ac3test::Compare;
using ac3test::DecodeStream;
using ac3test::FfmpegDecode;
using mpeg::Ac3Decoder;

std::string Tones(int channels)
{
    std::string e;
    for (int i = 1; i <= channels; i++) {
        if (!e.empty())
            e += "|";
        e += "0.2*sin(2*PI*" + std::to_string(200 * i + 30) + "*t)+0.1*sin(2*PI*" + std::to_string(1300 + 170 * i) +
             "*t)";
    }
    return e;
}

// An AC-3 file of `seconds` of aevalsrc expression `expr`.
std::string MakeAc3(const std::string& name, const std::string& expr, const std::string& layout, int rate,
                    const std::string& bitrate, double seconds = 0.5)
{
    return testsupport::Fixture(name, "-f lavfi -i \"aevalsrc=" + expr + ":s=" + std::to_string(rate) +
                                          ":d=" + std::to_string(seconds) + ":c=" + layout + "\" -c:a ac3 -b:a " +
                                          bitrate + " -f ac3");
}

struct LayoutCase {
    const char* layout;
    int channels;
    const char* pan;  // the stereo mix of ffmpeg's channels that our downmix makes
};

// ffmpeg's encoder writes the centre mix level code 1 and surround code 1.
const LayoutCase kLayouts[] = {
    {"mono", 1, "c0=0.7071*c0|c1=0.7071*c0"},
    {"stereo", 2, "c0=c0|c1=c1"},
    {"2.1", 3, "c0=c0|c1=c1"},  // the low-frequency channel is heard only in 3/2
    {"3.0", 3, "c0=0.4143*c0+0.2468*c2|c1=0.4143*c1+0.2468*c2"},
    {"3.0(back)", 3, "c0=0.4143*c0+0.2071*c2|c1=0.4143*c1+0.2071*c2"},
    {"4.0", 4, "c0=0.4143*c0+0.2468*c2+0.2071*c3|c1=0.4143*c1+0.2468*c2+0.2071*c3"},
    {"quad", 4, "c0=0.4143*c0+0.2071*c2|c1=0.4143*c1+0.2071*c3"},
    {"5.0(side)", 5, "c0=0.4143*c0+0.2468*c2+0.2071*c3|c1=0.4143*c1+0.2468*c2+0.2071*c4"},
    {"5.1(side)", 6, "c0=0.4143*c0+0.2468*c2+0.2071*c4+0.4143*c3|c1=0.4143*c1+0.2468*c2+0.2071*c5+0.4143*c3"},
};

TEST(Ac3Decoder, EveryLayoutMatchesFfmpegMixedToStereo)
{
    for (const LayoutCase& c : kLayouts) {
        SCOPED_TRACE(c.layout);
        const std::string path = MakeAc3(std::string("ac3-layout-") + c.layout + ".ac3", Tones(c.channels), c.layout,
                                         48000, "448k");
        ASSERT_FALSE(path.empty());
        const std::vector<int16_t> ours = DecodeStream(testsupport::ReadFile(path));
        const std::vector<int16_t> ref = FfmpegDecode(path, std::string("-af \"pan=stereo|") + c.pan + "\"");
        ASSERT_EQ(ours.size(), ref.size());
        const ac3test::Comparison cmp = Compare(ours, ref);
        EXPECT_GE(cmp.snrDb, 50);
        EXPECT_NEAR(cmp.levelDb, 0, 0.1);
    }
}

TEST(Ac3Decoder, StereoTonesAndChirpsAtTwoRatesMatchFfmpeg)
{
    const std::string tones = "0.3*sin(2*PI*440*t)+0.2*sin(2*PI*3150*t)+0.05*sin(2*PI*11000*t)|"
                              "0.25*sin(2*PI*660*t+1)+0.15*sin(2*PI*5200*t)";
    const std::string chirps = "0.5*sin(2*PI*(50+9000*t)*t)|0.4*sin(2*PI*(12000-9000*t)*t)";
    for (const char* rate : {"192k", "448k"}) {
        for (const auto& [name, expr] : {std::pair{"tones", tones}, std::pair{"chirp", chirps}}) {
            SCOPED_TRACE(std::string(name) + " " + rate);
            const std::string path = MakeAc3(std::string("ac3-") + name + "-" + rate + ".ac3", expr, "stereo",
                                             48000, rate, 1.0);
            ASSERT_FALSE(path.empty());
            const std::vector<int16_t> ours = DecodeStream(testsupport::ReadFile(path));
            const std::vector<int16_t> ref = FfmpegDecode(path);
            ASSERT_EQ(ours.size(), ref.size());
            const ac3test::Comparison cmp = Compare(ours, ref);
            EXPECT_GE(cmp.snrDb, 50);
            EXPECT_NEAR(cmp.levelDb, 0, 0.1);
        }
    }
}

TEST(Ac3Decoder, LowerSampleRatesAreResampledTo48k)
{
    for (int rate : {44100, 32000}) {
        SCOPED_TRACE(rate);
        const std::string path = MakeAc3("ac3-rate-" + std::to_string(rate) + ".ac3",
                                         "0.4*sin(2*PI*440*t)|0.3*sin(2*PI*3000*t+1)", "stereo", rate, "192k", 1.0);
        ASSERT_FALSE(path.empty());
        const std::vector<uint8_t> bytes = testsupport::ReadFile(path);
        const size_t frames = ac3test::SplitFrames(bytes).size();
        const std::vector<int16_t> ours = DecodeStream(bytes);
        // 1536 samples per frame at the stream's rate, less the filter's look-ahead.
        const double expected = frames * 1536.0 * 48000 / rate;
        EXPECT_NEAR(ours.size() / 2.0, expected, 40);
        // Against ffmpeg's decode resampled by ffmpeg, leaving out the last
        // frame (the tone stops there).
        const std::vector<int16_t> ref = FfmpegDecode(path, "-af aresample=48000");
        const size_t compared = static_cast<size_t>((frames - 1) * 1536.0 * 48000 / rate) * 2;
        const ac3test::Comparison cmp = Compare(ours, ref, 0, compared);
        EXPECT_GE(cmp.snrDb, 50);
        EXPECT_NEAR(cmp.levelDb, 0, 0.1);
    }
}

std::vector<uint8_t> StereoStream()
{
    const std::string path = MakeAc3("ac3-stereo-256k.ac3", "0.3*sin(2*PI*440*t)|0.3*sin(2*PI*1250*t)", "stereo",
                                     48000, "256k", 0.5);
    return testsupport::ReadFile(path);
}

TEST(Ac3Decoder, PiecesOfAnySizeGiveTheSameSound)
{
    const std::vector<uint8_t> bytes = StereoStream();
    ASSERT_FALSE(bytes.empty());
    const std::vector<int16_t> whole = DecodeStream(bytes, bytes.size());
    EXPECT_EQ(whole.size(), ac3test::SplitFrames(bytes).size() * 3072);
    for (size_t piece : {1, 7, 187, 2048})
        EXPECT_EQ(DecodeStream(bytes, piece), whole) << piece;
}

TEST(Ac3Decoder, OutputGrowsOnlyWhenAFrameIsComplete)
{
    const std::vector<uint8_t> bytes = StereoStream();
    const auto frames = ac3test::SplitFrames(bytes);
    ASSERT_GE(frames.size(), 2u);
    Ac3Decoder dec;
    const std::vector<uint8_t>& f = frames[0];
    const int half = static_cast<int>(f.size() / 2);
    int used = 0;
    EXPECT_EQ(dec.DecodeTrackBuffer(f.data(), half, 0, 0, &used), 0);
    EXPECT_EQ(used, half);
    EXPECT_EQ(dec.DecodeTrackBuffer(f.data() + half, static_cast<int>(f.size()) - half, 100, 0, &used),
              100 + Ac3Decoder::kFrameOutputBytes);
}

TEST(Ac3Decoder, OutputNeverPassesItsArea)
{
    // 32 kb/s mono at 32 kHz: 192-byte frames of 9,216 resampled bytes each.
    const std::string path = MakeAc3("ac3-32k-mono.ac3", "0.3*sin(2*PI*440*t)", "mono", 32000, "32k", 1.0);
    const std::vector<uint8_t> bytes = testsupport::ReadFile(path);
    ASSERT_FALSE(bytes.empty());
    Ac3Decoder dec;
    int used = 0;
    const int produced = dec.DecodeTrackBuffer(bytes.data(), static_cast<int>(bytes.size()), 0, 0, &used);
    EXPECT_LE(produced, Ac3Decoder::kOutputBytes);
    EXPECT_LT(used, static_cast<int>(bytes.size()));
    // A caller that does not pass the output on gets nothing more.
    int again = 0;
    EXPECT_EQ(dec.DecodeTrackBuffer(bytes.data() + used, 100, produced, 0, &again), produced);
    EXPECT_EQ(again, 0);
}

TEST(Ac3Decoder, PayloadStartingInsideAFrameFindsTheNextOne)
{
    const std::vector<uint8_t> bytes = StereoStream();
    const auto frames = ac3test::SplitFrames(bytes);
    const std::vector<int16_t> whole = DecodeStream(bytes);
    const size_t cut = frames[0].size() + 100;  // into the second frame
    const std::vector<uint8_t> tail(bytes.begin() + static_cast<long>(cut), bytes.end());
    const std::vector<int16_t> got = DecodeStream(tail);
    ASSERT_EQ(got.size(), whole.size() - 2 * 3072);
    // From the second frame found on (the first has no overlap before it).
    EXPECT_TRUE(NearlyEqual(got.begin() + 3072, got.end(), whole.begin() + 3 * 3072));
}

TEST(Ac3Decoder, DamagedFrameBecomesSilenceAndTheOthersStay)
{
    const std::vector<uint8_t> bytes = StereoStream();
    const auto frames = ac3test::SplitFrames(bytes);
    ASSERT_GE(frames.size(), 6u);
    const std::vector<int16_t> whole = DecodeStream(bytes);
    size_t at = 0;
    for (int i = 0; i < 3; i++)
        at += frames[static_cast<size_t>(i)].size();
    std::vector<uint8_t> damaged = bytes;
    damaged[at + 200] ^= 0x5A;  // inside frame 3
    const std::vector<int16_t> got = DecodeStream(damaged);
    ASSERT_EQ(got.size(), whole.size());
    const size_t f3 = 3 * 3072, f4 = 4 * 3072, f5 = 5 * 3072;
    EXPECT_TRUE(std::equal(got.begin(), got.begin() + f3, whole.begin()));
    EXPECT_TRUE(std::all_of(got.begin() + f3, got.begin() + f4, [](int16_t v) { return v == 0; }));
    // Frame 4 starts without frame 3's overlap; frame 5 on is as before.
    EXPECT_TRUE(NearlyEqual(got.begin() + f5, got.end(), whole.begin() + f5));
}

TEST(Ac3Decoder, FalseSyncWordsCostNoRealFrame)
{
    const std::vector<uint8_t> bytes = StereoStream();
    const std::vector<int16_t> whole = DecodeStream(bytes);
    // Sync words with a reserved sample rate, a reserved frame size, and one
    // that announces a large frame which would swallow the real ones.
    const std::vector<uint8_t> junk = {0x0B, 0x77, 0x12, 0x34, 0xC4, 0x00, 0x0B, 0x77, 0x12, 0x34, 0x2A,
                                       0x0B, 0x77, 0x12, 0x34, 0x25, 0x11, 0x0B};
    std::vector<uint8_t> stream = junk;
    stream.insert(stream.end(), bytes.begin(), bytes.end());
    EXPECT_EQ(DecodeStream(stream), whole);
}

TEST(Ac3Decoder, TracksKeepTheirOwnStateAndErrors)
{
    const std::vector<uint8_t> a = StereoStream();
    const std::string pathB = MakeAc3("ac3-track-b.ac3", Tones(6), "5.1(side)", 48000, "448k", 0.5);
    const std::vector<uint8_t> b = testsupport::ReadFile(pathB);
    std::vector<uint8_t> damagedA = a;
    for (size_t i = 500; i < damagedA.size(); i += 1500)
        damagedA[i] ^= 0xFF;
    const std::vector<int16_t> aAlone = DecodeStream(damagedA);
    const std::vector<int16_t> bAlone = DecodeStream(b);

    // Interleaved pieces of the two tracks, as a program stream carries them.
    Ac3Decoder dec;
    std::vector<int16_t> outA, outB;
    size_t pa = 0, pb = 0;
    auto feed = [&](const std::vector<uint8_t>& bytes, size_t& pos, std::vector<int16_t>& out, int track) {
        const int n = static_cast<int>(std::min<size_t>(333, bytes.size() - pos));
        int used = 0;
        const int produced = dec.DecodeTrackBuffer(bytes.data() + pos, n, 0, track, &used);
        pos += static_cast<size_t>(used);
        const int16_t* s = reinterpret_cast<const int16_t*>(dec.TrackOutput(track));
        out.insert(out.end(), s, s + produced / 2);
    };
    while (pa < damagedA.size() || pb < b.size()) {
        feed(damagedA, pa, outA, 3);
        feed(b, pb, outB, 0);
    }
    EXPECT_EQ(outA, aAlone);
    EXPECT_EQ(outB, bAlone);
}

TEST(Ac3Decoder, NewRunForgetsEverythingAndRepeats)
{
    // Dither comes into play on this stream (ffmpeg sets the dither flags).
    const std::vector<uint8_t> bytes = StereoStream();
    Ac3Decoder dec;
    const std::vector<int16_t> first = DecodeStream(dec, bytes, 2048);
    // Leave half a frame gathered and an overlap behind, then start again.
    int used = 0;
    dec.DecodeTrackBuffer(bytes.data(), 3000, 0, 0, &used);
    dec.InitTracks();
    EXPECT_EQ(DecodeStream(dec, bytes, 2048), first);
}

} // namespace
