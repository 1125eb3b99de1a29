// Helpers for the window tests: one QApplication per test program, a
// stand-in movie object whose route writes a small "newmovie.avi", and a
// fixture that starts the program's windows with the boxes recorded.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QElapsedTimer>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/batch_list_dlg.h"
#include "app/guide_dlg.h"
#include "app/options_file.h"
#include "app/main_frame.h"
#include "app/process_options_dlg.h"
#include "app/progress_dlg.h"
#include "app/qt_user_interface.h"
#include "app/simple_edit_app.h"
#include "app/simple_edit_view.h"
#include "common/test_support.h"
#include "engine/movie_engine.h"
#include "engine/process_options.h"
#include "engine/run_control.h"
#include "engine/source_info.h"
#include "engine/user_interface.h"

namespace apptest {

namespace fs = std::filesystem;

inline QApplication& EnsureApp()
{
    static QApplication* app = [] {
        // The options file of the tests lives in the build tree.
        setenv("PLEXOR_CONFIG_DIR", testsupport::TempDir("app-config").c_str(), 1);
        static int argc = 1;
        static char name[] = "plexor_app_test";
        static char* argv[] = {name, nullptr};
        auto* a = new QApplication(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        return a;
    }();
    return *app;
}

inline void ResetSharedState()
{
    Options() = ProcessOptions{};
    RunControl& rc = RunFlags();
    for (std::atomic<int>* f : {&rc.Running, &rc.StopRequested, &rc.Paused, &rc.BatchRun, &rc.RunFailed,
                                &rc.OpenResultRequest, &rc.JustProcessed, &rc.BatchIndex, &rc.MpegStopRequest,
                                &rc.MpegPauseRequest, &rc.BatchWindowOpen, &rc.ProgressShown})
        *f = 0;
    rc.SetBatchText(std::string());
    rc.SetResultPath(std::string());
    Source() = SourceInfo{};
    RunValues() = RunSettings{};
}

inline void Touch(const std::string& path, const std::string& content = "movie")
{
    std::ofstream(path, std::ios::binary) << content;
}

// What the stand-in movie object did; shared with the test.
struct StandInLog {
    std::mutex m;
    std::vector<std::string> opened;  // paths that opened
    std::atomic<int> frames{3};       // frames a run writes
    std::atomic<int> frameDelayMs{0};
    std::atomic<int> framesDone{0};   // frames the current run has gone through
    std::atomic<int> exports{0};
    std::atomic<int> runs{0};
    std::atomic<bool> fail{false};    // the route reports an error

    std::vector<std::string> Opened()
    {
        std::lock_guard<std::mutex> l(m);
        return opened;
    }
};

// Opens every existing file as an AVI read by our own reader (a name ending
// in ".mxf" as a 30 frames-per-second MXF clip); its direct route reads the
// committed options and the source's values for every frame, as the frame
// loops do, reports each frame, honours pause and stop, and writes a small
// "newmovie.avi" beside the source.
class StandInEngine : public CMovieEngine {
public:
    explicit StandInEngine(std::shared_ptr<StandInLog> log) : log_(std::move(log)) {}

    int Open(const std::string& path) override
    {
        if (path.empty()) {
            ShowError("Empty pathname: Could not open Movie");
            return 0;
        }
        Close();
        Ui().ClearMainDisplay();
        path_ = path;
        size_t slash = path.find_last_of('/');
        sourceFolder_ = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        Source().ClearKind();
        if (RunFlags().BatchWindowOpen && !RunFlags().BatchRun) {
            Ui().BatchAddOpenedMovie(path);
            return 1;
        }
        std::error_code ec;
        if (!fs::is_regular_file(path, ec)) {
            ShowError(Format("Could not open or read %s", path.c_str()));
            Ui().ClearMainDisplay();
            path_.clear();
            return 0;
        }
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ".mxf") == 0) {
            Source().MxfSource = 1;
            Source().FrameRate = 30;
        } else {
            Source().AviSource = 1;
        }
        Source().OwnReader = 1;
        openState_ = 1;
        SetWindowTitle();
        std::lock_guard<std::mutex> l(log_->m);
        log_->opened.push_back(path);
        return 1;
    }

    void Export() override { log_->exports++; }

    int ProcessToAvi() override
    {
        log_->runs++;
        ShowProgress();
        if (log_->fail) {
            ShowError("Could not create the output file");
            return 0;
        }
        ShowCurrentFrameWnd();
        const int frames = log_->frames;
        std::vector<uint8_t> picture(32 * 16 * 3, 0x80);
        int64_t written = 0;
        log_->framesDone = 0;
        for (int i = 0; i < frames; i++) {
            WaitWhilePaused();
            if (RunFlags().StopRequested)
                break;
            const ProcessOptions options = Options();
            const SourceInfo source = Source();
            if (options.OutputFolder.size() > 4096 || source.FrameCount < 0)
                break;
            DrawCurrentFrame(picture.data(), 32, 16);
            SetProgress(Format("Processing frame %d...", i + 1), (i + 1) * 100 / frames);
            if (log_->frameDelayMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(log_->frameDelayMs));
            written++;
            log_->framesDone++;
        }
        Touch(sourceFolder_ + "newmovie.avi", "frames " + std::to_string(written));
        RunValues().FramesWritten = written;
        HideCurrentFrameWnd();
        HideProgress();
        return 1;
    }

private:
    std::shared_ptr<StandInLog> log_;
};

struct RecordedBox {
    BoxKind kind;
    std::string text;
};

class ShellTest : public ::testing::Test {
public:
    void SetUp() override
    {
        EnsureApp();
        ResetSharedState();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = testsupport::TempDir(std::string(info->test_suite_name()) + "-" + info->name());
        programFolder_ = dir_ + "/bin";
        optionsPath_ = dir_ + "/config/noguide";
        fs::create_directories(programFolder_);
        fs::copy_file(testsupport::SourceDir() + "/app/welcome.jpg", programFolder_ + "/welcome.jpg",
                      fs::copy_options::overwrite_existing);
        log_ = std::make_shared<StandInLog>();
    }

    void TearDown() override
    {
        timers_.clear();
        if (app_)
            app_->ExitInstance();
        app_.reset();
        QCoreApplication::processEvents();
        ResetSharedState();
    }

    // Starts the program with the given command line, with the stand-in
    // movie object or the real one.
    void Start(const QStringList& args = {}, bool realEngine = false)
    {
        AppSetup setup;
        auto log = log_;
        if (!realEngine)
            setup.makeEngine = [log] { return std::make_unique<StandInEngine>(log); };
        setup.programFolder = programFolder_;
        setup.optionsPath = optionsPath_;
        setup.boxHook = [this](BoxKind kind, const std::string& text) {
            boxes_.push_back({kind, text});
            if (onBox_)
                onBox_(kind, text);
        };
        app_ = std::make_unique<CSimpleEditMFCApp>(setup);
        ASSERT_TRUE(app_->InitInstance(args));
    }

    // Half a second of DV NTSC with sound, made by ffmpeg (empty when it
    // could not be made).
    static std::string SmallDvAvi()
    {
        return testsupport::Fixture("app_dv25.avi",
                                    "-f lavfi -i testsrc2=size=720x480:rate=30000/1001 -f lavfi -i "
                                    "sine=sample_rate=48000 -t 0.5 -c:v dvvideo -pix_fmt yuv411p -c:a pcm_s16le -ac 2");
    }

    std::string Movie(const std::string& name)
    {
        std::string p = dir_ + "/" + name;
        Touch(p);
        return p;
    }

    std::vector<std::string> Texts(BoxKind kind) const
    {
        std::vector<std::string> out;
        for (const RecordedBox& b : boxes_)
            if (b.kind == kind)
                out.push_back(b.text);
        return out;
    }
    std::vector<std::string> Warnings() const { return Texts(BoxKind::Warning); }
    std::vector<std::string> Errors() const { return Texts(BoxKind::Error); }
    std::vector<std::string> Messages() const { return Texts(BoxKind::Message); }
    static std::string Warned(const std::string& text) { return text + "\nPress OK to continue."; }

    CMainFrame* Frame() const { return app_->MainFrame(); }
    CProcessOptionsDlg* Page(OptionsPageKind k) const { return app_->OptionsPage(k); }
    CProcessOptionsDlg* MainPage() const { return Page(OptionsPageKind::Main); }
    CProcessOptionsDlg* AdvancedPage() const { return Page(OptionsPageKind::Advanced); }
    CProcessOptionsDlg* Page24P() const { return Page(OptionsPageKind::P24); }
    QAction* Command(int id) const { return Frame()->CommandAction(id); }

    // A push button of a window by its control id.
    static QAbstractButton* ButtonOf(QWidget* w, int id)
    {
        return w->findChild<QAbstractButton*>(QString("c%1").arg(id));
    }
    static void Click(QWidget* w, int id)
    {
        QAbstractButton* b = ButtonOf(w, id);
        ASSERT_NE(b, nullptr) << "control " << id;
        b->click();
    }

    // Waits until the run's worker has returned and the watch timer has
    // stopped.
    bool WaitForRunEnd(int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (!Frame()->WorkerAlive() && !Frame()->Timer().isActive())
                return true;
            QTest::qWait(20);
        }
        return false;
    }

    // Runs answer on the next modal dialog that comes up (the dialog is
    // open while the caller's call runs).
    void OnNextModal(std::function<void(QWidget*)> answer)
    {
        timers_.push_back(std::make_unique<QTimer>());
        QTimer* timer = timers_.back().get();
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, answer] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            timer->stop();
            answer(modal);
        });
        timer->start();
    }

    std::string dir_;
    std::string programFolder_;
    std::string optionsPath_;  // the options file of the program started
    std::shared_ptr<StandInLog> log_;
    std::unique_ptr<CSimpleEditMFCApp> app_;
    std::vector<std::unique_ptr<QTimer>> timers_;
    std::vector<RecordedBox> boxes_;
    std::function<void(BoxKind, const std::string&)> onBox_;
};

} // namespace apptest
