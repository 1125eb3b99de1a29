/*
 * Checks the text and slider that MpegShowProgress sends to the installed user interface. The
 * percent comes from the reader's position: 5 * 2048 + 10 of 10 * 2048 bytes gives 50. A preview
 * returns it and shows nothing. A conversion shows a processing line and moves the slider. A
 * pulldown check in continue mode shows its own text and does not move the slider again.
 */
#include <gtest/gtest.h>

#include "common/test_support.h"
#include "mpeg/mpeg_progress.h"
#include "mpeg/stream_reader.h"

using namespace testsupport;

namespace {

struct SliderUi : RecordingUi {
    std::vector<int> slider;
    // Keeps every slider position next to the texts that RecordingUi records.
    void PlayerSetSlider(int percent) override { slider.push_back(percent); }
};

} // namespace

TEST(MpegProgress, TextsAndSlider)
{
    std::string dir = TempDir("mpeg_progress");
    WriteFile(dir + "/f.m2v", std::vector<uint8_t>(10 * 2048, 0x12));
    MpegStreamReader r;
    ASSERT_TRUE(r.Open(dir + "/f.m2v"));
    r.Seek(4 * 2048 + 10);
    r.StreamInitBits();  // the sector read ends at 5 * 2048 + 10
    SliderUi ui;
    SetUserInterface(&ui);
    MpegProgressState s;
    s.picturesDecoded = 7;
    EXPECT_EQ(MpegShowProgress(r, s), 50);  // a preview: nothing shown
    s.converting = true;
    MpegShowProgress(r, s);
    s.pulldownPassCount = 2;
    s.continueMode = true;
    MpegShowProgress(r, s);
    // The recorder is removed before the checks, so the local ui is not left installed.
    SetUserInterface(nullptr);
    EXPECT_EQ(ui.progress, (std::vector<std::string>{"Processing frame 7... 50",
                                                     "Pre-Processing, Check pulldown frame 7... 50"}));
    EXPECT_EQ(ui.slider, std::vector<int>{50});
}
