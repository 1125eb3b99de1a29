/*
 * Encodes one segment of five macroblocks into a DIF frame. EncodeSegment reads each macroblock's
 * eight blocks (four luma, then two Cr and two Cb) from the picture, transforms and weights them,
 * then lets ChooseQnos pick a QNO for each macroblock against kSegmentBitBudget using bit counts
 * that MacroblockBits memoises. WriteMacroblock writes each block's header and code words into its
 * area, puts what does not fit into slot m of bits_, and fills its own blocks' free bits from that
 * slot; EncodeSegment finally spreads what remains across the whole segment through the chain. The
 * member arrays (blocks_, zigzag_, magnitude_, blockMax_, mbMax_, mbBits_, trial_, fill_, video_)
 * pass data between these steps, so they must run in this order; qno_ survives from one segment to
 * the next as the start of the search.
 */
#include "hdcodec/encoder_context.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "hdcodec/ac_vlc.h"
#include "hdcodec/bit_buffer.h"
#include "hdcodec/dif_writer.h"
#include "hdcodec/encode_tables.h"
#include "hdcodec/hd_tables.h"
#include "hdcodec/quantise.h"

namespace hdcodec {

namespace {

// 40 blocks (5 macroblocks x 8) of 64 int16 each; 5120 bytes is a multiple of 16, as aligned_alloc
// needs.
constexpr int kBlockBytes = 40 * 64 * sizeof(int16_t);
constexpr int kMacroblockSlotBits = 8192;
// Room for the codes of one block: 63 amplitude escapes and the end of
// block at most.
constexpr int kBlockSlotBits = 1024;
// The amplitude escape has 8 bits for the amplitude, so quantised values are clamped to 255 before
// coding.
constexpr int kQuantisedAmplitudeLimit = 255;

inline void StoreBigEndian32(uint8_t* p, uint32_t v)
{
    // On a little-endian host the swap puts the high byte at p[0], so code bits lie in the bytes
    // in the order they were written.
    v = __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

} // namespace

EncoderContext::EncoderContext() : tables_(GetEncodeTables())
{
    storage_ = std::aligned_alloc(16, kBlockBytes);
    blocks_ = static_cast<int16_t*>(storage_);
    for (int s = 0; s < BitBuffer::kChainSlots; ++s)
        if (!bits_.Allocate(s, kMacroblockSlotBits))
            blocks_ = nullptr;
}

EncoderContext::~EncoderContext()
{
    std::free(storage_);
}

void EncoderContext::SetJobParameters(bool flip, int height, int width, int bytesPerPixel, int yuv, int mode,
                                      int quality)
{
    flip_ = flip;
    height_ = height;
    width_ = width;
    bytesPerPixel_ = bytesPerPixel;
    yuv_ = yuv;
    mode_ = mode;
    quality_ = quality;
}

void EncoderContext::SetCarriedQnos(const int qno[5])
{
    std::copy(qno, qno + 5, qno_);
}

void EncoderContext::FetchMacroblock(int c, int i, int j, int m, const uint8_t* picture)
{
    const MacroblockPlace place = MacroblockPositionTable(mode_)[PositionKey(c, m, i, j)];
    int16_t* mb = blocks_ + 64 * 8 * m;
    const size_t pitch = static_cast<size_t>(width_) * bytesPerPixel_;
    for (int b = 0; b < 4; ++b) {
        const LumaBlockPlace at = PlaceLumaBlock(place, b, 0, mode_);
        int16_t* luma = mb + 64 * b;
        // Luma block b feeds a 4-wide half of Cr block 4 + b / 2 and Cb block 6 + b / 2, columns
        // 4..7 when b is odd; e.g. b = 3 writes Cr block 5 from column 4.
        int16_t* cr = mb + 64 * (4 + b / 2) + 4 * (b & 1);
        int16_t* cb = mb + 64 * (6 + b / 2) + 4 * (b & 1);
        for (int r = 0; r < 8; ++r) {
            const int line = at.line + r;
            // With flip set, picture rows are read from the bottom up.
            const int row = flip_ ? height_ - 1 - line : line;
            const uint8_t* px = picture + row * pitch + static_cast<size_t>(at.column) * bytesPerPixel_;
            if (yuv_) {
                // The YUV path reads 2 bytes per pixel: luma at even bytes, Cb at 4t + 1 and Cr at
                // 4t + 3 of each pixel pair, all centred by subtracting 128.
                for (int n = 0; n < 8; ++n)
                    luma[8 * r + n] = static_cast<int16_t>(px[2 * n] - 128);
                for (int t = 0; t < 4; ++t) {
                    cb[8 * r + t] = static_cast<int16_t>(px[4 * t + 1] - 128);
                    cr[8 * r + t] = static_cast<int16_t>(px[4 * t + 3] - 128);
                }
                continue;
            }
            int cbPixel[8], crPixel[8];
            for (int n = 0; n < 8; ++n) {
                const uint8_t* p = px + n * bytesPerPixel_;
                // Pixels are read in B, G, R byte order.
                const int blue = p[0], green = p[1], red = p[2];
                // Weights are in 128ths (37 + 71 + 14 = 122), so white 255, 255, 255 gives (31110
                // + 64) >> 7 = 243, minus 122 = 121; for grey the Cb and Cr weights sum to 0,
                // giving 0.
                luma[8 * r + n] = static_cast<int16_t>(((37 * red + 71 * green + 14 * blue + 64) >> 7) - 122);
                cbPixel[n] = (-19 * red - 37 * green + 56 * blue + 64) >> 7;
                crPixel[n] = (56 * red - 47 * green - 9 * blue + 64) >> 7;
            }
            for (int t = 0; t < 4; ++t) {
                // Each chroma sample is the average of two horizontally adjacent pixels, rounding
                // halves up.
                cb[8 * r + t] = static_cast<int16_t>((cbPixel[2 * t] + cbPixel[2 * t + 1] + 1) >> 1);
                cr[8 * r + t] = static_cast<int16_t>((crPixel[2 * t] + crPixel[2 * t + 1] + 1) >> 1);
            }
        }
    }
}

void EncoderContext::WeightBlock(int m, int b)
{
    const EncodeTables& t = tables_;
    const bool hd1080 = !Is720Mode(mode_);
    const int16_t* reciprocal = b < 4 ? (hd1080 ? t.lumaReciprocals1080 : t.lumaReciprocals720)
                                      : (hd1080 ? t.chromaReciprocals1080 : t.chromaReciprocals720);
    const int k = 8 * m + b;
    int16_t* block = blocks_ + 64 * k;
    WeightBlockSse2(block, reciprocal);
    int16_t* zigzag = zigzag_[k];
    // The DC is not part of the AC codes; WriteMacroblock writes it separately from blocks_.
    zigzag[0] = 0;
    for (int pos = 1; pos < 64; ++pos)
        zigzag[pos] = block[ZigzagOrder[pos]];
    const int largest = MagnitudesSse2(zigzag, magnitude_[k]);
    blockMax_[k] = largest;
    // mbMax_[m] must have been reset to 0 before the macroblock's first block; EncodeSegment does
    // this.
    mbMax_[m] = std::max(mbMax_[m], largest);
}

// The class of block k at a QNO: the largest the QNO allows, lowered (up
// to three times) while the block's largest weighted value stays below 64
// steps of the class.
int EncoderContext::BlockClass(int k, int qno) const
{
    int cls = tables_.maxClassByQno[qno];
    // e.g. starting from class 3, a block whose largest value is below 64 times class 3's step
    // drops to class 2, is tested again with class 2's step, and so on, never below class 0.
    for (int n = 0; n < 3 && cls > 0 && blockMax_[k] < QuantStepTable[4 * qno + cls] * 64; ++n)
        --cls;
    return cls;
}

int EncoderContext::MacroblockBits(int m, int qno)
{
    // -1 marks an uncomputed entry; EncodeSegment resets the 16 entries of every macroblock for
    // each segment.
    int& memo = mbBits_[m][qno];
    if (memo >= 0)
        return memo;
    const EncodeTables& t = tables_;
    int total = 0;
    // A macroblock whose weighted values are all 0 is estimated at 0 bits.
    if (mbMax_[m] != 0)
        for (int b = 0; b < 8; ++b) {
            const int k = 8 * m + b;
            const int multiplier = QuantMultiplier(QuantStepTable[4 * qno + BlockClass(k, qno)]);
            total += kEndOfBlockBits;
            alignas(16) int16_t q[64];
            QuantiseSse2(magnitude_[k], multiplier, q);
            int last = 0;
            // Bit 0 is cleared so the DC is skipped; runs count the zeros between nonzero
            // positions, e.g. nonzeros at 1 and 4 give runs 0 and 2.
            for (uint64_t nonzero = NonzeroMask(q) & ~uint64_t{1}; nonzero; nonzero &= nonzero - 1) {
                const int pos = __builtin_ctzll(nonzero), run = pos - last - 1, a = q[pos];
                // From amplitude 32 the cost is the zero-run code plus the amplitude escape.
                total += a < 32 ? t.pairLength[run][a] : t.zeroRunLength[run] + kEscapePrefixBits + 9;
                last = pos;
            }
        }
    memo = total;
    return total;
}

int EncoderContext::EstimateBits()
{
    int total = 0;
    for (int m = 0; m < 5; ++m)
        total += MacroblockBits(m, std::min(trial_[m], 15));
    return total;
}

void EncoderContext::ChooseQnos()
{
    // Quality 0 uses QNO 9 for every macroblock without estimating.
    if (quality_ == 0) {
        std::fill(trial_, trial_ + 5, 9);
        std::fill(qno_, qno_ + 5, 9);
        return;
    }
    // The search starts from the QNOs of the previous segment, or those given to SetCarriedQnos.
    std::copy(qno_, qno_ + 5, trial_);
    int cyclic = 0;
    bool lowering = true;
    // Raises the QNOs of the next two macroblocks in turn; false when one
    // was already at 15 (the search ends).
    auto raiseTwo = [&]() {
        for (int n = 0; n < 2; ++n) {
            const int old = trial_[cyclic]++;
            if (old >= 15)
                return false;
            cyclic = (cyclic + 1) % 5;
        }
        return true;
    };
    // Lowers the largest QNO (the first among equals) twice; false when it
    // is already 1.
    auto lowerTwo = [&]() {
        for (int n = 0; n < 2; ++n) {
            int* largest = std::max_element(trial_, trial_ + 5);
            if (*largest <= 1)
                return false;
            --*largest;
        }
        return true;
    };
    // While the estimate stays under budget, the two largest QNOs are lowered (all 9s become 8, 8,
    // 9, 9, 9); once it reaches the budget the search switches to raising two QNOs in turn and
    // stops at the first estimate within budget, at a QNO of 1 or when a raise finds 15.
    for (;;) {
        const int bits = EstimateBits();
        if (lowering && bits < kSegmentBitBudget) {
            if (!lowerTwo())
                break;
            continue;
        }
        if (!lowering && bits <= kSegmentBitBudget)
            break;
        lowering = false;
        if (!raiseTwo())
            break;
    }
    // Kept in qno_ as the next segment's starting point.
    std::copy(trial_, trial_ + 5, qno_);
}

int EncoderContext::CodeBlock(const int16_t* q, uint8_t* out) const
{
    const EncodeTables& t = tables_;
    // Codes collect in a 64-bit accumulator that goes out 32 bits at a time.
    uint64_t acc = 0;
    int pending = 0, written = 0;
    // Each code is shifted in at the bottom; whenever 32 or more bits are pending, the oldest 32
    // go out, so a single code must not exceed 32 bits.
    auto put = [&](uint32_t code, int n) {
        acc = acc << n | code;
        pending += n;
        if (pending >= 32) {
            pending -= 32;
            StoreBigEndian32(out + written / 8, static_cast<uint32_t>(acc >> pending));
            written += 32;
        }
    };
    int last = 0;
    for (uint64_t nonzero = NonzeroMask(q) & ~uint64_t{1}; nonzero; nonzero &= nonzero - 1) {
        const int pos = __builtin_ctzll(nonzero), run = pos - last - 1, v = q[pos];
        // The tables leave the sign bit 0 at bit 0, so the sign is ORed in there.
        const uint32_t sign = v < 0 ? 1 : 0;
        const int a = std::min(std::abs(v), kQuantisedAmplitudeLimit);
        if (a < 32)
            put(t.pairCode[run][a] | sign, t.pairLength[run][a]);
        else
            put(t.zeroRunCode[run] << 16 | kAmplitudeEscapePrefix << 9 | static_cast<uint32_t>(a) << 1 | sign,
                t.zeroRunLength[run] + kEscapePrefixBits + 9);
        last = pos;
    }
    put(kEndOfBlockCode, kEndOfBlockBits);
    if (pending > 0)
        StoreBigEndian32(out + written / 8, static_cast<uint32_t>(acc << (32 - pending)));
    return written + pending;
}

// Fills the free bits of a block's area, from its recorded place on, with
// bits of slot s.  True when the area is full; false when the slot ran out
// first (the new place is recorded).
bool EncoderContext::FillFromSlot(uint8_t* area, int b, Fill& fill, int s)
{
    const int last = BlockBytes(b) - 1;
    // fill.byte counts from the area's byte 2 (bytes 0 and 1 are the header), and fill.free is how
    // many low bits of that byte are still free.
    int k = 2 + fill.byte, free = fill.free;
    while (k <= last) {
        int got = 0;
        const uint32_t v = bits_.GetBits(s, free, got);
        if (got == 0) {
            fill = {false, k - 2, free};
            return false;
        }
        // The top `free` bits of v go into the byte's free low bits; e.g. free = 3 puts bits
        // 31..29 of v into bits 2..0.
        area[k] = static_cast<uint8_t>(area[k] | ((v >> 24) >> (8 - free)));
        bits_.SkipBits(s, got);
        // The slot ran out partway through the byte, so the bits still free there are recorded.
        if (got < free) {
            fill = {false, k - 2, free - got};
            return false;
        }
        free = 8;
        ++k;
    }
    fill.full = true;
    return true;
}

void EncoderContext::WriteMacroblock(int c, int i, int j, int m, uint8_t* frame)
{
    // The same cap as in EstimateBits, so the bits written match the QNO that was estimated.
    const int qno = std::min(trial_[m], 15);
    uint8_t* video = WriteVideoBlockId(DifKey(c, i, m, j), frame, mode_, qno);
    video_[m] = video;
    for (int b = 0; b < 8; ++b) {
        const int k = 8 * m + b;
        const int cls = BlockClass(k, qno);
        const int multiplier = QuantMultiplier(QuantStepTable[4 * qno + cls]);
        const int16_t* block = blocks_ + 64 * k;
        // DC is block[0] / 4, truncated toward zero; DCT mode is always 0.
        WriteBlockDc(video, b, block[0] / 4, 0, cls);
        // The block's codes as a bit string, with room after it for the
        // 16-bit reads below.
        uint8_t codes[kBlockSlotBits / 8 + 8] = {};
        int bits;
        if (mbMax_[m] != 0) {
            alignas(16) int16_t q[64];
            QuantiseSse2(zigzag_[k], multiplier, q);
            bits = CodeBlock(q, codes);
        } else {
            // A macroblock of zeros codes only the end of block, left-aligned in codes[0].
            codes[0] = kEndOfBlockCode << 4;
            bits = kEndOfBlockBits;
        }
        // Pass 1: the first 4 bits go into the block's header byte, the next
        // into its own area byte by byte; what does not fit goes to the
        // macroblock's slot.
        uint8_t* area = video + BlockByteOffset(b);
        // The first 4 code bits replace the low nibble WriteBlockDc left in header byte 1.
        area[1] = static_cast<uint8_t>((area[1] & 0xF0) | codes[0] >> 4);
        fill_[k] = {true, 0, 0};
        int at = 4;
        for (int byte = 2; byte < BlockBytes(b); ++byte, at += 8) {
            const int got = std::clamp(bits - at, 0, 8);
            // Takes the 8 code bits from bit `at` across two bytes; the mask keeps only the `got`
            // valid bits at the top of the byte and zeros the rest.
            const uint32_t v = static_cast<uint32_t>(codes[at / 8] << 8 | codes[at / 8 + 1]) << (at % 8) >> 8;
            area[byte] = static_cast<uint8_t>(v & (0xFF00u >> got));
            if (got < 8) {
                // The codes ended inside the area: the bytes after it stay zero from WriteBlockDc
                // and the free space is recorded for passes 2 and 3.
                fill_[k] = {false, byte - 2, 8 - got};
                break;
            }
        }
        if (fill_[k].full)
            for (; at < bits; at += 32) {
                // Only a full area sends bits to slot m, 32 at a time; the 8 padding bytes of
                // codes cover the 64-bit read.
                const uint64_t v = ReadBigEndian64(codes + at / 8) << (at % 8);
                bits_.PutBits(m, static_cast<uint32_t>(v >> 32), std::min(32, bits - at));
            }
    }
    // Pass 2: the macroblock's spare bits into its own blocks' free space.
    for (int b = 0; b < 8; ++b)
        if (!fill_[8 * m + b].full && !FillFromSlot(video + BlockByteOffset(b), b, fill_[8 * m + b], m))
            break;
}

void EncoderContext::EncodeSegment(int c, int i, int j, uint8_t* frame, const uint8_t* picture)
{
    if (!Ready())
        return;
    for (int s = 0; s < BitBuffer::kChainSlots; ++s)
        bits_.Allocate(s, kMacroblockSlotBits);
    // The per-segment resets of mbMax_ and the memo must precede WeightBlock and MacroblockBits.
    for (int m = 0; m < 5; ++m) {
        mbMax_[m] = 0;
        std::fill(mbBits_[m], mbBits_[m] + 16, -1);
        FetchMacroblock(c, i, j, m, picture);
        for (int b = 0; b < 8; ++b) {
            dct_.Transform(blocks_ + 64 * (8 * m + b));
            WeightBlock(m, b);
        }
    }
    // QNOs are chosen only after all five macroblocks are weighted, since the budget covers the
    // whole segment.
    ChooseQnos();
    for (int m = 0; m < 5; ++m)
        WriteMacroblock(c, i, j, m, frame);
    // Pass 3: what is left of all five slots into the free space left
    // anywhere in the segment; bits that find no room are lost.
    for (int m = 0; m < 5; ++m)
        for (int b = 0; b < 8; ++b)
            if (!fill_[8 * m + b].full &&
                !FillFromSlot(video_[m] + BlockByteOffset(b), b, fill_[8 * m + b], BitBuffer::kChain))
                return;
}

} // namespace hdcodec
