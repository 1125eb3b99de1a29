#include "app/guide_dlg.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "app/guide_hint_table.h"
#include "engine/process_options.h"

namespace {
constexpr int kIdCloseGuide = 1;
constexpr int kIdDontShow = 1009;
constexpr int kIdHint = 1010;
constexpr int kHintWidth = 460;
constexpr int kHintHeight = 200;
} // namespace

CGuideDlg::CGuideDlg(std::string optionsPath) : QDialog(nullptr), file_(std::move(optionsPath))
{
    setObjectName("GUIDE_DIALOG");
    setWindowTitle("Quick-Start Guide - Korvyn Plexor");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(false);
    QFont f = font();
    f.setFamily("Arial");
    setFont(f);

    auto* top = new QVBoxLayout(this);
    hint_ = new QPlainTextEdit(this);
    hint_->setObjectName(QString("c%1").arg(kIdHint));
    hint_->setReadOnly(true);
    hint_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    hint_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    hint_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    hint_->setMinimumSize(kHintWidth, kHintHeight);
    top->addWidget(hint_, 1);

    auto* row = new QHBoxLayout;
    auto* boxColumn = new QVBoxLayout;
    boxColumn->setSpacing(0);
    dontShowBox_ = new QCheckBox(" Don't show guide on startup", this);
    dontShowBox_->setObjectName(QString("c%1").arg(kIdDontShow));
    boxColumn->addWidget(dontShowBox_);
    // The second line of the box's label, under its text.
    auto* second = new QLabel("and remember process options", this);
    second->setObjectName("DontShowSecondLine");
    const int indent = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, dontShowBox_) +
                       style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, dontShowBox_) +
                       dontShowBox_->fontMetrics().horizontalAdvance(' ');
    second->setContentsMargins(indent, 0, 0, 0);
    boxColumn->addWidget(second);
    row->addLayout(boxColumn);
    row->addStretch(1);
    auto* close = new QPushButton("Close Guide", this);
    close->setObjectName(QString("c%1").arg(kIdCloseGuide));
    close->setDefault(true);
    row->addWidget(close, 0, Qt::AlignVCenter);
    top->addLayout(row);

    connect(dontShowBox_, &QCheckBox::clicked, this, [this](bool checked) { OnDontShowGuide(checked); });
    connect(close, &QPushButton::clicked, this, [this] { OnCloseGuide(); });
}

void CGuideDlg::OnInitDialog()
{
    // The text is there from the start, also for a guide first shown from
    // the Help menu.  The saved options replace the defaults; without a file
    // the guide shows itself.
    ShowHint();
    if (!file_.OpenAtStartup(Options()))
        show();
}

void CGuideDlg::SetStep(int step, bool avi)
{
    // Callers pass the steps of the table; anything else leaves the text.
    if (step < 0 || step >= kGuideHintCount)
        return;
    avi_ = avi;
    step_ = step;
    ShowHint();
}

void CGuideDlg::ShowHint()
{
    const int entry = avi_ && step_ == 3 ? kGuideAviResultHint : step_;
    hint_->setPlainText(QString::fromUtf8(GuideHintTable[entry]));
}

void CGuideDlg::ShowGuide()
{
    show();
    raise();
    activateWindow();
}

void CGuideDlg::OnDontShowGuide(bool checked)
{
    dontShow_ = checked;
}

void CGuideDlg::OnCloseGuide()
{
    if (dontShow_) {
        // A file opened at start-up is rewritten (a read-only one is left as
        // it is, with a warning); otherwise it is created.  A failure shows
        // its box and the guide goes all the same.
        if (file_.IsOpen())
            file_.Resave(Options());
        else
            file_.Create(Options());
    }
    hide();
}

void CGuideDlg::OnCancel()
{
    hide();
}

void CGuideDlg::ResaveOptionsFile()
{
    file_.Resave(Options());
}
