// The progress window of a run: the text, the bar, Pause/Resume and Stop.
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;
class QProgressBar;
class QPushButton;
class CSimpleEditMFCApp;

class CProgressDlg : public QDialog {
    Q_OBJECT
public:
    explicit CProgressDlg(CSimpleEditMFCApp* app);

    void SetStatus(const std::string& text, int percent);
    void OnPauseResume();
    void OnStop();
    // Esc and the close box act as Stop.
    void reject() override { OnStop(); }

    QString Text() const;
    int Percent() const;
    QPushButton* PauseButton() const { return pause_; }
    QPushButton* StopButton() const { return stop_; }

private:
    CSimpleEditMFCApp* app_;
    QLineEdit* text_;
    QProgressBar* bar_;
    QPushButton* pause_;
    QPushButton* stop_;
};
