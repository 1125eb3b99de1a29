// Pictures of the windows for a look by eye: written only when
// PLEXOR_SCREENSHOT_DIR names a folder (run under a real display, e.g.
// xvfb-run -a).
#include "app/current_frame_wnd.h"
#include "app_test_support.h"

using namespace apptest;

// Adds nothing to ShellTest; the separate suite name lets these picture tests be picked or
// filtered apart from the others.
class Screenshots : public ShellTest {};

TEST_F(Screenshots, WindowsAsPictures)
{
    const char* out = std::getenv("PLEXOR_SCREENSHOT_DIR");
    // An unset or empty variable skips the test, so ordinary runs write no files.
    if (!out || !*out)
        GTEST_SKIP() << "PLEXOR_SCREENSHOT_DIR not set";
    const std::string folder = out;
    Start();
    // Waits until the window is exposed so grab() sees painted contents; each failure carries the
    // picture's name, and folder outlives the lambda since both live in the test's scope.
    auto save = [&folder](QWidget* w, const char* name) {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w)) << name;
        EXPECT_TRUE(w->grab().save(QString::fromStdString(folder + "/" + name + ".png"))) << name;
    };
    save(Frame(), "main_welcome");
    // The guide shows itself at the first start.
    save(app_->Guide(), "guide_startup");
    std::string movie = Movie("holiday.avi");
    ASSERT_TRUE(app_->OpenDocumentFile(movie));
    save(Frame(), "main_movie");
    save(MainPage(), "page_main");
    Click(MainPage(), 1011);
    save(AdvancedPage(), "page_advanced");
    Click(MainPage(), 2012);
    save(Page24P(), "page_24p");
    // All three option pages are closed before the batch list is shown, so none of them is left
    // open over the later pictures.
    for (auto k : {OptionsPageKind::Main, OptionsPageKind::Advanced, OptionsPageKind::P24})
        Page(k)->OnCancel();
    app_->ShowBatchList();
    Click(app_->BatchList(), 1029);
    save(app_->BatchList(), "batch");
    Click(app_->BatchList(), 1028);
    save(app_->BatchList(), "batch_empty");
    app_->HideBatchList();
    app_->ShowProgressWindow();
    // A fixed status text and value give the progress picture content without a run behind it.
    app_->Progress()->SetStatus("Processing frame 123...", 42);
    save(app_->Progress(), "progress");
    app_->HideProgressWindow();
    {
        // The About box is shown non-modally so the test is not blocked, and its scope ends before
        // ExitInstance.
        CAboutDlg about(Frame());
        about.show();
        save(&about, "about");
    }

    // The main window with a movie opened by the real movie object.
    app_->ExitInstance();
    std::string dv = SmallDvAvi();
    ASSERT_FALSE(dv.empty());
    Start({QString::fromStdString(dv)}, true);
    save(Frame(), "main_real_movie");
    // Opening the real movie must not have raised any message box.
    EXPECT_TRUE(boxes_.empty());
}

// The previews: an AVI with the player, a DV AVI with the movie controller,
// and the "Current Frame" window during a run.
TEST_F(Screenshots, PreviewsAsPictures)
{
    const char* out = std::getenv("PLEXOR_SCREENSHOT_DIR");
    if (!out || !*out)
        GTEST_SKIP() << "PLEXOR_SCREENSHOT_DIR not set";
    const std::string folder = out;
    // Waits a fixed 200 ms rather than for exposure, giving the previews time to repaint before
    // the grab.
    auto save = [&folder](QWidget* w, const char* name) {
        QTest::qWait(200);
        EXPECT_TRUE(w->grab().save(QString::fromStdString(folder + "/" + name + ".png"))) << name;
    };
    // The arguments are ffmpeg options: 50 frames of a 320x240 test pattern at 25 fps, stored as
    // raw BGR24; an empty path means the file could not be made.
    const std::string avi = testsupport::Fixture(
        "shot_bgr24.avi", "-f lavfi -i testsrc2=size=320x240:rate=25 -frames:v 50 -c:v rawvideo -pix_fmt bgr24");
    // DV video at 720x480, 30000/1001 fps in yuv411p, with a stereo 48 kHz 16-bit PCM sine, cut to
    // 0.5 s.
    const std::string dv = testsupport::Fixture(
        "app_dv25.avi", "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i sine=sample_rate=48000 "
                        "-t 0.5 -c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ac 2");
    ASSERT_FALSE(avi.empty());
    ASSERT_FALSE(dv.empty());
    // Builds the application itself instead of calling Start so it can pass its own setup; message
    // boxes are recorded in boxes_ rather than shown.
    AppSetup setup;
    setup.programFolder = programFolder_;
    setup.boxHook = [this](BoxKind kind, const std::string& text) { boxes_.push_back({kind, text}); };
    app_ = std::make_unique<CSimpleEditMFCApp>(setup);
    ASSERT_TRUE(app_->InitInstance({QString::fromStdString(avi)}));
    for (auto k : {OptionsPageKind::Main, OptionsPageKind::Advanced, OptionsPageKind::P24})
        Page(k)->OnCancel();
    QWidget* player = app_->MainFrame()->findChild<QWidget*>("CONTROL");
    ASSERT_NE(player, nullptr);
    ButtonOf(player, 1045)->click();
    ButtonOf(player, 1045)->click();
    save(Frame(), "main_preview");
    save(player, "player");

    // The DV fixture is copied into dir_; overwrite_existing keeps a rerun from failing on a copy
    // left from before.
    const std::string movie = dir_ + "/dv.avi";
    fs::copy_file(dv, movie, fs::copy_options::overwrite_existing);
    ASSERT_TRUE(app_->OpenDocumentFile(movie));
    for (auto k : {OptionsPageKind::Main, OptionsPageKind::Advanced, OptionsPageKind::P24})
        Page(k)->OnCancel();
    save(Frame(), "main_movie_controller");

    Options().RedBoost = 1;
    Frame()->StartProcessing();
    bool shot = false;
    // Polls every 5 ms while the worker runs and grabs the Current Frame window once, the first
    // time it is visible with a non-null picture.
    while (Frame()->WorkerAlive()) {
        QTest::qWait(5);
        if (!shot && app_->CurrentFrame()->isVisible() && !app_->CurrentFrame()->Picture().isNull()) {
            save(app_->CurrentFrame(), "current_frame");
            shot = true;
        }
    }
    EXPECT_TRUE(shot);
    // Waits for the run's end handling, which can come after the worker thread has finished.
    EXPECT_TRUE(WaitForRunEnd());
    app_->ExitInstance();
    // Removes dir_/newmovie.avi; if it is not there, remove just returns false.
    fs::remove(dir_ + "/newmovie.avi");
}
