#include <gtest/gtest.h>

#include "common/test_support.h"
#include "hdcodec/codec_report.h"

TEST(UserInterface, CodecReportsReachTheInstalledInterface)
{
    testsupport::ScopedRecorder rec;
    hdcodec::CodecReport("Could not allocate Brindell buffers, out of memory?");
    ASSERT_EQ(rec.ui.boxes.size(), 1u);
    EXPECT_EQ(rec.ui.boxes[0].text, "Brindell: Could not allocate Brindell buffers, out of memory?");
}
