// The output file of a run: the QuickTime output movie made in place of a
// locked "newmovie.mov", the AVI output's header chosen by the picture size,
// and the end of the movie.
#pragma once

#include <cstdint>
#include <string>

#include "platform/quicktime.h"

class AviWriter;
class ResultFile;
struct ProcessOptions;
struct RunControl;
struct RunSettings;

// Starts a run of the general or MPEG-2 route from `path` into `result`:
// clears pause and stop, the sound and the output timing of an earlier run.
// False, after its message, for a result of an earlier run ("newmovie.", or
// a link to the file that this run would write).
bool BeginRouteRun(const std::string& path, const std::string& result, RunSettings& run, RunControl& rc);

// `folder` without its trailing slashes ("." for none left).
std::string WithoutTrailingSlash(std::string folder);

// Locks "newmovie.mov" in `folder` (ending in '/') through `result` and
// makes the movie in it.  False after its message.
bool CreateOutputMovie(const std::string& folder, ResultFile& result, qt::MovieFile* file, qt::Movie* movie);

// Sets up "newmovie.avi" in `folder`: through the chosen compressor when
// the user selects compression, DV25 frames for 720 x 480 and 720 x 576
// (DV50 frames when `dv50Unchanged` pass as they are), else uncompressed
// pictures.  Records the choice in `run`.  False after its message.
bool CreateAviOutputFile(AviWriter& writer, const std::string& folder, int64_t frameCount, uint32_t rateNumerator,
                         uint32_t rateDenominator, int width, int height, bool dv50Unchanged, const ProcessOptions& o,
                         RunSettings& run, RunControl& rc);

// Writes and closes `movie` in `file` (both null afterwards) and removes a
// stale "newmovie.mov.#res" from `folder`.  A failure to write the tables
// is shown only when `reportFailure` is set (a run that has already failed
// or been stopped has said what there is to say).
void EndOutputMovie(qt::Movie& movie, qt::MovieFile& file, const std::string& folder, bool reportFailure);
