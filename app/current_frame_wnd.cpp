#include "app/current_frame_wnd.h"

#include <QPainter>

CCurrentFrameWnd::CCurrentFrameWnd(QWidget* mainFrame) : QWidget(mainFrame, Qt::Window)
{
    setObjectName("CurrentFrame");
    setWindowTitle("Current Frame");
    setGeometry(360, 360, 720, 576);
}

void CCurrentFrameWnd::DrawFrame(const QImage& picture)
{
    if (picture.size() != picture_.size())
        resize(picture.size());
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
