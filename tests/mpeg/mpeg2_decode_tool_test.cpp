// The mpeg2_decode tool writes our decoder's pictures as raw planes at the
// display size, the form ffmpeg's rawvideo output has.
#include <gtest/gtest.h>

#include "common/test_support.h"
#include "video_test_support.h"

using namespace testsupport;

TEST(Mpeg2DecodeTool, WritesRawPlanesAtTheDisplaySize)
{
    const std::string tool = BuildDir() + "/bin/mpeg2_decode";
    EXPECT_EQ(RunCommand(tool + " 2>/dev/null").status, 2);
    // 1080 lines are coded as 1088: the planes leave the last 8 out.
    const std::string src = Fixture("tool_1080.m2v", "-f lavfi -i testsrc2=size=320x1080:rate=25 -frames:v 4 "
                                                     "-c:v mpeg2video -g 3 -bf 1 -f mpeg2video");
    ASSERT_FALSE(src.empty());
    const std::string dir = TempDir("mpeg2_decode_tool");
    const CommandResult r = RunCommand(tool + " '" + src + "' '" + dir + "/out.yuv'");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "pictures 4 size 320x1080 chroma 1 frame rate 25.000\n");
    const std::vector<uint8_t> raw = ReadFile(dir + "/out.yuv");
    EXPECT_EQ(raw.size(), 4u * 320 * 1080 * 3 / 2);
    EXPECT_TRUE(raw == mpegtest::DecodeFile(src).Raw());
    // B,G,R pictures of the display size, top row first.
    EXPECT_EQ(RunCommand(tool + " --bgr '" + src + "' '" + dir + "/out.bgr'").status, 0);
    EXPECT_EQ(ReadFile(dir + "/out.bgr").size(), 4u * 320 * 1080 * 3);
    EXPECT_NE(RunCommand(tool + " '" + dir + "/none.m2v' 2>/dev/null").status, 0);
}
