// Finds the AC-3 frames of one track in its bytes as they arrive, across
// payloads: the sync word 0x0B77, the frame size from the sync information,
// then the CRC.  A sync word whose frame fails is searched past byte by byte
// (its bytes are searched again), unless the next sync word follows exactly
// where its frame size puts it: then it was a real frame, damaged, and is
// reported as lost so that its time can be filled.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mpeg/ac3_syntax.h"

namespace mpeg {

inline constexpr int kAc3MaxFrameBytes = 3840;  // the largest frame, sync word included

class Ac3FrameFinder {
public:
    enum class Result {
        kNeedMore,  // every byte taken, no frame complete
        kFrame,     // a frame passed its CRC: Frame() holds it until the next call
        kLost,      // a real frame failed its CRC
    };

    void Reset();

    // Takes bytes from data[pos..size) (advancing pos) until a frame is
    // complete or lost.
    Result Next(const uint8_t* data, size_t size, size_t& pos);

    // The frame's bytes after the sync word, and its sync information (also
    // of a lost frame).
    const uint8_t* Frame() const { return frame_; }
    int FrameBytes() const { return need_; }
    const Ac3SyncInfo& Info() const { return info_; }

private:
    int NextByte(const uint8_t* data, size_t size, size_t& pos);
    // A false sync word: its bytes are searched again.
    void SearchAgain();

    uint16_t sync_ = 0;   // the last two bytes searched
    bool inFrame_ = false;
    bool checkingNext_ = false;  // CRC failed: gathering the two bytes after the frame
    Ac3SyncInfo info_;
    int need_ = 0;        // frame bytes after the sync word
    int have_ = 0;        // gathered so far
    uint8_t frame_[kAc3MaxFrameBytes + 2] = {};
    // Bytes to search again before the caller's.
    uint8_t again_[2 * kAc3MaxFrameBytes] = {};
    int againPos_ = 0, againLen_ = 0;
};

} // namespace mpeg
