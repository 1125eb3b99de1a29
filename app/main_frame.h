// The main window: the menu bar, dropped files, and the watch over a
// processing run (start, the one-second timer, the end of the run).
#pragma once

#include <QMainWindow>
#include <QTimer>

#include <atomic>
#include <map>
#include <memory>
#include <string>

class CSimpleEditMFCApp;
class CSimpleEditMFCView;
class QAction;

// Menu commands.
enum MenuCommand : int {
    ID_FILE_NEW = 57600,
    ID_FILE_OPEN = 57601,
    ID_FILE_CLOSE = 57602,
    ID_FILE_SAVE_AS = 57604,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_VIEW_OPTIONS = 32776,
    ID_START_PROCESS = 32777,
    ID_FILE_EXPORT = 32778,
    ID_QUICK_START_GUIDE = 32779,
    ID_BATCH = 32780,
};

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    CMainFrame(CSimpleEditMFCApp* app, CSimpleEditMFCView* view);
    ~CMainFrame() override;

    QAction* CommandAction(int command) const;

    // Whites the picture area.
    void ClearDisplay();
    // The title the movie object gives (empty: the application's name).
    void SetMovieTitle(const std::string& title);
    // Fits the window around the view's picture.
    void FitToView();

    // Starts a run: greys File, Process and Batch, hides the main option
    // page and the batch window, starts the worker and the timer.
    void StartProcessing();
    // One tick of the watch timer.
    void ProcessTimerProc();
    void DisableMainMenus();
    void EnableMainMenus();

    // True from the start of the worker until it has returned.
    bool WorkerAlive() const { return workerAlive_ && *workerAlive_; }
    // Asks a run to stop and waits (handling the worker's window calls
    // meanwhile) until the worker has returned.
    void StopRunAndWait();
    QTimer& Timer() { return timer1_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildMenus();
    QAction* AddCommand(QMenu* menu, int command, const QString& text, const char* key = nullptr);

    CSimpleEditMFCApp* app_;
    CSimpleEditMFCView* view_;
    std::map<int, QAction*> commands_;
    QTimer timer1_;
    std::shared_ptr<std::atomic<bool>> workerAlive_;
};
