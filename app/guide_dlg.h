// The quick-start guide: a small window that shows one hint at a time, the
// next step of the work or what the option just turned on does.  It also
// owns the options file: it reads it at start-up, stays hidden when the
// file exists, and creates it when it is closed with "Don't show guide on
// startup" ticked.
#pragma once

#include <QDialog>

#include <string>

#include "app/options_file.h"

class QCheckBox;
class QPlainTextEdit;

class CGuideDlg : public QDialog {
    Q_OBJECT
public:
    // Created hidden; optionsPath is where the options file lives.
    explicit CGuideDlg(std::string optionsPath);

    // Reads the options file into the committed options.  Without a file
    // the guide appears with the current step's text.
    void OnInitDialog();

    // GuideSetStep (avi false) and GuideSetStepAvi (avi true): the text
    // follows, the window's visibility does not change.  Window thread only.
    void SetStep(int step, bool avi);
    // The current step's text into the hint field.
    void ShowHint();
    int Step() const { return step_; }
    bool AviFlag() const { return avi_; }

    // Help->Quick-Start Guide.
    void ShowGuide();
    // The check box: keeps its state as last clicked.
    void OnDontShowGuide(bool checked);
    // "Close Guide": with the box ticked the options are saved (the file is
    // created when needed); the window is hidden either way.
    void OnCloseGuide();
    // Esc and the close box: hides the window, saves nothing.
    void OnCancel();
    void reject() override { OnCancel(); }
    void accept() override { OnCloseGuide(); }

    // After the main option page has committed: rewrites the options file
    // when there is one.
    void ResaveOptionsFile();
    OptionsFile& File() { return file_; }

private:
    OptionsFile file_;
    int step_ = 0;
    bool avi_ = false;
    bool dontShow_ = false;
    QPlainTextEdit* hint_ = nullptr;
    QCheckBox* dontShowBox_ = nullptr;
};
