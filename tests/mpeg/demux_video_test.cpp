// The video bytes the reader delivers from program, transport and elementary
// streams made by ffmpeg equal ffmpeg's own copy of the video stream.
#include <gtest/gtest.h>

#include "common/mpeg_video_pull.h"
#include "common/test_support.h"

using namespace testsupport;

namespace {

// ffmpeg inputs shared by every case: a 176x144 test picture at 25 frames a second and a 48 kHz
// sine tone. Each case appends its own duration, codecs and container.
const char* kPicture = "-f lavfi -i testsrc2=size=176x144:rate=25 -f lavfi -i sine=sample_rate=48000:frequency=440 ";

// Asks ffmpeg to copy the file's video without re-encoding, as a raw MPEG-2 stream on stdout.
// Errors are discarded, so a failed run gives empty bytes, which the size check in the test
// rejects.
std::vector<uint8_t> FfmpegVideoCopy(const std::string& path)
{
    CommandResult r = RunCommand("ffmpeg -nostdin -loglevel error -i '" + path +
                                 "' -map 0:v -c copy -f mpeg2video - 2>/dev/null");
    return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

// Reads every video byte through our reader and expects it to stop at end of data rather than on
// an error. It also reports the stream type the reader detected.
std::vector<uint8_t> Delivered(const std::string& path, MpegStreamType* type = nullptr)
{
    MpegStreamReader r;
    EXPECT_TRUE(r.Open(path));
    std::vector<uint8_t> v = PullMpegVideo(r);
    EXPECT_EQ(r.Status(), kMpegStatusEndOfData);
    if (type)
        *type = r.StreamType();
    return v;
}

} // namespace

TEST(DemuxVideo, ProgramTransportAndElementaryStreamsMatchFfmpeg)
{
    // Each case gives a fixture name, the ffmpeg arguments that build it and the stream type the
    // reader must detect.
    const struct {
        const char* name;
        std::string args;
        MpegStreamType type;
    } cases[] = {
        {"demux_v.vob", std::string(kPicture) + "-t 2 -c:v mpeg2video -g 12 -bf 2 -c:a ac3 -f vob",
         MpegStreamType::Program},
        {"demux_v_lpcm8k.vob",
         std::string(kPicture) + "-t 2 -c:v mpeg2video -b:v 3M -c:a pcm_dvd -packetsize 8192 -f vob",
         MpegStreamType::Program},
        {"demux_v.ts",
         std::string(kPicture) + "-t 2 -c:v mpeg2video -c:a mp2 -f mpegts -streamid 0:0x810 -streamid 1:0x814",
         MpegStreamType::Transport},
        {"demux_v.m2v", std::string(kPicture) + "-t 1.04 -an -c:v mpeg2video -f mpeg2video",
         MpegStreamType::Elementary},
    };
    for (const auto& c : cases) {
        std::string path = Fixture(c.name, c.args);
        ASSERT_FALSE(path.empty()) << c.name;
        std::vector<uint8_t> expected = FfmpegVideoCopy(path);
        // Over 1000 bytes keeps an empty or failed ffmpeg copy from letting the comparison pass
        // with nothing in it.
        ASSERT_GT(expected.size(), 1000u) << c.name;
        MpegStreamType type;
        std::vector<uint8_t> got = Delivered(path, &type);
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(got.size(), expected.size()) << c.name;
        EXPECT_TRUE(got == expected) << c.name;
    }
    // The elementary stream is delivered whole, its last partial sector too.
    std::string es = Fixture("demux_v.m2v", "");
    // A size that is not a whole number of sectors makes the next check exercise a partial last
    // sector.
    EXPECT_NE(ReadFile(es).size() % MpegStreamReader::kSectorBytes, 0u);
    EXPECT_TRUE(Delivered(es) == ReadFile(es));
}
