/*
 * Checks how messages reach the installed interface and how BandWorkers splits rows. A codec
 * report shows as one box with a name prefix. Warnings and errors raised on a worker thread under
 * HeldMessages::Scope stay held until Show runs on the calling thread, in their order, and only
 * then does an error set RunFailed. Bands cover each row exactly once, start on the requested
 * alignment, and use no more calls than threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/test_support.h"
#include "engine/band_workers.h"
#include "engine/run_control.h"
#include "engine/user_interface.h"
#include "hdcodec/codec_report.h"

TEST(UserInterface, CodecReportsReachTheInstalledInterface)
{
    testsupport::ScopedRecorder rec;
    hdcodec::CodecReport("Could not allocate Brindell buffers, out of memory?");
    ASSERT_EQ(rec.ui.boxes.size(), 1u);
    EXPECT_EQ(rec.ui.boxes[0].text, "Brindell: Could not allocate Brindell buffers, out of memory?");
}

// Boxes of a worker thread wait for the loop's thread, in order, and an
// error marks the run failed only when it is shown.
TEST(UserInterface, HeldMessagesAreShownInOrderByTheLoopsThread)
{
    testsupport::ScopedRecorder rec;
    RunFlags().RunFailed = 0;
    RunFlags().BatchRun = 0;
    HeldMessages held;
    std::thread worker([&] {
        // Both calls run while the worker holds the Scope, so they go into held rather than
        // straight to the recorder.
        HeldMessages::Scope hold(held);
        ShowWarning("first");
        ShowError("second");
    });
    worker.join();
    EXPECT_TRUE(rec.ui.boxes.empty());
    EXPECT_EQ(RunFlags().RunFailed, 0);
    // A message from this thread, with no Scope held, is shown at once, ahead of the held ones.
    ShowMessage("outside");
    held.Show();
    EXPECT_TRUE(held.Empty());
    EXPECT_EQ(rec.ui.Texts(), (std::vector<std::string>{"outside", "first\nPress OK to continue.", "second"}));
    EXPECT_EQ(RunFlags().RunFailed, 1);
    RunFlags().RunFailed = 0;
}

// Bands cover every row once, start on the alignment asked for, and run
// whole on the caller's thread for small pictures.
TEST(BandWorkers, BandsCoverEveryRowOnce)
{
    for (int threads : {1, 2, 3, 8}) {
        BandWorkers bands(threads);
        for (int rows : {1, 2, 7, 480, 1081}) {
            for (int align : {1, 2}) {
                // The counts are atomic because bands may run on several threads at once.
                std::vector<std::atomic<int>> seen(static_cast<size_t>(rows));
                std::atomic<int> calls{0};
                bands.Run(rows, 1 << 20, [&](int first, int end) {
                    EXPECT_EQ(first % align, 0);
                    calls++;
                    for (int y = first; y < end; y++)
                        seen[size_t(y)]++;
                }, align);
                for (int y = 0; y < rows; y++)
                    ASSERT_EQ(seen[size_t(y)].load(), 1) << threads << " " << rows << " " << y;
                // Each band costs one call, so there are never more calls than worker threads.
                EXPECT_LE(calls.load(), threads);
            }
        }
        const auto caller = std::this_thread::get_id();
        int small = 0;
        // With 16 as the second argument instead of 1 << 20, every band runs on the caller's
        // thread, and the row counts add up to 100.
        bands.Run(100, 16, [&](int first, int end) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            small += end - first;
        });
        EXPECT_EQ(small, 100);
    }
}
