// The player: the calls through which the movie object, the routes and the
// previews show, hide and steer the "Player Controls" dialog, with its modes
// (an AVI or MXF preview, or an MPEG-2 stream).  The calls come from the
// window thread, the processing worker and the preview threads; the dialog
// itself is touched on the window thread only.
#pragma once

#include <atomic>
#include <string>

class CPlayerControlsDlg;
class QtUserInterface;
class QWidget;

class Player {
public:
    Player(QtUserInterface* ui, QWidget* mainFrame);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // An AVI or MXF source read by our own reader: AVI mode; the dialog is
    // made (once) and shown unless a batch runs; the preview shows frame 0.
    int ShowForAvi(const std::string& path);
    // Stops the preview; AVI mode off; the dialog is hidden.
    void CloseAvi();
    // An MPEG-2 stream: MPEG mode; the dialog as for an AVI; the stream is
    // opened.
    int ShowForMpeg(const std::string& path);
    void CloseMpeg();
    void ShowMpegMode();
    void ShowAviMode();
    // An MPEG-2 source handed to a run: the dialog hidden, MPEG mode off
    // (the route starts the decode thread afresh for the run).
    void StartMpegDecode();
    // The slider follows a preview: clamped to 0..100; nothing before the
    // dialog exists.
    void SetSlider(int percent);

    // The dialog's messages.
    void OnHScroll(int position);
    void OnPlay();
    void OnBack();
    void OnForward();

    // Window thread.
    CPlayerControlsDlg* Dialog() const { return dialog_; }
    bool AviMode() const { return aviMode_ != 0; }
    bool MpegMode() const { return mpegMode_ != 0; }

private:
    void CreateAndShow();
    void ShowIfCreated();
    void HideIfCreated();

    QtUserInterface* ui_;
    QWidget* mainFrame_;
    CPlayerControlsDlg* dialog_ = nullptr;
    std::atomic<int> created_{0};
    std::atomic<int> aviMode_{0};
    std::atomic<int> mpegMode_{0};
};
