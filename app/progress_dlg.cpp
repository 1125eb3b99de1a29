/*
 * Builds the non-modal progress window and connects its two buttons to the shared run flags.
 * SetStatus writes the text and a clamped percent. Pause/Resume flips one pause state and mirrors
 * it into the MPEG pause request. Stop clears any pause, raises both stop requests and hides the
 * window, through the app when there is one.
 */
#include "app/progress_dlg.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/simple_edit_app.h"
#include "engine/run_control.h"

CProgressDlg::CProgressDlg(CSimpleEditMFCApp* app) : QDialog(nullptr), app_(app)
{
    setObjectName("PROGRESS_DIALOG");
    setWindowTitle("Korvyn Plexor - visit the Korvyn web site for tips and updates");
    setModal(false);
    auto* top = new QVBoxLayout(this);
    text_ = new QLineEdit(this);
    text_->setObjectName("c1007");
    text_->setReadOnly(true);
    text_->setMinimumWidth(380);
    bar_ = new QProgressBar(this);
    bar_->setObjectName("c1006");
    bar_->setRange(0, 100);
    bar_->setValue(0);
    top->addWidget(text_);
    top->addWidget(bar_);
    auto* row = new QHBoxLayout;
    pause_ = new QPushButton("Pause/Resume", this);
    pause_->setObjectName("c1008");
    pause_->setAutoDefault(false);
    stop_ = new QPushButton("Stop", this);
    stop_->setObjectName("c1009");
    stop_->setAutoDefault(false);
    row->addStretch(1);
    row->addWidget(pause_);
    row->addWidget(stop_);
    top->addLayout(row);
    connect(pause_, &QPushButton::clicked, this, [this] { OnPauseResume(); });
    connect(stop_, &QPushButton::clicked, this, [this] { OnStop(); });
}

void CProgressDlg::SetStatus(const std::string& text, int percent)
{
    text_->setText(QString::fromStdString(text));
    // The percent is clamped to the bar's 0..100 range: -5 shows as 0 and 130 shows as 100.
    bar_->setValue(percent < 0 ? 0 : percent > 100 ? 100 : percent);
}

QString CProgressDlg::Text() const
{
    return text_->text();
}

int CProgressDlg::Percent() const
{
    return bar_->value();
}

void CProgressDlg::OnPauseResume()
{
    // One pause state, which the MPEG-2 decode thread follows.
    RunControl& rc = RunFlags();
    // A flip: Paused 0 becomes 1, and any nonzero value becomes 0.
    const int paused = rc.Paused ? 0 : 1;
    rc.Paused = paused;
    rc.MpegPauseRequest = paused;
}

void CProgressDlg::OnStop()
{
    RunControl& rc = RunFlags();
    // Pause is cleared along with raising both stop requests, so no pause state is left behind
    // after a stop.
    rc.Paused = 0;
    rc.MpegPauseRequest = 0;
    rc.StopRequested = 1;
    rc.MpegStopRequest = 1;
    // Without an app the dialog only hides itself.
    if (app_)
        app_->HideProgressWindow();
    else
        hide();
}
