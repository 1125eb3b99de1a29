// The per-frame filter chain, in its fixed order, and the intake of single
// decoded pictures that runs the chain one picture late.
#include <cstring>

#include "engine/frame_filters.h"
#include "engine/process_options.h"

int FrameFilters::Process24P(uint8_t* const* pointers, int width, int height, int first)
{
    if (!HasStore() || !FrameSizeInRange(width, height) || width > geo_.RowLength ||
        geo_.FrameBytes(height) > kPictureBytes)
        return 0;
    const ProcessOptions& o = Options();
    geo_.Width = width;
    geo_.Height = height;
    for (int i = 0; i < 3; ++i)
        ring_[i] = pointers[i];
    // The unfiltered current frame becomes the previous frame of the next
    // call.
    const int copyLines = o.Remove2332Pulldown ? geo_.SourceHeight : geo_.Height;
    if (MapCopyDeinterlacePossible(copyLines)) {
        MapCopyDeinterlaceField(2, first);
    } else {
        // The blur weighs by the motion of this frame, so it needs the map too.
        if (o.DeInterlace || o.BlurLines)
            BuildMotionMap(0, 1, 2);
        CopyFrame(pointers[0], pointers[1]);
        if (o.DeInterlace)
            DeinterlaceField(2, 1, first);
    }
    if (o.BlurLines)
        SmoothMovingLines(1);
    if (o.CropLetterbox)
        LetterboxBars(1);
    else if (o.SqueezeLetterbox)
        LetterboxSqueeze(1);
    if (o.RedBoost || o.AddGrain)
        AddGrainFrame(1);
    return 1;
}

int FrameFilters::Run24PGroup(uint8_t* const* pointers, int first)
{
    // The chain uses the previous, current and next frame only; the plain
    // loops own no more than these three.
    uint8_t* frames[3];
    for (int i = 0; i < 3; ++i)
        frames[i] = pointers[i];
    return Process24P(frames, geo_.SourceWidth, geo_.SourceHeight, first);
}

int FrameFilters::Intake24P(uint8_t* picture, int height, int width, int bytesPerPixel)
{
    // Decoded MPEG-2 pictures are 24-bit RGB.
    if (!HasStore() || !FrameSizeInRange(width, height) || bytesPerPixel != 3)
        return 0;
    const size_t bytes = size_t(height) * width * bytesPerPixel;
    geo_.SourceHeight = height;
    geo_.SourceWidth = width;
    if (intakeFirst_) {
        for (uint8_t* b : intake_)
            std::memcpy(b, picture, bytes);
        intakeFirst_ = false;
    } else {
        std::memcpy(intake_[1], intake_[2], bytes);
        std::memcpy(intake_[2], picture, bytes);
    }
    SelectRgbWorking();
    geo_.RowLength = width;
    ++intakeCount_;
    Process24P(intake_, width, height, intakeCount_ == 1);
    std::memcpy(picture, intake_[1], bytes);
    return int(bytes);
}
