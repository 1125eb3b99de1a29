// The pictures of a movie shown through the media services (DV AVIs, raw
// DV, QuickTime movies), for the movie controller under the main window's
// picture.
#pragma once

#include <memory>
#include <string>

#include "engine/preview_playback.h"

// Opens the movie of path through the media services, apart from the movie
// object's own, and gives its pictures one at a time, paced at the distance
// of its first video samples; null when the movie has no pictures to play.
std::unique_ptr<PreviewPictureSource> OpenMoviePreviewPictures(const std::string& path);
