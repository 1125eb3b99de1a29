#include <gtest/gtest.h>

#include "common/test_support.h"
#include "engine/frame_store.h"
#include "engine/run_control.h"

TEST(FrameStore, FailedAllocationIsReportedAndRetried)
{
    testsupport::ScopedRecorder rec;
    RunFlags().RunFailed = 0;
    FailNextFrameStoreAllocation();
    EXPECT_EQ(AllocFrameStore(), 0);
    ASSERT_EQ(rec.ui.Errors().size(), 1u);
    EXPECT_EQ(rec.ui.Errors()[0], "Cannot allocate enough memory to store frames");
    EXPECT_EQ(RunFlags().RunFailed, 1);
    EXPECT_FALSE(Frames().Allocated);

    ASSERT_EQ(AllocFrameStore(), 1);
    uint8_t* first = Frames().Pictures[0].get();
    EXPECT_EQ(Frames().MotionMaps[6][kMotionMapBytes - 1], 0);
    // A second run keeps the same buffers.
    EXPECT_EQ(AllocFrameStore(), 1);
    EXPECT_EQ(Frames().Pictures[0].get(), first);
}
