/*
 * Checks DV sound extraction against ffmpeg on four DV fixture formats. ExtractAll feeds every
 * frame to one DvAudioExtractor and joins what its sink receives; the result must equal ffmpeg's
 * decoded sound, and the per-frame counts must follow the five-frame pattern for 525-line DV or a
 * steady 1920 otherwise. Later tests damage the audio source pack and expect a zeroed buffer with
 * the count the undamaged run had at that frame. Frames without sound, sizes that are no DV frame,
 * counts beyond the layout and a failing sink must all give 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/dv_audio.h"
#include "engine/dv_frame.h"
#include "tests/engine/dv_test_media.h"

using dvtest::DvArgs;
using dvtest::SplitFrames;

namespace {

// The joined sample bytes, and each frame's return from Extract in frame order.
struct Collected {
    std::string bytes;
    std::vector<int> counts;
};

// Runs the extractor over the frames and collects what it hands on.
Collected ExtractAll(const std::vector<std::vector<uint8_t>>& frames)
{
    // One extractor sees all the frames in order, as the pattern checks below require.
    DvAudioExtractor ex;
    Collected c;
    for (const auto& f : frames) {
        int n = ex.Extract(f, [&](const uint8_t* d, size_t bytes, int samples) {
            // Every sink call must hand on four bytes per sample.
            EXPECT_EQ(bytes, size_t(samples) * 4);
            c.bytes.append(reinterpret_cast<const char*>(d), bytes);
            return true;
        });
        c.counts.push_back(n);
    }
    return c;
}

bool AllZero(const std::vector<uint8_t>& v)
{
    return std::all_of(v.begin(), v.end(), [](uint8_t b) { return b == 0; });
}

struct DvFormat {
    const char* name;
    const char* size;
    const char* rate;
    const char* pixFmt;
    const char* seconds;
    size_t frameBytes;
};

// Lengths give whole frame groups where needed: 1.001 s at 30000/1001 is 30 frames, six full
// groups of five.
const DvFormat kFormats[] = {
    {"dv-audio-ntsc.dv", "720x480", "30000/1001", "yuv411p", "1.001", kDv25Frame525},
    {"dv-audio-pal.dv", "720x576", "25", "yuv420p", "0.6", kDv25Frame625},
    {"dv-audio-ntsc50.dv", "720x480", "30000/1001", "yuv422p", "0.334", kDv50Frame525},
    {"dv-audio-pal50.dv", "720x576", "25", "yuv422p", "0.4", kDv50Frame625},
};

std::vector<std::vector<uint8_t>> FramesOf(const DvFormat& f)
{
    std::string path = testsupport::Fixture(f.name, DvArgs(f.size, f.rate, f.pixFmt, f.seconds));
    // Empty when the fixture could not be made; callers assert on that.
    return path.empty() ? std::vector<std::vector<uint8_t>>{} : SplitFrames(path, f.frameBytes);
}

} // namespace

TEST(DvAudio, EveryFrameGivesTheSamplesFfmpegDecodes)
{
    for (const DvFormat& f : kFormats) {
        SCOPED_TRACE(f.name);
        std::string path = testsupport::Fixture(f.name, DvArgs(f.size, f.rate, f.pixFmt, f.seconds));
        ASSERT_FALSE(path.empty());
        auto frames = SplitFrames(path, f.frameBytes);
        ASSERT_GE(frames.size(), 5u);
        Collected c = ExtractAll(frames);
        std::string expected = dvtest::DecodedSound(path);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(c.bytes == expected) << "extracted " << c.bytes.size() << " bytes, ffmpeg " << expected.size();
        if (f.frameBytes == kDv25Frame525 || f.frameBytes == kDv50Frame525) {
            // The 48 kHz pattern of 525-line DV: 8008 samples in every five frames.
            EXPECT_EQ(c.counts[0], 1600);
            // Only complete groups of five are summed; a trailing partial group is not checked.
            for (size_t i = 0; i + 5 <= c.counts.size(); i += 5) {
                int sum = 0;
                for (size_t k = i; k < i + 5; k++)
                    sum += c.counts[k];
                EXPECT_EQ(sum, 8008) << "frames " << i << ".." << i + 4;
            }
        } else {
            for (int n : c.counts)
                EXPECT_EQ(n, 1920);
        }
    }
}

TEST(DvAudio, UnreadablePackGivesSilenceInStepWithThePattern)
{
    auto frames = FramesOf(kFormats[0]);
    ASSERT_GE(frames.size(), 10u);
    frames.resize(10);
    const Collected clean = ExtractAll(frames);
    ASSERT_EQ(clean.counts[5], 1600);

    struct Damage {
        const char* what;
        size_t byte;   // within the audio source pack
        uint8_t value;
    };
    // Each entry writes one value into one byte of the audio source pack of frames 2 and 5; the
    // count expected for those frames is still the clean run's at the same position.
    const Damage kDamage[] = {
        {"sample count code 21", 1, 0xC0 | 21},
        {"1920 samples in a 525-line frame", 1, 0xC0 | 24},
        {"count code 0", 1, 0xC0},
        {"12-bit sound", 4, 0x81},
        {"32 kHz sound", 4, 0x80 | (2 << 3)},
    };
    for (const Damage& d : kDamage) {
        SCOPED_TRACE(d.what);
        auto damaged = frames;
        for (size_t i : {2u, 5u})
            damaged[i][kDvAudioSourcePack + d.byte] = d.value;
        DvAudioExtractor ex;
        for (size_t i = 0; i < damaged.size(); i++) {
            int n = ex.Extract(damaged[i], [](const uint8_t*, size_t, int) { return true; });
            EXPECT_EQ(n, clean.counts[i]) << "frame " << i;
            if (i == 2 || i == 5) {
                EXPECT_TRUE(AllZero(ex.Buffer())) << "frame " << i;
            }
        }
    }

    // Damage in the first frame: the pattern starts with its short frame.
    auto first = frames[1];
    first[kDvAudioSourcePack + 1] = 0xC0 | 21;
    DvAudioExtractor ex;
    EXPECT_EQ(ex.Extract(first, [](const uint8_t*, size_t, int) { return true; }), 1600);

    auto pal = FramesOf(kFormats[1]);
    ASSERT_FALSE(pal.empty());
    pal[0][kDvAudioSourcePack + 1] = 0xC0 | 22;
    // The same extractor, now given a damaged 625-line frame, must yield 1920 samples, all zero.
    EXPECT_EQ(ex.Extract(pal[0], [](const uint8_t*, size_t, int) { return true; }), 1920);
    EXPECT_TRUE(AllZero(ex.Buffer()));
}

TEST(DvAudio, FramesWithoutSoundGiveNone)
{
    auto ntsc = FramesOf(kFormats[0]);
    auto dv50 = FramesOf(kFormats[2]);
    ASSERT_FALSE(ntsc.empty());
    ASSERT_FALSE(dv50.empty());
    int sinkCalls = 0;
    auto sink = [&](const uint8_t*, size_t, int) { sinkCalls++; return true; };
    DvAudioExtractor ex;

    auto noPack = ntsc[0];
    noPack[kDvAudioSourcePack] = 0xFF;
    EXPECT_EQ(ex.Extract(noPack, sink), 0);

    auto silentDv50 = dv50[0];
    silentDv50[1] &= uint8_t(~4);
    EXPECT_EQ(ex.Extract(silentDv50, sink), 0);

    // Sizes that are no DV frame are never read as one.
    for (size_t size : {size_t(0), size_t(4400), kDv25Frame525 - 1, kDv25Frame625 + 80, size_t(480000)}) {
        std::vector<uint8_t> odd(size, 0);
        if (size > kDvAudioSourcePack + 1) {
            odd[kDvAudioSourcePack] = kDvAudioSourceHeader;
            odd[kDvAudioSourcePack + 1] = 20;
        }
        EXPECT_EQ(ex.Extract(odd, sink), 0) << size;
        std::vector<uint8_t> out;
        EXPECT_EQ(DvDeshuffleAudio(odd, 1600, out), 0) << size;
    }
    EXPECT_EQ(sinkCalls, 0);

    // Counts beyond what the layout holds are refused.
    std::vector<uint8_t> out;
    // The same frame accepts a count of 1620 and refuses 1621.
    EXPECT_EQ(DvDeshuffleAudio(ntsc[0], 1621, out), 0);
    EXPECT_EQ(DvDeshuffleAudio(ntsc[0], 1620, out), 1620);

    // A sink that fails gives 0.
    EXPECT_EQ(ex.Extract(ntsc[0], [](const uint8_t*, size_t, int) { return false; }), 0);
}
