// The "Player Controls" dialog and the pictures in the main window, with
// the real movie object on AVIs made by ffmpeg; the movie controller under
// the picture of a DV AVI; the "Current Frame" window's place.
#include <QSlider>

#include "app/current_frame_wnd.h"
#include "app/movie_controller_bar.h"
#include "app/player.h"
#include "app/player_controls_dlg.h"
#include "app_test_support.h"
#include "engine/preview_test_support.h"

using namespace apptest;
using previewtest::Picture;

namespace {

// Tests here compare the main window with frames decoded separately by
// previewtest::ReferenceFrames and wait on the preview's asynchronous drawing with bounded polls.
class PlayerTest : public ShellTest {
protected:
    // The program with the real movie object.
    void StartReal(const QStringList& args = {})
    {
        AppSetup setup;
        setup.programFolder = programFolder_;
        // Every message box is recorded in boxes_ instead of being shown, so tests can read
        // Errors(), Messages() and Warnings().
        setup.boxHook = [this](BoxKind kind, const std::string& text) { boxes_.push_back({kind, text}); };
        app_ = std::make_unique<CSimpleEditMFCApp>(setup);
        // A movie path in args is opened during startup.
        ASSERT_TRUE(app_->InitInstance(args));
        // Opening a movie leaves the main options page open (see OpenAndCloseOptions in the run
        // tests), so all three pages are cancelled to leave nothing waiting for OK or Cancel.
        CancelPages();
    }
    void CancelPages()
    {
        for (auto k : {OptionsPageKind::Main, OptionsPageKind::Advanced, OptionsPageKind::P24})
            Page(k)->OnCancel();
    }
    // A copy of a fixture in the test's folder.
    std::string CopyOf(const std::string& fixture, const std::string& name)
    {
        const std::string path = dir_ + "/" + name;
        // overwrite_existing lets a name be copied again onto an earlier copy.
        fs::copy_file(fixture, path, fs::copy_options::overwrite_existing);
        return path;
    }
    CSimpleEditMFCView* View() const { return app_->View(); }
    AviPreview& Preview() const { return app_->Engine()->Preview(); }
    CPlayerControlsDlg* Dialog() const { return app_->ThePlayer()->Dialog(); }
    // The slider is found by its object name; the buttons are found by ids 1043 to 1045.
    QSlider* Slider() const { return Dialog()->findChild<QSlider*>("c1061"); }

    // Compares one frame against a reference stored as tightly packed BGR rows. The image is
    // converted to BGR888 and compared row by row, because QImage scanlines are padded to 4-byte
    // boundaries. A 64×48 frame gives 192-byte rows and a 9216-byte reference. A size mismatch
    // returns false before any row is read.
    static bool Same(const QImage& image, const Picture& ref)
    {
        if (image.isNull())
            return false;
        const QImage bgr = image.convertToFormat(QImage::Format_BGR888);
        const size_t row = size_t(bgr.width()) * 3;
        if (ref.size() != row * size_t(bgr.height()))
            return false;
        for (int y = 0; y < bgr.height(); y++)
            if (std::memcmp(bgr.constScanLine(y), ref.data() + size_t(y) * row, row) != 0)
                return false;
        return true;
    }
    // Waits until the main window shows frame n.
    bool ShowsFrame(const std::vector<Picture>& ref, int n)
    {
        // Polls every 5 ms for up to 20 s, since the preview draws on its own schedule; n must be
        // a valid index into ref.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            if (Same(View()->Picture(), ref[size_t(n)]))
                return true;
            QTest::qWait(5);
        }
        return false;
    }
    bool PreviewEnds()
    {
        QElapsedTimer t;
        t.start();
        while (Preview().IsRunning() && t.elapsed() < 20000)
            QTest::qWait(5);
        // After the preview stops, pending events are handled, so the slider updates it queued are
        // in place when the caller reads them.
        QCoreApplication::processEvents();
        return !Preview().IsRunning();
    }
};

} // namespace

TEST_F(PlayerTest, OpeningAnAviShowsThePlayerAndFrameZero)
{
    const std::string avi = CopyOf(previewtest::Ntsc(), "ntsc.avi");
    // The fixture yields 50 reference frames of 64×48.
    const std::vector<Picture> ref = previewtest::ReferenceFrames(avi, 64, 48);
    ASSERT_EQ(ref.size(), 50u);
    StartReal();
    EXPECT_EQ(Dialog(), nullptr) << "made the first time a preview needs it";
    ASSERT_TRUE(app_->OpenDocumentFile(avi));

    ASSERT_NE(Dialog(), nullptr);
    EXPECT_EQ(Dialog()->objectName(), "CONTROL");
    EXPECT_EQ(Dialog()->windowTitle(), "Player Controls");
    EXPECT_EQ(Dialog()->parentWidget(), Frame());
    EXPECT_FALSE(Dialog()->isModal());
    EXPECT_TRUE(Dialog()->isVisible());
    // Ids 1043, 1044 and 1045 are play, step back and step forward.
    for (auto [id, text] : {std::pair{1043, "|>"}, std::pair{1044, "<"}, std::pair{1045, ">"}}) {
        ASSERT_NE(ButtonOf(Dialog(), id), nullptr) << id;
        EXPECT_EQ(ButtonOf(Dialog(), id)->text(), text);
    }
    ASSERT_NE(Slider(), nullptr);
    EXPECT_EQ(Slider()->minimum(), 0);
    EXPECT_EQ(Slider()->maximum(), 100);
    EXPECT_TRUE(app_->ThePlayer()->AviMode());

    // Opening shows frame 0 and then the preview stops by itself.
    ASSERT_TRUE(ShowsFrame(ref, 0));
    ASSERT_TRUE(PreviewEnds());
    EXPECT_EQ(Slider()->value(), 0);
    // The picture area takes the picture's size.
    EXPECT_EQ(View()->size(), QSize(64, 48));
    EXPECT_TRUE(Errors().empty());
}

TEST_F(PlayerTest, TheButtonsAndTheSliderSteerThePreview)
{
    const std::string avi = CopyOf(previewtest::Fast(), "fast.avi");
    const std::vector<Picture> ref = previewtest::ReferenceFrames(avi, 64, 48);
    ASSERT_EQ(ref.size(), 50u);
    StartReal({QString::fromStdString(avi)});
    ASSERT_NE(Dialog(), nullptr);
    ASSERT_TRUE(ShowsFrame(ref, 0));
    ASSERT_TRUE(PreviewEnds());

    // Three forward steps from frame 0 reach frame 3. With 50 frames the slider shows
    // frame×100/50, so 3 gives 6.
    for (int i = 0; i < 3; i++)
        Click(Dialog(), 1045);
    ASSERT_TRUE(ShowsFrame(ref, 3));
    ASSERT_TRUE(PreviewEnds());
    EXPECT_EQ(Slider()->value(), 6);
    Click(Dialog(), 1044);
    ASSERT_TRUE(ShowsFrame(ref, 2));
    ASSERT_TRUE(PreviewEnds());

    // The user's moves of the slider seek.
    Slider()->setSliderPosition(50);
    ASSERT_TRUE(ShowsFrame(ref, 25));
    ASSERT_TRUE(PreviewEnds());
    Slider()->triggerAction(QAbstractSlider::SliderToMaximum);
    ASSERT_TRUE(ShowsFrame(ref, 49));
    ASSERT_TRUE(PreviewEnds());
    EXPECT_EQ(Slider()->value(), 100);

    // Play runs from the first frame to the last while the slider follows
    // (a slider that sought on its own updates would stop it at once).
    Slider()->setSliderPosition(20);
    ASSERT_TRUE(ShowsFrame(ref, 10));
    ASSERT_TRUE(PreviewEnds());
    Click(Dialog(), 1043);
    ASSERT_TRUE(ShowsFrame(ref, 49));
    ASSERT_TRUE(PreviewEnds());
    EXPECT_EQ(Preview().FrameShown(), 49);
    // After play ends at frame 49, the slider reads 49×100/50 = 98, not 100.
    EXPECT_EQ(Slider()->value(), 98);

    // The slider takes the player's positions clamped, without seeking.
    Ui().PlayerSetSlider(150);
    QCoreApplication::processEvents();
    EXPECT_EQ(Slider()->value(), 100);
    Ui().PlayerSetSlider(-5);
    QCoreApplication::processEvents();
    EXPECT_EQ(Slider()->value(), 0);
    EXPECT_FALSE(Preview().IsRunning());
    EXPECT_EQ(Preview().FrameShown(), 49);
    EXPECT_TRUE(Errors().empty());
}

// Before any movie is open, a slider position neither creates the dialog nor fails, and play
// starts no preview.
TEST_F(PlayerTest, TheSliderPositionBeforeTheDialogExistsDoesNothing)
{
    StartReal();
    Ui().PlayerSetSlider(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(Dialog(), nullptr);
    // "|>" with no mode on does nothing.
    app_->ThePlayer()->OnPlay();
    EXPECT_FALSE(Preview().IsRunning());
}

TEST_F(PlayerTest, ADvAviHidesThePlayerAndGetsTheMovieController)
{
    const std::string avi = CopyOf(previewtest::Ntsc(), "ntsc.avi");
    // The ffmpeg arguments make six 720×480 NTSC-rate frames in dvvideo.
    const std::string dv = CopyOf(testsupport::Fixture("preview_dv25.avi",
                                                       "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -frames:v "
                                                       "6 -c:v dvvideo -pix_fmt yuv411p"),
                                  "dv.avi");
    StartReal({QString::fromStdString(avi)});
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_TRUE(Dialog()->isVisible());
    EXPECT_FALSE(View()->ControllerBar()->isVisible());

    // Opening the DV file after the AVI hides the dialog, leaves AVI mode and closes the AVI
    // preview.
    ASSERT_TRUE(app_->OpenDocumentFile(dv));
    QCoreApplication::processEvents();
    EXPECT_FALSE(Dialog()->isVisible());
    EXPECT_FALSE(app_->ThePlayer()->AviMode());
    EXPECT_FALSE(Preview().IsOpen());
    CMovieControllerBar* bar = View()->ControllerBar();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(View()->Picture().size(), QSize(720, 480));
    // The controller bar sits directly under the 720×480 picture, and the view grows by the bar's
    // height.
    EXPECT_EQ(bar->geometry(), QRect(0, 480, 720, CMovieControllerBar::kHeight));
    EXPECT_EQ(View()->size(), QSize(720, 480 + CMovieControllerBar::kHeight));

    // A step forward shows the second picture, play runs to the last one.
    const QImage first = View()->Picture();
    PreviewPlayback& playback = app_->Engine()->MoviePlayback();
    bar->findChild<QAbstractButton*>("Forward")->click();
    QElapsedTimer t;
    t.start();
    // The wait ends only when playback has stopped and the picture has changed, so FrameShown is
    // read after the step has finished.
    while ((playback.IsRunning() || View()->Picture() == first) && t.elapsed() < 20000)
        QTest::qWait(5);
    EXPECT_NE(View()->Picture(), first);
    EXPECT_EQ(playback.FrameShown(), 1);
    bar->findChild<QAbstractButton*>("Play")->click();
    t.restart();
    while ((playback.IsRunning() || playback.FrameShown() != 5) && t.elapsed() < 20000)
        QTest::qWait(5);
    QCoreApplication::processEvents();
    EXPECT_EQ(playback.FrameShown(), 5);
    // Six frames, with the last one shown: 5×100/6 = 83.33, shown as 83.
    EXPECT_EQ(bar->Slider()->value(), 83);
    // The slider seeks.
    bar->Slider()->setSliderPosition(0);
    t.restart();
    while ((playback.IsRunning() || playback.FrameShown() != 0) && t.elapsed() < 20000)
        QTest::qWait(5);
    EXPECT_EQ(playback.FrameShown(), 0);

    // Closing the movie ends its playback and takes the controller away.
    bar->findChild<QAbstractButton*>("Play")->click();
    Command(ID_FILE_CLOSE)->trigger();
    EXPECT_FALSE(playback.IsRunning());
    EXPECT_FALSE(playback.IsOpen());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(Errors().empty());
}

TEST_F(PlayerTest, FileCloseAndStartProcessStopThePreviewFirst)
{
    const std::string avi = CopyOf(previewtest::Ntsc(), "ntsc.avi");
    StartReal({QString::fromStdString(avi)});
    ASSERT_TRUE(PreviewEnds());
    // Play starts the preview, and File Close stops it and closes it at once.
    Click(Dialog(), 1043);
    EXPECT_TRUE(Preview().IsRunning());
    Command(ID_FILE_CLOSE)->trigger();
    EXPECT_FALSE(Preview().IsRunning());
    EXPECT_FALSE(Preview().IsOpen());
    QCoreApplication::processEvents();
    EXPECT_FALSE(Dialog()->isVisible());

    // A paused preview never ends by itself: the run stops it.
    ASSERT_TRUE(app_->OpenDocumentFile(avi));
    CancelPages();
    ASSERT_TRUE(PreviewEnds());
    // The second click pauses the playback started by the first, so it stays running.
    Click(Dialog(), 1043);
    Click(Dialog(), 1043);
    ASSERT_TRUE(Preview().IsRunning());
    // Start Process must end the paused preview itself, or the run could not use the movie.
    View()->OnStartProcess();
    ASSERT_TRUE(WaitForRunEnd(120000));
    EXPECT_EQ(Messages(), std::vector<std::string>{"Processing completed OK"});
    EXPECT_TRUE(Errors().empty());
    // The result opened and its preview showed its first frame.
    EXPECT_EQ(app_->Engine()->GetPath(), dir_ + "/newmovie.avi");
    ASSERT_TRUE(PreviewEnds());
    EXPECT_TRUE(Dialog()->isVisible());
    app_->ExitInstance();
    fs::remove(dir_ + "/newmovie.avi");
}

TEST_F(PlayerTest, ABatchRunOpensThePreviewWithoutTheDialog)
{
    const std::string avi = CopyOf(previewtest::Ntsc(), "ntsc.avi");
    StartReal();
    // With BatchRun set, opening gives AVI mode and an open preview but creates no dialog. The
    // flag is put back to 0 at the end.
    RunFlags().BatchRun = 1;
    ASSERT_TRUE(app_->OpenDocumentFile(avi));
    QCoreApplication::processEvents();
    EXPECT_EQ(Dialog(), nullptr);
    EXPECT_TRUE(app_->ThePlayer()->AviMode());
    EXPECT_TRUE(Preview().IsOpen());
    RunFlags().BatchRun = 0;
}

TEST_F(PlayerTest, DuringARunTheMainWindowShowsTheFramesWritten)
{
    const std::string avi = CopyOf(previewtest::Ntsc(), "ntsc.avi");
    const std::vector<Picture> ref = previewtest::ReferenceFrames(avi, 64, 48);
    StartReal({QString::fromStdString(avi)});
    ASSERT_TRUE(ShowsFrame(ref, 0));
    ASSERT_TRUE(PreviewEnds());
    // The pictures are worked on (unchanged) and shown; the result is not
    // opened after the run, so that its last picture stays in sight.
    Options().RedBoost = 1;
    Options().RedBoostAmount = 0;
    Frame()->StartProcessing();
    // With the end-of-run timer stopped, the result is not opened, and the menus have to be given
    // back by hand.
    Frame()->Timer().stop();
    QElapsedTimer t;
    t.start();
    while (Frame()->WorkerAlive() && t.elapsed() < 120000)
        QTest::qWait(5);
    ASSERT_FALSE(Frame()->WorkerAlive());
    EXPECT_TRUE(ShowsFrame(ref, 49));
    EXPECT_FALSE(Preview().IsRunning());
    EXPECT_EQ(Messages(), std::vector<std::string>{"Processing completed OK"});
    Frame()->EnableMainMenus();
    app_->ExitInstance();
    fs::remove(dir_ + "/newmovie.avi");
}

TEST_F(PlayerTest, TheCurrentFrameWindowKeepsItsPlaceAndTakesThePicturesSize)
{
    Start();
    CCurrentFrameWnd* w = app_->CurrentFrame();
    // The window starts at (360, 360) with a 720×576 size.
    EXPECT_EQ(w->pos(), QPoint(360, 360));
    EXPECT_EQ(w->size(), QSize(720, 576));
    w->DrawFrame(QImage(320, 240, QImage::Format_BGR888));
    EXPECT_EQ(w->size(), QSize(320, 240));
    EXPECT_EQ(w->pos(), QPoint(360, 360));
    // A picture of the same size keeps the place the user moved the window to. A picture of
    // another size resizes the window and puts it back at (360, 360).
    w->move(500, 100);  // the user moved it
    w->DrawFrame(QImage(320, 240, QImage::Format_BGR888));
    EXPECT_EQ(w->pos(), QPoint(500, 100));
    w->DrawFrame(QImage(64, 48, QImage::Format_BGR888));
    EXPECT_EQ(w->size(), QSize(64, 48));
    EXPECT_EQ(w->pos(), QPoint(360, 360));
}

TEST_F(PlayerTest, TheInterfacesOwnFailuresLeaveARunAlone)
{
    Start();
    // The progress window is shown while a run is marked as running.
    RunFlags().Running = 1;
    app_->ShowProgressWindow();
    // An interface error is shown as an error box but leaves RunFailed at 0 and the progress
    // window visible. A failed run's error, by contrast, hides the progress window.
    ShowInterfaceError("Could not create slider control");
    EXPECT_EQ(Errors(), std::vector<std::string>{"Could not create slider control"});
    EXPECT_EQ(RunFlags().RunFailed, 0);
    EXPECT_TRUE(app_->Progress()->isVisible());
    app_->HideProgressWindow();
    RunFlags().Running = 0;
}

TEST_F(PlayerTest, AnMpeg2StreamGetsThePlayerInMpegMode)
{
    const std::string vob = CopyOf(
        testsupport::Fixture("preview_mpeg2.vob",
                             "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 5 -c:v mpeg2video -f vob"),
        "stream.vob");
    StartReal();
    // During a batch run: the mode, but no window.
    RunFlags().BatchRun = 1;
    ASSERT_TRUE(app_->OpenDocumentFile(vob));
    QCoreApplication::processEvents();
    EXPECT_EQ(Dialog(), nullptr);
    EXPECT_TRUE(app_->ThePlayer()->MpegMode());
    RunFlags().BatchRun = 0;

    ASSERT_TRUE(app_->OpenDocumentFile(vob));
    CancelPages();
    ASSERT_NE(Dialog(), nullptr);
    EXPECT_TRUE(Dialog()->isVisible());
    EXPECT_TRUE(app_->ThePlayer()->MpegMode());
    EXPECT_FALSE(app_->ThePlayer()->AviMode());
    // No button reaches the AVI preview ("<" does nothing at all here).
    for (int id : {1044, 1043, 1045})
        Click(Dialog(), id);
    Slider()->setSliderPosition(50);
    EXPECT_FALSE(Preview().IsOpen());
    EXPECT_FALSE(Preview().IsRunning());
    EXPECT_TRUE(Errors().empty());

    // Closing the stream leaves neither mode on and hides the window.
    Command(ID_FILE_CLOSE)->trigger();
    QCoreApplication::processEvents();
    EXPECT_FALSE(app_->ThePlayer()->MpegMode());
    EXPECT_FALSE(Dialog()->isVisible());
}
