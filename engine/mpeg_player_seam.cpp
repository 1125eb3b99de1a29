/*
 * Holds one process-wide MpegImport pointer in an atomic and forwards each Mpeg* call to it, so
 * callers need no check of their own: with nothing installed the void calls do nothing, MpegOpen
 * returns 0 and MpegIsRunning returns false. Each call reads the pointer once into a local, so it
 * uses the same import throughout even if SetMpegImport changes it meanwhile.
 */
#include "engine/mpeg_player_seam.h"

#include <atomic>

namespace {

std::atomic<MpegImport*> g_import{nullptr};

} // namespace

void SetMpegImport(MpegImport* import)
{
    g_import = import;
}

MpegImport* InstalledMpegImport()
{
    return g_import;
}

int MpegOpen(const std::string& path)
{
    MpegImport* m = g_import;
    return m ? m->Open(path) : 0;
}

void MpegClose()
{
    if (MpegImport* m = g_import)
        m->Close();
}

void MpegShutdown()
{
    if (MpegImport* m = g_import)
        m->Shutdown();
}

void MpegForgetFile()
{
    if (MpegImport* m = g_import)
        m->ForgetFile();
}

void MpegPlayPause(bool preview)
{
    if (MpegImport* m = g_import)
        m->PlayPause(preview);
}

void MpegSeek(int percent)
{
    if (MpegImport* m = g_import)
        m->Seek(percent);
}

void MpegStepForward()
{
    if (MpegImport* m = g_import)
        m->StepForward();
}

bool MpegIsRunning()
{
    MpegImport* m = g_import;
    return m && m->IsRunning();
}

void MpegSetColorRange()
{
    if (MpegImport* m = g_import)
        m->SetColorRange();
}
