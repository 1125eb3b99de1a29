/*
 * Holds the process-wide engine pointer and the engine's commands on the open movie: open, close,
 * new, save as, export and window title. Open resets the shared SourceInfo, then chooses by ending
 * or sniffed contents. AVI goes through AviReader, with DV AVIs passed on; MXF goes through
 * MxfReader and MPEG to the player. DV, DV AVI and QuickTime reach OpenThroughMediaServices, which
 * fills movie_, rate, frame count and controller. Each failed open goes through refuse. SaveAsName
 * and Export build on Close and Open, so a save closes the movie before its file is moved or
 * copied, then reopens it.
 */
#include "engine/movie_engine.h"

#include <algorithm>
#include <atomic>
#include <cctype>

#include "engine/avi_reader.h"
#include "engine/cadence_rates.h"
#include "engine/file_move.h"
#include "engine/file_sniffer.h"
#include "engine/movie_times.h"
#include "engine/mpeg_player_seam.h"
#include "engine/mxf_reader.h"
#include "engine/process_options.h"
#include "engine/run_control.h"
#include "engine/source_info.h"
#include "engine/user_interface.h"

namespace {

// Atomic so that setting and reading the one engine pointer from different threads does not race.
std::atomic<CMovieEngine*> g_engine{nullptr};

std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Compares the ending with case ignored: "clip.Avi" ends with "AVI".
bool EndsWithNoCase(const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && Upper(s.substr(s.size() - end.size())) == Upper(end);
}

// A result of a run, as opposed to a source the user opened.
bool IsResultFile(const std::string& path)
{
    // Only the last path component counts, so "/tmp/NewMovie.mov" is a result file.
    size_t slash = path.find_last_of('/');
    std::string name = Upper(slash == std::string::npos ? path : path.substr(slash + 1));
    return name == "NEWMOVIE.AVI" || name == "NEWMOVIE.MOV";
}

enum class MovieOpen { Ok, FileFailed, ReadFailed };

// Reads the movie of a file through the media services, read-only.
MovieOpen OpenMediaMovie(const std::string& path, qt::Movie* out, qt::FSSpec* spec)
{
    *out = nullptr;
    // The spec is filled even when the open fails.
    qt::FSMakeFSSpec(0, 0, path, spec);
    qt::MovieFile file = nullptr;
    if (qt::OpenMovieFile(spec, &file, qt::fsRdPerm) != qt::noErr || !file)
        return MovieOpen::FileFailed;
    int16_t resId = 0;
    qt::Movie movie = nullptr;
    qt::OSErr err = qt::NewMovieFromFile(&movie, file, &resId, nullptr, qt::newMovieActive, nullptr);
    // The movie file is closed as soon as the movie has been read, on success and failure alike.
    qt::CloseMovieFile(file);
    if (err != qt::noErr || !movie) {
        // A movie made before an error is disposed of, so ReadFailed leaves *out null.
        if (movie)
            qt::DisposeMovie(movie);
        return MovieOpen::ReadFailed;
    }
    *out = movie;
    return MovieOpen::Ok;
}

} // namespace

CMovieEngine* MovieEngine()
{
    return g_engine.load();
}

void SetMovieEngine(CMovieEngine* engine)
{
    g_engine.store(engine);
}

CMovieEngine::CMovieEngine()
    : moviePlayback_([](const MainPicture& p) { Ui().ShowMainPicture(p); },
                     [](int percent) { Ui().MovieControllerSetSlider(percent); })
{
}

void CMovieEngine::StopPreviews()
{
    aviPreview_.Stop();
    moviePlayback_.Stop();
}

CMovieEngine::~CMovieEngine()
{
    // Releases the controller and movie still held; other members clean up through their own
    // destructors.
    DisposeMovie();
}

void CMovieEngine::DisposeMovie()
{
    // The controller goes before the movie it was made on; both pointers are nulled, so a second
    // call does nothing.
    if (controller_) {
        qt::DisposeMovieController(controller_);
        controller_ = nullptr;
    }
    if (movie_) {
        qt::DisposeMovie(movie_);
        movie_ = nullptr;
    }
}

int CMovieEngine::Open(const std::string& path)
{
    // An empty path leaves the current movie open.
    if (path.empty()) {
        ShowError("Empty pathname: Could not open Movie");
        return 0;
    }
    // The previous movie is closed before the new path is tried, so a failed open leaves nothing
    // open.
    Close();
    path_ = path;
    size_t slash = path.find_last_of('/');
    sourceFolder_ = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    SourceInfo& src = Source();
    src.ClearKind();
    src.FrameCount = 0;
    src.VideoRate = src.VideoScale = 0;

    RunControl& rc = RunFlags();
    // While the batch window is open and no batch runs, opening only adds the path to the batch
    // and reports success.
    if (rc.BatchWindowOpen && !rc.BatchRun) {
        Ui().BatchAddOpenedMovie(path);
        return 1;
    }

    // Whatever fails below leaves nothing open and no kind flag set.
    auto refuse = [&](bool keepPath) {
        Ui().ClearMainDisplay();
        // Type1DvAvi survives ClearKind, so SaveAs still offers an AVI name for a refused Type 1
        // AVI.
        int type1 = src.Type1DvAvi;
        src.ClearKind();
        src.Type1DvAvi = type1;
        if (!keepPath)
            path_.clear();
        return 0;
    };

    if (path.size() >= 3 && EndsWithNoCase(path, "AVI")) {
        // Pause and stop requests left from an earlier run are cleared before reading.
        rc.Paused = 0;
        rc.StopRequested = 0;
        AviReader reader;
        uint32_t frames = 0;
        int extended = 0;
        int code = reader.Open(path, &frames, &extended);
        if (code != 0) {
            ShowError(AviErrorText(code));
            reader.Close();
            return refuse(false);
        }
        src.ExtendedAvi = extended;
        src.FrameCount = frames;
        src.UncompressedAvi = reader.IsUncompressed();
        if (reader.IsType1()) {
            // Kept as the path of a Type 1 AVI, but not open: a run opens it
            // again and is refused again.
            reader.Close();
            ShowWarning(kAviType1Warning);
            src.Type1DvAvi = 1;
            return refuse(true);
        }
        // A non-DV AVI stays with our own reader and the player; no media-services movie is made,
        // so movie_ stays null.
        if (!reader.IsDv()) {
            reader.Close();
            src.AviSource = 1;
            src.OwnReader = 1;
            Ui().PlayerShowForAvi(path);
            openState_ = 1;
            SetWindowTitle();
            return 1;
        }
        // A DV AVI is marked both AVI and QuickTime source and goes on to the media services.
        src.AviSource = 1;
        src.QuickTimeSource = 1;
        src.DvAvi = 1;
        reader.Close();
    } else if (path.size() >= 2 && EndsWithNoCase(path, "DV")) {
        src.QuickTimeSource = 1;
    } else if (path.size() >= 3 && EndsWithNoCase(path, "MXF")) {
        // The clip's rate, length and size are known from its opening on.
        MxfReader clip;
        MxfDescriptor d;
        if (clip.ParseFile(path, &d) != kMxfVideoFile) {
            ShowError(Format("Could not open or read %s", path.c_str()));
            return refuse(false);
        }
        src.MxfSource = 1;
        src.OwnReader = 1;
        // Rounded to the nearest integer: 29.97 gives 30.
        src.FrameRate = int(std::min(d.FramesPerSecond, 1.0e6f) + 0.5f);   // a damaged rate stays an int
        src.VideoRate = d.RateNumerator;
        src.VideoScale = d.RateDenominator;
        src.FrameCount = clip.FrameCount();
        Ui().PlayerShowForAvi(path);
        SetWindowTitle();
        openState_ = 1;
        return 1;
    } else {
        // With no known ending, the file's contents decide.
        int kind = SniffMovieFile(path);
        if (kind == kSniffMpeg) {
            Ui().PlayerShowForMpeg(path);
            SetWindowTitle();
            openState_ = 1;
            src.MpegSource = 1;
            return 1;
        }
        if (kind != kSniffQuickTime) {
            if (path.find("welcome.jpg") != std::string::npos)
                ShowError("Could not open welcome.jpg\nPlease copy welcome.jpg into the application's folder");
            else
                ShowError(SniffErrorText(path));
            return refuse(false);
        }
        src.QuickTimeSource = 1;
    }

    if (!OpenThroughMediaServices())
        return refuse(false);
    return 1;
}

int CMovieEngine::OpenThroughMediaServices()
{
    // Player previews of our own readers are closed before the media services take the file.
    Ui().PlayerCloseMpeg();
    Ui().PlayerCloseAvi();
    SourceInfo& src = Source();
    qt::FSSpec spec;
    switch (OpenMediaMovie(path_, &movie_, &spec)) {
    case MovieOpen::FileFailed:
        ShowError("OpenMovieFile error: Could not open Movie");
        return 0;
    case MovieOpen::ReadFailed:
        ShowError("NewMovieFromFile error: Could not open Movie");
        return 0;
    case MovieOpen::Ok:
        break;
    }

    // The frame rate from the distance of the first two video samples,
    // rounded (1001 units in a 30000 scale give 30).
    qt::TimeValue t0 = NextVideoSampleTime(movie_, 0);
    // -1 marks a missing second sample when the first was not found.
    qt::TimeValue t1 = t0 >= 0 ? NextVideoSampleTime(movie_, t0) : -1;
    qt::TimeScale scale = qt::GetMovieTimeScale(movie_);
    // With fewer than two samples, the rate and scale keep Open's zeros. With samples 1001 apart
    // in a 30000 scale, VideoRate is 30000 and VideoScale is 1001.
    if (t0 >= 0 && t1 > t0) {
        src.FrameRate = IntegerFrameRate(scale, t1 - t0);
        src.VideoRate = static_cast<uint32_t>(scale);
        src.VideoScale = static_cast<uint32_t>(t1 - t0);
    }
    // FrameCount is the sample count of the first track with the visual characteristic; without
    // one it stays 0.
    qt::Track video = qt::GetMovieIndTrackType(movie_, 1, qt::fourcc::kVisualCharacteristic,
                                               qt::movieTrackCharacteristic);
    if (video)
        src.FrameCount = qt::GetMediaSampleCount(qt::GetTrackMedia(video));

    AttachController(movie_);
    openState_ = 1;
    qt::SetMoviePlayHints(movie_, 256, 1048832);
    SetWindowTitle();
    // fileSpec_ changes only after a successful read.
    fileSpec_ = spec;
    Ui().ShowQuickTimeMovie();
    return 1;
}

// Does nothing.
void CMovieEngine::FitWindow() {}

void CMovieEngine::AttachController(qt::Movie movie)
{
    if (!movie)
        return;
    qt::GetMovieBox(movie, &movieBox_);
    // The box is moved to the origin so the controller places the movie at its top left.
    qt::MacOffsetRect(&movieBox_, static_cast<int16_t>(-movieBox_.left), static_cast<int16_t>(-movieBox_.top));
    // A controller left from an earlier movie is disposed of first.
    if (controller_)
        qt::DisposeMovieController(controller_);
    controller_ = qt::NewMovieController(movie, &movieBox_, qt::mcTopLeftMovie);
    int32_t one = 1;
    qt::MCDoAction(controller_, 32, &one);
}

void CMovieEngine::Close()
{
    // The players, MPEG file and previews are closed before the movie and controller are disposed
    // of. The path is cleared last, so the title shows the application name alone.
    Ui().PlayerCloseAvi();
    Ui().PlayerCloseMpeg();
    MpegForgetFile();
    aviPreview_.ClearOpen();
    moviePlayback_.Close();
    openState_ = 0;
    DisposeMovie();
    Ui().ClearMainDisplay();
    path_.clear();
    SetWindowTitle();
}

int CMovieEngine::New()
{
    Close();
    // On failure nothing is open and the path stays empty.
    movie_ = qt::NewMovie(qt::newMovieActive);
    if (!movie_)
        return 0;
    path_ = "Untitled";
    SetWindowTitle();
    AttachController(movie_);
    openState_ = 1;
    return 1;
}

void CMovieEngine::SaveAs()
{
    // A refused Type 1 AVI still counts as AVI here.
    const bool avi = Source().AviSource || Source().Type1DvAvi;
    std::string name = Ui().AskSaveName(avi ? "AVI Files (*.avi) " : "Quicktime Files (*.mov) ",
                                        avi ? " *.avi" : " *.mov");
    // An empty name means the dialog was cancelled; the guide still moves to step 5.
    if (name.empty()) {
        GuideSetStep(5);
        return;
    }
    SaveAsName(name);
}

int CMovieEngine::SaveAsName(const std::string& chosen)
{
    const bool avi = Source().AviSource || Source().Type1DvAvi;
    const char* ext = avi ? ".avi" : ".mov";
    std::string name = chosen;
    // A name already ending in the extension, case ignored, is kept ("Clip.MOV"); otherwise it is
    // appended ("Clip" becomes "Clip.mov").
    if (!(name.size() >= 6 && EndsWithNoCase(name, ext)))
        name += ext;

    // Copied before Close clears path_.
    const std::string old = path_;
    Close();
    // Choosing the current name skips the move or copy and only reopens.
    if (name != old) {
        // A result moves to its name; a source is copied, never moved.  Any
        // file of the chosen name is replaced only once the new one is whole.
        bool ok = IsResultFile(old) ? MoveFileReplacing(old, name) : CopyFileReplacing(old, name);
        if (!ok) {
            ShowError(Format("Could not rename %s to %s\nVolume is read-only or file may be in use\nby another "
                             "application",
                             old.c_str(), name.c_str()));
            // After a failed move or copy, the old file is opened again so the user keeps a movie.
            Open(old);
            return 0;
        }
    }
    int opened = Open(name);
    GuideSetStep(5);
    return opened;
}

void CMovieEngine::Export()
{
    // A path with nothing open, such as a batch entry, cannot be exported.
    if (path_.empty() || !openState_) {
        ShowError("There is no movie to export");
        return;
    }
    if (Source().ExtendedAvi &&
        !Ui().AskOkCancel("Exporting an Extended AVI\nWarning: only first 5 minutes can be exported\nUse "
                          "File->SaveAs to save a full-length Extended AVI\nClick OK to proceed"))
        return;

    // Sources read by our own readers have no media-services movie: open one
    // for the export, or refuse.
    qt::Movie movie = movie_;
    qt::Movie own = nullptr;
    // Sources read by our own readers get a temporary movie, disposed of after the conversion.
    if (!movie) {
        qt::FSSpec spec;
        if (OpenMediaMovie(path_, &own, &spec) != MovieOpen::Ok) {
            ShowError(Format("This movie cannot be exported: %s", path_.c_str()));
            return;
        }
        movie = own;
    }

    GuideSetStep(4);
    qt::SetMovieProgressProc(movie, [](qt::Movie, int16_t message, int16_t, qt::Fixed percent) -> qt::OSErr {
        if (message == qt::movieProgressUpdatePercent)
            SetProgress("Exporting...", static_cast<int>((int64_t(percent) * 100) >> 16));
        return qt::noErr;
    });
    qt::OSErr err = qt::ConvertMovieToFile(movie, nullptr, nullptr, 0, qt::kCreatorTVOD, qt::smSystemScript, nullptr,
                                           qt::showUserSettingsDialog | qt::movieToFileOnlyExport |
                                               qt::createMovieFileDeleteCurFileFlag,
                                           nullptr);
    if (own)
        qt::DisposeMovie(own);
    // A cancel in the settings dialog is not reported as an error.
    if (err != qt::noErr && err != qt::userCanceledErr)
        ShowQtError(err, "ConvertMovieToFile");
    GuideSetStep(5);
}

void CMovieEngine::RequestProcessing()
{
    // While an options page is open (1 to 3), processing waits; any other value starts it.
    switch (Ui().OpenOptionPage()) {
    case 1:
        ShowWarning("Please OK or Cancel Process Options");
        return;
    case 2:
        ShowWarning("Please OK or Cancel Advanced Options");
        return;
    case 3:
        ShowWarning("Please OK or Cancel 24P Editing Options");
        return;
    default:
        Ui().StartProcessing();
    }
}

void CMovieEngine::SetWindowTitle()
{
    std::string name = GetFileName();
    std::string title;
    // "App - file" when both are known, otherwise whichever is non-empty.
    if (!appName_.empty() && !name.empty())
        title = appName_ + " - " + name;
    else
        title = appName_.empty() ? name : appName_;
    Ui().SetWindowTitle(title);
}

std::string CMovieEngine::GetFileName() const
{
    // The part after the last '/', or the whole path when there is none.
    size_t slash = path_.find_last_of('/');
    return slash == std::string::npos ? path_ : path_.substr(slash + 1);
}

std::string CMovieEngine::GetAppName() const
{
    return appName_;
}

qt::Movie CMovieEngine::GetMovie() const
{
    return movie_;
}

std::string CMovieEngine::GetPath() const
{
    return path_;
}
