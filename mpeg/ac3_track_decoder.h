// The demultiplexer's view of the AC-3 decoder: eight tracks, each with its
// own state and output area.
#pragma once

#include <cstdint>

class Ac3TrackDecoder {
public:
    // Bytes of one track's output area.
    static constexpr int kOutputBytes = 49152;
    // Bytes one decoded frame appends (1536 stereo 16-bit samples).
    static constexpr int kFrameOutputBytes = 6144;

    virtual ~Ac3TrackDecoder() = default;
    // Resets all eight tracks and builds the tables; called once before the
    // first AC-3 payload.
    virtual void InitTracks() = 0;
    // Decodes every frame that bytes[0..count) complete for track (0..7),
    // appending kFrameOutputBytes per frame to the track's output area at
    // byte offset produced; returns the new offset.  Bytes of an incomplete
    // frame stay gathered for the next call.
    virtual int DecodeTrackBuffer(const uint8_t* bytes, int count, int produced, int track) = 0;
    // The track's output area (kOutputBytes).
    virtual const uint8_t* TrackOutput(int track) const = 0;
};
