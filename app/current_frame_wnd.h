// The "Current Frame" window: shows the frame being written during a run.
#pragma once

#include <QImage>
#include <QWidget>

class CCurrentFrameWnd : public QWidget {
    Q_OBJECT
public:
    explicit CCurrentFrameWnd(QWidget* mainFrame);

    // Shows a picture; the window takes the picture's size when it changes.
    void DrawFrame(const QImage& picture);
    const QImage& Picture() const { return picture_; }

    // Where the window's outer top left corner stays.
    static constexpr int kLeft = 360;
    static constexpr int kTop = 360;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
};
