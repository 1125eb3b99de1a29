/*
 * Keeps the preview mode, AVI or MPEG, and the slider dialog in step, and routes the dialog's
 * controls either to the movie engine's AVI preview or to the MPEG player functions. Opening a
 * movie sets its mode and, outside a batch run, creates and shows the dialog on the window thread;
 * closing stops the preview and hides the dialog. Dialog work from other threads goes through
 * RunOnWindowThread, and the control handlers ignore input while a run works.
 */
#include "app/player.h"

#include <QWidget>

#include <new>

#include "app/player_controls_dlg.h"
#include "app/qt_user_interface.h"
#include "engine/movie_engine.h"
#include "engine/mpeg_player_seam.h"
#include "engine/run_control.h"
#include "engine/user_interface.h"

Player::Player(QtUserInterface* ui, QWidget* mainFrame) : ui_(ui), mainFrame_(mainFrame) {}

// The dialog is a child of the main window and goes with it.
Player::~Player() = default;

void Player::CreateAndShow()
{
    if (!dialog_) {
        try {
            // The dialog is created once; later calls only show it again.
            dialog_ = new CPlayerControlsDlg(this, mainFrame_);
        } catch (const std::bad_alloc&) {
            // The mode is set and the preview opens all the same; the next
            // open tries again.
            ShowInterfaceError("Could not create slider control");
            return;
        }
        // Below the main window, out of the picture's way.
        if (mainFrame_)
            dialog_->move(mainFrame_->frameGeometry().left(), mainFrame_->frameGeometry().bottom() + 8);
        // created_ lets SetSlider skip posting work before any dialog exists.
        created_ = 1;
    }
    dialog_->show();
}

void Player::ShowIfCreated()
{
    // The lambda reads dialog_ on the window thread, so a show asked for by the worker touches the
    // widget only there.
    ui_->RunOnWindowThread(
        [this] {
            if (dialog_)
                dialog_->show();
        },
        false);
}

void Player::HideIfCreated()
{
    ui_->RunOnWindowThread(
        [this] {
            if (dialog_)
                dialog_->hide();
        },
        false);
}

int Player::ShowForAvi(const std::string& path)
{
    aviMode_ = 1;
    // Clearing the MPEG mode makes the seek and step handlers, which test MPEG first, steer the
    // AVI preview.
    mpegMode_ = 0;
    if (!RunFlags().BatchRun)
        ui_->RunOnWindowThread([this] { CreateAndShow(); }, false);
    CMovieEngine* engine = MovieEngine();
    // Without an engine nothing is reopened and the result is 0.
    return engine ? engine->Preview().Reopen(path) : 0;
}

void Player::CloseAvi()
{
    if (CMovieEngine* engine = MovieEngine())
        engine->Preview().Stop();
    aviMode_ = 0;
    HideIfCreated();
}

int Player::ShowForMpeg(const std::string& path)
{
    // The AVI mode is cleared first; the MPEG mode is set only after the dialog has been asked
    // for, and the result is MpegOpen's.
    aviMode_ = 0;
    if (!RunFlags().BatchRun)
        ui_->RunOnWindowThread([this] { CreateAndShow(); }, false);
    mpegMode_ = 1;
    return MpegOpen(path);
}

void Player::CloseMpeg()
{
    MpegClose();
    mpegMode_ = 0;
    HideIfCreated();
}

void Player::ShowMpegMode()
{
    mpegMode_ = 1;
    ShowIfCreated();
}

void Player::ShowAviMode()
{
    aviMode_ = 1;
    ShowIfCreated();
}

void Player::StartMpegDecode()
{
    // Hiding the dialog and clearing the MPEG mode keeps the controls away from the stream while
    // it is decoded.
    HideIfCreated();
    mpegMode_ = 0;
}

void Player::SetSlider(int percent)
{
    if (!created_)
        return;
    ui_->RunOnWindowThread(
        [this, percent] {
            if (dialog_)
                dialog_->SetSliderPos(percent);
        },
        false);
}

// While a run works the previews stay stopped, whatever the user clicks.
static AviPreview* SteeredPreview()
{
    CMovieEngine* engine = MovieEngine();
    return engine && !RunFlags().Running ? &engine->Preview() : nullptr;
}

void Player::OnHScroll(int position)
{
    if (RunFlags().Running)
        return;
    // When both modes are set, seeking and stepping forward go to the MPEG stream, while OnPlay
    // tests the AVI mode first.
    if (mpegMode_)
        MpegSeek(position);
    else if (aviMode_)
        if (AviPreview* preview = SteeredPreview())
            preview->Seek(position);
}

void Player::OnPlay()
{
    if (RunFlags().Running)
        return;
    if (aviMode_) {
        if (AviPreview* preview = SteeredPreview())
            preview->PlayPause();
    } else if (mpegMode_) {
        MpegPlayPause(true);
    }
}

void Player::OnBack()
{
    // An MPEG-2 stream has no step back.
    if (aviMode_)
        if (AviPreview* preview = SteeredPreview())
            preview->Step(-1);
}

void Player::OnForward()
{
    if (RunFlags().Running)
        return;
    if (mpegMode_)
        MpegStepForward();
    else if (aviMode_)
        if (AviPreview* preview = SteeredPreview())
            preview->Step(+1);
}
