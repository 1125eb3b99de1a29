// Removal and addition of 3:2 and 2:3:3:2 pulldown on groups of frames.
//
// A removal looks at seven consecutive interlaced frames F[0] to F[6]: F[1]
// to F[5] are the group, F[0] the frame before it and F[6] the frame after
// it.  One of the five frames carries fields of two film frames; the cadence
// scores find it, it is dropped ("phase" k drops frame k + 1) and, for 3:2
// pulldown, its other field repairs the frame after it.  An addition lays
// four progressive frames F[0] to F[3] out as five interlaced frames.
//
// Fields are named by the parity of their lines in the frames as stored:
// the "first field parity" is the parity (0 even, 1 odd) of the lines of the
// field that comes first in time.  Top-down standard-definition frames are
// bottom field first (1), high-definition frames top field first (0).
#pragma once

#include <cstdint>

#include "engine/frame_filters.h"

class PulldownCadence {
public:
    // The filters lend the geometry, the ring, the output image and the
    // filters that a 3:2 addition runs; they must outlive this object.
    explicit PulldownCadence(FrameFilters& filters);

    // Use the SSE2 kernels; their results equal the plain path's exactly.
    bool Simd = true;

    // Forgets the sums of a first pass and the phase of the last group.  A
    // new object starts the same way; a run that keeps one object across
    // runs calls this at each start.
    void ResetPulldownSums();

    // Sum over the lines y = parity + 2, parity + 4, ... (((h - 5) >> 1) + 1
    // lines, h the source height) of the squared differences between frames
    // a and b (luma only in YUV frames; R, G and B in RGB ones), shifted
    // right by 8 per line.  Small when the two frames share that field.
    int64_t FieldMatchScore(uint8_t* const* frames, int parity, int a, int b) const;

    // With P, C, N = frames k - 1, k, k + 1: for j = 0 .. (h - 5) >> 1, the
    // squared differences P - C on the line of first-field parity of the
    // pair (2 + 2j, 3 + 2j) and C - N on the other, shifted right by 8 per
    // pair, summed; 0 when h is below 5.  Small when C is the mixed frame of
    // 2:3:3:2 pulldown: its first field from the frame before, its second
    // from the frame after.
    int64_t FieldDifferenceScore(uint8_t* const* frames, int k, int firstFieldParity = 1) const;

    // What the caller knows of the group being scored.
    enum GroupFlags : unsigned {
        // No frame before the group: F[0] is a copy of F[1].
        kFirstGroup = 1,
        // F[6] or frames of the group are copies standing for frames past
        // the end of the source: they carry no cadence.
        kPastEnd = 2,
    };

    // Chooses the frame to drop from the group F[0..6] for the pulldown
    // removal that the options ask for (2:3:3:2, else 3:2) and fills list
    // with the four frames to keep, in order.  Returns 0 (nothing to write)
    // during the first pass of a two-pass removal, else 4.  The 3:2 removal
    // repairs the frame after the dropped one in place.
    int PickPulldownPhase(uint8_t* const* frames, int* list, int firstFieldParity, unsigned flags);

    // The four frames a clip of known 2:3:3:2 cadence keeps: 1, 2, 4, 5.
    static int KnownCadence2332List(int* list);

    // Four progressive frames P1..P4 in F[0..3] become P1, P2, P2/P3,
    // P3/P4, P4 in F[0..4] (3:2), or P1, P2, P2/P3, P3, P4 (2:3:3:2), at
    // the working size.  Field order 2 takes the even lines of a mixed frame
    // from the later film frame (bottom field first), order 1 the odd lines.
    void MakePulldownGroup(uint8_t* const* frames, int fieldOrder);
    void MakePulldownGroup2332(uint8_t* const* frames, int fieldOrder);

    // The filters of 24P frames before a 3:2 addition, on F[0..3] at the
    // working size (the output size when resizing): flicker removal,
    // letterbox, grain and red boost.
    void FilterPulldownFrames(uint8_t* const* frames);

    int Phase() const { return phase_; }
    const int64_t* Scores() const { return scores_; }
    const int64_t* Sums() const { return sums_; }

    // Field order of the group operations for a first field parity.
    static int FieldOrderForParity(int firstFieldParity) { return firstFieldParity ? 2 : 1; }
    // First field parity of top-down frames of a width: bottom field first
    // below 901 pixels, top field first from 901.
    static int FirstFieldParityForWidth(int width) { return width < 901 ? 1 : 0; }

private:
    // Squared differences of one line of two frames, shifted right by 8.
    int64_t LineDifference(const uint8_t* a, const uint8_t* b) const;
    uint32_t LineSum(const uint8_t* a, const uint8_t* b) const;
    void ScoreGroup(uint8_t* const* frames, int firstFieldParity, unsigned flags);
    static int LowestIndex(const int64_t* values);

    FrameFilters& filters_;
    int64_t scores_[5] = {};
    int64_t sums_[5] = {};
    int groupsSummed_ = 0;
    bool sumsFromFirstPass_ = false;
    int phase_ = 0;
    bool havePhase_ = false;
};

// The sum of squared differences of n bytes, or of the n first bytes of n
// two-byte pixels (luma of YUV frames) with `step` 2; plain and SSE2.
uint32_t SquaredDifferencePlain(const uint8_t* a, const uint8_t* b, int n, int step);
uint32_t SquaredDifferenceSse2(const uint8_t* a, const uint8_t* b, int n, int step);
