/*
 * Joins the document to the view, which owns the one movie engine and draws the movie area.
 * OnOpenDocument stores the path in the view and calls OpenMovie, and it takes the file name as
 * its title only when that open succeeds. The view installs its engine as the current one. It
 * paints a picture (welcome, first movie picture, preview or run) or else the movie's name. Its
 * size hint follows the picture and the controller bar, and a size change makes the main frame
 * refit. The run flags decide whether an open shows the options page and whether processing
 * starts.
 */
#include "app/simple_edit_view.h"

#include <QPainter>

#include <cstring>

#include "app/guide_dlg.h"
#include "app/main_frame.h"
#include "app/movie_controller_bar.h"
#include "app/process_options_dlg.h"
#include "app/simple_edit_app.h"
#include "engine/movie_preview_pictures.h"
#include "engine/run_control.h"
#include "engine/source_info.h"
#include "engine/user_interface.h"
#include "platform/quicktime.h"

namespace {
// The picture area's size when there is no picture; the controller bar goes under it.
constexpr int kEmptyWidth = 640;
constexpr int kEmptyHeight = 360;
} // namespace

bool CSimpleEditMFCDoc::OnOpenDocument(const std::string& path)
{
    if (!view_) {
        ShowError("GetNextView error");
        return true;
    }
    view_->SetPath(path);
    // On a failed open the title keeps the previous movie's name.
    if (view_->OpenMovie() != 1)
        return false;
    size_t slash = path.find_last_of('/');
    // The title is the part after the last '/': "/movies/a.mov" gives "a.mov"; a path without '/'
    // is used whole.
    title_ = slash == std::string::npos ? path : path.substr(slash + 1);
    return true;
}

CSimpleEditMFCView::CSimpleEditMFCView(CSimpleEditMFCApp* app, std::unique_ptr<CMovieEngine> engine)
    : QWidget(nullptr), app_(app), engine_(std::move(engine))
{
    setObjectName("View");
    setAutoFillBackground(false);
    // The destructor removes this engine only while it is still the current one, so another view's
    // engine is left alone.
    SetMovieEngine(engine_.get());
    controllerBar_ = new CMovieControllerBar(this);
    // The bar drives the engine's playback object, which ShowMoviePicture opens apart from the
    // movie.
    controllerBar_->SetPlayback(&engine_->MoviePlayback());
    controllerBar_->hide();
}

CSimpleEditMFCView::~CSimpleEditMFCView()
{
    if (engine_)
        engine_->Close();
    if (MovieEngine() == engine_.get())
        SetMovieEngine(nullptr);
}

int CSimpleEditMFCView::OpenMovie()
{
    RunControl& rc = RunFlags();
    if (!engine_->Open(path_)) {
        // A failed open of a run's result must not hide the option page
        // from the next open.
        rc.JustProcessed = 0;
        return 0;
    }
    // Only sources opened through the media services fit the window here.
    if (Source().QuickTimeSource) {
        engine_->FitWindow();
        if (app_->MainFrame())
            app_->MainFrame()->FitToView();
    }
    // During start-up (the command-line open), InitInstance takes care of the guide and the
    // options page.
    const bool startupDone = app_->StartupDone();
    if (startupDone)
        GuideSetStep(1);
    // The page opens only on a plain open, not while the batch list is open and not right after a
    // run's result opens.
    if (!rc.BatchWindowOpen && !rc.JustProcessed && startupDone)
        app_->ShowOptionsDialog();
    // Cleared on each successful open, so a run's result keeps the page closed only once.
    rc.JustProcessed = 0;
    return 1;
}

bool CSimpleEditMFCView::ShowWelcome(const std::string& path)
{
    QImage image(QString::fromStdString(path));
    if (image.isNull()) {
        ShowError(Format("Could not show the welcome picture %s:\nwelcome.jpg must be copied into the "
                         "application's folder",
                         path.c_str()));
        return false;
    }
    picture_ = image;
    // sizeHint follows the picture, so the layout is told that the size may have changed.
    updateGeometry();
    update();
    return true;
}

void CSimpleEditMFCView::ClearDisplay()
{
    // The hint is compared before and after, so the layout is disturbed only when the area really
    // changes size.
    const QSize before = sizeHint();
    picture_ = QImage();
    barShown_ = false;
    controllerBar_->hide();
    if (sizeHint() != before)
        updateGeometry();
    update();
}

void CSimpleEditMFCView::ShowPicture(const QImage& picture)
{
    // Only a change of size moves the bar and refits the frame; a same-size picture is just
    // repainted.
    const bool resized = picture.size() != picture_.size();
    picture_ = picture;
    if (resized)
        PictureSizeChanged();
    update();
}

void CSimpleEditMFCView::PictureSizeChanged()
{
    // With no picture the bar sits under the 640 x 360 empty area, at y 360.
    const QSize area = picture_.isNull() ? QSize(kEmptyWidth, kEmptyHeight) : picture_.size();
    controllerBar_->setGeometry(0, area.height(), area.width(), CMovieControllerBar::kHeight);
    updateGeometry();
    if (app_->MainFrame())
        app_->MainFrame()->FitToView();
}

void CSimpleEditMFCView::SetMovieName(const QString& name)
{
    name_ = name;
    update();
}

void CSimpleEditMFCView::ShowMoviePicture()
{
    std::vector<uint8_t> rgb;
    int32_t width = 0, height = 0;
    qt::Movie movie = engine_ ? engine_->GetMovie() : nullptr;
    // On any failure, including a buffer shorter than width x height x 3 bytes, the display stays
    // as it was; 720 x 480 needs 1,036,800 bytes.
    if (!movie || qt::GetMoviePictureRgb(movie, 0, &rgb, &width, &height) != qt::noErr || width <= 0 ||
        height <= 0 || rgb.size() < size_t(width) * size_t(height) * 3)
        return;
    QImage image(width, height, QImage::Format_RGB888);
    if (image.isNull())
        return;
    // Copied line by line because QImage aligns each scan line to four bytes while the buffer is
    // packed; width 3 gives 9 bytes of data in a 12-byte line.
    for (int y = 0; y < height; y++)
        std::memcpy(image.scanLine(y), rgb.data() + size_t(y) * size_t(width) * 3, size_t(width) * 3);
    picture_ = image;
    // The controller plays a movie of its own, opened apart from the movie
    // object's, which a run may use meanwhile.
    engine_->MoviePlayback().Open(OpenMoviePreviewPictures(engine_->GetPath()), false);
    controllerBar_->SetPosition(0);
    // The bar, and its height in sizeHint, appear only when that playback opened.
    barShown_ = engine_->MoviePlayback().IsOpen();
    controllerBar_->setVisible(barShown_);
    PictureSizeChanged();
    update();
}

QSize CSimpleEditMFCView::sizeHint() const
{
    QSize area = picture_.isNull() ? QSize(kEmptyWidth, kEmptyHeight) : picture_.size();
    if (barShown_)
        area.rheight() += CMovieControllerBar::kHeight;
    return area;
}

void CSimpleEditMFCView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    // During a batch run the view shows only white.
    if (RunFlags().BatchRun)
        return;
    if (!picture_.isNull()) {
        p.drawImage(QPoint(0, 0), picture_);
        return;
    }
    // The name is drawn only when there is no picture.
    if (!name_.isEmpty()) {
        p.setPen(Qt::darkGray);
        p.drawText(rect(), Qt::AlignCenter, name_);
    }
}

void CSimpleEditMFCView::OnFileClose()
{
    engine_->Close();
    if (app_->Doc())
        app_->Doc()->SetTitle("Untitled");
    if (app_->MainFrame())
        app_->MainFrame()->SetMovieTitle("Untitled");
    SetMovieName(QString());
}

void CSimpleEditMFCView::OnFileSaveAs()
{
    engine_->SaveAs();
}

void CSimpleEditMFCView::OnFileExport()
{
    engine_->Export();
}

void CSimpleEditMFCView::OnStartProcess()
{
    RunControl& rc = RunFlags();
    // With the batch list open, single processing is refused and the user is pointed to the batch
    // start.
    if (rc.BatchWindowOpen) {
        ShowWarning("Press Start Batch to process all movies");
        return;
    }
    // Marked as a single run before the engine is asked to process.
    rc.BatchRun = 0;
    engine_->RequestProcessing();
}

void CSimpleEditMFCView::OnBatch()
{
    app_->ShowBatchList();
}

void CSimpleEditMFCView::OnQuickStartGuide()
{
    if (app_->Guide())
        app_->Guide()->ShowGuide();
}
