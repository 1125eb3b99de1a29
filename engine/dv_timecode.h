// The subcode timecode of a DV frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct ProcessOptions;

constexpr size_t kDvTimecodePack = 110;   // sync block 3 of subcode block 0, sequence 0
constexpr uint8_t kDvTimecodeHeader = 0x13;

struct DvTimecode {
    uint8_t Hours = 0;
    uint8_t Minutes = 0;
    uint8_t Seconds = 0;
    uint8_t Frames = 0;
    bool DropFrame = false;
    bool Found = false;
};

// Reads the timecode pack of a 525-line frame (DV25 or DV50) into tc and sets
// tc.Found.  When the source runs at 30 frames per second and the run makes
// 24P from it (pulldown removal, 60i to 24P), the frame number is scaled to
// 24 frames per second.  A 625-line frame, a frame without the pack or a pack
// whose digits are no valid time leaves tc unchanged and returns false.
bool DvReadTimecode(DvTimecode& tc, std::span<const uint8_t> frame, int sourceFrameRate,
                    const ProcessOptions& opt);
