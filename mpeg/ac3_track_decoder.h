// The demultiplexer's view of the AC-3 decoder: eight tracks, each with its
// own state and output area.
#pragma once

#include <cstdint>

class Ac3TrackDecoder {
public:
    // Bytes of one track's output area.
    static constexpr int kOutputBytes = 49152;
    // Bytes one decoded 48 kHz frame appends (1536 stereo 16-bit samples).
    static constexpr int kFrameOutputBytes = 6144;

    virtual ~Ac3TrackDecoder() = default;
    // Resets all eight tracks and builds the tables; called once before the
    // first AC-3 payload.
    virtual void InitTracks() = 0;
    // Decodes the frames that bytes[0..count) complete for track (0..7),
    // appending their samples to the track's output area from byte offset
    // produced on; returns the new offset.  Takes bytes only while the area
    // has room for one more frame: *used tells how many were taken; when
    // fewer than count, the caller passes the output on and calls again
    // with the rest.  Bytes of an incomplete frame stay gathered.
    virtual int DecodeTrackBuffer(const uint8_t* bytes, int count, int produced, int track, int* used) = 0;
    // The track's output area (kOutputBytes).
    virtual const uint8_t* TrackOutput(int track) const = 0;
};
