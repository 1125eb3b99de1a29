// The "Player Controls" dialog: a position slider and the buttons "|>",
// "<" and ">" that steer the preview of the open source.  Modeless, the
// main window its parent; made the first time it is needed and kept.
#pragma once

#include <QDialog>

class QPushButton;
class QSlider;
class Player;

class CPlayerControlsDlg : public QDialog {
    Q_OBJECT
public:
    CPlayerControlsDlg(Player* player, QWidget* mainFrame);

    // Moves the slider to percent, clamped to 0..100, without seeking.
    void SetSliderPos(int percent);
    QSlider* Slider() const { return slider_; }

private:
    Player* player_;
    QSlider* slider_;
};
