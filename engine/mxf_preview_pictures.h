// The pictures of a P2 MXF clip for the preview.
#pragma once

#include <memory>
#include <string>

#include "engine/preview_playback.h"

// The clip's pictures, bottom-up 24-bit, paced at its edit rate; null
// (after a message for a clip of no supported kind) when the clip cannot
// be previewed.
std::unique_ptr<PreviewPictureSource> OpenMxfPreviewPictures(const std::string& path);
