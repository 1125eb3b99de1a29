// The general route's branch for MPEG-2 streams.
#pragma once

class CMovieEngine;

// Converts the open MPEG-2 source; 1 on success (else after a message or a
// stop).
int ConvertMpegSource(CMovieEngine& engine);
