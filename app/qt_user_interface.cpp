/*
 * Carries the engine's user-interface calls over to the Qt windows, whichever thread makes them.
 * RunOnWindowThread runs a call directly on this object's thread, or queues it under callMutex_
 * and posts a queued invocation of RunQueuedCalls. When the caller must wait, it blocks on
 * callDone_ until the call is marked done. Boxes, option changes, the open-page query and the save
 * dialog wait; progress, slider and picture updates do not. Pictures pass through one
 * PendingPicture slot per window under frameMutex_, so only the newest waiting picture is drawn,
 * and guide steps go through their own queue so they keep the order of the calls.
 */
#include "app/qt_user_interface.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>

#include <cstdio>
#include <cstring>

#include "app/batch_list_dlg.h"
#include "app/current_frame_wnd.h"
#include "app/guide_dlg.h"
#include "app/main_frame.h"
#include "app/movie_controller_bar.h"
#include "app/player.h"
#include "app/process_options_dlg.h"
#include "app/progress_dlg.h"
#include "app/simple_edit_app.h"
#include "app/simple_edit_view.h"
#include "engine/process_options.h"
#include "engine/run_control.h"

namespace {

// Largest picture the frame loops hand over (with room to spare).
constexpr int kMaxFrameSide = 8192;

// Short tag for the error-stream line written while closing; any kind other than Error or Warning
// is written as "message".
const char* BoxTag(BoxKind kind)
{
    switch (kind) {
    case BoxKind::Error: return "error";
    case BoxKind::Warning: return "warning";
    default: return "message";
    }
}

// A copy of a main-window picture, top-down (null when the picture is not
// one the window can show).
QImage MainPictureImage(const MainPicture& p)
{
    // Rejected: no bits, an empty or oversized side, a depth other than 24 or 32, or rows shorter
    // than width times bytes per pixel; for example, a 24-bit row 100 pixels wide needs at least
    // 300 bytes.
    if (!p.bits || p.width <= 0 || p.height <= 0 || p.width > kMaxFrameSide || p.height > kMaxFrameSide ||
        (p.bitCount != 24 && p.bitCount != 32) || p.rowBytes < size_t(p.width) * size_t(p.bitCount / 8))
        return QImage();
    QImage image(p.width, p.height, p.bitCount == 24 ? QImage::Format_BGR888 : QImage::Format_RGB32);
    // The size was checked above, so a null image here means the pixel memory could not be
    // allocated.
    if (image.isNull())
        return image;
    for (int y = 0; y < p.height; y++) {
        // Bottom-up sources are read from the last row: with height 4, image row 0 comes from
        // source row 3.
        const uint8_t* src = p.bits + size_t(p.topDown ? y : p.height - 1 - y) * p.rowBytes;
        uchar* dst = image.scanLine(y);
        if (p.bitCount == 24) {
            std::memcpy(dst, src, size_t(p.width) * 3);
            continue;
        }
        // B,G,R,X: the fourth byte is not an alpha value.
        for (int x = 0; x < p.width; x++, src += 4, dst += 4) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            // Qt's RGB32 format wants 0xFF in that byte, so the padding byte is replaced rather
            // than copied.
            dst[3] = 0xFF;
        }
    }
    return image;
}

} // namespace

QtUserInterface::QtUserInterface(CSimpleEditMFCApp* app) : app_(app) {}

QtUserInterface::~QtUserInterface() = default;

bool QtUserInterface::OnWindowThread() const
{
    // The window thread is taken to be the thread this object belongs to.
    return QThread::currentThread() == thread();
}

void QtUserInterface::RunOnWindowThread(std::function<void()> fn, bool wait)
{
    // Running directly also avoids a wait that could never end, since a queued call would need
    // this same thread to run it.
    if (OnWindowThread()) {
        fn();
        return;
    }
    // Shared so that the entry stays alive for a waiting caller after RunQueuedCalls has dropped
    // it from the queue.
    auto call = std::make_shared<QueuedCall>();
    call->fn = std::move(fn);
    {
        std::lock_guard<std::mutex> l(callMutex_);
        calls_.push_back(call);
    }
    // One wake-up per queued call; a wake-up that finds the queue already drained returns at once.
    QMetaObject::invokeMethod(this, "RunQueuedCalls", Qt::QueuedConnection);
    if (wait) {
        std::unique_lock<std::mutex> l(callMutex_);
        // The wait uses the mutex that guards done, so a flag set in RunQueuedCalls cannot be
        // missed between the check and the wait.
        callDone_.wait(l, [&call] { return call->done; });
    }
}

void QtUserInterface::ServeQueuedCalls()
{
    // Lets the engine drain the queue from inside its own loops on the window thread; on any other
    // thread it does nothing.
    if (OnWindowThread())
        RunQueuedCalls();
}

void QtUserInterface::RunQueuedCalls()
{
    for (;;) {
        std::shared_ptr<QueuedCall> call;
        {
            std::lock_guard<std::mutex> l(callMutex_);
            if (calls_.empty())
                return;
            // The call is taken out under the lock but run after the lock is released, so it may
            // queue further calls without deadlocking.
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        // A call may open a modal box whose event loop runs the calls
        // queued behind it; each is taken from the queue once.
        call->fn();
        // The function and its captures are released before the waiter is woken.
        call->fn = nullptr;
        {
            std::lock_guard<std::mutex> l(callMutex_);
            call->done = true;
        }
        // notify_all, because several threads may each be waiting for their own call, and each
        // checks its own flag.
        callDone_.notify_all();
    }
}

void QtUserInterface::PresentBox(BoxKind kind, const std::string& text)
{
    // A hook takes every box, even while closing.
    if (boxHook_) {
        boxHook_(kind, text);
        return;
    }
    if (closing_) {
        std::fprintf(stderr, "plexor: %s: %s\n", BoxTag(kind), text.c_str());
        return;
    }
    QMessageBox::Icon icon = kind == BoxKind::Error     ? QMessageBox::Critical
                             : kind == BoxKind::Warning ? QMessageBox::Warning
                                                        : QMessageBox::Information;
    // A box is parented to the main window only while that window is visible; otherwise it stands
    // alone.
    QWidget* owner = app_ && app_->MainFrame() && app_->MainFrame()->isVisible() ? app_->MainFrame() : nullptr;
    QMessageBox box(icon, QStringLiteral("Korvyn Plexor"), QString::fromStdString(text), QMessageBox::Ok, owner);
    box.exec();
}

bool QtUserInterface::PresentOkCancel(const std::string& text)
{
    if (okCancelHook_)
        return okCancelHook_(text);
    if (closing_) {
        std::fprintf(stderr, "plexor: question (cancelled): %s\n", text.c_str());
        // While closing, the answer is always Cancel.
        return false;
    }
    QWidget* owner = app_ && app_->MainFrame() && app_->MainFrame()->isVisible() ? app_->MainFrame() : nullptr;
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Korvyn Plexor"), QString::fromStdString(text),
                    QMessageBox::Ok | QMessageBox::Cancel, owner);
    return box.exec() == QMessageBox::Ok;
}

void QtUserInterface::MessageBox(BoxKind kind, const std::string& text)
{
    // Even a plain message waits, so the caller goes on only after the box is dismissed.
    RunOnWindowThread([this, kind, text] { PresentBox(kind, text); }, true);
}

bool QtUserInterface::AskOkCancel(const std::string& text)
{
    bool answer = false;
    // answer is captured by reference, which holds only because the call waits.
    RunOnWindowThread([this, &answer, text] { answer = PresentOkCancel(text); }, true);
    return answer;
}

void QtUserInterface::SetProgress(const std::string& text, int percent)
{
    RunOnWindowThread(
        [this, text, percent] {
            // The progress window is looked up when the call runs, since the call runs later and
            // the window may be gone by then.
            if (app_ && app_->Progress())
                app_->Progress()->SetStatus(text, percent);
        },
        false);
}

void QtUserInterface::ShowProgress()
{
    RunOnWindowThread(
        [this] {
            if (app_)
                app_->ShowProgressWindow();
        },
        false);
}

void QtUserInterface::HideProgress()
{
    RunOnWindowThread(
        [this] {
            if (app_)
                app_->HideProgressWindow();
        },
        false);
}

void QtUserInterface::ShowCurrentFrameWnd()
{
    // The flag is set at once, before the window is shown, so the frame loops start handing
    // pictures over right away.
    currentFrameShown_ = true;
    RunOnWindowThread(
        [this] {
            if (app_ && app_->CurrentFrame())
                app_->CurrentFrame()->show();
        },
        false);
}

void QtUserInterface::HideCurrentFrameWnd()
{
    currentFrameShown_ = false;
    RunOnWindowThread(
        [this] {
            if (!app_)
                return;
            // The main window is returned to its normal size when the frame window goes away.
            if (app_->MainFrame())
                app_->MainFrame()->showNormal();
            if (app_->CurrentFrame())
                app_->CurrentFrame()->hide();
        },
        false);
}

void QtUserInterface::DrawCurrentFrame(const uint8_t* bgr, int width, int height)
{
    // The same size limits as for the main picture; frames outside them are dropped without a
    // message.
    if (!bgr || width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide)
        return;
    // Bottom-up B,G,R rows of width*3 bytes into a top-down picture.
    QImage image(width, height, QImage::Format_BGR888);
    if (image.isNull())
        return;
    // Source rows are packed at exactly width*3 bytes, with no separate row stride as MainPicture
    // has.
    const size_t row = static_cast<size_t>(width) * 3;
    for (int y = 0; y < height; y++)
        std::memcpy(image.scanLine(y), bgr + static_cast<size_t>(height - 1 - y) * row, row);
    PostPicture(currentFrame_, std::move(image), [this](const QImage& picture) {
        if (app_ && app_->CurrentFrame())
            app_->CurrentFrame()->DrawFrame(picture);
    });
}

void QtUserInterface::PostPicture(PendingPicture& pending, QImage image, std::function<void(const QImage&)> show)
{
    // Decided under the lock: only the first picture since the last show posts a call; later ones
    // just replace the image in the slot.
    bool queue = false;
    {
        std::lock_guard<std::mutex> l(frameMutex_);
        pending.image = std::move(image);
        if (!pending.queued) {
            pending.queued = true;
            queue = true;
        }
    }
    if (!queue)
        return;
    RunOnWindowThread(
        [this, &pending, show = std::move(show)] {
            QImage next;
            {
                std::lock_guard<std::mutex> l(frameMutex_);
                next = std::move(pending.image);
                // The slot is reset explicitly after the move, so that a later call finds it
                // empty.
                pending.image = QImage();
                pending.queued = false;
            }
            // Null when ClearMainDisplay emptied the slot between the post and this run.
            if (!next.isNull())
                show(next);
        },
        false);
}

bool QtUserInterface::MainPictureVisible()
{
    // Nothing is drawn in the main window during a batch run.
    return !RunFlags().BatchRun;
}

void QtUserInterface::ShowMainPicture(const MainPicture& picture)
{
    // The conversion happens on the calling thread, so the caller's bits need only stay valid for
    // the length of this call.
    QImage image = MainPictureImage(picture);
    if (image.isNull())
        return;
    PostPicture(mainPicture_, std::move(image), [this](const QImage& shown) {
        if (app_ && app_->View())
            app_->View()->ShowPicture(shown);
    });
}

void QtUserInterface::PlayerSetSlider(int percent)
{
    // Unlike the controller bar's slider, the player calls run on whatever thread makes them,
    // without queuing.
    if (app_ && app_->ThePlayer())
        app_->ThePlayer()->SetSlider(percent);
}

void QtUserInterface::MovieControllerSetSlider(int percent)
{
    RunOnWindowThread(
        [this, percent] {
            if (app_ && app_->View())
                app_->View()->ControllerBar()->SetPosition(percent);
        },
        false);
}

void QtUserInterface::PlayerShowForAvi(const std::string& path)
{
    if (app_ && app_->ThePlayer())
        app_->ThePlayer()->ShowForAvi(path);
}

void QtUserInterface::PlayerCloseAvi()
{
    if (app_ && app_->ThePlayer())
        app_->ThePlayer()->CloseAvi();
}

void QtUserInterface::PlayerShowForMpeg(const std::string& path)
{
    if (app_ && app_->ThePlayer())
        app_->ThePlayer()->ShowForMpeg(path);
}

void QtUserInterface::PlayerCloseMpeg()
{
    if (app_ && app_->ThePlayer())
        app_->ThePlayer()->CloseMpeg();
}

void QtUserInterface::PlayerShowAviMode()
{
    if (app_ && app_->ThePlayer())
        app_->ThePlayer()->ShowAviMode();
}

void QtUserInterface::PlayerShowMpegMode()
{
    if (app_ && app_->ThePlayer())
        app_->ThePlayer()->ShowMpegMode();
}

void QtUserInterface::PlayerStartMpegDecode()
{
    if (app_ && app_->ThePlayer())
        app_->ThePlayer()->StartMpegDecode();
}

void QtUserInterface::SetGuideStep(int step, bool avi)
{
    {
        std::lock_guard<std::mutex> l(guideMutex_);
        // The step is queued before the wake-up, so the call on the window thread shows this step
        // and every one before it, in order.
        guideSteps_.push_back({step, avi});
    }
    // There is one call per step, but the first to run shows them all; later calls find the queue
    // empty.
    RunOnWindowThread([this] { ShowGuideSteps(); }, false);
}

void QtUserInterface::ShowGuideSteps()
{
    for (;;) {
        GuideStep s;
        {
            std::lock_guard<std::mutex> l(guideMutex_);
            if (guideSteps_.empty())
                return;
            s = guideSteps_.front();
            guideSteps_.pop_front();
        }
        if (app_ && app_->Guide())
            app_->Guide()->SetStep(s.step, s.avi);
    }
}

void QtUserInterface::Clear24POptions()
{
    // The committed options are written on the window thread only; the
    // worker waits and goes on with the cleared values.
    RunOnWindowThread(
        [this] {
            // The 24P page is reloaded after the clear, so its controls and working copies match
            // the cleared values.
            Clear24POptionsIn(Options());
            if (app_ && app_->OptionsPage(OptionsPageKind::P24))
                app_->OptionsPage(OptionsPageKind::P24)->LoadPage();
        },
        true);
}

void QtUserInterface::CommitUserSelectsCompression()
{
    RunOnWindowThread(
        [this] {
            // The advanced page is reloaded after the commit, so it shows the new value.
            Options().UserSelectsCompression = 1;
            if (app_ && app_->OptionsPage(OptionsPageKind::Advanced))
                app_->OptionsPage(OptionsPageKind::Advanced)->LoadPage();
        },
        true);
}

void QtUserInterface::BatchAddOpenedMovie(const std::string& path)
{
    RunOnWindowThread(
        [this, path] {
            if (app_ && app_->BatchList())
                app_->BatchList()->AddOpenedMovie(path);
        },
        false);
}

void QtUserInterface::ClearMainDisplay()
{
    // A picture posted before the clear is not shown after it.
    {
        std::lock_guard<std::mutex> l(frameMutex_);
        // Emptied under frameMutex_, so a picture call already queued finds a null slot and draws
        // nothing.
        mainPicture_.image = QImage();
    }
    RunOnWindowThread(
        [this] {
            if (app_ && app_->MainFrame())
                app_->MainFrame()->ClearDisplay();
        },
        false);
}

void QtUserInterface::SetWindowTitle(const std::string& title)
{
    RunOnWindowThread(
        [this, title] {
            if (app_ && app_->MainFrame())
                app_->MainFrame()->SetMovieTitle(title);
        },
        false);
}

int QtUserInterface::OpenOptionPage()
{
    int open = 0;
    // The result is 0 when no page is open, else 1 for the main page, 2 for the advanced page or 3
    // for the 24P page, taking the first open one in that order.
    RunOnWindowThread(
        [this, &open] {
            const OptionsPageKind order[] = {OptionsPageKind::Main, OptionsPageKind::Advanced, OptionsPageKind::P24};
            for (int i = 0; i < 3 && app_; i++) {
                CProcessOptionsDlg* page = app_->OptionsPage(order[i]);
                if (page && page->IsOpen()) {
                    open = i + 1;
                    return;
                }
            }
        },
        true);
    return open;
}

void QtUserInterface::StartProcessing()
{
    // Waits, so the caller continues only after the main window's StartProcessing has returned.
    RunOnWindowThread(
        [this] {
            if (app_ && app_->MainFrame())
                app_->MainFrame()->StartProcessing();
        },
        true);
}

void QtUserInterface::ShowQuickTimeMovie()
{
    // The picture is taken from the movie here, on the window thread; a
    // movie opened by the worker (a batch entry) belongs to the worker and is
    // not shown.
    if (!OnWindowThread() || RunFlags().BatchRun)
        return;
    if (app_ && app_->View())
        app_->View()->ShowMoviePicture();
}

std::string QtUserInterface::AskSaveName(const std::string& filter, const std::string& pattern)
{
    std::string name;
    RunOnWindowThread(
        [&] {
            // While closing, no dialog is shown and the empty name is returned.
            if (closing_)
                return;
            // The dialog is owned by the active window, or by the main window when none is active.
            QWidget* owner = QApplication::activeWindow();
            if (!owner && app_)
                owner = app_->MainFrame();
            QFileDialog dlg(owner, "Save As");
            dlg.setObjectName("SaveAsDialog");
            dlg.setAcceptMode(QFileDialog::AcceptSave);
            dlg.setFileMode(QFileDialog::AnyFile);
            dlg.setOption(QFileDialog::DontUseNativeDialog, true);
            // The filter shows its text as given; Qt gets the real pattern.
            dlg.setOption(QFileDialog::HideNameFilterDetails, true);
            // The parts are trimmed before they are joined: a filter "AVI files " with a pattern "
            // *.avi" becomes "AVI files (*.avi)".
            dlg.setNameFilter(QString("%1 (%2)").arg(QString::fromStdString(filter).trimmed(),
                                                     QString::fromStdString(pattern).trimmed()));
            // The dialog opens in the movie's folder.
            if (app_ && app_->Engine() && !app_->Engine()->SourceFolder().empty())
                dlg.setDirectory(QString::fromStdString(app_->Engine()->SourceFolder()));
            // The name stays empty when the dialog is cancelled or no file is chosen.
            if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
                name = dlg.selectedFiles().first().toStdString();
        },
        true);
    return name;
}
