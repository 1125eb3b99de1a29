/*
 * Starts and ends the application, and holds the helpers for its Open and folder dialogs.
 * InitInstance installs the window interface and starts the media services. It then builds the
 * view with its movie engine, the main frame, the player and the document. It opens a movie named
 * on the command line, then creates the hidden long-lived dialogs. Every open goes through
 * OpenDocumentFile to the document and on to the view. ExitInstance undoes start-up after stopping
 * a run; the exited_ flag turns a second call, such as the destructor's, into a no-op.
 */
#include "app/simple_edit_app.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QIcon>
#include <QVBoxLayout>

#include "app/batch_list_dlg.h"
#include "app/compressor_dialogs.h"
#include "app/current_frame_wnd.h"
#include "app/guide_dlg.h"
#include "app/main_frame.h"
#include "app/options_file.h"
#include "app/player.h"
#include "app/process_options_dlg.h"
#include "app/progress_dlg.h"
#include "app/qt_user_interface.h"
#include "app/run_driver_setup.h"
#include "app/simple_edit_view.h"
#include "engine/mpeg_player_seam.h"
#include "engine/run_control.h"
#include "engine/user_interface.h"
#include "platform/quicktime.h"
#include "platform/video_for_windows.h"

namespace {

// Set at the start of InitInstance and cleared on a failed start-up and on exit, so TheApp returns
// null outside that span.
CSimpleEditMFCApp* g_app = nullptr;

// The text of a media-services version word: its three low nibbles as
// "d.dd" (0x0650 gives "6.50").
std::string VersionText(int16_t version)
{
    return Format("%d.%d%d", (version >> 8) & 15, (version >> 4) & 15, version & 15);
}

const char* const kVersionPage = "See the Korvyn web site for more about media services versions.";

// Starts the media services: false when they are not there.  An old or a
// known-bad version is warned about; the program goes on.
bool StartMediaServices()
{
    // Nothing else of the media services is touched if this first step fails; InitInstance reports
    // that case as not installed.
    if (qt::InitializeQTML(0) != qt::noErr)
        return false;
    int32_t response = 0;
    // A failed version query is not fatal: start-up goes on without a warning.
    if (qt::Gestalt(qt::fourcc::kGestaltQuickTime, &response) == qt::noErr) {
        std::string warning = MediaServicesVersionWarning(response);
        if (!warning.empty())
            ShowWarning(warning);
    }
    // Movie support and the AVI file layer start only after the version check.
    qt::EnterMovies();
    vfw::AVIFileInit();
    return true;
}

// Called last in ExitInstance, after the engine has closed and the windows are gone.
void EndMediaServices()
{
    qt::ExitMovies();
    qt::TerminateQTML();
}

// The program's icon: a film frame with sprocket holes.
QPixmap AppIconPixmap(int side)
{
    // Drawn on a 32-unit grid scaled by u, so every side gives the same picture; side 64 makes u
    // 2, and the 28-unit body becomes 56 pixels.
    QPixmap pm(side, side);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal u = side / 32.0;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 36));
    p.drawRoundedRect(QRectF(2 * u, 2 * u, 28 * u, 28 * u), 4 * u, 4 * u);
    p.setBrush(QColor(235, 235, 235));
    // Four holes down each edge, at 5, 11.5, 18 and 24.5 units, each 3 units square.
    for (int i = 0; i < 4; i++) {
        p.drawRect(QRectF(4 * u, (5 + 6.5 * i) * u, 3 * u, 3 * u));
        p.drawRect(QRectF(25 * u, (5 + 6.5 * i) * u, 3 * u, 3 * u));
    }
    QLinearGradient g(0, 6 * u, 0, 26 * u);
    g.setColorAt(0, QColor(230, 160, 60));
    g.setColorAt(1, QColor(150, 70, 30));
    p.setBrush(g);
    p.drawRect(QRectF(9 * u, 5 * u, 14 * u, 22 * u));
    return pm;
}

} // namespace

std::string MediaServicesVersionWarning(int32_t response)
{
    // Shifted as unsigned so the high 16 bits arrive without sign spreading, then narrowed;
    // 0x06508000 gives 0x0650. A word of 0x8000 or more turns negative and so takes the
    // old-version branch.
    const int16_t version = static_cast<int16_t>(static_cast<uint32_t>(response) >> 16);
    // Below 0x0500 counts as old; 0x0410 is shown as "4.10" in the old-version text.
    if (version < 0x0500)
        return Format("Old Quicktime Version %s installed.\nPlease install version 6.5.1 or later if possible\n%s",
                      VersionText(version).c_str(), kVersionPage);
    // Only exactly 0x0650 is flagged; 0x0651 and every other word from 0x0500 up gives an empty
    // string.
    if (version == 0x0650)
        return Format("Quicktime Version %s installed. This version has known problems\nwith the DV codec, you "
                      "will notice specks in the output movie\nPlease install version 6.5.1 or later, %s",
                      VersionText(version).c_str(), kVersionPage);
    return std::string();
}

// PromptMovieFile adds these in this order, so this is their order in the dialog; the last
// pattern, "*", matches every file.
const MovieFileFilter kMovieFileFilters[4] = {
    {"Movie File (*.mov, *.avi, *.mxf)", "*.mov *.avi *.mxf"},
    {"MPEG-2 Transport Stream (*.m2t, *.ts, *.trp)", "*.m2t *.ts *.trp"},
    {"MPEG-2 (DVD) Stream (*.vob, *.m2p, *.m2v, *.mpv, *.mpg)", "*.vob *.m2p *.m2v *.mpv *.mpg"},
    {"All Files (*.*)", "*"},
};

CSimpleEditMFCApp* TheApp()
{
    return g_app;
}

// An empty engine factory is filled in here, so InitInstance can call setup_.makeEngine() without
// a check.
CSimpleEditMFCApp::CSimpleEditMFCApp(AppSetup setup) : setup_(std::move(setup))
{
    if (!setup_.makeEngine)
        setup_.makeEngine = [] { return MakeMovieEngine(); };
}

CSimpleEditMFCApp::~CSimpleEditMFCApp()
{
    // Runs the exit steps if the owner never called ExitInstance; after an explicit call it only
    // clears g_app again.
    ExitInstance();
}

CSimpleEditMFCView* CSimpleEditMFCApp::View() const
{
    // The view is the frame's central widget, as InitInstance builds it; null before start-up and
    // after exit.
    return frame_ ? static_cast<CSimpleEditMFCView*>(frame_->centralWidget()) : nullptr;
}

CMovieEngine* CSimpleEditMFCApp::Engine() const
{
    CSimpleEditMFCView* v = View();
    return v ? v->Engine() : nullptr;
}

CProcessOptionsDlg* CSimpleEditMFCApp::OptionsPage(OptionsPageKind kind) const
{
    // The kind's value indexes pages_ directly, and InitInstance fills it as Main, Advanced, P24
    // at 0, 1, 2; the entries are null before that and after exit.
    return pages_[static_cast<int>(kind)];
}

bool CSimpleEditMFCApp::InitInstance(const QStringList& args)
{
    g_app = this;
    // Cleared so a new start after an exit gets a full ExitInstance again.
    exited_ = false;
    // The window implementation of the interface calls, the frame, the view
    // with the one movie object, and the document.
    ui_ = std::make_unique<QtUserInterface>(this);
    if (setup_.boxHook)
        ui_->SetBoxHook(setup_.boxHook);
    // The interface goes in before the media services start, so their warnings and errors can be
    // shown.
    SetUserInterface(ui_.get());
    // On failure only what was set so far is undone; with no frame made, a later ExitInstance
    // takes its short path.
    if (!StartMediaServices()) {
        ShowError("Quicktime not installed, please install from CD");
        SetUserInterface(nullptr);
        ui_.reset();
        g_app = nullptr;
        return false;
    }
    InstallMediaDialogs();
    // The view takes ownership of the engine, and the frame then holds the view as its central
    // widget.
    auto* view = new CSimpleEditMFCView(this, setup_.makeEngine());
    frame_ = new CMainFrame(this, view);
    player_ = std::make_unique<Player>(ui_.get(), frame_);
    QApplication::setWindowIcon(QIcon(AppIconPixmap(64)));
    // Made after the view, since the document keeps a plain pointer to it.
    doc_ = std::make_unique<CSimpleEditMFCDoc>(view);

    // An empty setup folder falls back to the executable's folder, where welcome.jpg is looked
    // for.
    programFolder_ = setup_.programFolder.empty() ? QCoreApplication::applicationDirPath().toStdString()
                                                  : setup_.programFolder;

    // The command line: a movie named there opens first (before the saved
    // options are read).  A movie that does not open leaves the program
    // running with the welcome picture.
    std::string movie;
    // The first non-empty argument is the movie; any later ones are ignored.
    for (const QString& a : args) {
        if (!a.isEmpty()) {
            movie = a.toStdString();
            break;
        }
    }
    bool opened = false;
    // This open runs before startupDone_ is set and before the option pages exist, so OpenMovie
    // neither moves the guide nor shows the page; the block at the end catches up.
    if (!movie.empty())
        opened = OpenDocumentFile(movie);
    if (!opened)
        view->ShowWelcome(programFolder_ + "/welcome.jpg");
    frame_->FitToView();
    frame_->show();

    // The long-lived windows, created hidden.
    pages_[0] = new CProcessOptionsDlg(OptionsPageKind::Main, this);
    pages_[1] = new CProcessOptionsDlg(OptionsPageKind::Advanced, this);
    pages_[2] = new CProcessOptionsDlg(OptionsPageKind::P24, this);
    progress_ = new CProgressDlg(this);
    batch_ = new CBatchListDlg(this);
    // The guide reads the saved options, and shows itself when there are
    // none.
    guide_ = new CGuideDlg(setup_.optionsPath.empty() ? OptionsFilePath() : setup_.optionsPath);
    guide_->OnInitDialog();
    // Given the frame as parent, so deleting the frame deletes it too; ExitInstance only forgets
    // the pointer.
    currentFrame_ = new CCurrentFrameWnd(frame_);

    // From here on, an open through the view moves the guide to step 1 and may show the options
    // page itself.
    startupDone_ = true;
    if (opened) {
        GuideSetStep(1);
        ShowOptionsDialog();
    }
    return true;
}

int CSimpleEditMFCApp::ExitInstance()
{
    // A second call, or one after a failed or missing start-up (no frame), only marks the exit and
    // drops the global pointer.
    if (exited_ || !frame_) {
        exited_ = true;
        if (g_app == this)
            g_app = nullptr;
        return 0;
    }
    exited_ = true;
    // A run that still goes on is stopped and waited for before anything
    // goes away.
    if (ui_)
        ui_->SetClosing(true);
    frame_->StopRunAndWait();
    // The frame's timer is stopped so that no end-of-run open arrives while the windows are torn
    // down.
    frame_->Timer().stop();
    RunFlags().MpegStopRequest = 1;
    MpegShutdown();
    if (CMovieEngine* engine = Engine())
        engine->Close();
    RemoveMediaDialogs();
    // Unset before ui_ is destroyed below, so no message reaches a deleted interface.
    SetUserInterface(nullptr);

    // Each pointer is nulled after delete, so the accessors return null afterwards.
    for (CProcessOptionsDlg*& p : pages_) {
        delete p;
        p = nullptr;
    }
    delete progress_;
    progress_ = nullptr;
    delete batch_;
    batch_ = nullptr;
    delete guide_;
    guide_ = nullptr;
    currentFrame_ = nullptr;  // a child of the frame
    // The document goes before the frame, since it points at the view the frame holds.
    doc_.reset();
    delete frame_;
    frame_ = nullptr;
    player_.reset();
    ui_.reset();
    EndMediaServices();
    startupDone_ = false;
    if (g_app == this)
        g_app = nullptr;
    return 0;
}

bool CSimpleEditMFCApp::OpenDocumentFile(const std::string& path)
{
    // Before start-up builds the document, or after exit, an open shows an error and fails.
    if (!doc_) {
        ShowError("GetNextView error");
        return false;
    }
    return doc_->OnOpenDocument(path);
}

void CSimpleEditMFCApp::OnFileOpen()
{
    // The current movie's path seeds the dialog's starting folder; with no engine it starts empty.
    std::string path = Engine() ? Engine()->GetPath() : std::string();
    if (!PromptMovieFile(path, frame_))
        return;
    OpenDocumentFile(path);
    GuideSetStep(1);
}

void CSimpleEditMFCApp::OnAppAbout()
{
    CAboutDlg about(frame_);
    about.exec();
}

void CSimpleEditMFCApp::ShowOptionsDialog()
{
    // Null before InitInstance makes the pages, and then nothing is shown.
    if (CProcessOptionsDlg* main = OptionsPage(OptionsPageKind::Main))
        main->ShowPage();
}

void CSimpleEditMFCApp::ShowBatchList()
{
    if (!batch_)
        return;
    batch_->show();
    batch_->raise();
    // OnStartProcess and OpenMovie read this flag to refuse single processing and to keep the
    // options page closed.
    RunFlags().BatchWindowOpen = 1;
    batch_->ShowList();
    GuideSetStep(6);
}

void CSimpleEditMFCApp::HideBatchList()
{
    if (batch_)
        batch_->hide();
    // The flag is cleared even when the window was never made.
    RunFlags().BatchWindowOpen = 0;
}

void CSimpleEditMFCApp::ShowProgressWindow()
{
    if (!progress_)
        return;
    // The status is cleared before showing, so no text of the last run appears.
    progress_->SetStatus(std::string(), 0);
    progress_->show();
    progress_->raise();
    RunFlags().ProgressShown = 1;
}

void CSimpleEditMFCApp::HideProgressWindow()
{
    RunControl& rc = RunFlags();
    // Only a shown progress window is hidden, and only then is the main frame restored to its
    // normal state.
    if (!rc.ProgressShown)
        return;
    if (frame_)
        frame_->showNormal();
    if (progress_)
        progress_->hide();
    rc.ProgressShown = 0;
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName("AboutBox");
    setWindowTitle("About Korvyn Plexor");
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(AppIconPixmap(48));
    setMinimumWidth(280);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* text = new QVBoxLayout;
    auto* name = new QLabel("Korvyn Plexor", this);
    name->setObjectName("ProductName");
    QFont f = name->font();
    f.setBold(true);
    name->setFont(f);
    auto* version = new QLabel("Version 2.4.4", this);
    version->setObjectName("Version");
    text->addWidget(name);
    text->addWidget(version);
    row->addLayout(text, 1);
    top->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    top->addWidget(buttons);
}

bool PromptMovieFile(std::string& path, QWidget* owner)
{
    QFileDialog dlg(owner, "Open");
    dlg.setObjectName("OpenDialog");
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setOption(QFileDialog::ReadOnly, false);
    // Each filter is given as its text followed by its real patterns; the
    // patterns are hidden, so the text shows exactly as written.
    dlg.setOption(QFileDialog::HideNameFilterDetails, true);
    QStringList filters;
    for (const MovieFileFilter& f : kMovieFileFilters)
        filters << QString("%1 (%2)").arg(f.text, f.patterns);
    dlg.setNameFilters(filters);
    // Start in the folder of the movie last chosen.
    if (!path.empty())
        dlg.setDirectory(QFileInfo(QString::fromStdString(path)).absolutePath());
    // A cancel, or an accept with nothing selected, leaves path unchanged.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return false;
    path = dlg.selectedFiles().first().toStdString();
    return true;
}

bool ChooseOutputFolder(std::string& folder, QWidget* owner)
{
    QFileDialog dlg(owner, "Open");
    dlg.setObjectName("FolderDialog");
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly, true);
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setLabelText(QFileDialog::Accept, "Open");
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return false;
    // cleanPath drops doubled separators and "." parts. The loop then strips any trailing "/" but
    // keeps a lone root "/"; "/data/out/" becomes "/data/out".
    QString chosen = QDir::cleanPath(dlg.selectedFiles().first());
    folder = chosen.toStdString();
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return true;
}
