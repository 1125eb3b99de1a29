#include "app/current_frame_wnd.h"

#include <QPainter>

CCurrentFrameWnd::CCurrentFrameWnd(QWidget* mainFrame) : QWidget(mainFrame, Qt::Window)
{
    setObjectName("CurrentFrame");
    setWindowTitle("Current Frame");
    resize(720, 576);
    move(kLeft, kTop);
}

void CCurrentFrameWnd::DrawFrame(const QImage& picture)
{
    // The window stays at its place and takes the size of a picture whose
    // size changes.
    if (picture.size() != picture_.size()) {
        resize(picture.size());
        move(kLeft, kTop);
    }
    picture_ = picture;
    update();
}

void CCurrentFrameWnd::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (picture_.isNull())
        p.fillRect(rect(), Qt::black);
    else
        p.drawImage(QPoint(0, 0), picture_);
}
