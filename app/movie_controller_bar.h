// The movie controller under the picture of a movie shown through the media
// services (DV AVIs, raw DV, QuickTime movies): play/pause, one-frame steps
// and a position slider.  The playback is silent.
#pragma once

#include <QWidget>

class QPushButton;
class QSlider;
class PreviewPlayback;

class CMovieControllerBar : public QWidget {
    Q_OBJECT
public:
    explicit CMovieControllerBar(QWidget* view);

    // The playback the controls steer (null: none).
    void SetPlayback(PreviewPlayback* playback) { playback_ = playback; }
    // Moves the slider to percent, clamped to 0..100, without seeking.
    void SetPosition(int percent);
    QSlider* Slider() const { return slider_; }

    static constexpr int kHeight = 28;

private:
    void Started(bool started);

    PreviewPlayback* playback_ = nullptr;
    QSlider* slider_;
};
