/*
 * Holds the process-wide committed option set and two tables that pair each of the 33 integer
 * options with its member and its name, index for index. Code can then walk the options by
 * position. The two helpers work on any option set passed in, whether the committed one or a
 * page's copy.
 */
#include "engine/process_options.h"

using P = ProcessOptions;

// The index of each entry must match the number beside its field in the struct and the name at the
// same index in ProcessOptionNames. Moving one entry without the other mislabels the option.
const std::array<int32_t ProcessOptions::*, kProcessOptionCount> ProcessOptionTable = {
    &P::CropLetterbox,      &P::SqueezeLetterbox,    &P::DeInterlace,       &P::ShowMotionMask,
    &P::ShowLineMask,       &P::LineDetectorOn,      &P::MotionSensitivity, &P::SwapWeaveFields,
    &P::Reserved8,          &P::Reserved9,           &P::RedBoost,          &P::RedBoostAmount,
    &P::AddGrain,           &P::GrainAmount,         &P::Remove2332Pulldown, &P::Output23976Exact,
    &P::Convert24PTo60i32,  &P::Convert24PTo60i2332, &P::FlickerRemoval,    &P::BlurLines,
    &P::DelayAudio,         &P::UserSelectsCompression, &P::Convert60iTo24P, &P::Remove32Pulldown,
    &P::FilmMotion24P,      &P::YuvProcessing,       &P::UserSelectsOutputFolder, &P::AlwaysMakeQuickTime,
    &P::BlurAmount,         &P::TwoPassPulldown,     &P::ResizeOn,          &P::ResizeWidth,
    &P::ResizeHeight,
};

const std::array<const char*, kProcessOptionCount> ProcessOptionNames = {
    "CropLetterbox",      "SqueezeLetterbox",    "DeInterlace",       "ShowMotionMask",
    "ShowLineMask",       "LineDetectorOn",      "MotionSensitivity", "SwapWeaveFields",
    "Reserved8",          "Reserved9",           "RedBoost",          "RedBoostAmount",
    "AddGrain",           "GrainAmount",         "Remove2332Pulldown", "Output23976Exact",
    "Convert24PTo60i32",  "Convert24PTo60i2332", "FlickerRemoval",    "BlurLines",
    "DelayAudio",         "UserSelectsCompression", "Convert60iTo24P", "Remove32Pulldown",
    "FilmMotion24P",      "YuvProcessing",       "UserSelectsOutputFolder", "AlwaysMakeQuickTime",
    "BlurAmount",         "TwoPassPulldown",     "ResizeOn",          "ResizeWidth",
    "ResizeHeight",
};

ProcessOptions& Options()
{
    // Made on the first call and kept until exit, so every caller shares one object, holding the
    // struct defaults until a commit.
    static ProcessOptions committed;
    return committed;
}

void Clear24POptionsIn(ProcessOptions& o)
{
    // Output23976Exact starts at 1 but is cleared too; options outside these seven stay as they
    // were.
    o.Convert60iTo24P = 0;
    o.Remove32Pulldown = 0;
    o.TwoPassPulldown = 0;
    o.Remove2332Pulldown = 0;
    o.Output23976Exact = 0;
    o.Convert24PTo60i32 = 0;
    o.Convert24PTo60i2332 = 0;
}

bool ChangesPictures(const ProcessOptions& o)
{
    // Pulldown, frame-rate, audio and mask options don't count here, only picture filters and
    // resizing.
    return o.ResizeOn || o.DeInterlace || o.FilmMotion24P || o.CropLetterbox || o.SqueezeLetterbox ||
           o.RedBoost || o.AddGrain || o.BlurLines || o.FlickerRemoval;
}
