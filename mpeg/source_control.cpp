#include "mpeg/source_control.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <vector>

#include "engine/process_options.h"
#include "engine/run_control.h"
#include "engine/source_info.h"
#include "engine/user_interface.h"
#include "mp2decode/mp2decode_main.h"
#include "mpeg/ts_audio_extract.h"
#include "mpeg/video_decode_run.h"

namespace mpeg {

namespace {

constexpr uint32_t kPackStartCode = 0x1BA;

// Indexed by process mode; apart from entry 0, these are the messages CheckProcessMode shows for a
// refused mode.
const char* const kProcessModeNames[] = {
    "Idle",
    "No Processing not presently supported for Mpeg-2 movies",
    "Normal Deinterlace (60i to 30P or 50i to 25P) Processing not presently supported for Mpeg-2 movies",
    "24P Film Motion Processing not presently supported for Mpeg-2 movies\nUse 60i to 24P mode (see 24P Edit "
    "Options)",
    "60i to 24P Processing not presently supported for Mpeg-2 movies",
    "3:2 Pulldown to 24P Processing not presently supported for Mpeg-2 movies",
    "2:3:3:2 Pulldown to 24P Processing not presently supported for Mpeg-2 movies",
    "Add 3:2 Pulldown Processing not presently supported for Mpeg-2 movies",
    "Add 2:3:3:2 Pulldown Processing not presently supported for Mpeg-2 movies",
};

// Runs a command-line style entry with a fresh argument vector (the
// option parser reorders it).
template <typename Main>
int RunMain(Main main, std::vector<std::string> args)
{
    // The pointers point into args, which lives until main returns; the trailing null matches a C
    // argv.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return main(static_cast<int>(args.size()), argv.data());
}

} // namespace

const char* ProcessModeName(int mode)
{
    // Any mode outside 0..kModeAdd2332 gives an empty string rather than reading past the table.
    return mode >= 0 && mode <= kModeAdd2332 ? kProcessModeNames[mode] : "";
}

MpegSourceControl::MpegSourceControl() : reader_(std::make_unique<MpegStreamReader>())
{
    // The colour range is taken from the options before any file is opened.
    SetColorRange();
}

MpegSourceControl::~MpegSourceControl()
{
    Shutdown();
}

int MpegSourceControl::Open(const std::string& path)
{
    Close();
    // A thread that has ended is joined before its objects go.
    Join();
    if (!reader_->Open(path)) {
        ShowError("Could not open file");
        return 0;
    }
    reader_->SetTrace(trace_);
    // The objects are built in order because each one takes those before it. They are replaced
    // only after Join, so no thread is still using the old ones.
    syntax_ = std::make_unique<VideoSyntax>(*reader_);
    handOff_ = std::make_unique<PictureHandOff>(*reader_, hand_);
    decoder_ = std::make_unique<VideoDecoder>(*syntax_, *handOff_);
    total_ = reader_->FileSize();
    target_ = 0;
    lastSeek_ = 0;
    // Every decode of this file starts from its beginning, not where the
    // last file's playing stopped.
    continueSector_ = 0;
    sequenceSeen_ = false;
    {
        std::lock_guard<std::mutex> l(m_);
        // The picture count is reset here, so DecodeThread counts the new file's pictures again.
        facts_ = MpegStreamFacts{};
    }
    hand_.displayCounter = 1;
    hand_.singleStep = 0;
    RunControl& rc = RunFlags();
    rc.MpegPauseRequest = 0;
    rc.MpegStopRequest = 0;
    // Mode 0 decodes the first picture of the new file.
    if (!Start(0, false)) {
        ShowError("Could not create MPEG2 process");
        return 0;
    }
    return 1;
}

void MpegSourceControl::Close()
{
    if (!FileOpen())
        return;
    RunControl& rc = RunFlags();
    processMode_ = kModeIdle;
    rc.MpegPauseRequest = 0;
    hand_.singleStep = 0;
    // In mode 3 (play or a run) the thread does not end by itself, so it is asked to stop.
    if (running_ && locateMode_ != 3) {
        // The decode of an open or a seek ends by itself after its one
        // picture (and the count of the pictures, which a run needs).
        Join();
        return;
    }
    // This is set even when no thread runs; Start clears it before the next thread.
    rc.MpegStopRequest = 1;
    if (running_) {
        ShowError("Click OK to load/close MPEG");
        Join();
    }
}

void MpegSourceControl::Shutdown()
{
    RunControl& rc = RunFlags();
    // Unlike Close, this runs with or without an open file and always asks the thread to stop.
    rc.MpegStopRequest = 1;
    rc.MpegPauseRequest = 0;
    processMode_ = kModeIdle;
    Join();
}

void MpegSourceControl::ForgetFile()
{
    // Only when no thread is running; Join still reaps a thread that has ended before the reader
    // closes.
    if (running_)
        return;
    Join();
    reader_->Close();
}

void MpegSourceControl::PlayPause(bool preview)
{
    if (!FileOpen())
        return;
    RunControl& rc = RunFlags();
    if (running_) {
        // While a decode runs, the button only toggles the pause request.
        rc.MpegPauseRequest = rc.MpegPauseRequest ? 0 : 1;
        return;
    }
    // The player's play button never writes.
    if (preview)
        processMode_ = kModeIdle;
    hand_.displayCounter = 1;
    hand_.playFlag = 1;
    target_ = 0;
    if (!Start(3, false))
        ShowError("Could not create MPEG2 process");
}

void MpegSourceControl::Seek(int percent)
{
    if (!FileOpen())
        return;
    percent = std::clamp(percent, 0, 100);
    lastSeek_ = percent;
    RunControl& rc = RunFlags();
    rc.MpegPauseRequest = 0;
    if (running_) {
        // The user seeks again once the thread has ended.
        rc.MpegStopRequest = 1;
        return;
    }
    bool expected = false;
    // Only one of two overlapping Seek calls starts a thread; the other returns.
    if (!starting_.compare_exchange_strong(expected, true))
        return;
    hand_.displayCounter = 1;
    hand_.playFlag = 1;
    // The product is taken in 64 bits; for example, 50% of a 4,000,000,000-byte file gives
    // 2,000,000,000.
    target_ = int64_t(percent) * total_ / 100;
    if (!Start(2, false))
        ShowError("Could not create MPEG2 process");
    starting_ = false;
}

void MpegSourceControl::StepForward()
{
    if (!FileOpen())
        return;
    RunControl& rc = RunFlags();
    rc.MpegPauseRequest = 1;
    hand_.singleStep = 1;
    // While running, PlayPause is not called, since it would toggle the pause request just set
    // back off.
    if (!running_)
        PlayPause(true);
}

void MpegSourceControl::StartDecodeForRun(const MpegRunOutput& output)
{
    if (!FileOpen() || running_)
        return;
    Join();
    runOutput_ = output;
    // Clearing this makes the run find the sequence header again from the file's start.
    sequenceSeen_ = false;
    lastSeek_ = 0;
    target_ = 0;
    hand_.displayCounter = 1;
    hand_.playFlag = 1;
    RunFlags().MpegPauseRequest = 0;
    // FinishOutput replaces this with the run's final status.
    lastRunStatus_ = 0;
    if (!Start(3, true))
        ShowError("Could not create MPEG2 process");
}

void MpegSourceControl::WaitWhileRunning()
{
    Join();
}

void MpegSourceControl::SetColorRange()
{
    hand_.fullRange = Options().YuvProcessing ? 1 : 0;
}

int MpegSourceControl::CheckProcessMode()
{
    const ProcessOptions& o = Options();
    // Later options override earlier ones: for example, DeInterlace together with Remove32Pulldown
    // gives kModeRemove32. Adding pulldown and film motion are refused. processMode_ keeps the
    // chosen mode even when it is refused.
    int mode = kModeNoProcessing;
    if (o.DeInterlace)
        mode = kModeDeinterlace;
    if (o.FilmMotion24P)
        mode = kModeFilmMotion;
    bool accepted;
    if (o.Convert60iTo24P) {
        mode = kMode60iTo24P;
        accepted = true;
    } else if (o.Remove32Pulldown) {
        mode = kModeRemove32;
        accepted = true;
    } else if (o.Remove2332Pulldown) {
        mode = kModeRemove2332;
        accepted = true;
    } else if (o.Convert24PTo60i32) {
        mode = kModeAdd32;
        accepted = false;
    } else if (o.Convert24PTo60i2332) {
        mode = kModeAdd2332;
        accepted = false;
    } else {
        accepted = mode != kModeFilmMotion;
    }
    processMode_ = mode;
    if (accepted)
        return 1;
    // A refused mode also ends a batch run.
    RunFlags().BatchRun = 0;
    ShowError(ProcessModeName(mode));
    return 0;
}

MpegStreamFacts MpegSourceControl::Facts()
{
    std::lock_guard<std::mutex> l(m_);
    // A copy is returned under the lock because the decode thread writes facts_.
    return facts_;
}

int MpegSourceControl::ExtractTransportAudio(const std::string& source, const std::string& mp2Path)
{
    // Returns the exit code of the command-line entry.
    return RunMain(transplit_main, {"transplit", source, mp2Path});
}

int MpegSourceControl::DecodeMpegAudio(const std::string& mp2Path, const std::string& aiffPath)
{
    return RunMain(mp2decode_main, {"mp2decode", mp2Path, "-Q", "-o", aiffPath});
}

bool MpegSourceControl::Start(int locateMode, bool forRun)
{
    Join();
    std::lock_guard<std::mutex> t(threadMutex_);
    // running_ is set before the thread exists, so a Join from here on waits for it.
    running_ = 1;
    locateMode_ = locateMode;
    // A stop asked for by Close or Seek is cleared, so it cannot end the new thread.
    RunFlags().MpegStopRequest = 0;
    try {
        thread_ = std::thread([this, locateMode, forRun] { DecodeThread(locateMode, forRun); });
    } catch (const std::system_error&) {
        // std::thread throws system_error when no thread can be made; running_ is then cleared, so
        // Join won't wait forever.
        running_ = 0;
        return false;
    }
    return true;
}

void MpegSourceControl::Join()
{
    {
        std::unique_lock<std::mutex> l(m_);
        while (running_) {
            // A box the thread waits for is shown meanwhile.
            l.unlock();
            // Queued user-interface calls are served while waiting, so a thread that waits on a
            // box shown on this side can finish.
            Ui().ServeQueuedCalls();
            l.lock();
            // Wakes on the thread's notify or after 20 ms, whichever comes first, to serve the
            // queue again.
            ended_.wait_for(l, std::chrono::milliseconds(20), [this] { return running_ == 0; });
        }
    }
    std::lock_guard<std::mutex> t(threadMutex_);
    // A call from the decode thread itself never joins itself, which std::thread would report as a
    // deadlock error.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

bool MpegSourceControl::FindSequence()
{
    MpegStreamReader& r = *reader_;
    RunControl& rc = RunFlags();
    r.Seek(0);
    r.StreamInitBits();
    // The first pass only detects a transport stream; the file is then rewound and its bit reader
    // started again.
    r.StreamDetectTransport();
    if (rc.MpegStopRequest)
        return false;
    r.Seek(0);
    r.StreamInitBits();
    for (;;) {
        syntax_->NextStartCode();
        if (syntax_->Halted() || rc.MpegStopRequest)
            return false;
        const uint32_t code = r.BitsGet(32);
        if (code == kSequenceHeaderCode) {
            syntax_->SequenceHeader();
            break;
        }
        if (code == kPackStartCode) {
            // MPEG-2 pack headers begin with the bits 01, MPEG-1 ones with 0010.
            if (r.StreamType() == MpegStreamType::Elementary && r.BitsShow(2) != 1) {
                ShowError("This file is an MPEG-1 system stream: only MPEG-2 program, transport and elementary "
                          "streams can be read.");
                return false;
            }
            r.SetStreamType(MpegStreamType::Program);
        }
        if (r.Status() != 0)
            return false;
    }
    if (!decoder_->InitSequence())
        return false;
    sequenceSeen_ = true;
    std::lock_guard<std::mutex> l(m_);
    facts_.Width = syntax_->seq.horizontalSize;
    facts_.Height = syntax_->seq.verticalSize;
    facts_.Transport = r.StreamType() == MpegStreamType::Transport;
    // The width, height, transport flag and frame rate are published under m_ for Facts.
    MpegFrameRate() = syntax_->seq.frameRate;
    return true;
}

void MpegSourceControl::DecodeThread(int locateMode, bool forRun)
{
    MpegStreamReader& r = *reader_;
    RunControl& rc = RunFlags();
    handOff_->Simd = simd_;
    // Nothing of an earlier decode carries over.
    r.ResetAudioTracks();
    ac3_.InitTracks();
    r.SetStatus(0);
    MpegAudioSettings& audio = r.Audio();
    audio.extractionOn = false;
    audio.converting = forRun;
    audio.pulldownPassCount = RunValues().PulldownPassCount;
    audio.auxFileBase = RunValues().AuxFileBase;
    // Sound goes out only during a run; play and seeks decode without it.
    r.SetSoundOutput(forRun ? &sound_ : nullptr);
    r.SetAc3Decoder(&ac3_);
    PositionState& pos = syntax_->position;
    pos.locateMode = locateMode;
    pos.endFileIndex = -1;

    // A conversion starts at the file's first byte; play goes on from the
    // I picture where the last play stopped.
    int64_t start = target_;
    if (locateMode == 3)
        start = forRun ? 0 : continueSector_ * MpegStreamReader::kSectorBytes;

    bool ok = sequenceSeen_ || FindSequence();
    if (ok) {
        int count;
        {
            std::lock_guard<std::mutex> l(m_);
            count = facts_.PictureCount;
        }
        if (count == 0) {
            r.Seek(0);
            r.StreamInitBits();
            // The count reads to the end of the data, so the status is cleared afterwards, before
            // the seek to the start position.
            count = syntax_->CountFrames();
            r.SetStatus(0);
            std::lock_guard<std::mutex> l(m_);
            facts_.PictureCount = count;
        }
        r.Seek(start);
        r.StreamInitBits();
        r.SetStatus(0);
        ok = !rc.MpegStopRequest;
    }
    if (ok) {
        handOff_->StartDecode(forRun, processMode_, runOutput_, locateMode == 3);
        if (FindIPicture(*syntax_)) {
            // The sound is taken from the first picture on.
            audio.extractionOn = true;
            const VideoRunEnd end = DecodeFromIPicture(*syntax_, *decoder_);
            if (end == VideoRunEnd::Finished && forRun)
                handOff_->Finish();
        }
        // A non-zero status below end of data is traced as a fault.
        if (r.Status() != 0 && r.Status() < kMpegStatusEndOfData)
            r.DebugTrace("Fault Flag!\n");
        if (locateMode == 3 && !forRun)
            continueSector_ = pos.continueSector;
    }
    FinishOutput(forRun);
    {
        std::lock_guard<std::mutex> l(m_);
        facts_.AudioKind = r.AudioKind();
        hand_.displayCounter = 0;
        // running_ drops together with displayCounter under m_, and the notify then wakes Join
        // before its 20 ms.
        running_ = 0;
    }
    ended_.notify_all();
}

void MpegSourceControl::FinishOutput(bool forRun)
{
    MpegStreamReader& r = *reader_;
    if (forRun) {
        int status = r.Status();
        // A failed hand-off overrides the reader's status with -1.
        if (handOff_->Failed())
            status = -1;
        // Tracks are closed only on the first pulldown pass, the only pass that takes sound.
        if (RunValues().PulldownPassCount == 1)
            r.FinishTracks();
        if (status == kMpegStatusTrackFileFailed)
            ShowError(Format("Could not create the audio track files beside\n%s\n(the folder must be writable)",
                             r.Audio().auxFileBase.c_str()));
        lastRunStatus_ = status;
    }
    // Sound output is detached and the mode reset after every decode, run or not.
    r.SetSoundOutput(nullptr);
    processMode_ = kModeIdle;
}

} // namespace mpeg

void InstallMpegImport()
{
    // One control lives for the whole process; its destructor calls Shutdown at exit. It is
    // installed only if no other control is installed.
    static mpeg::MpegSourceControl control;
    if (!InstalledMpegImport())
        SetMpegImport(&control);
}
