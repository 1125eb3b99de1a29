// The timecode track of a QuickTime output: one sample lasting the whole
// movie that holds the frame number of the source's start timecode.
#pragma once

#include <cstdint>

#include "engine/dv_timecode.h"
#include "platform/quicktime.h"

// Adds a timecode track beside the movie's first track of media type
// `trackType` ("vide"), starting at `start` and counting frames of
// `frameDuration` units of `timeScale`, with a "tmcd" reference from that
// track.  Shows nothing; returns the last media-services result (-2030
// when the movie has no such track).
qt::OSErr AddTimecodeTrack(qt::Movie movie, qt::OSType trackType, const DvTimecode& start, int32_t timeScale,
                           int32_t frameDuration);
