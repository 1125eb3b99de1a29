// The application object: start-up and exit, the single entry through which
// every movie is opened, and the long-lived windows.
#pragma once

#include <QDialog>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>

#include "engine/movie_engine.h"
#include "engine/user_interface.h"

class CMainFrame;
class CSimpleEditMFCView;
class CSimpleEditMFCDoc;
class CProcessOptionsDlg;
class CProgressDlg;
class CBatchListDlg;
class CCurrentFrameWnd;
class CGuideDlg;
class QtUserInterface;
class Player;
enum class OptionsPageKind;

// What the application is built from; tests put in a stand-in engine and
// their own program folder.
struct AppSetup {
    std::function<std::unique_ptr<CMovieEngine>()> makeEngine;  // default: MakeMovieEngine
    std::string programFolder;                                  // default: the executable's folder
    std::string optionsPath;                                    // default: OptionsFilePath()
    // Answers the message boxes in place of the user (tests).
    std::function<void(BoxKind, const std::string&)> boxHook;
};

class CSimpleEditMFCApp : public QObject {
    Q_OBJECT
public:
    explicit CSimpleEditMFCApp(AppSetup setup = {});
    ~CSimpleEditMFCApp() override;

    // args: the command line without the program's name.  False ends the
    // program.
    bool InitInstance(const QStringList& args);
    // Stops a run that still goes on and waits for it, then lets go of the
    // windows and the media services.  Safe to call more than once.
    int ExitInstance();

    // The one way in for File->Open, the command line, a dropped file and
    // the end-of-run timer.
    bool OpenDocumentFile(const std::string& path);

    void OnFileOpen();
    void OnAppAbout();
    void ShowOptionsDialog();
    void ShowBatchList();
    void HideBatchList();
    void ShowProgressWindow();
    void HideProgressWindow();

    CMainFrame* MainFrame() const { return frame_; }
    CSimpleEditMFCView* View() const;
    CSimpleEditMFCDoc* Doc() const { return doc_.get(); }
    CProcessOptionsDlg* OptionsPage(OptionsPageKind kind) const;
    CProgressDlg* Progress() const { return progress_; }
    CBatchListDlg* BatchList() const { return batch_; }
    CCurrentFrameWnd* CurrentFrame() const { return currentFrame_; }
    CGuideDlg* Guide() const { return guide_; }
    QtUserInterface* Interface() const { return ui_.get(); }
    // The player of the previews (its dialog made when first needed).
    Player* ThePlayer() const { return player_.get(); }
    CMovieEngine* Engine() const;

    bool StartupDone() const { return startupDone_; }
    const std::string& ProgramFolder() const { return programFolder_; }

private:
    AppSetup setup_;
    std::string programFolder_;
    std::unique_ptr<QtUserInterface> ui_;
    std::unique_ptr<CSimpleEditMFCDoc> doc_;
    std::unique_ptr<Player> player_;
    CMainFrame* frame_ = nullptr;
    CProcessOptionsDlg* pages_[3] = {nullptr, nullptr, nullptr};
    CProgressDlg* progress_ = nullptr;
    CBatchListDlg* batch_ = nullptr;
    CGuideDlg* guide_ = nullptr;
    CCurrentFrameWnd* currentFrame_ = nullptr;
    bool startupDone_ = false;
    bool exited_ = false;
};

// The running application (null before InitInstance and after exit).
CSimpleEditMFCApp* TheApp();

// The About box.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

// The warning for the media services' version word (the high 16 bits of
// the version response), or nothing when the version is fine.
std::string MediaServicesVersionWarning(int32_t response);

// The Open dialog's filters, in order, each as shown and with its patterns.
struct MovieFileFilter {
    const char* text;
    const char* patterns;  // blank-separated
};
extern const MovieFileFilter kMovieFileFilters[4];

// The Open dialog for movies: true when the user chose a file (in path;
// a path given in it names the folder to start in).
bool PromptMovieFile(std::string& path, QWidget* owner);
// The output-folder picker: true when the user chose a folder.
bool ChooseOutputFolder(std::string& folder, QWidget* owner);
