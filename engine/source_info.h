// What the engine knows of the open source, and the per-run values that the
// driver and the routes set for the frame loops.
#pragma once

#include <cstdint>
#include <string>

struct SourceInfo {
    int AviSource = 0;        // name ends in "AVI" (after a run: the result is an AVI)
    int Type1DvAvi = 0;       // a Type 1 DV AVI (refused)
    int OwnReader = 0;        // read by our own AVI/MXF reader
    int QuickTimeSource = 0;  // shown through the media services (DV AVI, .DV, QuickTime content)
    int MpegSource = 0;       // MPEG-2 stream for the MPEG import
    int MxfSource = 0;        // P2 MXF clip
    int ExtendedAvi = 0;      // OpenDML AVI
    int UncompressedAvi = 0;  // uncompressed video in the AVI
    int DvAvi = 0;            // DV video in the AVI
    int FrameRate = 0;        // integer frame rate (rounded: 29.97 gives 30)
    uint32_t VideoRate = 0;   // rate and scale of the video stream, kept whole
    uint32_t VideoScale = 0;
    int64_t FrameCount = 0;

    void ClearKind()
    {
        AviSource = Type1DvAvi = OwnReader = QuickTimeSource = MpegSource = MxfSource = 0;
        ExtendedAvi = UncompressedAvi = DvAvi = 0;
        FrameRate = 0;
    }
};

struct SourceSoundFormat {
    int Channels = 2;
    int SampleRate = 48000;
    int BitsPerSample = 16;
};

// Per-run values set by the driver and refined by the routes.
struct RunSettings {
    int AviOutput = 1;
    int DvAviOutput = 0;
    int UncompressedOutput = 0;
    int DecodePictures = 1;
    uint32_t DvCodecType = 0;   // four-character code, e.g. 'dvc '
    int OutputTimeScale = 0;
    int OutputFrameDuration = 0;
    uint32_t FrameRateNumerator = 0;
    uint32_t FrameRateDenominator = 0;
    int PulldownPassCount = 1;
    int64_t FramesWritten = 0;  // pictures the output received in this run
    int BandThreads = 0;        // threads for the bands of large frames (0: one per processor)
    std::string AuxFileBase;
};

SourceInfo& Source();
SourceSoundFormat& SourceSound();
RunSettings& RunValues();

// Integer frame rate from a rational rate: rounded to the nearest integer,
// so 30000/1001 gives 30 and 24000/1001 gives 24; 0 for a zero denominator.
int IntegerFrameRate(int64_t num, int64_t den);

// The frame rate of an open MPEG-2 source, as its sequence extension gives it
// (set by the MPEG import).
float& MpegFrameRate();
