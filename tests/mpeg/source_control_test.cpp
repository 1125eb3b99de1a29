// The MPEG-2 source control with a recorder in place of the windows: the
// processing-mode check, the field cadence of soft pulldown, and open,
// seek, play, pause, single step and close of the decode thread.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>

#include "common/test_support.h"
#include "engine/process_options.h"
#include "engine/run_control.h"
#include "mpeg/source_control.h"

using namespace mpeg;
using testsupport::Fixture;
using testsupport::WaitUntil;

namespace {

// Counts the pictures the preview shows and keeps the boxes.
class PreviewRecorder : public testsupport::RecordingUi {
public:
    // Called from the decode thread while the test thread polls Shown and BoxTexts, so every
    // access to the shared fields takes m_. Only the last picture's size is kept, and shown counts
    // every call since this fixture was built.
    void ShowMainPicture(const MainPicture& p) override
    {
        std::lock_guard<std::mutex> l(m_);
        width = p.width;
        height = p.height;
        ++shown;
    }
    // Used as the condition of WaitUntil. It reads the count under the same lock that
    // ShowMainPicture writes it under.
    int Shown()
    {
        std::lock_guard<std::mutex> l(m_);
        return shown;
    }
    // Boxes can be raised from the decode thread, for example by Close, so the call to the base
    // recorder is made under the lock that BoxTexts also takes.
    void MessageBox(BoxKind kind, const std::string& text) override
    {
        std::lock_guard<std::mutex> l(m_);
        testsupport::RecordingUi::MessageBox(kind, text);
    }
    // Returns a copy of the texts taken under the lock, so the test can inspect it after the
    // thread has gone on.
    std::vector<std::string> BoxTexts()
    {
        std::lock_guard<std::mutex> l(m_);
        return Texts();
    }

    // The size of the most recent picture shown. The tests read these after WaitUntil has seen the
    // thread stop.
    int width = 0, height = 0;

private:
    std::mutex m_;
    int shown = 0;
};

class MpegSource : public testing::Test {
protected:
    // Run state is reset before the recorder is installed, so pause, batch and option flags left
    // by an earlier test cannot change this one.
    void SetUp() override
    {
        testsupport::ResetRunState();
        SetUserInterface(&ui_);
    }
    void TearDown() override
    {
        // Shutdown comes before the interface is removed, so the decode thread is stopped while
        // ui_ is still the installed recorder.
        control_.Shutdown();
        SetUserInterface(nullptr);
        testsupport::ResetRunState();
    }
    // 60 pictures of 352 x 240, elementary stream.
    static std::string Stream()
    {
        // Fixture returns an empty path when it cannot produce the file, and each test asserts
        // against that. The stream has 60 pictures in groups of 12.
        return Fixture("source_control_es.m2v",
                       "-f lavfi -i testsrc2=size=352x240:rate=30000/1001 -frames:v 60 -c:v mpeg2video -g 12");
    }

    PreviewRecorder ui_;
    MpegSourceControl control_;
};

} // namespace

// The table shows the order of the rules. DeInterlace alone gives mode 2, but with FilmMotion24P
// it gives 3. Convert60iTo24P outranks FilmMotion24P (mode 4), and Remove32Pulldown outranks
// Convert24PTo60i32 (mode 5). Refused modes must raise exactly one error box whose text is
// ProcessModeName(mode), and must clear BatchRun.
TEST(MpegProcessMode, RulesInOrderAndTheRefusalTexts)
{
    testsupport::ScopedRecorder rec;
    struct Case {
        // These are pointers to int32 members of ProcessOptions. Each one is applied to Options()
        // with .* and set to 1.
        std::vector<int32_t ProcessOptions::*> on;
        int mode;
        bool accepted;
    };
    const Case cases[] = {
        {{}, 1, true},
        {{&ProcessOptions::DeInterlace}, 2, true},
        {{&ProcessOptions::FilmMotion24P}, 3, false},
        {{&ProcessOptions::DeInterlace, &ProcessOptions::FilmMotion24P}, 3, false},
        {{&ProcessOptions::Convert60iTo24P, &ProcessOptions::FilmMotion24P}, 4, true},
        {{&ProcessOptions::Remove32Pulldown, &ProcessOptions::Convert24PTo60i32}, 5, true},
        {{&ProcessOptions::Remove2332Pulldown}, 6, true},
        {{&ProcessOptions::Convert24PTo60i32}, 7, false},
        {{&ProcessOptions::Convert24PTo60i2332}, 8, false},
    };
    MpegSourceControl control;
    for (const Case& c : cases) {
        // Each case starts from reset options and an empty box list, so fields set by the previous
        // case do not carry over.
        testsupport::ResetRunState();
        rec.ui.boxes.clear();
        for (auto field : c.on)
            Options().*field = 1;
        // BatchRun starts at 1 in every case, so a refusal shows up as it dropping to 0 and an
        // acceptance as it staying at 1.
        RunFlags().BatchRun = 1;
        EXPECT_EQ(control.CheckProcessMode(), c.accepted ? 1 : 0) << "mode " << c.mode;
        EXPECT_EQ(control.ProcessMode(), c.mode);
        if (c.accepted) {
            EXPECT_TRUE(rec.ui.boxes.empty());
            EXPECT_EQ(RunFlags().BatchRun, 1);
        } else {
            ASSERT_EQ(rec.ui.Errors().size(), 1u) << "mode " << c.mode;
            EXPECT_EQ(rec.ui.Errors()[0], ProcessModeName(c.mode));
            EXPECT_EQ(RunFlags().BatchRun, 0);
        }
    }
    // The refusal texts are compared exactly, including the second line of mode 3's text.
    EXPECT_STREQ(ProcessModeName(3), "24P Film Motion Processing not presently supported for Mpeg-2 movies\n"
                                     "Use 60i to 24P mode (see 24P Edit Options)");
    EXPECT_STREQ(ProcessModeName(7), "Add 3:2 Pulldown Processing not presently supported for Mpeg-2 movies");
    testsupport::ResetRunState();
}

TEST(MpegFieldCadence, SoftPulldownPatternIsCounted)
{
    MpegStreamReader reader;
    HandOffControl hand;
    // Only FieldCadence and SoftPulldownCount are exercised, so the reader and the hand-off
    // control are never opened.
    PictureHandOff h(reader, hand);
    // Repeat first field and top field first of soft 3:2 pulldown: 3, 0, 1, 2.
    const int soft[] = {2, 3, 0, 1, 2, 3, 0, 1, 2};
    // Nine pictures in the repeating soft pattern give a count of 8, one less than the number of
    // pictures fed in.
    for (int n = 0; n < 9; ++n)
        h.FieldCadence(n, soft[n]);
    EXPECT_EQ(h.SoftPulldownCount(), 8);
    // Plain interlaced pictures, top field first: never.
    for (int n = 0; n < 9; ++n)
        h.FieldCadence(n, 2);
    EXPECT_EQ(h.SoftPulldownCount(), 0);
    // Three more pictures without a repeated field than with lock the count.
    EXPECT_EQ(h.FieldCadence(0, 0), 1);
    EXPECT_EQ(h.FieldCadence(1, 0), 1);
    EXPECT_EQ(h.FieldCadence(2, 0), 0);
}

TEST_F(MpegSource, OpenShowsOnePictureAndCountsThePictures)
{
    const std::string path = Stream();
    ASSERT_FALSE(path.empty());
    // Open returns 1 and starts the decode thread. That thread shows one picture and stops.
    ASSERT_EQ(control_.Open(path), 1);
    ASSERT_TRUE(WaitUntil([&] { return !control_.IsRunning(); }));
    EXPECT_EQ(ui_.Shown(), 1);
    EXPECT_EQ(ui_.width, 352);
    EXPECT_EQ(ui_.height, 240);
    // The facts describe the whole stream: all 60 pictures, the width, and an elementary stream
    // rather than a transport stream.
    const MpegStreamFacts f = control_.Facts();
    EXPECT_EQ(f.PictureCount, 60);
    EXPECT_EQ(f.Width, 352);
    EXPECT_FALSE(f.Transport);
    EXPECT_TRUE(ui_.BoxTexts().empty());

    // A seek shows one more picture and ends.
    control_.Seek(50);
    ASSERT_TRUE(WaitUntil([&] { return !control_.IsRunning(); }));
    EXPECT_EQ(ui_.Shown(), 2);
}

TEST_F(MpegSource, PlayRunsToTheEndAndPauseHoldsUntilASingleStep)
{
    ASSERT_EQ(control_.Open(Stream()), 1);
    ASSERT_TRUE(WaitUntil([&] { return !control_.IsRunning(); }));
    // Play from the opened state shows all 60 pictures, on top of the one shown by Open.
    control_.PlayPause(true);
    ASSERT_TRUE(WaitUntil([&] { return !control_.IsRunning(); }));
    EXPECT_EQ(ui_.Shown(), 1 + 60);

    // Paused before the first picture: one picture, then one per step.
    RunFlags().MpegPauseRequest = 1;
    control_.Seek(0);
    ASSERT_TRUE(WaitUntil([&] { return !control_.IsRunning(); }));
    const int before = ui_.Shown();
    RunFlags().MpegPauseRequest = 1;
    control_.PlayPause(true);
    ASSERT_TRUE(WaitUntil([&] { return ui_.Shown() == before + 1; }));
    // Each StepForward shows one more picture. While paused the thread keeps running rather than
    // ending.
    control_.StepForward();
    ASSERT_TRUE(WaitUntil([&] { return ui_.Shown() == before + 2; }));
    EXPECT_TRUE(control_.IsRunning());

    // Close while it plays (paused): the box, then the thread is joined.
    control_.Close();
    EXPECT_FALSE(control_.IsRunning());
    const auto texts = ui_.BoxTexts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "Click OK to load/close MPEG");
    EXPECT_EQ(ui_.Shown(), before + 2);
}

TEST_F(MpegSource, AFileThatCannotBeOpenedIsRefused)
{
    // The path lies in an empty temporary folder. Open returns 0, starts no thread and raises
    // exactly one box.
    EXPECT_EQ(control_.Open(testsupport::TempDir("mpeg_missing") + "/none.mpg"), 0);
    EXPECT_FALSE(control_.IsRunning());
    ASSERT_EQ(ui_.BoxTexts().size(), 1u);
    EXPECT_EQ(ui_.BoxTexts()[0], "Could not open file");
}
