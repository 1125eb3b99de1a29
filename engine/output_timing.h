// The timing of a conversion's output: its time scale and frame duration,
// the frame count and frame rate handed to the AVI writer and the sound
// code, and the frames per second of its timecode.
#pragma once

#include <cstdint>

struct ProcessOptions;

// The sample durations of a movie's video media, as a walk over its samples
// finds them.
struct SampleDurations {
    int64_t Samples = 0;
    int64_t Shortest = 0, ShortestCount = 0;
    int64_t Longest = 0, LongestCount = 0;

    // Counts one sample of `duration` units.
    void Add(int64_t duration);
};

// The frame duration of a movie with those samples: the shortest, or the
// longest when it occurs more often (1001/1002 with 1002 more often gives
// 1002).  0 when the shortest lies outside 1..100000: "Unexpected values
// for sample duration".
int64_t FrameDurationOf(const SampleDurations& d);

struct OutputTiming {
    int32_t TimeScale = 0;          // of the output, units per second
    int32_t FrameDuration = 0;      // of one output frame, in those units
    uint32_t RateNumerator = 0;     // frames per second = numerator / denominator
    uint32_t RateDenominator = 0;
    int64_t Frames = 0;             // frames the output gets
};

// The output timing for a source of `frames` frames lasting `frameDuration`
// units of `timeScale` each: the 24P-to-60i conversions give 2997/100 and
// 5/4 of the frames, a removal or 60i to 24P 2997/125 ("Output 23.976
// exact") or 2400/100 and 4/5 of them, every other conversion the source's
// own.  A source timing with a 0 in it gives all 0 (the caller refuses it).
OutputTiming OutputTimingFor(const ProcessOptions& o, int32_t timeScale, int32_t frameDuration, int64_t frames);

// Timecode frames per second: time scale / frame duration + 0.5, truncated
// (24 for 2997/125, 30 for 2997/100 and 30000/1001, 25 for 2500/100, 60 for
// 60000/1001); 0 for a frame duration of 0.
int TimecodeFramesPerSecond(int32_t timeScale, int32_t frameDuration);

// The rate of an MPEG-2 stream (its sequence's frames per second) as
// numerator / denominator: 25 gives 2500/100, any other rate
// rate x 1001 + 0.5 over 1001 (29.97 gives 30000/1001).
struct MpegRate {
    uint32_t Numerator = 0;
    uint32_t Denominator = 0;
    // 48 kHz sound sample frames per picture: 48000 x denominator /
    // numerator (1920 at 25, 1601 at 30000/1001); 0 for a rate of 0.
    int SoundSamplesPerFrame() const;
};
MpegRate MpegRateOf(float framesPerSecond);
