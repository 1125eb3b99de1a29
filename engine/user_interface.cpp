/*
 * Every box goes through ShowBox. It either queues the box in the calling thread's HeldMessages or
 * shows it on the installed interface. An error shown directly also marks the run failed and hides
 * the progress window. The interface pointer is atomic and falls back to a do-nothing instance
 * when null is installed. Format measures its output in a first pass and writes it in a second.
 */
#include "engine/user_interface.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "engine/mpeg_player_seam.h"
#include "engine/process_driver.h"
#include "hdcodec/codec_report.h"
#include "engine/process_options.h"
#include "engine/run_control.h"

namespace {
UserInterface g_none;
std::atomic<UserInterface*> g_ui{&g_none};
// This is thread-local, so holding boxes on a worker thread leaves other threads showing theirs at
// once.
thread_local HeldMessages* t_held = nullptr;
} // namespace

// A box, or the box held for the loop's thread.
void ShowBox(BoxKind kind, const std::string& text)
{
    // A held error does not mark the run failed yet; that happens when Show replays it.
    if (t_held) {
        t_held->boxes_.emplace_back(kind, text);
        return;
    }
    if (kind == BoxKind::Error) {
        RunFlags().RunFailed = 1;
        Ui().HideProgress();
    }
    Ui().MessageBox(kind, text);
}

HeldMessages::Scope::Scope(HeldMessages& held) : previous_(t_held)
{
    // Scopes nest: the destructor restores whichever holder was active before.
    t_held = &held;
}

HeldMessages::Scope::~Scope()
{
    t_held = previous_;
}

void HeldMessages::Show()
{
    std::vector<std::pair<BoxKind, std::string>> boxes;
    // The boxes are swapped into a local first, so a box added during the replay goes to boxes_
    // and not into the vector being walked.
    boxes.swap(boxes_);
    for (auto& [kind, text] : boxes)
        ShowBox(kind, text);
}

void UserInterface::PlayerShowForMpeg(const std::string& path)
{
    MpegOpen(path);
}

void UserInterface::PlayerCloseMpeg()
{
    MpegClose();
}

void UserInterface::Clear24POptions()
{
    Clear24POptionsIn(Options());
}

void UserInterface::CommitUserSelectsCompression()
{
    Options().UserSelectsCompression = 1;
}

void UserInterface::StartProcessing()
{
    StartProcessThread();
}

UserInterface& Ui()
{
    return *g_ui.load();
}

void SetUserInterface(UserInterface* ui)
{
    g_ui.store(ui ? ui : &g_none);
    // The HD codec's failures reach the same interface, in boxes titled with
    // the codec's name.
    hdcodec::SetCodecReportHook(
        [](const std::string& title, const std::string& text) { Ui().CodecMessageBox(title, text); });
}

void ShowError(const std::string& text)
{
    ShowBox(BoxKind::Error, text);
}

void ShowInterfaceError(const std::string& text)
{
    Ui().MessageBox(BoxKind::Error, text);
}

void ShowWarning(const std::string& text)
{
    if (RunFlags().BatchRun)
        return;
    ShowBox(BoxKind::Warning, text + "\nPress OK to continue.");
}

void ShowBatchWarning(const std::string& text)
{
    ShowBox(BoxKind::Warning, text + "\nPress OK to continue.");
}

void ShowMessage(const std::string& text)
{
    ShowBox(BoxKind::Message, text);
}

int ShowQtError(int code, const std::string& text)
{
    if (code == 0)
        return 0;
    // Only the low 16 bits are shown, as a signed number: 0xFFFF shows as -1.
    ShowError(Format("%s, err# %d", text.c_str(), static_cast<int>(static_cast<int16_t>(code))));
    return 1;
}

std::string Format(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    va_list ap2;
    // The first vsnprintf consumes its va_list, so the second pass needs its own copy.
    va_copy(ap2, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string out;
    // A failed or empty format yields an empty string.
    if (n > 0) {
        std::vector<char> buf(static_cast<size_t>(n) + 1);
        std::vsnprintf(buf.data(), buf.size(), fmt, ap2);
        out.assign(buf.data(), static_cast<size_t>(n));
    }
    va_end(ap2);
    return out;
}
