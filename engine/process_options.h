// The processing options: 33 integers and the output folder.  The committed
// set is process-wide; the option pages edit copies and commit them.  The
// engine and the MPEG import read the committed values while a run goes on
// (the pages refuse changes while one runs).
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct ProcessOptions {
    int32_t CropLetterbox = 0;          // 0
    int32_t SqueezeLetterbox = 0;       // 1
    int32_t DeInterlace = 0;            // 2
    int32_t ShowMotionMask = 0;         // 3
    int32_t ShowLineMask = 0;           // 4
    int32_t LineDetectorOn = 0;         // 5
    int32_t MotionSensitivity = 50;     // 6
    int32_t SwapWeaveFields = 0;        // 7
    int32_t Reserved8 = 0;              // 8
    int32_t Reserved9 = 3;              // 9
    int32_t RedBoost = 0;               // 10
    int32_t RedBoostAmount = 7;         // 11
    int32_t AddGrain = 0;               // 12
    int32_t GrainAmount = 4;            // 13
    int32_t Remove2332Pulldown = 0;     // 14
    int32_t Output23976Exact = 1;       // 15
    int32_t Convert24PTo60i32 = 0;      // 16
    int32_t Convert24PTo60i2332 = 0;    // 17
    int32_t FlickerRemoval = 0;         // 18
    int32_t BlurLines = 0;              // 19
    int32_t DelayAudio = 0;             // 20
    int32_t UserSelectsCompression = 0; // 21
    int32_t Convert60iTo24P = 0;        // 22
    int32_t Remove32Pulldown = 0;       // 23
    int32_t FilmMotion24P = 0;          // 24
    int32_t YuvProcessing = 0;          // 25
    int32_t UserSelectsOutputFolder = 0;// 26
    int32_t AlwaysMakeQuickTime = 0;    // 27
    int32_t BlurAmount = 1;             // 28
    int32_t TwoPassPulldown = 0;        // 29
    int32_t ResizeOn = 0;               // 30
    int32_t ResizeWidth = 1440;         // 31
    int32_t ResizeHeight = 1080;        // 32

    // At most 255 characters, no trailing separator.
    std::string OutputFolder;

    bool operator==(const ProcessOptions&) const = default;
};

constexpr int kProcessOptionCount = 33;
constexpr size_t kOutputFolderMax = 255;

// The 33 integers in options-file order.
extern const std::array<int32_t ProcessOptions::*, kProcessOptionCount> ProcessOptionTable;
// Their names, in the same order (for messages and tests).
extern const std::array<const char*, kProcessOptionCount> ProcessOptionNames;

// The committed options of this process.
ProcessOptions& Options();

// Turns off what a source that cannot take 24P editing must not run with:
// the pulldown and 60i/24P conversions, two-pass removal and 23.976 output.
void Clear24POptionsIn(ProcessOptions& o);
// Any option that filters or resizes single pictures on.
bool ChangesPictures(const ProcessOptions& o);
