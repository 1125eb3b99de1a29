// The cadence conversions of a source that hands over one picture at a time
// (the MPEG-2 decoder): pictures are collected in groups of five, with the
// frame before and the frame after each group, and every group yields four
// frames (pulldown removal or 60i to 24P).
#pragma once

#include <cstdint>

#include "engine/frame_filters.h"
#include "engine/frame_store.h"
#include "engine/pulldown.h"

class PulldownIntake {
public:
    // Buffers 0 to 7 (pictures 0 to 7 of the store, in an order that
    // changes from group to group) hold the group (0 to 6) and a copy of
    // the group's fifth picture for the next group (7); the store must be
    // allocated and outlive this object, as must the filters and the
    // cadence.  The filters' film-motion intake (Intake24P) uses buffers 0
    // to 2 too: a run uses one intake or the other.
    PulldownIntake(FrameFilters& filters, PulldownCadence& cadence, FrameStore& store = Frames());

    // Takes picture n of the run (counted from 0; 0 starts a new pass),
    // height x width x 3 bytes (bytes per pixel must be 3).  firstFieldParity is the
    // parity, in the pictures as handed over, of the lines of the field that
    // comes first in time (bottom-up pictures of a stream that is top field
    // first: 1 for an even height).  At every positive multiple of 5 the
    // group of the five pictures before it is converted and 4 is returned:
    // the caller takes the four frames that list names from Buffers().
    // Otherwise 0.  A picture that does not fit the buffers is ignored (0).
    int Take(const uint8_t* picture, int height, int width, int bytesPerPixel, int* list, int n,
             int firstFieldParity);

    // After the last picture: converts the group still being collected,
    // filled up with copies of its last picture as the frame loops fill a
    // group at the end of a movie, and returns 4 (0 when every picture has
    // been delivered, or none was taken).
    int Flush(int* list);

    uint8_t* const* Buffers() const { return buffers_; }

private:
    int Convert(int* list, unsigned flags);
    void Copy(int to, int from);
    // The picture of `from` becomes that of `to`; `from` takes the picture
    // `to` had, and is filled anew before it is read.
    void Move(int to, int from);
    void Put(int buffer, const uint8_t* picture);

    static constexpr int kBuffers = 8;
    FrameFilters& filters_;
    PulldownCadence& cadence_;
    uint8_t* buffers_[kBuffers] = {};
    size_t pictureBytes_ = 0;
    int taken_ = 0;   // pictures taken in this pass not yet all delivered
    int firstFieldParity_ = 1;
};
