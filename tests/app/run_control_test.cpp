// Starting and watching a run: the greyed menus, the worker's calls reaching
// the windows, the end-of-run timer opening the result, Stop, Pause and Esc.
#include "app_test_support.h"

#include <QComboBox>
#include <QFileDialog>
#include <QListWidget>
#include <QMenuBar>
#include <QSlider>

#include "app/compressor_dialogs.h"
#include "app/current_frame_wnd.h"

using namespace apptest;

class RunControlTest : public ShellTest {
protected:
    // Which of File, Process, Batch and Help are enabled.
    std::vector<bool> BarEnabled() const
    {
        // The order follows the menu bar's actions: File, Process, Batch, Help.
        std::vector<bool> out;
        for (QAction* a : Frame()->menuBar()->actions())
            out.push_back(a->isEnabled());
        return out;
    }

    // Opens the movie and checks that opening showed the main options page; tests then press Start
    // on that page or cancel it.
    void OpenAndCloseOptions(const std::string& movie)
    {
        ASSERT_TRUE(app_->OpenDocumentFile(movie));
        ASSERT_TRUE(MainPage()->IsOpen());
    }
};

TEST_F(RunControlTest, SingleRunOpensTheResultAndGivesTheMenusBack)
{
    Start();
    std::string movie = Movie("clip.avi");
    OpenAndCloseOptions(movie);
    Click(MainPage(), 3);  // Start
    // While the run goes on, only Help stays enabled.
    EXPECT_EQ(BarEnabled(), (std::vector<bool>{false, false, false, true}));
    EXPECT_FALSE(Command(ID_FILE_OPEN)->isEnabled());  // its key does nothing during the run
    EXPECT_FALSE(MainPage()->isVisible());
    // A 1000 ms timer watches for the end of the run.
    EXPECT_TRUE(Frame()->Timer().isActive());
    EXPECT_EQ(Frame()->Timer().interval(), 1000);

    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Messages(), std::vector<std::string>{"Processing completed OK"});
    EXPECT_TRUE(Errors().empty());
    // The result was opened through the one open entry, without the option
    // page, and the menus came back.
    EXPECT_EQ(log_->Opened(), (std::vector<std::string>{movie, dir_ + "/newmovie.avi"}));
    EXPECT_EQ(app_->Engine()->GetPath(), dir_ + "/newmovie.avi");
    EXPECT_FALSE(MainPage()->isVisible());
    EXPECT_EQ(RunFlags().JustProcessed, 0);
    EXPECT_EQ(BarEnabled(), (std::vector<bool>{true, true, true, true}));
    EXPECT_TRUE(Command(ID_FILE_OPEN)->isEnabled());
    // The worker's progress and pictures reached the windows.
    EXPECT_EQ(app_->Progress()->Text(), "Processing frame 3...");
    EXPECT_EQ(app_->Progress()->Percent(), 100);
    EXPECT_FALSE(app_->Progress()->isVisible());
    EXPECT_EQ(app_->CurrentFrame()->Picture().size(), QSize(32, 16));
    EXPECT_FALSE(app_->CurrentFrame()->isVisible());
}

TEST_F(RunControlTest, StopEndsTheRunAndOpensNothing)
{
    Start();
    std::string movie = Movie("clip.avi");
    OpenAndCloseOptions(movie);
    // 100000 frames at 2 ms each keep the run going long enough for Pause and Stop to act on it.
    log_->frames = 100000;
    log_->frameDelayMs = 2;
    Click(MainPage(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(RunFlags().ProgressShown == 1, 5000);
    EXPECT_TRUE(app_->Progress()->isVisible());

    // Pause sets both Paused and MpegPauseRequest. Stop clears both, sets MpegStopRequest and
    // hides the progress window at once.
    Click(app_->Progress(), 1008);  // Pause
    EXPECT_EQ(RunFlags().Paused, 1);
    EXPECT_EQ(RunFlags().MpegPauseRequest, 1);
    Click(app_->Progress(), 1009);  // Stop
    EXPECT_EQ(RunFlags().Paused, 0);
    EXPECT_EQ(RunFlags().MpegPauseRequest, 0);
    EXPECT_EQ(RunFlags().MpegStopRequest, 1);
    EXPECT_FALSE(app_->Progress()->isVisible());
    EXPECT_EQ(RunFlags().ProgressShown, 0);

    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Messages(), std::vector<std::string>{"Processing aborted"});
    // After Stop, only the original movie is in the open log; the result is not opened.
    EXPECT_EQ(log_->Opened(), std::vector<std::string>{movie});
    EXPECT_EQ(BarEnabled(), (std::vector<bool>{true, true, true, true}));
}

TEST_F(RunControlTest, EscOnTheProgressWindowStopsAPausedRun)
{
    Start();
    OpenAndCloseOptions(Movie("clip.avi"));
    log_->frames = 100000;
    log_->frameDelayMs = 2;
    Click(MainPage(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(RunFlags().ProgressShown == 1, 5000);
    Click(app_->Progress(), 1008);
    ASSERT_EQ(RunFlags().Paused, 1);
    // Esc on a paused run sets StopRequested, clears Paused and hides the window.
    QTest::keyClick(app_->Progress(), Qt::Key_Escape);
    EXPECT_EQ(RunFlags().StopRequested, 1);
    EXPECT_EQ(RunFlags().Paused, 0);
    EXPECT_FALSE(app_->Progress()->isVisible());
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Messages(), std::vector<std::string>{"Processing aborted"});
}

TEST_F(RunControlTest, BrowseDuringARunLeavesTheRunsOptionsAlone)
{
    Start();
    OpenAndCloseOptions(Movie("clip.avi"));
    log_->frames = 100000;
    log_->frameDelayMs = 1;
    Click(MainPage(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(log_->framesDone > 2, 10000);

    // The folder chosen during the run waits in the edit for the page's OK.
    const std::string out = dir_ + "/out";
    fs::create_directories(out);
    AdvancedPage()->ShowPage();
    // The next modal dialog, the folder browser, gets the new folder and is accepted.
    OnNextModal([out](QWidget* w) {
        if (auto* dlg = qobject_cast<QFileDialog*>(w)) {
            dlg->setDirectory(QString::fromStdString(out));
            static_cast<QDialog*>(dlg)->accept();
        }
    });
    // Browse (1040) writes the chosen folder into edit 1039 only. The options keep their folder
    // until the page's OK.
    Click(AdvancedPage(), 1040);
    EXPECT_EQ(AdvancedPage()->Edit(1039)->text().toStdString(), out);
    EXPECT_EQ(Options().OutputFolder, "");
    Click(AdvancedPage(), 1);  // OK: refused while the run goes on
    EXPECT_EQ(Warnings(), std::vector<std::string>{Warned("Stop current process before changing options")});
    EXPECT_EQ(Options().OutputFolder, "");

    // The run goes on after the refused OK; when it has ended, the same OK stores the folder.
    const int seen = log_->framesDone;
    QTRY_VERIFY_WITH_TIMEOUT(log_->framesDone > seen + 2, 10000);  // the run went on meanwhile
    app_->Progress()->OnStop();
    ASSERT_TRUE(WaitForRunEnd());
    Click(AdvancedPage(), 1);
    EXPECT_EQ(Options().OutputFolder, out);
}

TEST_F(RunControlTest, TheBatchsCleanUpOfOptionsReachesThePages)
{
    // An MXF clip at 30 frames per second refuses 3:2 pulldown removal: the
    // batch turns the 24P options off, and the 24P page shows them off.
    Start();
    // The page is shown and cancelled so that its checkbox 1028 reflects the options before the
    // batch.
    Options().Remove32Pulldown = 1;
    Options().TwoPassPulldown = 1;
    Page24P()->ShowPage();
    Page24P()->OnCancel();
    EXPECT_TRUE(ButtonOf(Page24P(), 1028)->isChecked());
    // The batch list takes paths separated by CRLF.
    RunFlags().SetBatchText(Movie("clip.mxf") + "\r\n" + Movie("clip.avi") + "\r\n");
    app_->ShowBatchList();
    Click(app_->BatchList(), 1031);
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Messages(), std::vector<std::string>{"Batch processing completed OK"});
    EXPECT_EQ(Options().Remove32Pulldown, 0);
    EXPECT_EQ(Options().TwoPassPulldown, 0);
    EXPECT_FALSE(ButtonOf(Page24P(), 1028)->isChecked());
}

TEST_F(RunControlTest, EveryRunStartsUnpaused)
{
    Start();
    OpenAndCloseOptions(Movie("clip.avi"));
    MainPage()->OnCancel();
    // The run completes even though these flags were set beforehand, which shows that starting a
    // run clears them.
    RunFlags().Paused = 1;  // left over
    RunFlags().MpegPauseRequest = 1;
    Command(ID_START_PROCESS)->trigger();
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Messages(), std::vector<std::string>{"Processing completed OK"});
}

TEST_F(RunControlTest, StartProcessWaitsForOpenPagesAndTheBatchWindow)
{
    Start();
    OpenAndCloseOptions(Movie("clip.avi"));
    struct Case {
        std::function<void()> setUp;
        const char* warning;
    };
    // Each case cancels the previous blocker before opening the next, so exactly one window is in
    // the way each time. The first case relies on the main page left open by OpenAndCloseOptions.
    const Case cases[] = {
        {[] {}, "Please OK or Cancel Process Options"},
        {[this] {
             MainPage()->OnCancel();
             AdvancedPage()->ShowPage();
         },
         "Please OK or Cancel Advanced Options"},
        {[this] {
             AdvancedPage()->OnCancel();
             Page24P()->ShowPage();
         },
         "Please OK or Cancel 24P Editing Options"},
        {[this] {
             Page24P()->OnCancel();
             app_->ShowBatchList();
         },
         "Press Start Batch to process all movies"},
    };
    // Each refused start gives one warning and leaves no worker thread.
    for (const Case& c : cases) {
        boxes_.clear();
        c.setUp();
        Command(ID_START_PROCESS)->trigger();
        EXPECT_EQ(Warnings(), std::vector<std::string>{Warned(c.warning)});
        EXPECT_FALSE(Frame()->WorkerAlive());
    }
}

TEST_F(RunControlTest, BatchRunMovesEachResultAndOpensTheLast)
{
    Start();
    std::string a = Movie("a.avi"), b = Movie("b.avi");
    app_->ShowBatchList();
    // Clear All (1028) empties the list before two paths are typed in; Start Batch (1031) hides
    // the list.
    Click(app_->BatchList(), 1028);  // Clear All
    app_->BatchList()->ListEdit()->setPlainText(QString::fromStdString(a + "\n" + b + "\n"));
    Click(app_->BatchList(), 1031);  // Start Batch
    EXPECT_FALSE(app_->BatchList()->isVisible());
    EXPECT_EQ(RunFlags().BatchWindowOpen, 0);
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Messages(), std::vector<std::string>{"Batch processing completed OK"});
    // Each result is written beside its source with "NEW" in front of the name, and the last one
    // is opened.
    EXPECT_TRUE(fs::exists(dir_ + "/NEWa.avi"));
    EXPECT_TRUE(fs::exists(dir_ + "/NEWb.avi"));
    EXPECT_EQ(app_->Engine()->GetPath(), dir_ + "/NEWb.avi");
    EXPECT_EQ(RunFlags().BatchRun, 0);
    EXPECT_FALSE(MainPage()->isVisible());
}

// The same run with the real movie object on a DV AVI made by ffmpeg.
TEST_F(RunControlTest, RealDvAviRunCompletes)
{
    // An empty path means the DV fixture could not be made.
    std::string dv = SmallDvAvi();
    ASSERT_FALSE(dv.empty());
    std::string movie = dir_ + "/dv.avi";
    fs::copy_file(dv, movie);
    Options().RedBoost = 1;  // the pictures are decoded, filtered and shown
    Start({QString::fromStdString(movie)}, true);
    EXPECT_TRUE(ButtonOf(MainPage(), 1016)->isChecked());
    Click(MainPage(), 3);
    ASSERT_TRUE(WaitForRunEnd(120000));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Processing completed OK"});
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(app_->Engine()->GetPath(), dir_ + "/newmovie.avi");
    EXPECT_FALSE(MainPage()->isVisible());
    EXPECT_TRUE(Command(ID_FILE_OPEN)->isEnabled());
    // ffprobe counts the packets of the first video stream; the result must be dvvideo with 15
    // packets.
    auto probe = testsupport::RunCommand("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                                         "stream=codec_name,nb_read_packets -of csv=p=0 '" +
                                         dir_ + "/newmovie.avi'");
    EXPECT_EQ(probe.status, 0);
    EXPECT_EQ(probe.out, "dvvideo,15\n");
    // The frames went by in the "Current Frame" window.
    EXPECT_EQ(app_->CurrentFrame()->Picture().size(), QSize(720, 480));

    // File->Save As keeps the result under the name typed (".avi" added).
    QStringList filters;
    // Collects the type filters offered and types a name without an extension.
    OnNextModal([&filters](QWidget* w) {
        auto* combo = w->findChild<QComboBox*>("fileTypeCombo");
        for (int i = 0; combo && i < combo->count(); i++)
            filters << combo->itemText(i);
        if (auto* name = w->findChild<QLineEdit*>("fileNameEdit"))
            name->setText("final");
        static_cast<QDialog*>(w)->accept();
    });
    Command(ID_FILE_SAVE_AS)->trigger();
    EXPECT_EQ(filters, QStringList({"AVI Files (*.avi)"}));
    EXPECT_TRUE(fs::exists(dir_ + "/final.avi"));
    // newmovie.avi is gone after Save As, and the engine's path follows the new name.
    EXPECT_FALSE(fs::exists(dir_ + "/newmovie.avi"));
    EXPECT_EQ(app_->Engine()->GetPath(), dir_ + "/final.avi");

    // File->Export asks for its file in a window of its own.
    OnNextModal([this](QWidget* w) {
        if (auto* name = w->findChild<QLineEdit*>("fileNameEdit"))
            name->setText(QString::fromStdString(dir_ + "/exported.mov"));
        static_cast<QDialog*>(w)->accept();
    });
    Command(ID_FILE_EXPORT)->trigger();
    EXPECT_TRUE(fs::exists(dir_ + "/exported.mov"));
    EXPECT_TRUE(Errors().empty());
}

TEST_F(RunControlTest, CompressorChooserAsksOnTheWindowThreadWhileTheWorkerWaits)
{
    Start();
    const std::vector<CompressorChoice> choices = {{"dvsd", "DV - NTSC"}, {"MJPG", "Motion JPEG"}};
    // The chooser is called on a worker thread; the dialog itself runs on the window thread.
    std::atomic<bool> done{false};
    std::string answer, cancelled;
    OnNextModal([](QWidget* w) {
        auto* list = w->findChild<QListWidget*>("Compressors");
        ASSERT_NE(list, nullptr);
        // Row 0 is full frames, so the compressors start at row 1. The current code, dvsd, is row
        // 1, and row 2 returns MJPG.
        EXPECT_EQ(list->count(), 3);  // full frames and the two compressors
        EXPECT_EQ(list->item(0)->text(), "Full Frames (Uncompressed)");
        EXPECT_EQ(list->currentRow(), 1);  // the current one
        list->setCurrentRow(2);
        static_cast<QDialog*>(w)->accept();
    });
    std::thread worker([&] {
        answer = RunCompressorChooser(choices, "dvsd");
        done = true;
    });
    // The timed wait keeps the event loop running so the dialog can appear. Joining first would
    // leave the worker waiting on a dialog that never opens.
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 5000);
    worker.join();
    EXPECT_EQ(answer, "MJPG");

    // Rejecting the chooser returns the string "cancel".
    OnNextModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    EXPECT_EQ(RunCompressorChooser(choices, ""), "cancel");

    // The settings dialog starts its Quality slider at the stored 75. Accepting it at 30 changes
    // the quality only; the code stays dvsd.
    CompressionSettings settings{"dvsd", 75};
    OnNextModal([](QWidget* w) {
        auto* quality = w->findChild<QSlider*>("Quality");
        ASSERT_NE(quality, nullptr);
        EXPECT_EQ(quality->value(), 75);
        quality->setValue(30);
        static_cast<QDialog*>(w)->accept();
    });
    EXPECT_TRUE(RunCompressionSettings(choices, settings));
    EXPECT_EQ(settings.code, "dvsd");
    EXPECT_EQ(settings.quality, 30);
}

TEST_F(RunControlTest, CurrentFrameShowsTheWorkersPictureUprightInItsColours)
{
    Start();
    // Two rows of two pixels, bottom row first, each pixel B, G, R.
    const uint8_t bgr[] = {
        255, 0, 0,   0, 255, 0,    // bottom: blue, green
        0, 0, 255,   255, 255, 255  // top: red, white
    };
    EXPECT_FALSE(Ui().CurrentFrameVisible());
    // Showing the window from the worker thread sets the visible flag at once, before the window
    // thread acts on it.
    std::thread worker([&bgr] {
        ShowCurrentFrameWnd();
        EXPECT_TRUE(Ui().CurrentFrameVisible());
        DrawCurrentFrame(bgr, 2, 2);
    });
    worker.join();
    // The picture reaches the window through the event loop, so its size is polled.
    QTRY_COMPARE_WITH_TIMEOUT(app_->CurrentFrame()->Picture().size(), QSize(2, 2), 5000);
    const QImage& p = app_->CurrentFrame()->Picture();
    // Flipped upright and converted from BGR: the top row (red, white) becomes row 0 and the
    // bottom row (blue, green) becomes row 1.
    EXPECT_EQ(p.pixelColor(0, 0), QColor(255, 0, 0));
    EXPECT_EQ(p.pixelColor(1, 0), QColor(255, 255, 255));
    EXPECT_EQ(p.pixelColor(0, 1), QColor(0, 0, 255));
    EXPECT_EQ(p.pixelColor(1, 1), QColor(0, 255, 0));
    EXPECT_EQ(app_->CurrentFrame()->size(), QSize(2, 2));
    EXPECT_TRUE(app_->CurrentFrame()->isVisible());
    HideCurrentFrameWnd();
    EXPECT_FALSE(Ui().CurrentFrameVisible());
    EXPECT_FALSE(app_->CurrentFrame()->isVisible());
}

TEST_F(RunControlTest, FailedRunOpensNothingAndGivesTheMenusBack)
{
    Start();
    std::string movie = Movie("clip.avi");
    OpenAndCloseOptions(movie);
    log_->fail = true;
    Click(MainPage(), 3);
    ASSERT_TRUE(WaitForRunEnd());
    EXPECT_EQ(Errors(), std::vector<std::string>{"Could not create the output file"});
    EXPECT_TRUE(Messages().empty());
    // The error box hides the progress window and clears ProgressShown, and no result is opened.
    EXPECT_FALSE(app_->Progress()->isVisible());  // the error box hid it
    EXPECT_EQ(RunFlags().ProgressShown, 0);
    EXPECT_EQ(log_->Opened(), std::vector<std::string>{movie});
    EXPECT_EQ(BarEnabled(), (std::vector<bool>{true, true, true, true}));
}
