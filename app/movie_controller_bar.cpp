/*
 * Builds the controller row of three fixed-width buttons and a 0 to 100 position slider, and
 * routes each control to the PreviewPlayback given through SetPlayback. Every control goes through
 * one helper that does nothing when no playback is set or a run works, and reports a playback that
 * failed to start as an error. SetPosition moves the slider from outside without being taken for a
 * user seek.
 */
#include "app/movie_controller_bar.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>

#include "engine/preview_playback.h"
#include "engine/run_control.h"
#include "engine/user_interface.h"

CMovieControllerBar::CMovieControllerBar(QWidget* view) : QWidget(view)
{
    setObjectName("MovieController");
    setAutoFillBackground(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 1, 2, 1);
    row->setSpacing(2);
    auto button = [this, row](const char* name, const char* text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        b->setFixedWidth(28);
        b->setFocusPolicy(Qt::NoFocus);
        row->addWidget(b);
        return b;
    };
    QPushButton* play = button("Play", "|>");
    QPushButton* back = button("Back", "<");
    QPushButton* forward = button("Forward", ">");
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setObjectName("Position");
    slider_->setRange(0, 100);
    row->addWidget(slider_, 1);

    // Nothing is played while a run works.
    auto steer = [this](auto action) {
        // Each action returns whether the playback started, and Started turns false into an error
        // message.
        if (playback_ && !RunFlags().Running)
            Started(action(*playback_));
    };
    connect(play, &QPushButton::clicked, this, [steer] { steer([](PreviewPlayback& p) { return p.PlayPause(); }); });
    connect(back, &QPushButton::clicked, this, [steer] { steer([](PreviewPlayback& p) { return p.Step(-1); }); });
    connect(forward, &QPushButton::clicked, this,
            [steer] { steer([](PreviewPlayback& p) { return p.Step(+1); }); });
    connect(slider_, &QSlider::actionTriggered, this, [this, steer](int) {
        // actionTriggered comes before the value changes, so sliderPosition rather than value
        // holds the position the user moved to.
        const int position = slider_->sliderPosition();
        steer([position](PreviewPlayback& p) { return p.Seek(position); });
    });
}

void CMovieControllerBar::SetPosition(int percent)
{
    // The slider's signals are blocked during the move, so a position reported by playback does
    // not seek the playback again.
    const QSignalBlocker block(slider_);
    // 130 becomes 100 and -5 becomes 0.
    slider_->setValue(std::clamp(percent, 0, 100));
}

void CMovieControllerBar::Started(bool started)
{
    if (!started)
        ShowInterfaceError("Could not create movie playback process");
}
