// The end of a QuickTime output movie: its tables written into the file
// with whatever it holds, the file closed and the movie disposed of.
#pragma once

#include <string>

#include "platform/quicktime.h"

// Writes and closes `movie` in `file` (both null afterwards) and removes a
// stale "newmovie.mov.#res" from `folder`.  A failure to write the tables
// is shown only when `reportFailure` is set (a run that has already failed
// or been stopped has said what there is to say).
void EndOutputMovie(qt::Movie& movie, qt::MovieFile& file, const std::string& folder, bool reportFailure);
