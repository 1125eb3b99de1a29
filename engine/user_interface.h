// The calls that the engine, the MPEG import and the codec make into the
// user interface.  The application installs its window implementation; the
// test driver and the tests install recorders.  Every call has a do-nothing
// default, so the engine runs without any interface at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum class BoxKind { Error, Warning, Message };

// A picture for the main window: width x height pixels of 24 bits (B,G,R) or
// 32 bits (B,G,R,X), rows of rowBytes bytes, the bottom row first unless
// topDown is set.  The bytes belong to the caller: the window copies them.
struct MainPicture {
    const uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    int bitCount = 24;
    size_t rowBytes = 0;
    bool topDown = false;
};

class UserInterface {
public:
    virtual ~UserInterface() = default;

    // A modal box with an OK button; returns when the user has answered.
    virtual void MessageBox(BoxKind kind, const std::string& text) { (void)kind; (void)text; }
    // A modal box with OK and Cancel; true for OK.
    virtual bool AskOkCancel(const std::string& text) { (void)text; return true; }
    // A plain box titled with the codec's name (the HD codec's failures).
    virtual void CodecMessageBox(const std::string& title, const std::string& text)
    {
        MessageBox(BoxKind::Error, title + ": " + text);
    }

    virtual void SetProgress(const std::string& text, int percent) { (void)text; (void)percent; }
    virtual void ShowProgress() {}
    virtual void HideProgress() {}

    virtual void ShowCurrentFrameWnd() {}
    virtual void HideCurrentFrameWnd() {}
    // Whether the "Current Frame" window shows pictures now; the loops skip
    // making preview pictures nobody sees.
    virtual bool CurrentFrameVisible() { return false; }
    // A 24-bit bottom-up B,G,R picture, rows of width*3 bytes.
    virtual void DrawCurrentFrame(const uint8_t* bgr, int width, int height) { (void)bgr; (void)width; (void)height; }

    // The main window's picture area: the previews and, during a run of a
    // source read by our own reader, the frames being written.  The loops
    // skip making pictures nobody sees.
    virtual bool MainPictureVisible() { return false; }
    virtual void ShowMainPicture(const MainPicture& picture) { (void)picture; }

    virtual void PlayerSetSlider(int percent) { (void)percent; }
    // The position slider of the movie controller under the picture of a
    // movie shown through the media services.
    virtual void MovieControllerSetSlider(int percent) { (void)percent; }
    virtual void GuideSetStep(int step) { (void)step; }
    virtual void GuideSetStepAvi(int step) { (void)step; }

    // Turns off the 24P options that a source cannot take, in the committed
    // options and in what the pages show.
    virtual void Clear24POptions();
    // Turns "User selects compression" on in the committed options and in
    // what the pages show (the settings chosen for an AVI read by our own
    // reader).
    virtual void CommitUserSelectsCompression();

    // Adds the current movie to the batch list when the batch window is open
    // and no batch runs.
    virtual void BatchAddOpenedMovie(const std::string& path) { (void)path; }
    virtual void ClearMainDisplay() {}
    // Which option page is open and not yet answered: 0 none, 1 the main
    // page, 2 the advanced page, 3 the 24P page.
    virtual int OpenOptionPage() { return 0; }
    // Starts a run from the interface (menus greyed, worker, watch timer).
    virtual void StartProcessing();
    // The movie opened through the media services is to be shown in the main
    // window (the window takes it from MovieEngine()->GetMovie()).
    virtual void ShowQuickTimeMovie() {}
    // The preview player for sources read by our own readers and for MPEG-2.
    virtual void PlayerShowForAvi(const std::string& path) { (void)path; }
    virtual void PlayerCloseAvi() {}
    // Without a player window an MPEG-2 stream is still opened and closed.
    virtual void PlayerShowForMpeg(const std::string& path);
    virtual void PlayerCloseMpeg();
    // The general route's hand-over of the player: the modes return after a
    // run; an MPEG-2 source is decoded for the run by the decode thread
    // (the player only leaves MPEG mode and hides).
    virtual void PlayerShowAviMode() {}
    virtual void PlayerShowMpegMode() {}
    virtual void PlayerStartMpegDecode() {}
    // Called by the window thread while it waits for another thread: runs
    // the calls queued for the window meanwhile (a box the other thread
    // waits for), so neither waits for the other.
    virtual void ServeQueuedCalls() {}
    // The Save dialog with one filter (its text and pattern); the chosen
    // path, or empty for Cancel.
    virtual std::string AskSaveName(const std::string& filter, const std::string& pattern)
    {
        (void)filter;
        (void)pattern;
        return {};
    }
    virtual void SetWindowTitle(const std::string& title) { (void)title; }
};

// The installed interface (never null: a do-nothing one until one is set).
UserInterface& Ui();
// Installs ui (nullptr restores the do-nothing one); the caller keeps it alive.
void SetUserInterface(UserInterface* ui);

// The error box: marks the run failed, hides the progress window, shows text.
void ShowError(const std::string& text);
// The error box of the interface's own failures (a window that cannot be
// made, the options file): shown without marking a running conversion as
// failed or hiding its progress.
void ShowInterfaceError(const std::string& text);
// The warning box: appends "\nPress OK to continue."; silent in a batch run.
void ShowWarning(const std::string& text);
// The warning box shown in a batch run too, for what a batch must not keep
// quiet about (entries it leaves out, sources that end early).
void ShowBatchWarning(const std::string& text);
// A plain message box (run outcomes).
void ShowMessage(const std::string& text);
// For a non-zero media-services result shows "text, err# code" through
// ShowError and returns 1; returns 0 for 0.
int ShowQtError(int code, const std::string& text);

// A box of `kind` (the Show functions above go through it).
void ShowBox(BoxKind kind, const std::string& text);

// The boxes of a thread that works for the frame loop: while one is held on
// a thread, ShowError, ShowWarning, ShowBatchWarning and ShowMessage there
// keep their boxes (and an error's failure mark) in it, and the loop's own
// thread shows them, in order, once the work is done.
class HeldMessages {
public:
    // Holds the boxes of the calling thread until the scope ends.
    class Scope {
    public:
        explicit Scope(HeldMessages& held);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        HeldMessages* previous_;
    };
    // Shows the boxes held (errors mark the run failed then) and forgets them.
    void Show();
    bool Empty() const { return boxes_.empty(); }

private:
    friend void ShowBox(BoxKind kind, const std::string& text);
    std::vector<std::pair<BoxKind, std::string>> boxes_;
};

// printf-style formatting into a std::string.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

inline void SetProgress(const std::string& text, int percent) { Ui().SetProgress(text, percent); }
inline void ShowProgress() { Ui().ShowProgress(); }
inline void HideProgress() { Ui().HideProgress(); }
inline void ShowCurrentFrameWnd() { Ui().ShowCurrentFrameWnd(); }
inline void HideCurrentFrameWnd() { Ui().HideCurrentFrameWnd(); }
inline void DrawCurrentFrame(const uint8_t* bgr, int w, int h) { Ui().DrawCurrentFrame(bgr, w, h); }
inline void PlayerSetSlider(int percent) { Ui().PlayerSetSlider(percent); }
// A run's picture in the main window: a 24-bit bottom-up B,G,R image, rows
// of width*3 bytes.
inline void ShowDib24(const uint8_t* image, int height, int width)
{
    Ui().ShowMainPicture({image, width, height, 24, static_cast<size_t>(width) * 3, false});
}
inline void GuideSetStep(int step) { Ui().GuideSetStep(step); }
inline void GuideSetStepAvi(int step) { Ui().GuideSetStepAvi(step); }
inline void Clear24POptions() { Ui().Clear24POptions(); }
inline void CommitUserSelectsCompression() { Ui().CommitUserSelectsCompression(); }
