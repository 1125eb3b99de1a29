// The pixel stage of the MPEG-2 video decoder for one macroblock: the
// motion-compensated prediction, the inverse transform of its blocks and
// their store into the current frame.
#include <algorithm>
#include <cstring>

#include "mpeg/block_store.h"
#include "mpeg/idct.h"
#include "mpeg/motion_comp.h"
#include "mpeg/video_decoder.h"
#include "mpeg/video_tables.h"

namespace mpeg {

namespace {

enum : int { kFieldMotion = 1, kFrameMotion = 2, k16x8Motion = 2, kDualPrimeMotion = 3 };

// Keeps an area of size samples (plus one for half-sample interpolation)
// inside avail samples: the start is clamped, and the half-sample flag
// dropped when even the clamped area has no room for it.
inline void ClampSpan(int& start, int& half, int size, int avail)
{
    if (size + half > avail)
        half = 0;
    start = std::clamp(start, 0, std::max(avail - size - half, 0));
}

} // namespace

// The source position of an area of size samples moved by a vector component
// mv (half samples) from pos, with its half-sample flag.  A damaged stream's
// vectors may point past the frame's edge: the area is then taken from the
// nearest place inside, without the half-sample step when even that does not
// fit.
inline void SourceSpan(int pos, int mv, int size, int avail, int& start, int& half)
{
    start = pos + (mv >> 1);
    half = mv & 1;
    if (start < 0 || start + size + half > avail)
        ClampSpan(start, half, size, avail);
}

// One area in the three planes: srcField and dstField select the lines of a
// field when lx is twice the luma stride (0 top, 1 bottom).
void VideoDecoder::PredictArea(const FrameSet& src, int srcField, int dstField, int lx, int w, int h, int x, int y,
                               int dx, int dy, bool average)
{
    const int W = geo_.codedWidth;
    const int lines = lx != W ? geo_.codedHeight / 2 : geo_.codedHeight;
    int sx, sy, hx, hy;
    SourceSpan(x, dx, w, W, sx, hx);
    SourceSpan(y, dy, h, lines, sy, hy);
    const ptrdiff_t step = lx;
    PredictSse2(PredictArgs{current_.plane[0] + (dstField ? W : 0) + step * y + x,
                            src.plane[0] + (srcField ? W : 0) + step * sy + sx, step, step, w, h, hx, hy, average});

    // Both chroma planes at once: they share their geometry and vector.
    const int CW = geo_.chromaWidth;
    const bool half = geo_.chromaFormat == kChroma420;
    const int cx = x / 2, cy = half ? y / 2 : y, ch = half ? h / 2 : h, clines = half ? lines / 2 : lines;
    SourceSpan(cx, dx / 2, w / 2, CW, sx, hx);
    SourceSpan(cy, half ? dy / 2 : dy, ch, clines, sy, hy);
    const ptrdiff_t cstep = lx / 2;
    const ptrdiff_t dOff = (dstField ? CW : 0) + cstep * cy + cx, sOff = (srcField ? CW : 0) + cstep * sy + sx;
    PredictPairSse2(PredictArgs{current_.plane[1] + dOff, src.plane[1] + sOff, cstep, cstep, w / 2, ch, hx, hy, average},
                    current_.plane[2] + dOff, src.plane[2] + sOff);
}

void VideoDecoder::PredictFramePicture(int x, int y, int s, const FrameSet& ref, bool average)
{
    const int W = geo_.codedWidth;
    const int type = (s == 0 && codingType_ == kPPicture && !(mbType_ & kMbForward)) ? kFrameMotion : motionType_;
    if (type == kFrameMotion) {
        PredictArea(ref, 0, 0, W, 16, 16, x, y, pmv_[0][s][0], pmv_[0][s][1], average);
    } else if (type == kFieldMotion || s == 1) {
        // Field prediction (and any backward motion type other than frame).
        PredictArea(ref, fieldSelect_[0][s], 0, 2 * W, 16, 8, x, y >> 1, pmv_[0][s][0], pmv_[0][s][1] >> 1, average);
        PredictArea(ref, fieldSelect_[1][s], 1, 2 * W, 16, 8, x, y >> 1, pmv_[1][s][0], pmv_[1][s][1] >> 1, average);
    } else if (type == kDualPrimeMotion) {
        const int mv[2] = {pmv_[0][0][0], pmv_[0][0][1] >> 1};
        int dmv[2][2];
        DualPrimeVectors(mv, dmv);
        PredictArea(ref, 0, 0, 2 * W, 16, 8, x, y >> 1, mv[0], mv[1], false);
        PredictArea(ref, 1, 0, 2 * W, 16, 8, x, y >> 1, dmv[0][0], dmv[0][1], true);
        PredictArea(ref, 1, 1, 2 * W, 16, 8, x, y >> 1, mv[0], mv[1], false);
        PredictArea(ref, 0, 1, 2 * W, 16, 8, x, y >> 1, dmv[1][0], dmv[1][1], true);
    } else {
        SetCodingError(5);
    }
}

void VideoDecoder::PredictFieldPicture(int x, int y, int s, bool average)
{
    const int W = geo_.codedWidth;
    const int parity = currentField_;
    // The reference frame of a field: a P picture's second field predicts
    // from the first field of its own frame, which is the newer reference.
    auto reference = [&](int select) -> const FrameSet& {
        if (s == 1)
            return newer_;
        if (codingType_ == kPPicture && secondField_ && select != parity)
            return newer_;
        return older_;
    };
    const int type = (s == 0 && codingType_ == kPPicture && !(mbType_ & kMbForward)) ? kFieldMotion : motionType_;
    if (type == kFieldMotion) {
        PredictArea(reference(fieldSelect_[0][s]), fieldSelect_[0][s], parity, 2 * W, 16, 16, x, y, pmv_[0][s][0],
                    pmv_[0][s][1], average);
    } else if (type == k16x8Motion) {
        PredictArea(reference(fieldSelect_[0][s]), fieldSelect_[0][s], parity, 2 * W, 16, 8, x, y, pmv_[0][s][0],
                    pmv_[0][s][1], average);
        PredictArea(reference(fieldSelect_[1][s]), fieldSelect_[1][s], parity, 2 * W, 16, 8, x, y + 8,
                    pmv_[1][s][0], pmv_[1][s][1], average);
    } else if (type == kDualPrimeMotion && s == 0) {
        const int mv[2] = {pmv_[0][0][0], pmv_[0][0][1]};
        int dmv[2][2];
        DualPrimeVectors(mv, dmv);
        PredictArea(older_, parity, parity, 2 * W, 16, 16, x, y, mv[0], mv[1], false);
        PredictArea(secondField_ ? newer_ : older_, !parity, parity, 2 * W, 16, 16, x, y, dmv[0][0], dmv[0][1], true);
    } else {
        SetCodingError(5);
    }
}

void VideoDecoder::PredictMacroblock(int x, int y)
{
    const bool forward = (mbType_ & kMbForward) || codingType_ == kPPicture;
    const bool backward = mbType_ & kMbBackward;
    if (pictureStructure_ == kFramePicture) {
        if (forward)
            PredictFramePicture(x, y, 0, older_, false);
        if (backward)
            PredictFramePicture(x, y, 1, newer_, forward);
    } else {
        if (forward)
            PredictFieldPicture(x, y, 0, false);
        if (backward)
            PredictFieldPicture(x, y, 1, forward);
    }
}

void VideoDecoder::StoreBlocks(int x, int y)
{
    const bool intra = mbType_ & kMbIntra;
    const bool field = pictureStructure_ != kFramePicture;
    const int W = geo_.codedWidth, CW = geo_.chromaWidth;
    for (int k = 0; k < geo_.blockCount; ++k) {
        const int bit = 1 << k;
        if (!intra && !(codedMask_ & bit))
            continue;   // an uncoded block adds nothing
        uint8_t* dst;
        ptrdiff_t step;
        if (k < 4) {
            const int bx = x + 8 * (k & 1);
            if (field) {
                step = 2 * W;
                dst = current_.plane[0] + (currentField_ ? W : 0) + step * (y + 8 * ((k >> 1) & 1)) + bx;
            } else if (dctType_) {
                step = 2 * W;
                dst = current_.plane[0] + ptrdiff_t(W) * (y + ((k >> 1) & 1)) + bx;
            } else {
                step = W;
                dst = current_.plane[0] + ptrdiff_t(W) * (y + 8 * ((k >> 1) & 1)) + bx;
            }
        } else {
            uint8_t* plane = current_.plane[1 + (k & 1)];
            const int cx = x / 2;
            const int cy = geo_.chromaFormat == kChroma420 ? y / 2 : y;
            const int lower = (k & 2) ? 1 : 0;
            if (field) {
                step = 2 * CW;
                dst = plane + (currentField_ ? CW : 0) + step * (cy + 8 * lower) + cx;
            } else if (dctType_ && geo_.chromaFormat != kChroma420) {
                step = 2 * CW;
                dst = plane + ptrdiff_t(CW) * (cy + lower) + cx;
            } else {
                step = CW;
                dst = plane + ptrdiff_t(CW) * (cy + 8 * lower) + cx;
            }
        }
        int16_t* blk = blocks_[k].v;
        if (blockRows_[k] <= 1 && !blockAcRows_[k]) {
            const int16_t v = IdctDcOnly(blk[0]);
            blk[0] = 0;
            if (intra)
                PutBlockConstant(dst, step, v);
            else
                AddBlockConstant(dst, step, v);
        } else {
            IdctStoreSse2(blk, blockRows_[k], blockAcRows_[k], dst, step, !intra);
        }
    }
}

void VideoDecoder::Reconstruct(int address)
{
    const int x = 16 * (address % geo_.mbWidth), y = 16 * (address / geo_.mbWidth);
    if (!(mbType_ & kMbIntra))
        PredictMacroblock(x, y);
    StoreBlocks(x, y);
}

} // namespace mpeg
