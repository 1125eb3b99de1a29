/*
 * Builds the modeless slider-and-buttons dialog and forwards each user action to the Player.
 * SetSliderPos runs the other way, letting a preview move the slider without the move coming back
 * to the Player as a seek.
 */
#include "app/player_controls_dlg.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

#include "app/dialog_buttons.h"
#include "app/player.h"

namespace {
// Each id becomes the control's object name as "c<id>", so the slider is found as "c1061".
constexpr int kSlider = 1061;
constexpr int kPlay = 1043;
constexpr int kBack = 1044;
constexpr int kForward = 1045;
} // namespace

CPlayerControlsDlg::CPlayerControlsDlg(Player* player, QWidget* mainFrame) : QDialog(mainFrame), player_(player)
{
    setObjectName("CONTROL");
    setWindowTitle("Player Controls");
    setModal(false);
    auto* top = new QVBoxLayout(this);
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName(QString("c%1").arg(kSlider));
    slider_->setAccessibleName("Slider1");
    slider_->setRange(0, 100);
    slider_->setMinimumWidth(240);
    top->addWidget(slider_);
    auto* row = new QHBoxLayout;
    QPushButton* play = AddControlButton(this, row, kPlay, "|>");
    QPushButton* back = AddControlButton(this, row, kBack, "<");
    QPushButton* forward = AddControlButton(this, row, kForward, ">");
    top->addLayout(row);

    // Only the user's moves seek; positions set by the program do not.
    connect(slider_, &QSlider::actionTriggered, this, [this](int) { player_->OnHScroll(slider_->sliderPosition()); });
    connect(play, &QPushButton::clicked, this, [this] { player_->OnPlay(); });
    connect(back, &QPushButton::clicked, this, [this] { player_->OnBack(); });
    connect(forward, &QPushButton::clicked, this, [this] { player_->OnForward(); });
}

void CPlayerControlsDlg::SetSliderPos(int percent)
{
    // The slider emits no signals while the blocker lives, so this programmatic move reaches no
    // connected handler.
    const QSignalBlocker block(slider_);
    // Out-of-range positions are pinned, so 130 becomes 100 and -5 becomes 0.
    slider_->setValue(std::clamp(percent, 0, 100));
}
