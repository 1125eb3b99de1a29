/*
 * Builds the main window around the view, gives each menu command an action, and watches a
 * processing run. StartProcessing greys the menus, starts a detached worker thread that runs
 * ProcessThreadProc, and starts a one-second timer. The worker and the frame share an atomic flag
 * that drops to false when the worker returns. ProcessTimerProc polls that flag: once the worker
 * has ended it opens a requested result, gives the menus back and stops the timer. Closing the
 * window while a worker lives first stops it and waits; dropping files during a run is refused.
 */
#include "app/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QThread>
#include <QUrl>

#include "app/process_options_dlg.h"
#include "app/qt_user_interface.h"
#include "app/simple_edit_app.h"
#include "app/simple_edit_view.h"
#include "engine/process_driver.h"
#include "engine/run_control.h"
#include "engine/user_interface.h"
#include "platform/thread.h"

namespace {
// The worker thread's stack size, 0x800000 bytes (8 MiB).
constexpr size_t kWorkerStackBytes = 0x800000;
constexpr int kTimerPeriodMs = 1000;
const char* const kAppName = "Korvyn Plexor";
} // namespace

CMainFrame::CMainFrame(CSimpleEditMFCApp* app, CSimpleEditMFCView* view)
    : QMainWindow(nullptr), app_(app), view_(view)
{
    setObjectName("MainFrame");
    // A fixed border and no maximise box.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(kAppName);
    setCentralWidget(view_);
    // With a fixed-size constraint the window follows the view's size hint and the user cannot
    // resize it; FitToView relies on this when the picture changes.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    setAcceptDrops(true);
    BuildMenus();
    timer1_.setInterval(kTimerPeriodMs);
    connect(&timer1_, &QTimer::timeout, this, [this] { ProcessTimerProc(); });
}

CMainFrame::~CMainFrame() = default;

QAction* CMainFrame::AddCommand(QMenu* menu, int command, const QString& text, const char* key)
{
    // With no menu the command sits straight on the bar, as Batch does, and so counts as one of
    // the bar places that EnableBarItems greys.
    QAction* a = menu ? menu->addAction(text) : menuBar()->addAction(text);
    a->setData(command);
    if (key)
        a->setShortcut(QKeySequence(QString::fromLatin1(key)));
    // Commands are keyed by their id; a second AddCommand with the same id replaces the entry that
    // CommandAction returns.
    commands_[command] = a;
    return a;
}

void CMainFrame::BuildMenus()
{
    // The order of these additions fixes the bar places File 0, Process 1, Batch 2, Help 3;
    // EnableBarItems greys places 0 to 2, so a new bar item added earlier would shift Help into
    // reach.
    QMenu* file = menuBar()->addMenu("&File");
    QMenu* process = menuBar()->addMenu("&Process");
    QAction* batch = AddCommand(nullptr, ID_BATCH, "Batch");
    QMenu* help = menuBar()->addMenu("&Help");

    QAction* open = AddCommand(file, ID_FILE_OPEN, "&Open...", "Ctrl+O");
    QAction* close = AddCommand(file, ID_FILE_CLOSE, "&Close");
    file->addSeparator();
    QAction* saveAs = AddCommand(file, ID_FILE_SAVE_AS, "&Save As", "Ctrl+S");
    QAction* exportMovie = AddCommand(file, ID_FILE_EXPORT, "&Export...", "Ctrl+E");
    file->addSeparator();
    QAction* exitApp = AddCommand(file, ID_APP_EXIT, "E&xit");
    QAction* viewOptions = AddCommand(process, ID_VIEW_OPTIONS, "View Options");
    QAction* start = AddCommand(process, ID_START_PROCESS, "Start Process");
    QAction* about = AddCommand(help, ID_APP_ABOUT, "&About Korvyn Plexor");
    QAction* guide = AddCommand(help, ID_QUICK_START_GUIDE, "Quick-Start Guide");

    connect(open, &QAction::triggered, this, [this] { app_->OnFileOpen(); });
    connect(close, &QAction::triggered, this, [this] { view_->OnFileClose(); });
    connect(saveAs, &QAction::triggered, this, [this] { view_->OnFileSaveAs(); });
    connect(exportMovie, &QAction::triggered, this, [this] { view_->OnFileExport(); });
    // Exit goes through close() so that closeEvent stops a running worker before the program
    // quits.
    connect(exitApp, &QAction::triggered, this, [this] { this->close(); });
    connect(viewOptions, &QAction::triggered, this, [this] { app_->ShowOptionsDialog(); });
    connect(start, &QAction::triggered, this, [this] { view_->OnStartProcess(); });
    connect(batch, &QAction::triggered, this, [this] { view_->OnBatch(); });
    connect(about, &QAction::triggered, this, [this] { app_->OnAppAbout(); });
    connect(guide, &QAction::triggered, this, [this] { view_->OnQuickStartGuide(); });
}

QAction* CMainFrame::CommandAction(int command) const
{
    auto it = commands_.find(command);
    return it == commands_.end() ? nullptr : it->second;
}

void CMainFrame::ClearDisplay()
{
    view_->ClearDisplay();
}

void CMainFrame::SetMovieTitle(const std::string& title)
{
    // The movie object gives the file name, after the application's name
    // when it has one.
    QString t = QString::fromStdString(title);
    const QString prefix = QString("%1 - ").arg(kAppName);
    // "Korvyn Plexor - clip.avi" gives "clip.avi", "Korvyn Plexor" alone gives an empty name, and
    // "clip.avi" stays as it is.
    QString name = t.startsWith(prefix) ? t.mid(prefix.size()) : t == kAppName ? QString() : t;
    setWindowTitle(name.isEmpty() ? QString(kAppName) : prefix + name);
    view_->SetMovieName(name);
}

void CMainFrame::FitToView()
{
    view_->updateGeometry();
    adjustSize();
}

// File, Process and Batch, addressed by their places on the bar; Help
// stays.  The commands of a greyed menu are greyed too, so that their keys
// do nothing while a run goes on.
static void EnableBarItems(QMenuBar* bar, bool enable)
{
    const QList<QAction*> items = bar->actions();
    // The bound on items.size() keeps a bar with fewer than three items from being overrun.
    for (int i = 0; i < 3 && i < items.size(); i++) {
        items[i]->setEnabled(enable);
        if (QMenu* menu = items[i]->menu())
            for (QAction* a : menu->actions())
                a->setEnabled(enable);
    }
}

void CMainFrame::DisableMainMenus()
{
    EnableBarItems(menuBar(), false);
    // OptionsPage can return null, and then there is no page to hide.
    if (CProcessOptionsDlg* main = app_->OptionsPage(OptionsPageKind::Main))
        main->hide();
    app_->HideBatchList();
}

void CMainFrame::EnableMainMenus()
{
    EnableBarItems(menuBar(), true);
}

void CMainFrame::StartProcessing()
{
    RunControl& rc = RunFlags();
    // Only one worker may live at a time; a second start is refused with a warning.
    if (WorkerAlive()) {
        ShowWarning("Stop current process first");
        return;
    }
    // Clears a request left from an earlier run, so the first tick does not reopen an old result.
    rc.OpenResultRequest = 0;
    // Every run starts unpaused.
    rc.Paused = 0;
    rc.MpegPauseRequest = 0;
    DisableMainMenus();
    // The lambda holds its own copy of the shared flag, so the worker can still clear it after
    // workerAlive_ has been replaced by a later run.
    auto alive = std::make_shared<std::atomic<bool>>(true);
    workerAlive_ = alive;
    const bool started = StartDetachedThread(
        [alive] {
            ProcessThreadProc();
            *alive = false;
        },
        kWorkerStackBytes);
    // A thread that never started counts as ended, and the timer is still started below, so its
    // first tick gives the menus back and stops it.
    if (!started) {
        *alive = false;
        ShowError("Could not start the processing thread");
    }
    timer1_.start();
}

void CMainFrame::ProcessTimerProc()
{
    RunControl& rc = RunFlags();
    // Read before the request: a worker that has ended has set its request.
    // The result is opened once the worker has ended, so that its last calls
    // (the guide's end-of-run step among them) come before the opening's.
    const bool ended = !WorkerAlive();
    if (rc.OpenResultRequest && ended) {
        rc.OpenResultRequest = 0;
        app_->OpenDocumentFile(rc.ResultPath());
        // BatchRun is cleared only on the tick that opens a result.
        rc.BatchRun = 0;
    }
    // An ended worker without a result request also gives the menus back, so a stopped or failed
    // run leaves them usable.
    if (ended) {
        EnableMainMenus();
        timer1_.stop();
    }
}

void CMainFrame::StopRunAndWait()
{
    RunControl& rc = RunFlags();
    if (!WorkerAlive())
        return;
    // The request is repeated while waiting: a worker that has only just
    // started clears it once at its start.  Its window calls are served
    // meanwhile, so that it can finish.
    while (WorkerAlive()) {
        rc.Paused = 0;
        rc.MpegPauseRequest = 0;
        rc.StopRequested = 1;
        rc.MpegStopRequest = 1;
        // Each pass serves pending events for up to 20 ms and then sleeps 5 ms, so the loop
        // neither spins nor leaves the worker's calls waiting.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (WorkerAlive()) {
        // Interface() may be null; when it is not, the closing state is set before the wait
        // begins.
        if (app_->Interface())
            app_->Interface()->SetClosing(true);
        StopRunAndWait();
    }
    timer1_.stop();
    event->accept();
    // Quitting is explicit because main turns off quitting on the last closed window, and the
    // option pages or the batch window may still be open.
    QCoreApplication::quit();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    // Only drops that carry URLs are accepted; anything else is left unaccepted and the drop is
    // refused.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event)
{
    // Both the run flag and the worker's own flag are checked, so a worker still finishing after
    // Running was cleared also blocks the drop.
    if (RunFlags().Running || WorkerAlive()) {
        ShowWarning("Stop current process first");
        return;
    }
    event->acceptProposedAction();
    // Every local file in the drop is opened in turn; URLs that are not local files are skipped.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            app_->OpenDocumentFile(url.toLocalFile().toStdString());
}
