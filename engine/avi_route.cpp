// The direct AVI route: an AVI source converted into "newmovie.avi" through
// our own reader and writer.
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "engine/avi_reader.h"
#include "engine/avi_source_format.h"
#include "engine/avi_writer.h"
#include "engine/cadence_rates.h"
#include "engine/dv_frame.h"
#include "engine/frame_geometry.h"
#include "engine/frame_sink.h"
#include "engine/frame_source.h"
#include "engine/frame_store.h"
#include "engine/movie_engine.h"
#include "engine/process_driver.h"
#include "engine/process_options.h"
#include "engine/run_control.h"
#include "engine/sound_copy.h"
#include "engine/source_info.h"
#include "engine/user_interface.h"
#include "engine/vfw_compress.h"
#include "hdcodec/hd_tables.h"

// Loop code 14 matches none of 21, 19 or 15 in the dispatch below, so it runs ProcessAviFrames.
int CMovieEngine::ProcessToAvi()
{
    return ConvertAvi(14);
}

int CMovieEngine::ConvertAvi(int loop)
{
    RunControl& rc = RunFlags();
    const ProcessOptions& o = Options();
    SourceInfo& src = Source();
    RunSettings& run = RunValues();

    rc.Paused = 0;
    rc.StopRequested = 0;
    const std::string out = ResultPath(o, sourceFolder_, true);
    // Refuses a source that is itself a newmovie file, or whose result would replace it.
    if (IsNewMoviePath(path_) || ResultWouldReplaceSource(path_, out)) {
        ShowError("newmovie must be renamed with File->SaveAs before further processing.");
        return 0;
    }
    rc.StopRequested = 0;
    ResetRunSound();
    // The result file first: when another conversion is writing it, this
    // one stops here, before anything is asked or written.
    AviWriter writer;
    // Fails before any progress is shown or the player is touched, so nothing needs undoing.
    if (!writer.Reserve(out))
        return 0;
    SetProgress("Processing frames...", 1);
    // The player's own reader lets go of the source here; it is shown again at the end only when
    // the run stopped or failed.
    if (src.OwnReader)
        Ui().PlayerCloseAvi();
    ShowProgress();

    AviReader reader;
    int result = 0;

    uint32_t frames = 0;
    int extended = 0;
    const int code = reader.Open(path_, &frames, &extended);
    if (code != 0) {
        ShowError(AviErrorText(code));
    } else {
        const uint32_t num = src.VideoRate, den = src.VideoScale;
        // Integer division picks the code: 25/1 gives 25 and "dvcp", while 30000/1001 gives 29 and
        // "dvc ". A zero scale also falls to "dvc ".
        run.DvCodecType = (den != 0 && num / den == 25) ? qt::FourCC("dvcp") : qt::FourCC("dvc ");
        // A cadence conversion writes frames of its own rate and count, and
        // declares the sound rate that keeps the source's samples in step.
        const FrameRateRatio sourceRate{num, den};
        const FrameRateRatio outRate = CadenceOutputRate(o, sourceRate);
        // The cadence frame count is capped at the largest 32-bit value instead of wrapping.
        const uint32_t outFrames = static_cast<uint32_t>(
            std::min<int64_t>(CadenceOutputFrames(o, frames), std::numeric_limits<uint32_t>::max()));
        run.FrameRateNumerator = outRate.Rate;
        run.FrameRateDenominator = outRate.Scale;
        writer.SetOutputRates(outRate.Rate, outRate.Scale,
                              CadenceSoundRate(o, SourceSound().SampleRate, sourceRate, outRate));
        // Only a DV AVI has its first frame measured; for any other source both this and hdMode
        // stay 0.
        const uint32_t firstFrameBytes = src.DvAvi ? AviFirstFrameBytes(reader) : 0;
        const int hdMode = src.DvAvi ? AviHdMode(reader.Width(), reader.Height(), firstFrameBytes) : 0;
        // DVCPRO HD pictures are worked on at their display width.
        const int width = hdMode ? hdcodec::DisplayWidth(hdMode) : reader.Width();
        const int height = reader.Height();
        const int outW = o.ResizeOn ? o.ResizeWidth : width;
        const int outH = o.ResizeOn ? o.ResizeHeight : height;
        writer.SetFrameSize(outW, outH);

        bool ready = false;
        // A size out of range leaves ready false, so no frame loop runs, but the cleanup below
        // still closes the reader and the writer.
        if (!FrameSizeInRange(outW, outH)) {
            ShowError(Format("Cannot make %d x %d pictures: sizes must lie within 16 x 16 and 1920 x 1200", outW,
                             outH));
        } else if (o.UserSelectsCompression) {
            ready = Compression().Begin(writer, out, outFrames, outRate.Scale, outRate.Rate, outW, outH) != 0;
            // A cancelled compression dialog sets StopRequested, which ends the rest of the batch
            // as well as this run.
            if (!ready && Compression().Cancelled()) {
                // Nothing more of this run or batch is converted.
                ShowError("User aborted processing.");
                rc.StopRequested = 1;
            }
            run.DvAviOutput = 0;
        } else if (DvLayoutFor(firstFrameBytes).Channels == 2 && !run.DecodePictures &&
                   src.DvAvi && outW == 720 && (outH == 576 || outH == 480)) {
            // DV50 frames that pass unchanged keep a header that says so.
            run.DvCodecType = qt::FourCC("dv50");
            run.UncompressedOutput = 0;
            run.DvAviOutput = 1;
            ready = writer.SetupDv50(out, outFrames, outH == 576);
        } else if (outW == 720 && (outH == 576 || outH == 480)) {
            run.DvCodecType = outH == 576 ? qt::FourCC("dvcp") : qt::FourCC("dvc ");
            run.UncompressedOutput = 0;
            run.DvAviOutput = 1;
            ready = writer.SetupDv25(out, outFrames, outH == 576);
        } else {
            run.UncompressedOutput = 1;
            run.DvAviOutput = 0;
            // Rate comes before scale, and height before width, unlike the order given to
            // SetFrameSize.
            ready = writer.SetupRgb24(out, outFrames, outRate.Rate, outRate.Scale, outH, outW);
        }

        // A QuickTime source needs the image description of its first video sample, which the
        // frame source is built with below.
        if (ready && src.QuickTimeSource) {
            qt::Track track =
                qt::GetMovieIndTrackType(movie_, 1, qt::fourcc::kVisualCharacteristic, qt::movieTrackCharacteristic);
            qt::Media media = qt::GetTrackMedia(track);
            sourceImageDesc_ = qt::ImageDescription{};
            if (!track || !media ||
                qt::GetMediaSample(media, nullptr, 0, nullptr, 0, nullptr, nullptr, &sourceImageDesc_, nullptr, 1,
                                   nullptr, nullptr) != qt::noErr) {
                ShowError("No Video in Movie");
                ready = false;
            }
        }
        // A stop asked for during setup closes the new writer and reports it before any frame is
        // converted.
        if (ready && rc.StopRequested) {
            writer.Close();
            SetProgress("", 0);
            HideProgress();
            ShowWarning("Process stopped by user");
            ready = false;
        }
        if (ready) {
            if (src.QuickTimeSource)
                ShowCurrentFrameWnd();
            if (AllocFrameStore()) {
                AviFrameSource source(reader, sourceImageDesc_);
                source.SetFormat(AviSourceFormat(reader, src, hdMode, firstFrameBytes));
                AviFrameSink sink(writer);
                // These point at locals of this block and are cleared right after the loop, before
                // the objects go out of scope.
                loopSource_ = &source;
                loopSink_ = &sink;
                result = loop == 21   ? ProcessFrameGroups(height, width)
                         : loop == 19 ? Process24PFrames(height, width)
                         : loop == 15 ? ProcessFrames(height, width)
                                      : ProcessAviFrames(height, width);
                loopSource_ = nullptr;
                loopSink_ = nullptr;
            }
        }
    }

    if (src.QuickTimeSource)
        HideCurrentFrameWnd();
    // Reached on every path after the reservation, including failed opens and setups.
    KeepResultFile(writer.TakeResultFile());
    // A result that cannot be closed properly counts as a failed conversion.
    if (writer.IsOpen() && !writer.Close())
        result = 0;
    reader.Close();
    SetProgress("", 0);
    HideProgress();
    if ((rc.StopRequested || rc.RunFailed) && src.OwnReader)
        Ui().PlayerShowForAvi(path_);
    GuideSetStepAvi(3);
    // Gives 1 only when the loop succeeded and no failure was flagged during the run; otherwise 0.
    return result && !rc.RunFailed;
}
