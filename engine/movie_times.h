// Walking the video samples of a movie opened through the media services.
#pragma once

#include "platform/quicktime.h"

// The next time after `time` at which a video sample starts (movie time);
// -1 when there is none.
qt::TimeValue NextVideoSampleTime(qt::Movie movie, qt::TimeValue time);
