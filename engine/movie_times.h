// Walking the video samples of a movie opened through the media services.
#pragma once

#include "platform/quicktime.h"

// The next time after `time` at which a video sample starts (movie time);
// -1 when there is none.
qt::TimeValue NextVideoSampleTime(qt::Movie movie, qt::TimeValue time);

// The start of the media's next sample after `time` (media time), -1 when
// there is none; `duration` (may be null) receives that sample's duration.
qt::TimeValue NextMediaSampleTime(qt::Media media, qt::TimeValue time, qt::TimeValue* duration = nullptr);

// The start of the video sample shown at movie time 0 (movie time); -1 for
// a movie without video.
qt::TimeValue FirstVideoSampleTime(qt::Movie movie);
