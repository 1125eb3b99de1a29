/*
 * Checks that a failed frame store allocation shows one error box, sets RunFailed and leaves the
 * store unallocated, that the next call allocates, and that later calls keep the same buffers. It
 * also checks that ZeroBytes clears exactly the byte range it is given.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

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

    // The forced failure lasts one call, so this call allocates; the last byte of motion map 6
    // reads zero on a fresh store.
    ASSERT_EQ(AllocFrameStore(), 1);
    uint8_t* first = Frames().Pictures[0].get();
    EXPECT_EQ(Frames().MotionMaps[6][kMotionMapBytes - 1], 0);
    // A second run keeps the same buffers.
    EXPECT_EQ(AllocFrameStore(), 1);
    EXPECT_EQ(Frames().Pictures[0].get(), first);
}

TEST(FrameStore, ZeroBytesClearsExactlyTheRangeGiven)
{
    // Ranges that start and end inside pages and on their edges, over
    // memory that was written before; the bytes around them keep theirs.
    constexpr size_t kBytes = 5 * 4096;
    std::unique_ptr<uint8_t[], AlignedFree> block(static_cast<uint8_t*>(std::aligned_alloc(4096, kBytes)));
    ASSERT_TRUE(block);
    // {7, 0} checks that a zero count touches nothing, and {5, kBytes - 9} starts and ends away
    // from page edges.
    const struct {
        size_t from, count;
    } ranges[] = {{0, kBytes}, {5, kBytes - 9}, {4096, 2 * 4096}, {100, 3000}, {4000, 200}, {7, 0}};
    for (const auto& r : ranges) {
        std::memset(block.get(), 0xA5, kBytes);
        ZeroBytes(block.get() + r.from, r.count);
        for (size_t i = 0; i < kBytes; ++i) {
            const bool inside = i >= r.from && i < r.from + r.count;
            ASSERT_EQ(block[i], inside ? 0 : 0xA5) << "range " << r.from << "+" << r.count << " byte " << i;
        }
    }
}
