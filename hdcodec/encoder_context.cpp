#include "hdcodec/encoder_context.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "hdcodec/ac_vlc.h"
#include "hdcodec/dif_writer.h"
#include "hdcodec/encode_tables.h"
#include "hdcodec/hd_tables.h"

namespace hdcodec {

namespace {

constexpr int kBlockBytes = 40 * 64 * sizeof(int16_t);
constexpr int kMacroblockSlotBits = 8192;
constexpr int kBlockSlot = 5;
constexpr int kBlockSlotBits = 1024;
constexpr int kQuantisedAmplitudeLimit = 255;

// Appends the n low bits of code.
inline void Put(BitBuffer& bits, int s, uint32_t code, int n)
{
    bits.PutBits(s, code << (32 - n), n);
}

// The quantised value of a weighted coefficient with the multiplier of its
// step, halves going upward; computed in 32 bits, so the product never
// wraps.
inline int Quantise(int w, int multiplier)
{
    return (w * multiplier + 64) >> 7;
}

} // namespace

EncoderContext::EncoderContext()
{
    storage_ = std::aligned_alloc(16, kBlockBytes);
    blocks_ = static_cast<int16_t*>(storage_);
    for (int s = 0; s < BitBuffer::kChainSlots; ++s)
        if (!bits_.Allocate(s, kMacroblockSlotBits))
            blocks_ = nullptr;
    if (!bits_.Allocate(kBlockSlot, kBlockSlotBits))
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
        int16_t* cr = mb + 64 * (4 + b / 2) + 4 * (b & 1);
        int16_t* cb = mb + 64 * (6 + b / 2) + 4 * (b & 1);
        for (int r = 0; r < 8; ++r) {
            const int line = at.line + r;
            const int row = flip_ ? height_ - 1 - line : line;
            const uint8_t* px = picture + row * pitch + static_cast<size_t>(at.column) * bytesPerPixel_;
            if (yuv_) {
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
                const int blue = p[0], green = p[1], red = p[2];
                luma[8 * r + n] = static_cast<int16_t>(((37 * red + 71 * green + 14 * blue + 64) >> 7) - 122);
                cbPixel[n] = (-19 * red - 37 * green + 56 * blue + 64) >> 7;
                crPixel[n] = (56 * red - 47 * green - 9 * blue + 64) >> 7;
            }
            for (int t = 0; t < 4; ++t) {
                cb[8 * r + t] = static_cast<int16_t>((cbPixel[2 * t] + cbPixel[2 * t + 1] + 1) >> 1);
                cr[8 * r + t] = static_cast<int16_t>((crPixel[2 * t] + crPixel[2 * t + 1] + 1) >> 1);
            }
        }
    }
}

void EncoderContext::WeightBlock(int m, int b)
{
    const EncodeTables& t = GetEncodeTables();
    const bool hd1080 = !Is720Mode(mode_);
    const int16_t* reciprocal = b < 4 ? (hd1080 ? t.lumaReciprocals1080 : t.lumaReciprocals720)
                                      : (hd1080 ? t.chromaReciprocals1080 : t.chromaReciprocals720);
    const int k = 8 * m + b;
    int16_t* block = blocks_ + 64 * k;
    // a x 32 x reciprocal / 65536, that is a x reciprocal / 2048, in 32 bits
    // and rounded toward zero: a small negative value stays 0 instead of
    // becoming -1 (which the decoder would turn into -weight / 32).
    for (int i = 1; i < 64; ++i) {
        const int p = block[i] * reciprocal[i];
        block[i] = static_cast<int16_t>(std::clamp(p >= 0 ? p >> 11 : -(-p >> 11), -32767, 32767));
    }
    int largest = 0;
    magnitude_[k][0] = 0;
    for (int pos = 1; pos < 64; ++pos) {
        const int a = std::abs(block[ZigzagOrder[pos]]);
        magnitude_[k][pos] = static_cast<uint16_t>(a);
        largest = std::max(largest, a);
    }
    blockMax_[k] = largest;
    mbMax_[m] = std::max(mbMax_[m], largest);
}

// The class of block k at a QNO: the largest the QNO allows, lowered (up
// to three times) while the block's largest weighted value stays below 64
// steps of the class.
int EncoderContext::BlockClass(int k, int qno) const
{
    int cls = GetEncodeTables().maxClassByQno[qno];
    for (int n = 0; n < 3 && cls > 0 && blockMax_[k] < QuantStepTable[4 * qno + cls] * 64; ++n)
        --cls;
    return cls;
}

int EncoderContext::MacroblockBits(int m, int qno)
{
    int& memo = mbBits_[m][qno];
    if (memo >= 0)
        return memo;
    const EncodeTables& t = GetEncodeTables();
    int total = 0;
    if (mbMax_[m] != 0)
        for (int b = 0; b < 8; ++b) {
            const int k = 8 * m + b;
            const int multiplier = QuantMultiplier(QuantStepTable[4 * qno + BlockClass(k, qno)]);
            total += kEndOfBlockBits;
            int run = 0;
            for (int pos = 1; pos < 64; ++pos) {
                const int a = Quantise(magnitude_[k][pos], multiplier);
                if (a == 0) {
                    ++run;
                    continue;
                }
                if (run < 15 && a < 32 && t.vlcLength[run][a] != 0)
                    total += t.vlcLength[run][a];
                else
                    total += (run ? t.zeroRunLength[run] : 0) +
                             (a < 18 ? static_cast<int>(t.amplitudeCodeLength[a]) : a < 23 ? 10 : 16);
                run = 0;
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
    if (quality_ == 0) {
        std::fill(trial_, trial_ + 5, 9);
        std::fill(qno_, qno_ + 5, 9);
        return;
    }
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
    std::copy(trial_, trial_ + 5, qno_);
}

void EncoderContext::CodeBlock(const int16_t* q, BitBuffer& bits, int s)
{
    const EncodeTables& t = GetEncodeTables();
    int run = 0;
    for (int pos = 1; pos < 64; ++pos) {
        const int v = q[pos];
        if (v == 0) {
            ++run;
            continue;
        }
        const uint32_t sign = v < 0 ? 1 : 0;
        const int a = std::min(std::abs(v), kQuantisedAmplitudeLimit);
        if (run < 15 && a < 32 && t.vlcLength[run][a] != 0) {
            Put(bits, s, t.vlcCode[run][a] | sign, static_cast<int>(t.vlcLength[run][a]));
        } else {
            if (run > 0)
                Put(bits, s, t.zeroRunCode[run], t.zeroRunLength[run]);
            if (a < 32 && t.vlcLength[0][a] != 0)
                Put(bits, s, t.vlcCode[0][a] | sign, static_cast<int>(t.vlcLength[0][a]));
            else
                Put(bits, s, kAmplitudeEscapePrefix << 9 | static_cast<uint32_t>(a) << 1 | sign, kEscapePrefixBits + 9);
        }
        run = 0;
    }
    Put(bits, s, kEndOfBlockCode, kEndOfBlockBits);
}

// Fills the free bits of a block's area, from its recorded place on, with
// bits of slot s.  True when the area is full; false when the slot ran out
// first (the new place is recorded).
bool EncoderContext::FillFromSlot(uint8_t* area, int b, Fill& fill, int s)
{
    const int last = BlockBytes(b) - 1;
    int k = 2 + fill.byte, free = fill.free;
    while (k <= last) {
        int got = 0;
        const uint32_t v = bits_.GetBits(s, free, got);
        if (got == 0) {
            fill = {false, k - 2, free};
            return false;
        }
        area[k] = static_cast<uint8_t>(area[k] | ((v >> 24) >> (8 - free)));
        bits_.SkipBits(s, got);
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
    const int qno = std::min(trial_[m], 15);
    uint8_t* video = WriteVideoBlockId(DifKey(c, i, m, j), frame, mode_, qno);
    video_[m] = video;
    for (int b = 0; b < 8; ++b) {
        const int k = 8 * m + b;
        const int cls = BlockClass(k, qno);
        const int multiplier = QuantMultiplier(QuantStepTable[4 * qno + cls]);
        const int16_t* block = blocks_ + 64 * k;
        WriteBlockDc(video, b, block[0] / 4, 0, cls);
        bits_.Clear(kBlockSlot);
        if (mbMax_[m] != 0) {
            int16_t q[64];
            for (int pos = 1; pos < 64; ++pos)
                q[pos] = static_cast<int16_t>(std::clamp(Quantise(block[ZigzagOrder[pos]], multiplier),
                                                         -kQuantisedAmplitudeLimit, kQuantisedAmplitudeLimit));
            CodeBlock(q, bits_, kBlockSlot);
        } else {
            Put(bits_, kBlockSlot, kEndOfBlockCode, kEndOfBlockBits);
        }
        // Pass 1: the block's own area; what does not fit goes to the
        // macroblock's slot.
        uint8_t* area = video + BlockByteOffset(b);
        int got = 0;
        const uint32_t head = bits_.GetBits(kBlockSlot, 4, got);
        bits_.SkipBits(kBlockSlot, got);
        area[1] = static_cast<uint8_t>((area[1] & 0xF0) | head >> 28);
        fill_[k] = {true, 0, 0};
        for (int byte = 2; byte < BlockBytes(b); ++byte) {
            const uint32_t v = bits_.GetBits(kBlockSlot, 8, got);
            area[byte] = static_cast<uint8_t>(v >> 24);
            bits_.SkipBits(kBlockSlot, got);
            if (got < 8) {
                fill_[k] = {false, byte - 2, 8 - got};
                break;
            }
        }
        if (fill_[k].full)
            for (;;) {
                const uint32_t v = bits_.GetBits(kBlockSlot, 32, got);
                if (got == 0)
                    break;
                bits_.PutBits(m, v, got);
                bits_.SkipBits(kBlockSlot, got);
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
    bits_.Allocate(kBlockSlot, kBlockSlotBits);
    for (int m = 0; m < 5; ++m) {
        mbMax_[m] = 0;
        std::fill(mbBits_[m], mbBits_[m] + 16, -1);
        FetchMacroblock(c, i, j, m, picture);
        for (int b = 0; b < 8; ++b) {
            dct_.Transform(blocks_ + 64 * (8 * m + b));
            WeightBlock(m, b);
        }
    }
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
