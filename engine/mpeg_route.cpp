// The general route's branch for MPEG-2 program, transport and elementary
// streams: the processing-mode check, the rate and the output of the run,
// the sound (the demultiplexer's, or the MPEG audio of a transport stream
// through "temp.mp2" and "temp.aiff"), then the pictures, which the MPEG-2
// decode thread decodes and hands to the output, once per pass.
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>

#include "engine/avi_sound_sink.h"
#include "engine/avi_writer.h"
#include "engine/cadence_rates.h"
#include "engine/frame_filters.h"
#include "engine/frame_geometry.h"
#include "engine/frame_store.h"
#include "engine/movie_engine.h"
#include "engine/mpeg_player_seam.h"
#include "engine/mpeg_route.h"
#include "engine/output_movie.h"
#include "engine/output_timing.h"
#include "engine/output_video_track.h"
#include "engine/process_driver.h"
#include "engine/process_options.h"
#include "engine/pulldown.h"
#include "engine/pulldown_intake.h"
#include "engine/qt_compression.h"
#include "engine/result_file.h"
#include "engine/run_control.h"
#include "engine/sound_copy.h"
#include "engine/sound_output.h"
#include "engine/source_info.h"
#include "engine/user_interface.h"
#include "engine/vfw_compress.h"

// Carries one MPEG-2 conversion: Run calls Setup, then Convert when nothing failed or stopped,
// then End whatever happened, so End must cope with outputs that were never made. The options, run
// values and run flags are references taken at construction from Options, RunValues and RunFlags,
// so changes made here are seen by anything else reading them.
class MpegRoute {
public:
    MpegRoute(CMovieEngine& engine, MpegImport& import)
        : e_(engine), m_(import), o_(Options()), run_(RunValues()), rc_(RunFlags())
    {
    }
    int Run();

private:
    bool Setup();
    bool Convert();
    bool CreateMovie();
    bool PrepareSound(const OutputTiming& t);
    bool CreateAviOutput(const OutputTiming& t);
    bool RunPictures();
    void End();

    CMovieEngine& e_;
    MpegImport& m_;
    const ProcessOptions& o_;
    RunSettings& run_;
    RunControl& rc_;
    // Copied from run_.AviOutput in Run; false means a media-services movie output with its own
    // video and sound tracks.
    bool aviOutput_ = true;
    MpegStreamFacts facts_;
    MpegRate rate_;
    int outW_ = 0, outH_ = 0;
    // True for every program and elementary stream; true for a transport stream only when its
    // audio could be copied.
    bool sound_ = false;
    // The movie opened on temp.aiff, which End disposes.
    qt::Movie soundMovie_ = nullptr;

    ResultFile resultFile_;
    std::string folder_;
    qt::MovieFile outFile_ = nullptr;
    qt::Movie outMovie_ = nullptr;
    AviWriter writer_;
    // Built from a reference to writer_, so it must stay declared after writer_.
    WriterSoundSink soundSink_{writer_};
};

// Returns 0 after a message when no import is installed; otherwise returns the route's result.
int ConvertMpegSource(CMovieEngine& engine)
{
    MpegImport* import = InstalledMpegImport();
    if (!import) {
        ShowError("MPEG-2 streams cannot be converted by this program");
        return 0;
    }
    MpegRoute route(engine, *import);
    return route.Run();
}

int MpegRoute::Run()
{
    // BeginRouteRun is given the result path for the chosen output kind, and a refusal returns
    // before End, so nothing is cleaned up because nothing was made.
    if (!BeginRouteRun(e_.path_, ResultPath(o_, e_.sourceFolder_, run_.AviOutput), run_, rc_))
        return 0;
    run_.FramesWritten = 0;
    aviOutput_ = run_.AviOutput != 0;

    bool ok = Setup();
    // Convert is skipped after a stop raised in Setup (a cancelled compression box), but End still
    // runs and still hides the progress.
    if (ok && !rc_.StopRequested)
        ok = Convert();
    End();
    // Success needs both the steps' result and no failure flag raised while they ran.
    return ok && !rc_.RunFailed;
}

bool MpegRoute::Setup()
{
    // The preview's decode (of the open) ends first: it counts the pictures.
    m_.WaitWhileRunning();
    if (rc_.RunFailed)
        return false;   // the stream was refused when it was opened
    if (!m_.CheckProcessMode())
        return false;
    facts_ = m_.Facts();
    // A stream whose first decode found no size or no pictures is refused here, before any output
    // file is made.
    if (facts_.Width <= 0 || facts_.Height <= 0 || facts_.PictureCount <= 0) {
        ShowError("No MPEG-2 pictures were found in this file");
        return false;
    }
    // A zero numerator or denominator is refused so that no output is timed from a zero rate.
    rate_ = MpegRateOf(MpegFrameRate());
    if (rate_.Numerator == 0 || rate_.Denominator == 0) {
        ShowError("The frame rate of this MPEG-2 stream is not valid");
        return false;
    }
    // The output size is the resize option's size when resizing is on and the stream's otherwise,
    // and both the output size and the source size must pass FrameSizeInRange.
    outW_ = o_.ResizeOn ? o_.ResizeWidth : facts_.Width;
    outH_ = o_.ResizeOn ? o_.ResizeHeight : facts_.Height;
    // Outputs taller than 500 lines get dvcp and others get "dvc "; e.g. a 576-line output gets
    // dvcp and a 480-line output gets "dvc ".
    run_.DvCodecType = outH_ > 500 ? qt::FourCC("dvcp") : qt::FourCC("dvc ");
    if (!FrameSizeInRange(outW_, outH_) || !FrameSizeInRange(facts_.Width, facts_.Height)) {
        ShowError(Format("Cannot make %d x %d pictures from %d x %d: sizes must lie within 16 x 16 and 1920 x 1200",
                         outW_, outH_, facts_.Width, facts_.Height));
        return false;
    }
    // A media-services output asks for compression settings only for the first item of a batch
    // (BatchIndex below 2); cancelling the box becomes a stop, and any other refusal only fails
    // the run.
    if (!aviOutput_ && rc_.BatchIndex < 2 && !QtCompression().Ask()) {
        if (QtCompression().Cancelled())
            rc_.StopRequested = 1;
        return false;
    }
    return true;
}

// Steps run in a fixed order: the output movie exists before its time scale is set, the sound
// format is set before the AVI file is made, and the sound is copied into the movie only after
// both.
bool MpegRoute::Convert()
{
    ShowProgress();
    folder_ = ResultFolder(o_, e_.sourceFolder_);
    if (!aviOutput_ && !CreateMovie())
        return false;
    // The timing comes from the stream rate and the picture count, and its results are copied into
    // run_.
    const OutputTiming t = OutputTimingFor(o_, int32_t(rate_.Numerator), int32_t(rate_.Denominator),
                                           facts_.PictureCount);
    run_.OutputTimeScale = t.TimeScale;
    run_.OutputFrameDuration = t.FrameDuration;
    run_.FrameRateNumerator = t.RateNumerator;
    run_.FrameRateDenominator = t.RateDenominator;
    // Set before PrepareSound, which passes it to CadenceSoundRate.
    e_.sourceRate_ = FrameRateRatio{rate_.Numerator, rate_.Denominator};
    if (outMovie_)
        qt::SetMovieTimeScale(outMovie_, t.TimeScale);
    if (!PrepareSound(t))
        return false;
    if (aviOutput_ && !CreateAviOutput(t))
        return false;
    // A stop requested while the sound was prepared ends Convert before any picture is decoded.
    if (rc_.StopRequested)
        return true;
    // A media-services output has its sound copied in by the engine, while an AVI output takes its
    // sound through soundSink_ instead.
    if (outMovie_ && sound_ && !e_.CopySound(outMovie_))
        return false;
    // The options' audio delay moves the demultiplexer's sound too (the copy
    // of a transport stream's sound has it already, as has a QuickTime
    // sound track made for a removal).
    if (sound_ && !facts_.Transport && !(outMovie_ && CadenceRemoves(CadenceModeOf(o_))))
        RunSound().SetBytesToDrop(DelayBytesToDrop(o_.DelayAudio, 4, INT64_MAX / 8));
    // The frame store is allocated only after the outputs exist; if this fails, End closes them.
    if (!AllocFrameStore())
        return false;
    SetProgress("Processing frames...", 1);
    return RunPictures();
}

bool MpegRoute::CreateMovie()
{
    return CreateOutputMovie(folder_, resultFile_, &outFile_, &outMovie_);
}

// The sound format is first set to 2 channels, 48000 Hz and 16 bits; only a cadence mode with AVI
// output changes its rate afterwards.
bool MpegRoute::PrepareSound(const OutputTiming& t)
{
    SourceSoundFormat& f = SourceSound();
    f = SourceSoundFormat{2, 48000, 16};
    if (!facts_.Transport) {
        // Program and elementary streams: the demultiplexer's sound.
        sound_ = true;
    } else {
        // The MPEG audio of a transport stream, through two files.
        SetProgress("Pre-processing MPEG2 audio stream...", 33);
        const std::string mp2 = folder_ + "temp.mp2", aiff = folder_ + "temp.aiff";
        std::error_code ec;
        // The error_code form keeps a missing file from throwing, so extraction always starts with
        // no temp.mp2 in place.
        std::filesystem::remove(mp2, ec);
        const int offsetMs = m_.ExtractTransportAudio(e_.path_, mp2);
        // INT_MIN means the stream has no MPEG audio: the run goes on with sound_ false and shows
        // no warning.
        if (offsetMs != INT_MIN) {
            SetProgress("Pre-processing MPEG2 audio stream...", 66);
            std::filesystem::remove(aiff, ec);
            m_.DecodeMpegAudio(mp2, aiff);
            SetProgress("Pre-processing MPEG2 audio stream...", 99);
            qt::FSSpec spec;
            qt::FSMakeFSSpec(0, 0, aiff, &spec);
            qt::MovieFile file = nullptr;
            int16_t resId = 0;
            if (qt::OpenMovieFile(&spec, &file, qt::fsRdPerm) != qt::noErr || !file ||
                qt::NewMovieFromFile(&soundMovie_, file, &resId, nullptr, qt::newMovieActive, nullptr) !=
                    qt::noErr ||
                !soundMovie_) {
                ShowWarning("Warning: No Audio track found");
            } else {
                // Only the first audio track of the temp.aiff movie is used.
                qt::Track track = qt::GetMovieIndTrackType(soundMovie_, 1, qt::fourcc::kAudioCharacteristic,
                                                           qt::movieTrackCharacteristic);
                if (!track)
                    ShowWarning("Warning: No Audio in Mpeg-2");
                else if (!RunSoundCopy().Prepare(track, nullptr, offsetMs))
                    return false;
                sound_ = RunSoundCopy().On();
            }
            // The file is closed on both branches, including when no movie could be made from it.
            if (file)
                qt::CloseMovieFile(file);
        }
    }
    // The sound header of an AVI output describes the sound as written (a
    // QuickTime output's sound track works its rate out from the source's).
    if (sound_ && aviOutput_ && CadenceModeOf(o_) != CadenceMode::None)
        f.SampleRate = CadenceSoundRate(o_, f.SampleRate, e_.sourceRate_,
                                        FrameRateRatio{t.RateNumerator, t.RateDenominator});
    return true;
}

bool MpegRoute::CreateAviOutput(const OutputTiming& t)
{
    // The run's sound output is pointed at this route's writer before the file is made, and End
    // clears that pointer again.
    RunSound().SetAviSink(&soundSink_);
    return CreateAviOutputFile(writer_, folder_, t.Frames, t.RateNumerator, t.RateDenominator, outW_, outH_, false, o_,
                               run_, rc_);
}

// Makes the video output, then runs the decode once per pulldown pass, waiting for each pass to
// end. The filters, cadence and intake handed to the decode live in this call's frame, and
// WaitWhileRunning returns only once the decode thread has ended.
bool MpegRoute::RunPictures()
{
    OutputVideoTrack& track = RunVideoTrack();
    const bool made = aviOutput_ ? track.NewFrameGWorld(&writer_, outW_, outH_, facts_.Width, facts_.Height)
                                 : track.NewOutputVideoTrack(outMovie_, outW_, outH_, facts_.Width, facts_.Height);
    // On failure the frame world is disposed whichever output kind was asked for.
    if (!made) {
        track.DisposeFrameGWorld();
        return false;
    }
    FrameFilters filters;
    filters.ResetRun();
    PulldownCadence cadence(filters);
    PulldownIntake intake(filters, cadence);

    MpegRunOutput out;
    out.Avi = aviOutput_;
    // The DV and user-compressor flags apply only to AVI output.
    out.Dv = aviOutput_ && run_.DvAviOutput != 0;
    out.UserCompressor = aviOutput_ && o_.UserSelectsCompression != 0;
    out.Resize = o_.ResizeOn != 0;
    out.Width = outW_;
    out.Height = outH_;
    out.SamplesPerFrame = rate_.SoundSamplesPerFrame();
    out.Writer = aviOutput_ ? &writer_ : nullptr;
    out.Track = &track;
    out.Filters = &filters;
    out.Intake = &intake;

    // Each pass restarts the decode from the start of the file while PulldownPassCount counts
    // down, and the processing mode is checked again between passes; e.g. a count of 2 gives two
    // decodes with one check between them.
    while (run_.PulldownPassCount > 0 && !rc_.StopRequested && !rc_.RunFailed) {
        Ui().PlayerStartMpegDecode();
        m_.StartDecodeForRun(out);
        m_.WaitWhileRunning();
        if (--run_.PulldownPassCount > 0 && !m_.CheckProcessMode())
            break;
    }
    // Restored to at least 1 after the loop, which leaves it at 0 when every pass ran.
    run_.PulldownPassCount = std::max(run_.PulldownPassCount, 1);
    // The output is finished before the status checks below, so it is closed on a stop or failure
    // too.
    const bool finished = aviOutput_ ? track.DisposeFrameGWorld() != 0 : track.FinishVideoTrack() != 0;
    if (o_.UserSelectsCompression && aviOutput_)
        Compression().End();
    // Facts are read again because AudioKind reflects the last audio packet the decode met; kinds
    // 3 and 4 only warn.
    facts_ = m_.Facts();
    if (facts_.AudioKind == 3)
        ShowWarning("Warning: Mp2 audio in VOB file not yet supported");
    else if (facts_.AudioKind == 4)
        ShowWarning("Warning: DTS audio in VOB file not yet supported");
    if (rc_.RunFailed || rc_.StopRequested)
        return false;
    // A run that wrote no frame fails with its own message, even when the output finished.
    if (run_.FramesWritten == 0) {
        ShowError("No pictures could be decoded from this MPEG-2 stream");
        return false;
    }
    return finished;
}

// Runs after any outcome of Setup or Convert, so each step checks what exists: the sound track
// only for a movie that has one, and the AVI result file only for AVI output. failed is taken
// before the sound track is finished, and EndOutputMovie keeps the movie only if neither that
// value nor the flag afterwards shows a failure.
void MpegRoute::End()
{
    const bool failed = rc_.RunFailed != 0;
    if (outMovie_ && RunSound().HasTrack())
        e_.FinishSoundTrack();
    if (soundMovie_) {
        qt::DisposeMovie(soundMovie_);
        soundMovie_ = nullptr;
    }
    RunSound().SetAviSink(nullptr);
    if (aviOutput_) {
        e_.KeepResultFile(writer_.TakeResultFile());
        if (writer_.IsOpen())
            writer_.Close();
    }
    EndOutputMovie(outMovie_, outFile_, folder_, !failed && !rc_.RunFailed);
    if (resultFile_.IsOpen())
        e_.KeepResultFile(std::move(resultFile_));
    // After a stop or a failure the player returns to its MPEG mode.
    if (rc_.StopRequested || rc_.RunFailed)
        Ui().PlayerShowMpegMode();
    if (aviOutput_)
        GuideSetStepAvi(3);
    else
        GuideSetStep(3);
    SetProgress("", 0);
    HideProgress();
}
