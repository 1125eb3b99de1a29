// The window implementation of the user-interface calls.  The engine calls
// them from the processing worker as well as from the window thread: a box
// that the caller must wait for goes to the window thread as a call that the
// caller waits for (run directly when already there); progress and picture
// updates are queued without waiting and carry copies of their data.
#pragma once

#include <QImage>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "engine/user_interface.h"

class CSimpleEditMFCApp;

class QtUserInterface : public QObject, public UserInterface {
    Q_OBJECT
public:
    explicit QtUserInterface(CSimpleEditMFCApp* app);
    ~QtUserInterface() override;

    void MessageBox(BoxKind kind, const std::string& text) override;
    bool AskOkCancel(const std::string& text) override;

    void SetProgress(const std::string& text, int percent) override;
    void ShowProgress() override;
    void HideProgress() override;

    void ShowCurrentFrameWnd() override;
    void HideCurrentFrameWnd() override;
    bool CurrentFrameVisible() override { return currentFrameShown_; }
    void DrawCurrentFrame(const uint8_t* bgr, int width, int height) override;

    // The guide's text follows every call, in the order the calls were
    // made, whichever thread made them.
    void GuideSetStep(int step) override { SetGuideStep(step, false); }
    void GuideSetStepAvi(int step) override { SetGuideStep(step, true); }

    bool MainPictureVisible() override;
    void ShowMainPicture(const MainPicture& picture) override;
    void PlayerSetSlider(int percent) override;
    void MovieControllerSetSlider(int percent) override;
    void PlayerShowForAvi(const std::string& path) override;
    void PlayerCloseAvi() override;
    void PlayerShowForMpeg(const std::string& path) override;
    void PlayerCloseMpeg() override;
    void PlayerShowAviMode() override;
    void PlayerShowMpegMode() override;
    void PlayerStartMpegDecode() override;
    void ServeQueuedCalls() override;

    void Clear24POptions() override;
    void CommitUserSelectsCompression() override;
    void BatchAddOpenedMovie(const std::string& path) override;
    void ClearMainDisplay() override;
    void SetWindowTitle(const std::string& title) override;
    int OpenOptionPage() override;
    void StartProcessing() override;
    void ShowQuickTimeMovie() override;
    std::string AskSaveName(const std::string& filter, const std::string& pattern) override;

    // Tests answer the boxes themselves; without a hook a modal box is shown.
    using BoxHook = std::function<void(BoxKind, const std::string&)>;
    using OkCancelHook = std::function<bool(const std::string&)>;
    void SetBoxHook(BoxHook hook) { boxHook_ = std::move(hook); }
    void SetOkCancelHook(OkCancelHook hook) { okCancelHook_ = std::move(hook); }

    // While the program closes, boxes are written to the error stream and
    // answered at once, so that a worker being stopped never waits for a
    // user who has already left.
    void SetClosing(bool closing) { closing_ = closing; }

    // Runs fn on the window thread: directly when called there; otherwise
    // queued, waiting for it to finish when wait is set.
    void RunOnWindowThread(std::function<void()> fn, bool wait);

private:
    // Runs the calls that other threads have queued, in order.
    Q_INVOKABLE void RunQueuedCalls();
    bool OnWindowThread() const;
    void PresentBox(BoxKind kind, const std::string& text);
    bool PresentOkCancel(const std::string& text);
    void SetGuideStep(int step, bool avi);
    void ShowGuideSteps();
    // The newest picture for a window; a picture that arrives before the
    // one before it was shown replaces it.
    struct PendingPicture {
        QImage image;
        bool queued = false;
    };
    // Hands image to show on the window thread, without waiting.
    void PostPicture(PendingPicture& pending, QImage image, std::function<void(const QImage&)> show);

    CSimpleEditMFCApp* app_;
    BoxHook boxHook_;
    OkCancelHook okCancelHook_;
    std::atomic<bool> closing_{false};
    // Set as soon as the "Current Frame" window is asked for, cleared when
    // it is hidden; the frame loops ask it for every picture.
    std::atomic<bool> currentFrameShown_{false};
    // The guide's steps not shown yet, in the order the calls were made.  A
    // call on the window thread shows the ones queued before it first, so
    // that it never overtakes a call of the worker.
    struct GuideStep {
        int step;
        bool avi;
    };
    std::mutex guideMutex_;
    std::deque<GuideStep> guideSteps_;

    // The pictures for the "Current Frame" window and the main window.
    std::mutex frameMutex_;
    PendingPicture currentFrame_;
    PendingPicture mainPicture_;

    // Calls from other threads.  They and their data pass through this
    // queue under a standard mutex, and a caller that waits is woken through
    // a standard condition variable; Qt's event queue carries only the
    // wake-up of the window thread.
    struct QueuedCall {
        std::function<void()> fn;
        bool done = false;
    };
    std::mutex callMutex_;
    std::condition_variable callDone_;
    std::deque<std::shared_ptr<QueuedCall>> calls_;
};
