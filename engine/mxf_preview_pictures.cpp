#include "engine/mxf_preview_pictures.h"

std::unique_ptr<PreviewPictureSource> OpenMxfPreviewPictures(const std::string& path)
{
    // Hook for the MXF reader: it decodes frame n of the clip (fast while
    // playing, at full quality for a frame shown on its own) into 24-bit
    // pictures.
    (void)path;
    return nullptr;
}
