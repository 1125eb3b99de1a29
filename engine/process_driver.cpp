/*
 * Runs a processing job: either the single movie already open in the engine, or each line of the
 * batch text opened in turn. For each entry it checks the options against the source. It then
 * decides whether pictures must be decoded and how many pulldown passes to run, and chooses the
 * AVI or QuickTime route. Afterwards it reads the flags left in RunFlags to tell success, failure
 * and a user stop apart. Results are written as newmovie.avi or newmovie.mov in the result folder.
 * In a batch each result is then moved to a final name that replaces no existing file and no batch
 * source. The helpers work on '/'-separated path strings.
 */
#include "engine/process_driver.h"

#include <sys/stat.h>

#include <filesystem>

#include "engine/file_move.h"
#include "engine/movie_engine.h"
#include "engine/mpeg_player_seam.h"
#include "engine/process_options.h"
#include "engine/qt_compression.h"
#include "engine/run_control.h"
#include "engine/source_info.h"
#include "engine/user_interface.h"
#include "engine/vfw_compress.h"
#include "platform/thread.h"

namespace fs = std::filesystem;

namespace {

std::string FolderOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    // The folder keeps its trailing slash, so a name can be appended directly; a bare name gives
    // an empty folder.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file name without its extension; a name without a dot (or whose only
// dot starts it) is kept whole.
std::string StemOf(const std::string& path)
{
    std::string name = NameOf(path);
    size_t dot = name.find_last_of('.');
    // Only the last extension goes: clip.v2.mov gives clip.v2.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string WithoutTrailingSlash(std::string folder)
{
    // A lone '/' is kept, so the root folder does not become an empty string.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

bool IsBatchSource(const std::string& path, const std::vector<std::string>& sources)
{
    for (const std::string& s : sources)
        if (SameFile(path, s))
            return true;
    return false;
}

// A final name that replaces nothing: neither one of the batch's own
// sources nor anything that exists (an earlier result of this batch, a file
// of the user's, a folder): the given one, else the same name with "NEW"
// (and a number) in front.
std::string FreeFinalName(const std::string& finalName, const std::vector<std::string>& sources)
{
    const std::string folder = FolderOf(finalName);
    const std::string name = NameOf(finalName);
    std::string candidate = finalName;
    // Tries the given name, then NEWclip.mov, NEW2clip.mov, NEW3clip.mov and so on. The prefix
    // goes on the file name, not the folder.
    for (int i = 1; i <= 1000; i++) {
        if (!IsBatchSource(candidate, sources) && !NameTaken(candidate))
            break;
        candidate = folder + "NEW" + (i > 1 ? std::to_string(i) : std::string()) + name;
    }
    return candidate;
}

// A result that could not take its final name moves to a name that no later
// entry writes ("newmovie1.avi", ...); empty when even that fails.
std::string KeepUnmovedResult(const std::string& newmovie)
{
    const size_t dot = newmovie.find_last_of('.');
    const std::string stem = newmovie.substr(0, dot), ext = newmovie.substr(dot);
    for (int i = 1; i <= 1000; i++) {
        // newmovie.avi is tried as newmovie1.avi, then newmovie2.avi and so on; a failed move
        // moves on to the next number.
        const std::string kept = stem + std::to_string(i) + ext;
        if (!NameTaken(kept) && MoveFileNoReplace(newmovie, kept, nullptr))
            return kept;
    }
    return std::string();
}

bool Route24P(const ProcessOptions& o)
{
    // Any of these sends the entry through ProcessMovie, even from AVI to AVI.
    return o.Remove2332Pulldown || o.Remove32Pulldown || o.Convert60iTo24P || o.Convert24PTo60i32 ||
           o.Convert24PTo60i2332 || o.FilmMotion24P;
}

} // namespace

std::vector<std::string> SplitBatchText(const std::string& text, size_t* total)
{
    std::vector<std::string> entries;
    size_t count = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        // Trailing CR, spaces and tabs are dropped, so CRLF line ends and padding never become
        // part of a path, and blank lines are not counted.
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos)
            continue;
        // count keeps rising past kMaxBatchEntries, so the caller can report how many lines there
        // were in all.
        if (count++ < kMaxBatchEntries)
            entries.push_back(line.substr(first));
    }
    if (total)
        *total = count;
    return entries;
}

std::string ResultFolder(const ProcessOptions& o, const std::string& sourceFolder)
{
    // No folder chosen (or an empty one): beside the source.
    if (!o.UserSelectsOutputFolder || o.OutputFolder.empty())
        return sourceFolder;
    return WithoutTrailingSlash(o.OutputFolder) + "/";
}

std::string ResultPath(const ProcessOptions& o, const std::string& sourceFolder, bool aviOutput)
{
    return ResultFolder(o, sourceFolder) + (aviOutput ? "newmovie.avi" : "newmovie.mov");
}

bool IsNewMoviePath(const std::string& path)
{
    // Matches on the file name prefix only, whatever the folder or extension.
    return NameOf(path).rfind("newmovie.", 0) == 0;
}

bool ResultWouldReplaceSource(const std::string& source, const std::string& result)
{
    struct stat src, res;
    // lstat on the result, so a symbolic link to the source does not match. Only a regular file
    // with one link, on the source's device and inode, counts; a result that does not exist cannot
    // replace anything.
    if (stat(source.c_str(), &src) != 0 || lstat(result.c_str(), &res) != 0)
        return false;
    return S_ISREG(res.st_mode) && res.st_nlink == 1 && res.st_dev == src.st_dev && res.st_ino == src.st_ino;
}

std::string MakeAuxFileBase(const std::string& source, const std::string& outputFolder)
{
    // /m/clip.mov gives /m/clip here, and /out/clip with an output folder of /out/.
    if (outputFolder.empty())
        return FolderOf(source) + StemOf(source);
    return WithoutTrailingSlash(outputFolder) + "/" + StemOf(source);
}

std::string BatchFinalName(const std::string& source, bool mpeg, bool aviOutput,
                           const std::string& outputFolder)
{
    std::string folder;
    bool landsInSourceFolder = true;
    if (!outputFolder.empty()) {
        folder = WithoutTrailingSlash(outputFolder) + "/";
        std::string srcFolder = FolderOf(source);
        // An output folder that is the source's own folder counts as landing beside it; a source
        // with no folder is compared with ".".
        landsInSourceFolder = SameFile(folder, srcFolder.empty() ? "." : srcFolder);
    } else {
        folder = FolderOf(source);
    }
    // /m/clip.mov going to QuickTime beside the source gives /m/NEWclip.mov; with an output folder
    // of /out/ it gives /out/clip.mov.
    std::string name = (landsInSourceFolder && !mpeg) ? "NEW" : "";
    return folder + name + StemOf(source) + (aviOutput ? ".avi" : ".mov");
}

int ProcessThreadProc()
{
    RunControl& rc = RunFlags();
    ProcessOptions& opt = Options();
    SourceInfo& src = Source();
    RunSettings& run = RunValues();
    CMovieEngine* engine = MovieEngine();

    rc.Running = 1;
    // The previews read and draw nothing while a run works.
    if (engine)
        engine->StopPreviews();
    MpegClose();

    std::vector<std::string> entries;
    const bool batch = rc.BatchRun != 0;
    size_t count = 1;
    if (batch) {
        size_t total = 0;
        entries = SplitBatchText(rc.BatchText(), &total);
        count = entries.size();
        if (total > count)
            ShowBatchWarning(Format("Warning: the batch holds %zu movies; only the first %d are processed", total,
                                    kMaxBatchEntries));
    }

    // StopRequested is cleared only here, so a stop during any entry is still seen by the checks
    // of the later ones.
    rc.StopRequested = 0;
    run.UncompressedOutput = 0;
    Compression().NewRun();
    QtCompression().NewRun();
    std::string lastFinalName;
    bool anyFailed = false;
    bool anyFinal = false;

    // With no engine nothing runs, and a batch then reports an empty batch.
    for (size_t i = 0; i < count && engine; i++) {
        // The entry's result file stays locked until the entry is done with
        // it (moved to its final name in a batch).
        struct ReleaseAtEnd {
            CMovieEngine* e;
            // Runs on every continue and break, as well as at the end of each pass.
            ~ReleaseAtEnd() { e->ReleaseResultFile(); }
        } release{engine};
        rc.RunFailed = 0;
        std::string path;
        if (batch) {
            rc.BatchIndex = static_cast<int>(i + 1);
            path = entries[i];
            if (!engine->Open(path)) {
                // A failed open counts as a failure only when RunFailed was set; otherwise the
                // entry is just skipped.
                anyFailed = anyFailed || rc.RunFailed;
                continue;
            }
        } else {
            rc.BatchIndex = 0;
            path = engine->GetPath();
            // A single movie is opened again only when no reader holds it already.
            if (!src.OwnReader && !src.QuickTimeSource && !src.MpegSource) {
                if (!engine->Open(path))
                    break;
            }
        }

        const std::string outputFolder =
            opt.UserSelectsOutputFolder && !opt.OutputFolder.empty() ? opt.OutputFolder : std::string();
        run.AuxFileBase = MakeAuxFileBase(path, outputFolder);

        // Options the source cannot take: warned about (silently in a batch),
        // the entry is skipped without counting as failed.
        if (src.AviSource && src.UncompressedAvi && opt.YuvProcessing) {
            ShowWarning("YUV processing (in Advanced Options) cannot be used with\nuncompressed AVI source movie");
            continue;
        }
        if (src.AviSource && src.OwnReader && !src.DvAvi && opt.YuvProcessing) {
            ShowWarning("YUV processing (in Advanced Options) not supported\nwith VfW-compressed AVI's");
            continue;
        }

        if (src.MpegSource) {
            // The open's decode reads the rate from the stream.
            if (MpegImport* m = InstalledMpegImport())
                m->WaitWhileRunning();
            // Rounded to whole frames per second: 29.97 gives 30 and 23.976 gives 24.
            src.FrameRate = static_cast<int>(MpegFrameRate() + 0.5f);
        }

        run.DecodePictures = 1;
        run.FramesWritten = 0;

        if (src.MxfSource) {
            if (src.FrameRate == 30 && (opt.Convert60iTo24P || opt.Remove32Pulldown || opt.Convert24PTo60i32 ||
                                        opt.Convert24PTo60i2332)) {
                ShowWarning("Choose 2:3:3:2 pulldown removal for HVX200 .mxf files\nOr turn off 24P processing "
                            "for file conversion only\n24P options have been turned off");
                Clear24POptions();
                continue;
            }
            if (opt.FilmMotion24P) {
                ShowWarning("24P film-motion not supported for MXF files, use the 24P Edit Options for MXF");
                continue;
            }
        }

        // Compressed frames pass unchanged only when nothing alters the
        // pictures.
        if (!ChangesPictures(opt) &&
            (opt.Remove2332Pulldown || !(opt.Convert60iTo24P || opt.Remove32Pulldown || opt.Convert24PTo60i32 ||
                                         opt.Convert24PTo60i2332)))
            run.DecodePictures = 0;

        run.PulldownPassCount = 1;
        // Two passes only for 30 fps sources with a removal option chosen.
        if (src.FrameRate == 30 && opt.TwoPassPulldown && (opt.Remove2332Pulldown || opt.Remove32Pulldown))
            run.PulldownPassCount = 2;

        if (src.MxfSource && opt.TwoPassPulldown) {
            ShowWarning("Cannot use 2 Pass pulldown removal with MXF files");
            continue;
        }

        // AVI unless QuickTime is forced, and DV AVI when the user chooses no compressor.
        run.AviOutput = opt.AlwaysMakeQuickTime ? 0 : 1;
        run.DvAviOutput = run.AviOutput && !opt.UserSelectsCompression;

        const bool aviSource = src.AviSource != 0;
        const bool mpeg = src.MpegSource != 0;
        int ok;
        // Only an AVI source going to AVI with no 24P option takes the direct AVI route.
        if (!Route24P(opt) && aviSource && run.AviOutput)
            ok = engine->ProcessToAvi();
        else
            ok = engine->ProcessMovie();

        // Checked only when the route neither failed nor was stopped.
        if (!rc.RunFailed && !rc.StopRequested && ok && run.FramesWritten == 0)
            ShowError("Error: Zero-length Movie");
        if (!rc.RunFailed && !rc.StopRequested && !ok)
            rc.RunFailed = 1; // a route that failed without a box of its own

        if (rc.RunFailed) {
            anyFailed = true;
            if (rc.StopRequested)
                break;   // e.g. the compressor choice was cancelled
            continue;
        }
        if (rc.StopRequested) {
            ShowMessage("Processing aborted");
            break;
        }
        if (!batch)
            ShowMessage("Processing completed OK");

        std::string newmovie = ResultPath(opt, engine->SourceFolder(), run.AviOutput);
        src.AviSource = run.AviOutput;

        if (!batch) {
            rc.SetResultPath(newmovie);
            rc.JustProcessed = 1;
            rc.OpenResultRequest = 1;
        } else {
            // The batch entries are passed, so a final name never lands on a source still waiting
            // to be processed.
            std::string finalName =
                FreeFinalName(BatchFinalName(path, mpeg, run.AviOutput, outputFolder), entries);
            std::string why;
            if (MoveFileNoReplace(newmovie, finalName, &why)) {
                lastFinalName = finalName;
                anyFinal = true;
            } else {
                // The next entry writes newmovie again, so the result is first moved aside under a
                // numbered name. If even that fails, the batch stops.
                anyFailed = true;
                const std::string kept = KeepUnmovedResult(newmovie);
                if (kept.empty()) {
                    ShowError(Format("Could not move %s to %s:\n%s\nThe batch stops here, so that the result is "
                                     "not overwritten",
                                     newmovie.c_str(), finalName.c_str(), why.c_str()));
                    break;
                }
                ShowError(Format("Could not move %s to %s:\n%s\nThe result is kept as %s", newmovie.c_str(),
                                 finalName.c_str(), why.c_str(), kept.c_str()));
            }
        }
    }

    // A failure outranks a stop: a batch with a failed entry and a later stop reports errors.
    // Every outcome clears BatchRun.
    if (batch) {
        if (anyFailed) {
            rc.BatchRun = 0;
            ShowMessage("Batch processing completed with errors");
        } else if (rc.StopRequested) {
            rc.BatchRun = 0;
            ShowMessage("Batch processing aborted by user");
        } else if (!anyFinal) {
            rc.BatchRun = 0;
            ShowMessage("Nothing to process - batch empty");
        } else {
            rc.BatchRun = 0;
            ShowMessage("Batch processing completed OK");
            // Only a batch with no failure and no stop opens a result: the last one moved.
            rc.SetResultPath(lastFinalName);
            rc.JustProcessed = 1;
            rc.OpenResultRequest = 1;
        }
    }

    GuideSetStep(5);
    // Cleared as the job's last step, after every message has been shown.
    rc.Running = 0;
    return 0;
}

bool StartProcessThread()
{
    return StartDetachedThread([] { ProcessThreadProc(); }, 8u << 20);
}
