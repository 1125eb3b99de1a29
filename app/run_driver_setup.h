// What the program and the test driver share to set up a run without the
// main window: the movie object and the compressor chooser's answer.
#pragma once

#include <memory>
#include <string>

#include "engine/movie_engine.h"

// The movie object with every route the build has.
std::unique_ptr<CMovieEngine> MakeMovieEngine();

// Answers the compressor chooser without a window: a four-character code,
// "uncompressed" or "cancel".  False for anything else.
bool SetChooserAnswer(const std::string& answer);
