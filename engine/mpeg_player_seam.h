// The entry points of the MPEG-2 source control, which the player, the
// movie object, the driver and the general route call.  The MPEG import
// installs its implementation (MakeMovieEngine does, for the program and
// the test driver); without one the calls do nothing and an MPEG-2 source
// shows no picture.
#pragma once

#include <cstdint>
#include <string>

class AviWriter;
class FrameFilters;
class OutputVideoTrack;
class PulldownIntake;

// What the open MPEG-2 stream is, as its first decode found it.
struct MpegStreamFacts {
    int Width = 0;            // the sequence's horizontal and vertical size
    int Height = 0;
    int PictureCount = 0;     // frames of the file (0 until counted)
    bool Transport = false;   // a transport stream
    int AudioKind = 0;        // the last audio packet's kind: 0 none, 1 AC-3, 2 LPCM, 3 MPEG, 4 DTS
};

// Where the pictures of a conversion go, set by the general route before it
// starts the decode for the run.
struct MpegRunOutput {
    bool Avi = true;              // AVI output (else the QuickTime output's video track)
    bool Dv = false;              // DV frames made by the engine (720 x 480 or 720 x 576)
    bool UserCompressor = false;  // a compressor the user chose (AVI)
    bool Resize = false;
    int Width = 0, Height = 0;    // the output size
    int SamplesPerFrame = 0;      // 48 kHz sound sample frames per source picture
    AviWriter* Writer = nullptr;
    OutputVideoTrack* Track = nullptr;
    FrameFilters* Filters = nullptr;   // the run's filters (deinterlace intake, resize)
    PulldownIntake* Intake = nullptr;  // the run's pulldown intake (modes 4 to 6)
};

class MpegImport {
public:
    virtual ~MpegImport() = default;
    virtual int Open(const std::string& path) = 0;
    virtual void Close() = 0;
    // Stops the decode thread and waits for it, with no box (program exit).
    virtual void Shutdown() = 0;
    virtual void ForgetFile() = 0;
    virtual void PlayPause(bool preview) = 0;
    virtual void Seek(int percent) = 0;
    virtual void StepForward() = 0;
    // Starts the decode afresh, from the start of the file, for a run.
    virtual void StartDecodeForRun(const MpegRunOutput& output) = 0;
    virtual bool IsRunning() = 0;
    // Waits until the decode thread has ended.
    virtual void WaitWhileRunning() = 0;
    virtual void SetColorRange() = 0;
    // 1 when the options give a processing mode that MPEG-2 sources take.
    virtual int CheckProcessMode() = 0;
    virtual MpegStreamFacts Facts() = 0;
    // Copies the MPEG audio of a transport stream into mp2Path: the offset
    // in milliseconds of the first video PTS against the first audio PTS,
    // or INT_MIN when there is no such audio.
    virtual int ExtractTransportAudio(const std::string& source, const std::string& mp2Path) = 0;
    // Decodes that file into an AIFF file; 0 on success.
    virtual int DecodeMpegAudio(const std::string& mp2Path, const std::string& aiffPath) = 0;
    // How the last decode for a run ended: its status word (0, or 90 for a
    // track file that could not be made, 99 for a stop, ...) and whether its
    // output failed.
    virtual int LastRunStatus() = 0;
};

// Installs the import (null: none); the caller keeps it alive.
void SetMpegImport(MpegImport* import);
MpegImport* InstalledMpegImport();

// Opens the stream and shows its first picture; 1 when it opened.
int MpegOpen(const std::string& path);
void MpegClose();
void MpegShutdown();
void MpegForgetFile();
// Plays from the last picture shown, or pauses and resumes a playing
// stream.  preview: the player's play button (a preview never writes).
void MpegPlayPause(bool preview);
// Shows the picture at percent (0 to 100) of the stream; stops a playing
// stream.
void MpegSeek(int percent);
// The player's ">": one picture forward (the pause and single-step
// requests, and play when the decode thread does not run).
void MpegStepForward();
bool MpegIsRunning();
void MpegSetColorRange();
