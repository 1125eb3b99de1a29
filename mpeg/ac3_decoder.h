// The AC-3 decoder of the MPEG import: eight tracks (the AC-3 sub-streams
// 0x80 to 0x87 of a program stream), each with its own frame search, block
// state, transform overlap and output area.  Frames are gathered across the
// payloads handed in, decoded, mixed to stereo and written as 16-bit
// little-endian samples at 48 kHz (44.1 and 32 kHz tracks are resampled).
// A real frame that cannot be decoded becomes 1536 samples of silence, so
// the sound keeps step with the pictures.  It is the decoder the
// demultiplexer hands the payloads of a program stream's AC-3 sub-streams.
#pragma once

#include <cstdint>
#include <memory>

#include "mpeg/ac3_coefficients.h"
#include "mpeg/ac3_frame_finder.h"
#include "mpeg/ac3_imdct.h"
#include "mpeg/ac3_resample.h"
#include "mpeg/ac3_syntax.h"
#include "mpeg/ac3_track_decoder.h"

namespace mpeg {

class Ac3Decoder : public Ac3TrackDecoder {
public:
    static constexpr int kTracks = 8;
    static constexpr int kSamplesPerFrame = 1536;
    // Bytes of one track's output area (kOutputBytes) and what one 48 kHz
    // frame adds (kFrameOutputBytes) come with Ac3TrackDecoder.
    // The most one frame of any sample rate can add.
    static constexpr int kMaxFrameOutputBytes = 4 * (kSamplesPerFrame * 3 / 2 + 1);

    Ac3Decoder();
    ~Ac3Decoder() override;
    Ac3Decoder(const Ac3Decoder&) = delete;
    Ac3Decoder& operator=(const Ac3Decoder&) = delete;

    // Starts a decode run: every track forgets its partial frame, block
    // state and overlap, and its dither starts again from the same seed.
    void InitTracks() override;

    // Decodes the frames that bytes[0..count) complete for `track` (0..7),
    // appending their samples to the track's output area from byte
    // `produced` on; returns the new byte count.  Takes bytes only while the
    // area has room for kMaxFrameOutputBytes more: *used tells how many were
    // taken; when fewer than count, the caller passes the output on and
    // calls again with the rest.  Bytes of an incomplete frame stay gathered
    // for the next call.
    int DecodeTrackBuffer(const uint8_t* bytes, int count, int produced, int track, int* used) override;

    // The track's output area (kOutputBytes).
    const uint8_t* TrackOutput(int track) const override;

private:
    struct Track;

    // Decodes the finder's frame into 1536 stereo pairs at full scale; false
    // when it cannot be decoded.
    bool DecodeFrame(Track& t, double* stereo);
    // Writes a frame's stereo samples (at its sample rate) to the output
    // area; returns the bytes written.
    int Output(Track& t, int sampleRate, const double* stereo, uint8_t* out);

    std::unique_ptr<Track[]> tracks_;
    Ac3Imdct imdct_;
};

} // namespace mpeg
