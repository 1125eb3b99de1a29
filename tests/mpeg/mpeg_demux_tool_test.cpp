// The mpeg_demux tool writes the video and the sound the reader delivers.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/test_support.h"

using namespace testsupport;

TEST(MpegDemuxTool, WritesVideoAndTrackSound)
{
    std::string tool = BuildDir() + "/bin/mpeg_demux";
    // With no arguments the tool exits with status 2.
    EXPECT_EQ(RunCommand(tool + " 2>/dev/null").status, 2);
    // The fixture is a program stream holding MPEG-2 video and two-channel DVD LPCM sound, made
    // from a test pattern and a sine tone.
    std::string src = Fixture("tool_lpcm.vob", "-f lavfi -i testsrc2=size=176x144:rate=25 "
                                               "-f lavfi -i sine=sample_rate=48000 -t 1 -c:v mpeg2video "
                                               "-c:a pcm_dvd -ac 2 -f vob");
    ASSERT_FALSE(src.empty());
    std::string dir = TempDir("mpeg_demux_tool");
    // The arguments are the source, the video output and the sound output.
    CommandResult r = RunCommand(tool + " '" + src + "' '" + dir + "/v.m2v' '" + dir + "/a.pcm'");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("program stream"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("audio kind 2"), std::string::npos) << r.out;
    // The expected video is the stream copied out by ffmpeg, and the expected sound is the same
    // stream decoded to signed 16-bit little-endian PCM.
    CommandResult v = RunCommand("ffmpeg -nostdin -loglevel error -i '" + src + "' -map 0:v -c copy -f mpeg2video - ");
    EXPECT_TRUE(ReadFile(dir + "/v.m2v") == std::vector<uint8_t>(v.out.begin(), v.out.end()));
    CommandResult a = RunCommand("ffmpeg -nostdin -loglevel error -i '" + src + "' -map 0:a -f s16le - ");
    EXPECT_TRUE(ReadFile(dir + "/a.pcm") == std::vector<uint8_t>(a.out.begin(), a.out.end()));
    // A decode.wav file appears beside the outputs. It holds the same PCM behind the standard
    // 44-byte WAV header.
    EXPECT_EQ(ReadFile(dir + "/decode.wav").size(), a.out.size() + 44);
    // ffprobe reads the LPCM track's file as 48 kHz stereo.
    CommandResult p = RunCommand("ffprobe -v error -show_entries stream=sample_rate,channels -of csv=p=0 '" + dir +
                                 "/decode.wav'");
    EXPECT_EQ(p.out, "48000,2\n");
    // A missing input file gives a nonzero status.
    EXPECT_NE(RunCommand(tool + " '" + dir + "/none.vob' '" + dir + "/x' 2>/dev/null").status, 0);
}
