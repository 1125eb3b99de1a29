// The frame rate, frame count and sound rate of a conversion's output.  The
// cadence conversions write four frames for every five they read (pulldown
// removal, 60i to 24P) or five for every four (pulldown addition); every
// output of either kind, AVI or QuickTime, takes its rates from here.
#pragma once

#include <cstdint>

struct ProcessOptions;

// The cadence conversion that the options ask for.  Only one is meant to be
// on; when a damaged options file turns on several, the first of this list
// wins everywhere.
enum class CadenceMode {
    None,
    Remove2332,   // "Remove 2:3:3:2 pulldown to make 24P"
    Remove32,     // "Remove 3:2 pulldown to make 24P"
    To24P,        // "Convert 60i to 24P"
    Add32,        // "Convert 24P to 60i with 3:2 pulldown"
    Add2332,      // "Convert 24P to 60i with 2:3:3:2 pulldown"
};
CadenceMode CadenceModeOf(const ProcessOptions& o);
// Five frames in, four out (the removals and 60i to 24P).
bool CadenceRemoves(CadenceMode m);
// Four frames in, five out (the additions).
bool CadenceAdds(CadenceMode m);

// A frame rate as an AVI header and a QuickTime media keep it: Rate units
// per second, Scale units per frame (2997/125 is 23.976 frames per second).
struct FrameRateRatio {
    uint32_t Rate = 0;
    uint32_t Scale = 0;
    bool operator==(const FrameRateRatio&) const = default;
};

// The output frame rate: 2997/125 after a removal or 60i to 24P with
// "Output 23.976 exact", else 2400/100; 2997/100 after an addition; the
// source's own rate for every other conversion.
FrameRateRatio CadenceOutputRate(const ProcessOptions& o, FrameRateRatio source);

// The frames written from sourceFrames: a removal or 60i to 24P writes four
// for every group of five begun, an addition five for every group of four
// begun (the last group is filled up with the last frame); others write
// every frame.
int64_t CadenceOutputFrames(const ProcessOptions& o, int64_t sourceFrames);

// The sample rate that the output's sound track declares so that the
// source's samples, copied unchanged, last as long as the output's video:
// the source rate x the output frame rate / (the source frame rate x 4/5,
// or x 5/4 for an addition), rounded.  48000 Hz at 30000/1001 gives 48048 Hz
// at 2400/100 and 48000 Hz at 2997/125; 48000 Hz at 24000/1001 gives 48000 Hz
// at 2997/100.  Without a cadence conversion, or with a rate of 0 anywhere,
// the source rate.
int CadenceSoundRate(const ProcessOptions& o, int sourceSoundRate, FrameRateRatio source,
                     FrameRateRatio output);
