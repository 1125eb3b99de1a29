// The pictures of a P2 MXF clip for the preview.
#pragma once

#include <memory>
#include <string>

#include "engine/preview_playback.h"

// The clip's pictures, paced at its frame rate (rate = frames per second x
// 100, scale 100); null, after a message, when the clip cannot be
// previewed.  Until the MXF reader is built this is an empty hook: an MXF
// clip shows no picture.
std::unique_ptr<PreviewPictureSource> OpenMxfPreviewPictures(const std::string& path);
