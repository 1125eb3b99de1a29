/*
 * Decodes a DIF segment of five macroblocks of eight blocks into coefficients and then into the
 * picture. Pass 1 reads each block's header and the codes in its own area, sending bits left after
 * an end of block to the macroblock's slot. Blocks still open resume from that slot (pass 2), then
 * from slots 0 to 4 read as one chain (pass 3). BlockState carries step, resume index and partial
 * code bits between passes.
 */
#include "hdcodec/decoder_context.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "hdcodec/ac_vlc.h"
#include "hdcodec/hd_tables.h"
#include "hdcodec/inverse_dct.h"
#include "hdcodec/preview_order.h"

namespace hdcodec {

namespace {

inline int16_t SaturateInt16(int v)
{
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

} // namespace

DecoderContext::DecoderContext()
{
    vlc_ = VlcPrefixTable();
    ownAreaVlc_ = OwnAreaVlcTable();
    pairs_ = &CodePairTable();
    // The coefficients, then the preview's band colours and row.
    constexpr size_t kCoefficientBytes = 40 * 64 * sizeof(int16_t);
    constexpr size_t kBandColourBytes = kPreviewBandLines / 2 * kBandColourStride * sizeof(uint32_t);
    // aligned_alloc needs a size that is a multiple of the alignment, so the total is rounded up
    // to 64.
    constexpr size_t kBytes = (kCoefficientBytes + kBandColourBytes + kRowBufferBytes + 63) & ~size_t{63};
    coeffStorage_ = std::aligned_alloc(64, kBytes);
    coeffs_ = static_cast<int16_t*>(coeffStorage_);
    if (coeffStorage_) {
        bandColours_ = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(coeffStorage_) + kCoefficientBytes);
        rowBuffer_ = static_cast<uint8_t*>(coeffStorage_) + kCoefficientBytes + kBandColourBytes;
    }
    // A slot that cannot be allocated also clears coeffs_, the same mark a failed aligned_alloc
    // leaves.
    for (int s = 0; s < BitBuffer::kChainSlots; ++s)
        if (!bits_.Allocate(s, kSlotBits))
            coeffs_ = nullptr;
}

DecoderContext::~DecoderContext()
{
    std::free(coeffStorage_);
}

void DecoderContext::SetJobParameters(bool flip, int reduction, bool stretch, bool expand, int bitsPerPixel)
{
    flip_ = flip;
    reduction_ = reduction;
    stretch_ = stretch;
    expand_ = expand;
    bitsPerPixel_ = bitsPerPixel;
}

void DecoderContext::ReadStaQno(int key, const uint8_t* frame, int mode)
{
    const uint8_t v = frame[DifBlockOffsetTable(mode)[key].offset + 3];
    // Example: byte 0x2B gives sta_ 2 and qno_ 11.
    sta_ = v >> 4;
    qno_ = v & 15;
}

void DecoderContext::SetBlockReader(const uint8_t* frame, int key, int b, int mode)
{
    const uint8_t* p = frame + DifBlockOffsetTable(mode)[key].offset + BlockByteOffset(b);
    const int bytes = b < 6 ? 10 : 8;
    std::memcpy(area_, p, bytes);
    // The zero fill makes bits after the area read as zero.
    std::memset(area_ + bytes, 0, sizeof area_ - bytes);
    areaBits_ = 8 * bytes;
    // Bits 9 to 11 hold the mode and class read by ReadDcModeClass, so codes begin at bit 12.
    readBit_ = 12;
}

int DecoderContext::ReadDcModeClass(int b)
{
    const int dc = DcValue(area_);
    if (b == 0)
        dctMode_ = (area_[1] >> 6) & 1;
    class_ = (area_[1] >> 4) & 3;
    // Four steps per qno_, one per class: qno_ 11 with class 2 reads entry 46.
    step_ = DecodeQuantStep[qno_ * 4 + class_];
    return dc;
}

uint32_t DecoderContext::PeekBlockBits(int n, int& got, int b) const
{
    (void)b;
    got = std::clamp(std::min(n, areaBits_ - readBit_), 0, 32);
    if (got == 0 || n <= 0)
        return 0;
    const uint64_t v = ReadBigEndian64(area_ + (readBit_ >> 3)) << (readBit_ & 7);
    // With n 16 the next 16 area bits land in the low half, first bit in bit 15, as DecodeDctVlc
    // expects.
    return static_cast<uint32_t>(v >> (64 - n));
}

void DecoderContext::SkipBlockBits(int n, int b)
{
    (void)b;
    readBit_ = std::min(readBit_ + n, areaBits_);
}

uint32_t DecoderContext::PeekOverflowBits(int n, int& got, int m, int s, int b)
{
    const BlockState& st = block_[8 * m + b];
    const int p = st.pendingCount;
    int taken = 0;
    const uint32_t more = n - p > 0 ? bits_.GetBits(s, n - p, taken) : 0;
    // Pending bits sit left-aligned and the slot's bits follow them: with 5 pending, 11 more are
    // peeked and got is 5 plus those found.
    const uint32_t window = st.pendingBits | (p < 32 ? more >> p : 0);
    got = p + taken;
    return window >> 16;
}

void DecoderContext::SkipOverflowBits(int n, int m, int s, int b)
{
    BlockState& st = block_[8 * m + b];
    // Pending bits already left their source when they were kept, so only the rest of the code is
    // skipped in the slot.
    if (st.pendingCount > 0) {
        if (n - st.pendingCount > 0)
            bits_.SkipBits(s, n - st.pendingCount);
        st.pendingCount = 0;
        st.pendingBits = 0;
    } else {
        bits_.SkipBits(s, n);
    }
}

int DecoderContext::ReadCoefficient(int& run, int m, int b, int pass)
{
    // Pass 1 reads the block's own area, pass 2 the macroblock's slot and pass 3 slots 0 to 4 as
    // one stream.
    const int slot = pass == 3 ? BitBuffer::kChain : m;
    int got = 0;
    const uint32_t window = pass == 1 ? PeekBlockBits(16, got, b) : PeekOverflowBits(16, got, m, slot, b);
    if (got != 0) {
        int amplitude = 0, r = 0;
        const int length = DecodeDctVlc(window, got, amplitude, r);
        if (r == -1) {
            // An end-of-block match on fewer than 4 bits may come from the zero fill, so it is
            // kept as an incomplete code.
            if (got >= kEndOfBlockBits) {
                run = -1;
                if (pass == 1) {
                    SkipBlockBits(length, b);
                    // The rest of the area goes to the macroblock's slot.
                    for (;;) {
                        // Leftover area bits go up to 32 at a time into slot m, where open blocks
                        // of this macroblock look in pass 2.
                        int rest = 0;
                        const uint32_t v = PeekBlockBits(32, rest, b);
                        if (rest == 0)
                            break;
                        bits_.PutBits(m, v, rest);
                        SkipBlockBits(rest, b);
                    }
                } else {
                    SkipOverflowBits(length, m, slot, b);
                }
                return 0;
            }
        } else if (r != -2) {
            if (pass == 1)
                SkipBlockBits(length, b);
            else
                SkipOverflowBits(length, m, slot, b);
            run = r;
            return amplitude;
        }
    }
    // Incomplete code word: keep what there is for the next pass.
    if (pass != 1 && got != 0)
        SkipOverflowBits(got, m, slot, b);
    BlockState& st = block_[8 * m + b];
    st.pendingBits = window << 16;
    st.pendingCount = static_cast<uint16_t>(got);
    run = -2;
    return 0;
}

void DecoderContext::ResetSegmentState()
{
    for (BlockState& st : block_)
        st = BlockState{};
    for (int s = 0; s < BitBuffer::kChainSlots; ++s)
        bits_.Allocate(s, kSlotBits);
}

void DecoderContext::DecodeCoefficients(int m, int b, int pass, int index)
{
    BlockState& st = block_[8 * m + b];
    const int16_t* w = weights_[b];
    int16_t* co = Coefficients(m, b);
    const int step = st.step;
    for (;;) {
        int run = 0;
        const int amplitude = ReadCoefficient(run, m, b, pass);
        if (run == -2) {
            // index starts at 1 or at a saved nonzero index, so a paused block never stores 0,
            // which marks a finished one.
            st.nextIndex = static_cast<uint16_t>(index);
            return;
        }
        if (run == -1)
            break;
        index += run;
        if (index > 63)
            break;
        const int pos = ZigzagOrder[index++];
        // Division truncates toward zero: amplitude -3, step 4 and weight 20 give -240 / 32 = -7.
        co[pos] = SaturateInt16(amplitude * step * w[pos] / 32);
    }
    st.nextIndex = 0;
}

void DecoderContext::DecodeSegment(int c, int i, int j, uint8_t* target, int width, int height,
                                   const uint8_t* frame, int yuv, int mode)
{
    (void)yuv;
    if (!Ready())
        return;
    DecodeSegmentCoefficients(c, i, j, frame, mode);
    for (int m = 0; m < 5; ++m)
        PlaceMacroblock(c, i, j, m, target, width, height, mode);
    for (int s = 0; s < BitBuffer::kChainSlots; ++s)
        bits_.ReleaseSlot(s);
}

void DecoderContext::PrefetchSegment(int c, int i, int j, const uint8_t* frame, int mode) const
{
    // Only the video blocks: asking for the planar rows as well (48 lines a
    // macroblock) cost as much as it saved.
    const DifBlockRef* dif = DifBlockOffsetTable(mode);
    for (int m = 0; m < 5; ++m) {
        const uint8_t* video = frame + dif[DifKey(c, i, m, j)].offset;
        __builtin_prefetch(video);
        __builtin_prefetch(video + kDifBlockBytes - 1);
    }
}

void DecoderContext::ReadBlockHeader(const uint8_t* frame, int key, int m, int b, int mode)
{
    SetBlockReader(frame, key, b, mode);
    const int dc = ReadDcModeClass(b);
    Coefficients(m, b)[0] = static_cast<int16_t>(dc * 4);
    // The step is kept per block because step_ is overwritten by the next block's header while
    // passes 2 and 3 still need it.
    block_[8 * m + b].step = static_cast<int16_t>(step_);
    if (b == 0)
        mbDctMode_[m] = static_cast<uint8_t>(dctMode_);
}

void DecoderContext::DecodeSegmentCoefficientsReference(int c, int i, int j, const uint8_t* frame, int mode)
{
    StartSegment(mode);
    ResetSegmentState();
    for (int m = 0; m < 5; ++m) {
        const int key = DifKey(c, i, m, j);
        ReadStaQno(key, frame, mode);
        for (int b = 0; b < 8; ++b) {
            ReadBlockHeader(frame, key, m, b, mode);
            DecodeCoefficients(m, b, 1, 1);
        }
    }
    // Every pass 2 runs before any pass 3, so each open block takes its own macroblock's slot bits
    // before the chain is read.
    for (int pass = 2; pass <= 3; ++pass)
        for (int m = 0; m < 5; ++m)
            for (int b = 0; b < 8; ++b)
                if (block_[8 * m + b].nextIndex != 0)
                    DecodeCoefficients(m, b, pass, block_[8 * m + b].nextIndex);
}

void DecoderContext::PlaceMacroblock(int c, int i, int j, int m, uint8_t* target, int width, int height, int mode)
{
    const ptrdiff_t pitch = static_cast<ptrdiff_t>(PicturePitch(width));
    const MacroblockPlace place = MacroblockPositionTable(mode)[PositionKey(c, m, i, j)];
    // Luma blocks 2h and 2h + 1 lie side by side on the same lines, and
    // chroma blocks 4 + h (Cr) and 6 + h (Cb) serve their 16 columns; both
    // halves have the same line step.
    uint8_t* out[2];
    ptrdiff_t stride = 0;
    for (int h = 0; h < 2; ++h) {
        const LumaBlockPlace at = PlaceLumaBlock(place, 2 * h, mbDctMode_[m], mode);
        const ptrdiff_t row = flip_ ? height - 1 - at.line : at.line;
        stride = (flip_ ? -pitch : pitch) * at.rowStep;
        out[h] = target + row * pitch + at.column;
    }
    // Both halves share one stride, so the value left by the loop serves for both.
    InverseDctMacroblockSse2(Coefficients(m, 0), out, stride, width);
}

} // namespace hdcodec
