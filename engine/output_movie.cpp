/*
 * Sets up and finishes the output file of a processing run. BeginRouteRun clears the pause and
 * stop flags and the earlier output timing, and refuses a source that is itself a result.
 * CreateOutputMovie checks that the folder is writable, locks "newmovie.mov" through the
 * ResultFile, then makes the QuickTime movie at the descriptor path that the lock gives.
 * CreateAviOutputFile picks a compressor, DV or RGB24 header for "newmovie.avi" and records that
 * choice in RunSettings. EndOutputMovie writes, closes and disposes of the movie, then deletes the
 * leftover resource file.
 */
#include "engine/output_movie.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/avi_writer.h"
#include "engine/process_driver.h"
#include "engine/process_options.h"
#include "engine/result_file.h"
#include "engine/run_control.h"
#include "engine/sound_copy.h"
#include "engine/source_info.h"
#include "engine/user_interface.h"
#include "engine/vfw_compress.h"

bool BeginRouteRun(const std::string& path, const std::string& result, RunSettings& run, RunControl& rc)
{
    // The flags are cleared before the refusal check, so a refused run still leaves no pause or
    // stop from the run before.
    rc.Paused = 0;
    rc.StopRequested = 0;
    if (IsNewMoviePath(path) || ResultWouldReplaceSource(path, result)) {
        ShowError("newmovie must be renamed with File->SaveAs before further processing.");
        return false;
    }
    ResetRunSound();
    run.OutputTimeScale = run.OutputFrameDuration = 0;
    run.FrameRateNumerator = run.FrameRateDenominator = 0;
    return true;
}

std::string WithoutTrailingSlash(std::string folder)
{
    // Size greater than 1 keeps a lone "/": "/a//" becomes "/a", "/" stays "/", and only an empty
    // string becomes ".".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder.empty() ? std::string(".") : folder;
}

bool CreateOutputMovie(const std::string& folder, ResultFile& result, qt::MovieFile* file, qt::Movie* movie)
{
    const char* const kText = "CreateMovieFile Error\rDirectory with source movie must be writable";
    const std::string dir = WithoutTrailingSlash(folder);
    // The folder is tested with its trailing slashes removed; a folder that cannot be written to
    // fails before anything is locked.
    if (access(dir.c_str(), W_OK) != 0) {
        ShowQtError(qt::wrPermErr, kText);
        return false;
    }
    // Locked while the run writes it; what an earlier run left there stays
    // until the movie is written.
    if (!result.Lock(folder + "newmovie.mov"))
        return false;
    qt::FSSpec spec;
    // The movie is created at the path the lock hands back, not at the folder's "newmovie.mov"
    // directly.
    spec.path = result.DescriptorPath();
    return !ShowQtError(qt::CreateMovieFileInPlace(&spec, dir, file, movie), kText);
}

bool CreateAviOutputFile(AviWriter& writer, const std::string& folder, int64_t frameCount, uint32_t rateNumerator,
                         uint32_t rateDenominator, int width, int height, bool dv50Unchanged, const ProcessOptions& o,
                         RunSettings& run, RunControl& rc)
{
    const std::string path = folder + "newmovie.avi";
    if (!writer.Reserve(path))
        return false;
    writer.SetFrameSize(width, height);
    // The output's own rate (the sound's is set with the sound).
    writer.SetOutputRates(rateNumerator, rateDenominator, 0);
    // A negative frame count becomes 0 and one above 32 bits becomes UINT32_MAX.
    const uint32_t frames = uint32_t(std::clamp<int64_t>(frameCount, 0, UINT32_MAX));
    if (o.UserSelectsCompression) {
        run.DvAviOutput = 0;
        if (Compression().Begin(writer, path, frames, rateDenominator, rateNumerator, width, height))
            return true;
        // Only a cancelled compressor choice shows this message and sets StopRequested; any other
        // failure of Begin only returns false.
        if (Compression().Cancelled()) {
            ShowError("User aborted processing.");
            rc.StopRequested = 1;
        }
        return false;
    }
    // DV frames for the two DV picture sizes, else uncompressed pictures.
    if (width == 720 && (height == 576 || height == 480)) {
        run.UncompressedOutput = 0;
        run.DvAviOutput = 1;
        if (dv50Unchanged) {
            // DV50 frames that pass unchanged keep a header that says so.
            run.DvCodecType = qt::FourCC("dv50");
            return writer.SetupDv50(path, frames, height == 576);
        }
        // A picture height of 576 gets "dvcp" and a height of 480 gets "dvc ".
        run.DvCodecType = height == 576 ? qt::FourCC("dvcp") : qt::FourCC("dvc ");
        return writer.SetupDv25(path, frames, height == 576);
    }
    run.UncompressedOutput = 1;
    run.DvAviOutput = 0;
    return writer.SetupRgb24(path, frames, rateNumerator, rateDenominator, height, width);
}

void EndOutputMovie(qt::Movie& movie, qt::MovieFile& file, const std::string& folder, bool reportFailure)
{
    if (!movie)
        return;
    // The movie resource is always written; reportFailure only controls whether its error is
    // shown.
    const qt::OSErr err = qt::AddMovieResource(movie, file, nullptr, nullptr);
    if (reportFailure)
        ShowQtError(err, "AddMovieResource Error");
    qt::CloseMovieFile(file);
    qt::DisposeMovie(movie);
    // Nulling the caller's handles makes a second call return early at the null-movie check.
    file = nullptr;
    movie = nullptr;
    std::error_code ec;
    std::filesystem::remove(folder + "newmovie.mov.#res", ec);
}
