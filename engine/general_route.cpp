// The general route: QuickTime movies, raw DV files, DV AVIs and AVIs read
// by our own reader into "newmovie.mov" (QuickTime output) or
// "newmovie.avi".  It prepares the source and its timing, chooses the
// output's time scale and frame duration, creates the output, prepares the
// sound, runs the pictures through CMovieEngine::MakeVideoTrack and
// finishes the output.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/avi_reader.h"
#include "engine/avi_source_format.h"
#include "engine/avi_writer.h"
#include "engine/cadence_rates.h"
#include "engine/dv_audio.h"
#include "engine/dv_frame.h"
#include "engine/dv_timecode.h"
#include "engine/frame_geometry.h"
#include "engine/frame_sink.h"
#include "engine/frame_source.h"
#include "engine/frame_store.h"
#include "engine/movie_engine.h"
#include "engine/movie_times.h"
#include "engine/mpeg_route.h"
#include "engine/mxf_frame_source.h"
#include "engine/mxf_reader.h"
#include "engine/output_movie.h"
#include "engine/output_timing.h"
#include "engine/process_driver.h"
#include "engine/process_options.h"
#include "engine/qt_compression.h"
#include "engine/result_file.h"
#include "engine/run_control.h"
#include "engine/sound_copy.h"
#include "engine/sound_output.h"
#include "engine/source_info.h"
#include "engine/user_interface.h"
#include "engine/vfw_compress.h"
#include "hdcodec/hd_tables.h"

namespace {

// The codec types of DV-family pictures (DV25, DV50, DVCPRO HD).
bool IsDvCodecType(qt::OSType t)
{
    static constexpr qt::OSType kTypes[] = {
        qt::FourCC("dvc "), qt::FourCC("dvcp"), qt::FourCC("dvpp"), qt::FourCC("dvsd"), qt::FourCC("dv25"),
        qt::FourCC("dv5n"), qt::FourCC("dv5p"), qt::FourCC("dv50"), qt::FourCC("AVdv"), qt::FourCC("AVd1"),
        qt::FourCC("avd1"), qt::FourCC("dvh1"), qt::FourCC("dvh5"), qt::FourCC("dvh6"), qt::FourCC("dvhp"),
        qt::FourCC("dvhq"), qt::FourCC("dvhd"),
    };
    for (qt::OSType k : kTypes)
        if (t == k)
            return true;
    return false;
}

// The codec mode of DV-family frames from their picture height and size:
// DVCPRO HD 1 to 4 for 1080- and 720-line pictures, DV25 5/6 and DV50 7/8
// otherwise; 0 for any other picture.
int CodecModeOf(qt::OSType type, int height, size_t frameBytes)
{
    if (!IsDvCodecType(type))
        return 0;
    if (height == 1080 || height == 720) {
        for (int mode = 1; mode <= 4; mode++)
            if (frameBytes == size_t(hdcodec::ModeFrameBytes[mode]) && height == hdcodec::ModeHeight(mode))
                return mode;
        return 0;
    }
    return DvCodecModeFor(frameBytes);
}

bool IsHdMode(int mode)
{
    return mode >= 1 && mode <= 4;
}

} // namespace

// One run of the general route; the end steps run whatever happened.
class GeneralRoute {
public:
    explicit GeneralRoute(CMovieEngine& engine)
        : e_(engine), o_(Options()), src_(Source()), run_(RunValues()), rc_(RunFlags())
    {
    }
    int Run();

private:
    bool SetupMediaSource();
    bool SetupOwnReaderSource();
    bool SetupMxfSource();
    void FindMxfSound();
    bool ReopenAvi();
    void ChooseOutputSize();
    bool AskCompression();
    bool Convert();
    bool CreateMovie();
    bool MeasureMovie();
    bool PrepareSound();
    bool CreateAviOutput(const OutputTiming& t);
    bool RunPictures();
    void End();

    CMovieEngine& e_;
    const ProcessOptions& o_;
    SourceInfo& src_;
    RunSettings& run_;
    RunControl& rc_;
    bool aviOutput_ = true;

    // The source.
    qt::Track videoTrack_ = nullptr;
    qt::Media videoMedia_ = nullptr;
    qt::Track soundTrack_ = nullptr;
    qt::Track secondTrack_ = nullptr;
    qt::TimeValue firstMediaTime_ = 0;
    qt::ImageDescription firstDesc_;
    size_t firstBytes_ = 0;
    qt::OSType codecType_ = 0;
    int codecMode_ = 0;
    int srcW_ = 0, srcH_ = 0, outW_ = 0, outH_ = 0;
    AviReader reader_;
    bool aviOpen_ = false;
    int32_t scale_ = 0, duration_ = 0;
    int64_t frames_ = 0;
    bool sound_ = false;
    // An MXF clip: its reader, its rate, and where its sound comes from.
    MxfReader mxf_;
    bool mxfOpen_ = false;
    uint32_t mxfNum_ = 0, mxfDen_ = 0;
    bool mxfSoundFiles_ = false;
    bool difSound_ = false;

    // The output.
    ResultFile resultFile_;
    std::string folder_;
    qt::MovieFile outFile_ = nullptr;
    qt::Movie outMovie_ = nullptr;
    AviWriter writer_;
};

int CMovieEngine::ProcessMovie()
{
    const ProcessOptions& o = Options();
    const SourceInfo& src = Source();
    const CadenceMode cadence = CadenceModeOf(o);
    // AVI sources into AVI output: our reader and writer, the cadence loop
    // for any cadence option (film motion included), else groups of five
    // for 24P film motion, else the plain loop.
    if (src.AviSource && RunValues().AviOutput)
        return ConvertAvi(cadence != CadenceMode::None ? 19 : o.FilmMotion24P ? 21 : 15);
    if (src.MpegSource)
        return ConvertMpegSource(*this);
    GeneralRoute route(*this);
    return route.Run();
}

int GeneralRoute::Run()
{
    if (!BeginRouteRun(e_.path_, ResultPath(o_, e_.sourceFolder_, run_.AviOutput), run_, rc_))
        return 0;
    e_.sourceTimecode_ = DvTimecode{};
    aviOutput_ = run_.AviOutput != 0;

    bool ok = src_.QuickTimeSource ? SetupMediaSource() : src_.MxfSource ? SetupMxfSource() : SetupOwnReaderSource();
    if (ok && !rc_.StopRequested)
        ok = Convert();
    End();
    return ok && !rc_.RunFailed;
}

bool GeneralRoute::ReopenAvi()
{
    uint32_t frames = 0;
    int extended = 0;
    const int code = reader_.Open(e_.path_, &frames, &extended);
    if (code != 0) {
        ShowError(AviErrorText(code));
        return false;
    }
    aviOpen_ = true;
    return true;
}

bool GeneralRoute::SetupMediaSource()
{
    qt::Movie movie = e_.movie_;
    videoTrack_ = qt::GetMovieIndTrackType(movie, 1, qt::fourcc::kVisualCharacteristic, qt::movieTrackCharacteristic);
    videoMedia_ = qt::GetTrackMedia(videoTrack_);
    if (!videoTrack_ || !videoMedia_) {
        ShowError("No Video in Movie");
        return false;
    }
    if (src_.AviSource) {
        // A DV AVI: its frames and sound come through our reader.
        if (!ReopenAvi())
            return false;
    } else {
        soundTrack_ =
            qt::GetMovieIndTrackType(movie, 1, qt::fourcc::kAudioCharacteristic, qt::movieTrackCharacteristic);
        if (!soundTrack_)
            ShowWarning("Warning: No Audio in Movie");
        else
            secondTrack_ =
                qt::GetMovieIndTrackType(movie, 2, qt::fourcc::kAudioCharacteristic, qt::movieTrackCharacteristic);
    }

    const qt::TimeValue first = FirstVideoSampleTime(movie);
    firstMediaTime_ = first >= 0 ? std::max<qt::TimeValue>(0, qt::TrackTimeToMediaTime(first, videoTrack_)) : 0;
    std::vector<uint8_t> sample;
    int64_t size = 0;
    const qt::OSErr err = qt::GetMediaSample(videoMedia_, &sample, int64_t(kPictureBytes), &size, firstMediaTime_,
                                             nullptr, nullptr, &firstDesc_, nullptr, 1, nullptr, nullptr);
    if (ShowQtError(err, "GetMediaSample Error"))
        return false;
    if (firstDesc_.depth > 24) {
        ShowError("Transparency or more than 24 bits/pixel not supported,\nuse Millions of Colors, Not Millions+");
        return false;
    }
    firstBytes_ = sample.size();
    codecType_ = firstDesc_.dataFormat;
    srcW_ = firstDesc_.width;
    srcH_ = firstDesc_.height;
    codecMode_ = CodecModeOf(codecType_, srcH_, firstBytes_);
    if (firstBytes_ == kDv25Frame525 || firstBytes_ == kDv25Frame625)
        DvReadTimecode(e_.sourceTimecode_, sample, src_.FrameRate, o_);

    // DV frames are compressed again with the source's own codec type (HD
    // for QuickTime output in the source's own mode).
    run_.DvCodecType = codecType_;
    if (IsHdMode(codecMode_) && !aviOutput_)
        run_.DvCodecType = qt::FourCC("AVd1");
    ChooseOutputSize();

    if (!aviOutput_) {
        bool ask = o_.UserSelectsCompression != 0;
        if (codecType_ == qt::FourCC("AVdv") && srcH_ >= 501) {
            ShowWarning("Avid PAL codec requires that you set Option for 4:2:0 sampling.");
            ask = true;
        }
        if (ask && !AskCompression())
            return false;
    }
    return true;
}

bool GeneralRoute::SetupOwnReaderSource()
{
    if (!ReopenAvi())
        return false;
    srcW_ = reader_.Width();
    srcH_ = reader_.Height();
    run_.DvCodecType = 0;
    ChooseOutputSize();
    if (!aviOutput_) {
        // Pictures of an AVI that our reader decodes go to QuickTime output
        // through the compressor chosen now.
        if (!AskCompression())
            return false;
        CommitUserSelectsCompression();
    }
    return true;
}

bool GeneralRoute::SetupMxfSource()
{
    // The clip is read again by a reader of the run's own.
    MxfDescriptor d;
    if (mxf_.ParseFile(e_.path_, &d) != kMxfVideoFile) {
        ShowError(Format("Could not open or read %s", e_.path_.c_str()));
        return false;
    }
    mxfOpen_ = true;
    if (!mxf_.SetupDecoder(d.Height, d.Width, d.BytesPerFrame))
        return false;
    if (d.RateNumerator == 0 || d.RateDenominator == 0) {
        ShowError("This format/frame size is not supported.");
        return false;
    }
    codecMode_ = mxf_.Mode();
    srcW_ = mxf_.PictureWidth();
    srcH_ = mxf_.PictureHeight();
    frames_ = mxf_.FrameCount();
    SourceSound() = SourceSoundFormat{2, 48000, 16};

    // The run's rate: 25 and 50 in hundredths, others in 1001ths.
    const double fps = double(d.RateNumerator) / double(d.RateDenominator);
    if (d.RateNumerator == 25 * d.RateDenominator) {
        mxfNum_ = 2500;
        mxfDen_ = 100;
    } else if (d.RateNumerator == 50 * d.RateDenominator) {
        mxfNum_ = 5000;
        mxfDen_ = 100;
    } else {
        mxfNum_ = uint32_t(std::min(fps * 1001 + 0.5, 4.0e9));
        mxfDen_ = 1001;
    }
    // The run's rate is a time scale: a damaged edit rate beyond one is refused.
    if (mxfNum_ == 0 || mxfNum_ > uint32_t(INT32_MAX)) {
        ShowError("This format/frame size is not supported.");
        return false;
    }
    // A clip without a whole frame is refused before the output replaces
    // the result of the run before.
    if (frames_ <= 0) {
        ShowError("Error: Zero-length Movie");
        return false;
    }
    if ((o_.Convert60iTo24P || o_.Remove2332Pulldown || o_.Remove32Pulldown) && mxfNum_ != 30000)
        ShowWarning("Warning: You are attempting 60i to 24P or pulldown removal on a non-60i source movie");

    switch (codecMode_) {
    case 6: run_.DvCodecType = qt::FourCC("dvcp"); break;
    case 5: run_.DvCodecType = qt::FourCC("dvc "); break;
    case 7:
    case 8: run_.DvCodecType = qt::FourCC("dv50"); break;
    default: run_.DvCodecType = qt::FourCC("AVd1"); break;
    }
    ChooseOutputSize();
    if (!aviOutput_ && RunFlags().BatchIndex < 2 && o_.UserSelectsCompression && !AskCompression())
        return false;

    // The first frame's timecode (60 Hz frames only: the pack sits where
    // a 525-line DV25 frame has it).
    std::vector<uint8_t> first(size_t(mxf_.FrameBytes()));
    if (mxf_.ReadVideoFrame(0, first.data(), uint32_t(first.size())) != 0) {
        const bool sixty = codecMode_ == 1 || codecMode_ == 2 || codecMode_ == 5 || codecMode_ == 8;
        if (sixty)
            DvReadTimecode(e_.sourceTimecode_, std::span<const uint8_t>(first.data(), kDv25Frame525),
                           src_.FrameRate, o_);
    }
    FindMxfSound();
    return true;
}

// The sound of a clip: its two sound files, else the DIF sound of its
// frames, else none after a warning.
void GeneralRoute::FindMxfSound()
{
    std::string ownFolderPath;
    mxfSoundFiles_ = mxf_.OpenSoundFiles(e_.path_, &ownFolderPath);
    if (mxfSoundFiles_)
        return;
    if (codecMode_ >= 5) {
        std::vector<uint8_t> first(size_t(mxf_.FrameBytes()));
        if (mxf_.ReadVideoFrame(0, first.data(), uint32_t(first.size())) != 0 &&
            DvReadAudioPack(first).Kind == DvAudioPackKind::Samples) {
            difSound_ = true;
            return;
        }
    }
    ShowWarning(Format("WARNING: could not find the Audio MXF files, for example\n%s\nfor this clip-- Output "
                       "Movie will be silent.\n",
                       ownFolderPath.c_str()));
}

void GeneralRoute::ChooseOutputSize()
{
    outW_ = o_.ResizeOn ? o_.ResizeWidth : srcW_;
    outH_ = o_.ResizeOn ? o_.ResizeHeight : srcH_;
    if (!o_.UserSelectsCompression && o_.ResizeOn && o_.ResizeWidth == 720) {
        if (o_.ResizeHeight == 576)
            run_.DvCodecType = qt::FourCC("dvcp");
        else if (o_.ResizeHeight == 480)
            run_.DvCodecType = qt::FourCC("dvc ");
    }
}

bool GeneralRoute::AskCompression()
{
    if (QtCompression().Ask())
        return true;
    // Cancel ends the run and the batch.
    if (QtCompression().Cancelled())
        rc_.StopRequested = 1;
    return false;
}

bool GeneralRoute::Convert()
{
    ShowProgress();
    folder_ = ResultFolder(o_, e_.sourceFolder_);
    if (!FrameSizeInRange(outW_, outH_) || !FrameSizeInRange(srcW_, srcH_)) {
        ShowError(Format("Cannot make %d x %d pictures from %d x %d: sizes must lie within 16 x 16 and 1920 x 1200",
                         outW_, outH_, srcW_, srcH_));
        return false;
    }
    // Source timing (measured before anything is created).
    if (src_.QuickTimeSource && !src_.AviSource) {
        if (!MeasureMovie())
            return false;
    } else if (mxfOpen_) {
        scale_ = int32_t(mxfNum_);
        duration_ = int32_t(mxfDen_);
    } else {
        scale_ = int32_t(std::min<uint32_t>(reader_.Rate(), INT32_MAX));
        duration_ = int32_t(std::min<uint32_t>(reader_.Scale(), INT32_MAX));
        frames_ = reader_.TotalFrames();
        if (scale_ <= 0 || duration_ <= 0) {
            ShowError(Format("The frame rate of this AVI (%u/%u) is not valid", reader_.Rate(), reader_.Scale()));
            return false;
        }
    }
    if (!aviOutput_ && !CreateMovie())
        return false;
    const OutputTiming t = OutputTimingFor(o_, scale_, duration_, frames_);
    run_.OutputTimeScale = t.TimeScale;
    run_.OutputFrameDuration = t.FrameDuration;
    run_.FrameRateNumerator = t.RateNumerator;
    run_.FrameRateDenominator = t.RateDenominator;
    e_.sourceRate_ = FrameRateRatio{uint32_t(scale_), uint32_t(duration_)};
    if (outMovie_)
        qt::SetMovieTimeScale(outMovie_, t.TimeScale);

    if (!PrepareSound())
        return false;
    if (aviOutput_ && !CreateAviOutput(t))
        return false;
    if (src_.QuickTimeSource)
        ShowCurrentFrameWnd();
    if (rc_.StopRequested)
        return true;
    if (outMovie_ && sound_ && !e_.CopySound(outMovie_))
        return false;
    if (src_.OwnReader)
        Ui().PlayerCloseAvi();
    if (!AllocFrameStore())
        return false;
    SetProgress("Processing frames...", 1);
    return RunPictures();
}

bool GeneralRoute::CreateMovie()
{
    return CreateOutputMovie(folder_, resultFile_, &outFile_, &outMovie_);
}

bool GeneralRoute::MeasureMovie()
{
    // Every sample of the video media, from the one shown first.
    SampleDurations durations;
    qt::TimeValue duration = 0, t = -1;
    qt::GetMediaNextInterestingTime(videoMedia_, qt::nextTimeMediaSample | qt::nextTimeEdgeOK, firstMediaTime_,
                                    qt::kFixed1, &t, &duration);
    if (t >= 0)
        firstMediaTime_ = t;
    while (t >= 0) {
        durations.Add(duration);
        t = NextMediaSampleTime(videoMedia_, t, &duration);
    }
    const int64_t frameDuration = FrameDurationOf(durations);
    const qt::TimeScale scale = qt::GetMediaTimeScale(videoMedia_);
    if (frameDuration == 0 || scale <= 0) {
        ShowError("Unexpected values for sample duration");
        return false;
    }
    scale_ = scale;
    duration_ = int32_t(frameDuration);
    frames_ = durations.Samples;
    return true;
}

bool GeneralRoute::PrepareSound()
{
    SourceSoundFormat& f = SourceSound();
    if (soundTrack_) {
        // Sound that the media services hold, copied frame by frame.
        if (!RunSoundCopy().Prepare(soundTrack_, secondTrack_))
            return false;
        sound_ = RunSoundCopy().On();
    } else if (aviOpen_ && reader_.HasSound()) {
        // The AVI's own sound stream (PCM only); its format as the reader
        // found it.
        sound_ = reader_.SoundIsPcm();
    } else if (mxfOpen_) {
        f = SourceSoundFormat{2, 48000, 16};
        sound_ = mxfSoundFiles_ || difSound_;
    } else if (aviOpen_ && src_.DvAvi && !IsHdMode(codecMode_) && codecMode_ != 0) {
        // A DV AVI without a sound stream: the sound of its DIF blocks.
        f = SourceSoundFormat{2, 48000, 16};
        sound_ = true;
    }
    // The sound header of an AVI output describes the sound as written (a
    // QuickTime output's sound track works its rate out from the source's).
    if (sound_ && aviOutput_ && CadenceModeOf(o_) != CadenceMode::None)
        f.SampleRate = CadenceSoundRate(o_, f.SampleRate, e_.sourceRate_,
                                        FrameRateRatio{run_.FrameRateNumerator, run_.FrameRateDenominator});
    return true;
}

bool GeneralRoute::CreateAviOutput(const OutputTiming& t)
{
    const bool dv50Unchanged = (codecMode_ == 7 || codecMode_ == 8) && !run_.DecodePictures && !o_.ResizeOn &&
                               (codecMode_ == 7) == (outH_ == 576);
    return CreateAviOutputFile(writer_, folder_, t.Frames, t.RateNumerator, t.RateDenominator, outW_, outH_,
                               dv50Unchanged, o_, run_, rc_);
}

bool GeneralRoute::RunPictures()
{
    std::unique_ptr<FrameSource> source;
    FrameSourceFormat format;
    if (mxfOpen_) {
        format.Decode = IsHdMode(codecMode_) ? FrameDecode::Hd
                        : codecMode_ >= 7    ? FrameDecode::Source
                                             : FrameDecode::Media;
        format.CodecMode = codecMode_;
        format.ExtractDvSound = difSound_;
        source = std::make_unique<MxfFrameSource>(mxf_, mxfSoundFiles_, mxfNum_, mxfDen_);
    } else if (aviOpen_) {
        const uint32_t firstFrameBytes = src_.DvAvi ? AviFirstFrameBytes(reader_) : 0;
        const int hdMode = src_.DvAvi ? AviHdMode(reader_.Width(), reader_.Height(), firstFrameBytes) : 0;
        format = AviSourceFormat(reader_, src_, hdMode, firstFrameBytes);
        format.ExtractDvSound = !aviOutput_ && sound_ && !reader_.HasSound() && format.CodecMode >= 5;
        source = std::make_unique<AviFrameSource>(reader_, firstDesc_);
    } else {
        format.Decode = IsHdMode(codecMode_) ? FrameDecode::Hd : FrameDecode::Media;
        format.CodecMode = codecMode_;
        format.MediaPreview = true;
        format.TimeScale = scale_;
        format.FrameDuration = duration_;
        source = std::make_unique<MediaFrameSource>(videoMedia_, firstMediaTime_, frames_);
    }
    source->SetFormat(format);
    AviFrameSink aviSink(writer_);
    e_.loopSource_ = source.get();
    e_.loopSink_ = aviOutput_ ? &aviSink : nullptr;
    const int result = e_.MakeVideoTrack(aviOutput_ ? nullptr : outMovie_, srcW_, srcH_);
    e_.loopSource_ = nullptr;
    e_.loopSink_ = nullptr;
    return result != 0;
}

void GeneralRoute::End()
{
    const bool failed = rc_.RunFailed != 0;
    if (outMovie_ && RunSound().HasTrack())
        e_.FinishSoundTrack();
    if (aviOutput_) {
        e_.KeepResultFile(writer_.TakeResultFile());
        if (writer_.IsOpen())
            writer_.Close();
    }
    // Written with what it holds, also after a stop or a failure.
    EndOutputMovie(outMovie_, outFile_, folder_, !failed && !rc_.RunFailed);
    // The result stays locked until the driver is done with it.
    if (resultFile_.IsOpen())
        e_.KeepResultFile(std::move(resultFile_));
    reader_.Close();
    if ((rc_.StopRequested || rc_.RunFailed) && src_.OwnReader)
        Ui().PlayerShowForAvi(e_.path_);
    if (aviOutput_)
        GuideSetStepAvi(3);
    else
        GuideSetStep(3);
    if (src_.QuickTimeSource)
        HideCurrentFrameWnd();
    SetProgress("", 0);
    HideProgress();
}
