// The full-quality coefficient reading of a video segment: the three passes
// that share out the bits of its five macroblocks among their 40 DCT blocks.
//
// Pass 1 reads each block from its own area.  A block that meets its end of
// block there leaves the rest of its area to its macroblock's spare bits; a
// block whose area runs out first keeps its incomplete code word.  Pass 2
// continues the unfinished blocks of each macroblock, in block order, from
// that macroblock's spare bits; pass 3 continues the blocks still unfinished,
// in macroblock and block order, from what is left of all five.
#include <algorithm>
#include <cstring>

#include "hdcodec/ac_vlc.h"
#include "hdcodec/decoder_context.h"
#include "hdcodec/hd_tables.h"
#include "hdcodec/inverse_dct.h"

namespace hdcodec {

namespace {

constexpr int kSegmentBlocks = 40;

inline void StoreBigEndian64(uint8_t* p, uint64_t v)
{
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

// The stream from bit `pos` of bytes on, left-aligned: at least 57 bits.
inline uint64_t StreamWindow(const uint8_t* bytes, int pos)
{
    return ReadBigEndian64(bytes + (pos >> 3)) << (pos & 7);
}

// The top n (0..64) bits of v, zeros after.
inline uint64_t TopBits(uint64_t v, int n)
{
    return n == 0 ? 0 : v & ~(~uint64_t{0} >> n) ;
}

// amplitude x step x weight / 32 (stepWeight = step x weight), rounded
// toward zero and limited to 16 bits.
inline int16_t Weigh(int amplitude, int stepWeight)
{
    return static_cast<int16_t>(std::clamp(amplitude * stepWeight / 32, -32768, 32767));
}

// Writes bit strings one after the other into a byte buffer, a 64-bit word
// at a time; Finish() writes the last word and 8 zero bytes after it.
struct BitAppender {
    uint8_t* out;
    uint64_t word = 0;
    int fill = 0;    // bits in word
    int bits = 0;    // written in all

    // v: n (0..64) bits left-aligned, zeros after.  Without branches: the
    // word is stored each time and moved past once full.
    void Put(uint64_t v, int n)
    {
        word |= v >> fill;
        StoreBigEndian64(out, word);
        const bool full = fill + n >= 64;
        // The bits of v that did not fit (none when fill is 0).
        const uint64_t carry = (v << 1) << (63 - fill);
        word = full ? carry : word;
        out += full ? 8 : 0;
        fill += n - (full ? 64 : 0);
        bits += n;
    }
    // Bits `from` to `to` of bytes (followed by 8 readable bytes).
    void Copy(const uint8_t* bytes, int from, int to)
    {
        for (int pos = from; pos < to;) {
            const int n = std::min(56, to - pos);
            Put(TopBits(StreamWindow(bytes, pos), n), n);
            pos += n;
        }
    }
    void Finish()
    {
        StoreBigEndian64(out, word);
        StoreBigEndian64(out + 8, 0);
    }
};

// Step x weight in zigzag order, beside each position's lane-order index, for
// each weight table (luma and chroma of 1080 lines, then of 720 lines) and
// each QNO x 4 + class, and whether a code of the two-code table (amplitude
// at most 22) can give a coefficient past 16 bits with that row: only such
// rows need the limit.
struct StepWeightTables {
    ZigzagStepWeight table[4][64][64];
    uint8_t mayClip[4][64];
    StepWeightTables()
    {
        int maxAmplitude = 0;
        for (const AcCodeWord& w : kAcCodeWords)
            maxAmplitude = std::max<int>(maxAmplitude, w.amplitude);
        const int16_t* raster[4] = {LumaWeights1080, ChromaWeights1080, LumaWeights720, ChromaWeights720};
        for (int t = 0; t < 4; ++t)
            for (int s = 0; s < 64; ++s) {
                mayClip[t][s] = 0;
                for (int k = 0; k < 64; ++k) {
                    const int product = DecodeQuantStep[s] * raster[t][ZigzagOrder[k]];
                    table[t][s][k] = {product, LaneOrderIndex(ZigzagOrder[k])};
                    if (maxAmplitude * product / 32 > 32767)
                        mayClip[t][s] = 1;
                }
            }
    }
};

// A code's coefficient, amplitude x step x weight / 32 toward zero, from a
// code of the two-code table in a row that needs no limit (bias: 31 for a
// negative amplitude).
inline int16_t WeighPair(int amplitude, int bias, int stepWeight)
{
    return static_cast<int16_t>((amplitude * stepWeight + bias) >> 5);
}

const StepWeightTables& StepWeights()
{
    static const StepWeightTables tables;
    return tables;
}

} // namespace

// The pass-1 reader of one block's own area.  The area's bits from the
// reader on are held left-aligned in one register, zeros after the area's
// end, so that taking a code costs one shift.  A 10-byte block has 68 bits
// of codes: its first 64 are loaded at once and the last 4 (its tail) put
// after them once two steps have made room, before any look-up reaches
// them.  A code is taken only when it lies wholly inside the area.
struct DecoderContext::AreaCursor {
    uint64_t hi;
    int left;          // bits of the area from the reader to its end
    intptr_t index;    // the next zigzag position
    int16_t* co;
    const ZigzagStepWeight* sw; // step x weight and lane-order index in zigzag order
};

namespace {

// The last 4 bits of a 10-byte block's area (tail; 0 once they are in hi,
// and for an 8-byte block) placed after the bits that hi holds when `left`
// bits of the area remain (at most 64: a code has been taken).
inline uint64_t TailBits(uint32_t tail, int left)
{
    return tail == 0 ? 0 : static_cast<uint64_t>(tail) << (64 - left);
}

} // namespace

void DecoderContext::StartSegment(int mode)
{
    std::memset(coeffs_, 0, kSegmentBlocks * 64 * sizeof(int16_t));
    const bool hd1080 = !Is720Mode(mode);
    for (int b = 0; b < 8; ++b)
        weights_[b] = b < 4 ? (hd1080 ? LumaWeights1080 : LumaWeights720)
                            : (hd1080 ? ChromaWeights1080 : ChromaWeights720);
    for (int t = 0; t < 2; ++t) {
        stepWeightTable_[t] = StepWeights().table[(hd1080 ? 0 : 2) + t][0];
        mayClip_[t] = StepWeights().mayClip[(hd1080 ? 0 : 2) + t];
    }
}

// The headers of the segment's 40 blocks: each block's DC, DCT mode and
// class are read, its step x weight row found (and asked for) and its code
// bits loaded, in one pass that the code chains then take them from.
void DecoderContext::ReadBlockHeads(const uint8_t* const video[5])
{
    uint64_t clip = 0;
    for (int m = 0; m < 5; ++m) {
        const int qno4 = mbQno_[m] * 4;
#pragma GCC unroll 8
        for (int b = 0; b < 8; ++b) {
            const int k = 8 * m + b;
            const uint8_t* area = video[m] + BlockByteOffset(b);
            const uint64_t head = ReadBigEndian64(area);
            uint64_t hi = head << 12;
            uint32_t tail = 0;
            if (b < 6) {
                // Bits 64 to 79 follow: the first 12 go into hi.
                const uint32_t last = static_cast<uint32_t>(area[8]) << 8 | area[9];
                hi |= last >> 4;
                tail = last & 15;
            }
            // The 9-bit DC, the DCT mode bit and the 2-bit class.
            coeffs_[64 * k] = static_cast<int16_t>((static_cast<int64_t>(head) >> 55) * 4);
            if (b == 0)
                mbDctMode_[m] = static_cast<uint8_t>((head >> 54) & 1);
            const int row = qno4 + static_cast<int>((head >> 52) & 3);
            const ZigzagStepWeight* sw = stepWeightTable_[b >> 2] + 64 * row;
            // Most codes land in the first 32 positions.
            __builtin_prefetch(sw);
            __builtin_prefetch(sw + 8);
            __builtin_prefetch(sw + 16);
            __builtin_prefetch(sw + 24);
            stepWeights_[k] = sw;
            areaHead_[k] = hi;
            areaTail_[k] = static_cast<uint8_t>(tail);
            clip |= uint64_t{mayClip_[b >> 2][row]} << k;
        }
    }
    clipBlocks_ = clip;
}

// A cursor on block k from its head (tail: the last 4 bits of a 10-byte
// block, 0 for an 8-byte one).
inline DecoderContext::AreaCursor DecoderContext::StartArea(int k, uint32_t& tail) const
{
    tail = areaTail_[k];
    return AreaCursor{areaHead_[k], (k & 7) < 6 ? 68 : 52, 1, coeffs_ + 64 * k, stepWeights_[k]};
}

// The block's end of block, with at least its 4 bits left: the rest of the
// area (at most 64 bits) goes to the macroblock's spare bits.
inline void DecoderContext::EndOfBlock(const AreaCursor& c, uint32_t tail)
{
    const int k = static_cast<int>((c.co - coeffs_) >> 6);
    const int left = c.left - kEndOfBlockBits;
    restBits_[k] = c.hi << kEndOfBlockBits | TailBits(tail, left);
    restCount_[k] = static_cast<uint8_t>(left);
    withRest_ |= uint64_t{left > 0} << k;
    block_[k].pendingCount = 0;
    block_[k].nextIndex = 0;
}

// The area ends inside a code (fewer than 16 bits are left, all in hi): it
// waits for pass 2.
inline void DecoderContext::KeepCutCode(const AreaCursor& c)
{
    const int k = static_cast<int>((c.co - coeffs_) >> 6);
    block_[k].pendingBits = static_cast<uint32_t>(c.hi >> 48) << 16;
    block_[k].pendingCount = static_cast<uint16_t>(c.left);
    block_[k].nextIndex = static_cast<uint16_t>(c.index);
    unfinished_ |= uint64_t{1} << k;
}

// The block is done: a code went past position 63, and the rest of the
// area is dropped.
bool DecoderContext::EndPastLastPosition(const AreaCursor& c)
{
    const int k = static_cast<int>((c.co - coeffs_) >> 6);
    block_[k].pendingCount = 0;
    block_[k].nextIndex = 0;
    return false;
}

// One code of any kind (a long code, an escape, the end of block, or an
// incomplete code at the area's end), its coefficient limited.  False when
// the block is done with pass 1.
bool DecoderContext::StepAreaSlowly(AreaCursor& c, uint32_t tail)
{
    const VlcEntry& s = vlc_[c.hi >> (64 - kVlcIndexBits)];
    if (s.kind == VlcKind::EndOfBlock && c.left >= kEndOfBlockBits) {
        EndOfBlock(c, tail);
        return false;
    }
    if (s.kind == VlcKind::EndOfBlock || s.length > c.left) {
        KeepCutCode(c);
        return false;
    }
    int amplitude = s.amplitude;
    if (s.kind == VlcKind::AmplitudeEscape) {
        const int a = static_cast<int>((c.hi >> 49) & 0xFF);
        amplitude = ((c.hi >> 48) & 1) ? -a : a;
    }
    c.hi <<= s.length;
    c.left -= s.length;
    c.index += s.run;
    if (c.index > 63)
        return EndPastLastPosition(c);
    c.co[c.sw[c.index].lane] = Weigh(amplitude, c.sw[c.index].product);
    ++c.index;
    return true;
}

// Pass 1 of a block whose step and weights may give coefficients past 16
// bits: one code at a time, each coefficient limited.
void DecoderContext::ReadClippedArea(AreaCursor& c, uint32_t tail)
{
    for (int n = 0; StepAreaSlowly(c, tail); ++n)
        if (n == 1) {
            c.hi |= TailBits(tail, c.left);
            tail = 0;
        }
}

// Pass 1 of the 40 blocks: two code chains, one over the even blocks and
// one over the odd, interleaved so that one chain's table look-ups overlap
// the other's.  The cursors are kept as plain variables, in registers; the
// rarer steps work on a copy.
void DecoderContext::ReadOwnAreas()
{
    const CodePairEntry* pairs = pairs_->entry;
    // One step of a chain: one or two codes, or the block's end; false when
    // the block is done.  tail: the bits not yet in hi (0 once they are).
    auto step = [&](uint64_t& hi, int& left, intptr_t& index, int16_t* co, const ZigzagStepWeight* sw, uint32_t tail)
        __attribute__((always_inline)) {
        const CodePairEntry& e = pairs[hi >> (64 - kCodePairIndexBits)];
        const int length = e.length;
        if (length <= left) [[likely]] {
            hi <<= length;
            left -= length;
            const intptr_t first = index + e.at[0];
            const intptr_t second = index + e.at[1];
            if (second <= 63) [[likely]] {
                co[sw[second].lane] = WeighPair(e.amplitude[1], e.bias[1], sw[second].product);
                co[sw[first].lane] = WeighPair(e.amplitude[0], e.bias[0], sw[first].product);
                index = second + 1;
                return true;
            }
            // A code past position 63: the block is done.
            if (first <= 63)
                co[sw[first].lane] = WeighPair(e.amplitude[0], e.bias[0], sw[first].product);
            return EndPastLastPosition(AreaCursor{hi, left, second + 1, co, sw});
        }
        // The block's end (its end of block or an incomplete code), or a
        // code the table does not give whole.
        if (length == kEndOfBlockLength && left >= kEndOfBlockBits) {
            EndOfBlock(AreaCursor{hi, left, index, co, sw}, tail);
            return false;
        }
        const int firstLength = e.firstLength;
        if (firstLength <= left) {
            // Only the first of two codes lies inside the area: the second
            // is cut by the area's end and waits for pass 2.
            hi <<= firstLength;
            left -= firstLength;
            index += e.at[0];
            if (index > 63)
                return EndPastLastPosition(AreaCursor{hi, left, index, co, sw});
            co[sw[index].lane] = WeighPair(e.amplitude[0], e.bias[0], sw[index].product);
            ++index;
            KeepCutCode(AreaCursor{hi, left, index, co, sw});
            return false;
        }
        if (firstLength != kSpecialLength || length == kEndOfBlockLength) {
            // A code of the table (or the end of block) cut by the area's
            // end.
            KeepCutCode(AreaCursor{hi, left, index, co, sw});
            return false;
        }
        AreaCursor c{hi, left, index, co, sw};
        const bool more = StepAreaSlowly(c, tail);
        hi = c.hi;
        left = c.left;
        index = c.index;
        return more;
    };
    // Moves a chain on to its next block (k + 2, ...) and takes its first
    // two steps, after which the tail has room; false when the chain has no
    // block left.
    auto next = [&](int& k, uint64_t& hi, int& left, intptr_t& index, int16_t*& co, const ZigzagStepWeight*& sw)
        __attribute__((always_inline)) {
        for (;;) {
            k += 2;
            if (k >= kSegmentBlocks)
                return false;
            uint32_t tail;
            if ((clipBlocks_ >> k) & 1) [[unlikely]] {
                AreaCursor c = StartArea(k, tail);
                ReadClippedArea(c, tail);
                continue;
            }
            hi = areaHead_[k];
            tail = areaTail_[k];
            left = (k & 7) < 6 ? 68 : 52;
            index = 1;
            co = coeffs_ + 64 * k;
            sw = stepWeights_[k];
            // Two steps take 6 to 32 bits of a block that goes on.
            if (!step(hi, left, index, co, sw, tail) || !step(hi, left, index, co, sw, tail))
                continue;
            hi |= TailBits(tail, left);
            return true;
        }
    };
    uint64_t hi0 = 0, hi1 = 0;
    int left0 = 0, k0 = -2, left1 = 0, k1 = -1;
    intptr_t index0 = 0, index1 = 0;
    int16_t *co0 = nullptr, *co1 = nullptr;
    const ZigzagStepWeight *sw0 = nullptr, *sw1 = nullptr;
    // (A chain may have no block that goes on past its first steps.)
    const bool started0 = next(k0, hi0, left0, index0, co0, sw0);
    const bool started1 = next(k1, hi1, left1, index1, co1, sw1);
    if (!started0) {
        if (started1)
            goto chain1;
        return;
    }
    if (!started1)
        goto chain0;
    for (;;) {
        if (!step(hi0, left0, index0, co0, sw0, 0) && !next(k0, hi0, left0, index0, co0, sw0))
            goto chain1;
        if (!step(hi1, left1, index1, co1, sw1, 0) && !next(k1, hi1, left1, index1, co1, sw1))
            goto chain0;
    }
    // One chain has finished its blocks: the other goes on alone.
chain0:
    while (step(hi0, left0, index0, co0, sw0, 0) || next(k0, hi0, left0, index0, co0, sw0)) {
    }
    return;
chain1:
    while (step(hi1, left1, index1, co1, sw1, 0) || next(k1, hi1, left1, index1, co1, sw1)) {
    }
}

// Passes 2 and 3: the unfinished blocks of `todo` (bit k = block k), in
// order, continued from the bits of `stream` from `pos` to `end` (bits after
// `end` may be anything; 8 bytes after it are readable) until the bits run
// out.  Each block reads its pending bits first, then the stream, with the
// same steps as ReadCoefficient in those passes.  Finished blocks leave
// unfinished_.  Returns the position reached.
int DecoderContext::ContinueBlocks(uint64_t todo, const uint8_t* stream, int pos, int end)
{
    const CodePairEntry* pairs = pairs_->entry;
    for (; todo != 0 && pos < end; todo &= todo - 1) {
        const int k = __builtin_ctzll(todo);
        const ZigzagStepWeight* sw = stepWeights_[k];
        // The last position that two codes of the table may reach in one
        // step; blocks whose coefficients may need the limit take every code
        // through the slower step.
        const int lastPosition = (clipBlocks_ >> k) & 1 ? -1 : 63;
        int16_t* co = coeffs_ + 64 * k;
        int index = block_[k].nextIndex;
        enum Outcome { kGoOn, kDone, kKept };
        // The coefficient of a code after `run` positions.
        auto put = [&](int run, int amplitude) __attribute__((always_inline)) {
            index += run;
            if (index > 63)
                return kDone;
            co[sw[index].lane] = Weigh(amplitude, sw[index].product);
            ++index;
            return kGoOn;
        };
        // The code or two at the head of `window` (`left` of its bits count,
        // at least 16 unless the stream ends sooner), whose first p bits were
        // pending.
        auto step = [&](uint64_t window, int left, int p) __attribute__((always_inline)) {
            const CodePairEntry& e = pairs[window >> (64 - kCodePairIndexBits)];
            const int firstLength = e.firstLength;
            if (e.length <= left) {
                if (put(e.at[0], e.amplitude[0]) == kDone) {
                    // The block ends before the second code, which stays in
                    // the stream for the next block.
                    pos += std::max(0, firstLength - p);
                    return kDone;
                }
                pos += std::max(0, e.length - p);
                // A second code (never of amplitude 0) or none.
                return e.amplitude[1] == 0 ? kGoOn : put(e.at[1] - e.at[0] - 1, e.amplitude[1]);
            }
            if (e.length == kEndOfBlockLength && left >= kEndOfBlockBits) {
                pos += std::max(0, kEndOfBlockBits - p);
                return kDone;
            }
            if (firstLength <= left) {
                pos += std::max(0, firstLength - p);
                return put(e.at[0], e.amplitude[0]);
            }
            const VlcEntry& s = vlc_[window >> (64 - kVlcIndexBits)];
            if (firstLength != kSpecialLength || s.kind == VlcKind::EndOfBlock || s.length > left) {
                // Incomplete: what there is (fewer than 16 bits) becomes
                // pending.
                const int got = std::min(16, left);
                pos += got - p;
                KeepPending(k, static_cast<uint32_t>(TopBits(window, got) >> 32), got, index);
                return kKept;
            }
            pos += std::max(0, s.length - p);
            int amplitude = s.amplitude;
            if (s.kind == VlcKind::AmplitudeEscape) {
                const int a = static_cast<int>((window >> 49) & 0xFF);
                amplitude = ((window >> 48) & 1) ? -a : a;
            }
            return put(s.run, amplitude);
        };
        // The window: the block's pending bits (p, fewer than 16) followed
        // by the stream from pos, of which at least `valid` bits (57 or
        // more when loaded) are real; taking codes shifts it, and it is
        // loaded again when fewer than 16 remain.
        int p = block_[k].pendingCount;
        uint64_t window = StreamWindow(stream, pos);
        if (p > 0)
            window = static_cast<uint64_t>(block_[k].pendingBits) << 32 | window >> p;
        int valid = 64 - (pos & 7);
        Outcome outcome;
        for (;;) {
            // Bits to the stream's end, as far as the window holds them:
            // past 16 no decision changes.
            const int left = std::min(end - pos + p, valid);
            const CodePairEntry& e = pairs[window >> (64 - kCodePairIndexBits)];
            if (e.length <= left && index + e.at[1] <= lastPosition) [[likely]] {
                // One or two codes; without a second, its 0 lands where the
                // first is written after it.  The pending bits are the head
                // of an incomplete code, shorter than it.
                const int first = index + e.at[0];
                const int second = index + e.at[1];
                co[sw[second].lane] = WeighPair(e.amplitude[1], e.bias[1], sw[second].product);
                co[sw[first].lane] = WeighPair(e.amplitude[0], e.bias[0], sw[first].product);
                index = second + 1;
                pos += e.length - p;
                window <<= e.length;
                valid -= e.length;
            } else {
                outcome = step(window, left, p);
                if (outcome != kGoOn)
                    break;
                valid = 0;
            }
            if (pos >= end) {
                KeepPending(k, 0, 0, index);
                outcome = kKept;
                break;
            }
            p = 0;
            if (valid < 16) {
                window = StreamWindow(stream, pos);
                valid = 64 - (pos & 7);
            }
        }
        if (outcome == kDone) {
            block_[k].pendingCount = 0;
            block_[k].nextIndex = 0;
            unfinished_ &= ~(uint64_t{1} << k);
        }
    }
    return pos;
}

bool DecoderContext::KeepPending(int k, uint32_t bits, int count, int index)
{
    block_[k].pendingBits = bits;
    block_[k].pendingCount = static_cast<uint16_t>(count);
    block_[k].nextIndex = static_cast<uint16_t>(index);
    return true;
}

void DecoderContext::DecodeSegmentCoefficients(int c, int i, int j, const uint8_t* frame, int mode)
{
    StartSegment(mode);
    unfinished_ = 0;
    withRest_ = 0;
    const DifBlockRef* dif = DifBlockOffsetTable(mode);
    const uint8_t* video[5];
    for (int m = 0; m < 5; ++m) {
        video[m] = frame + dif[DifKey(c, i, m, j)].offset;
        mbQno_[m] = video[m][3] & 15;
    }
    ReadBlockHeads(video);
    ReadOwnAreas();
    // Most segments of a busy picture have unfinished blocks; quieter ones
    // end here.
    if (unfinished_ == 0)
        return;
    // Pass 2: each macroblock's own spare bits.
    BitAppender slots{slots_};
    for (int m = 0; m < 5; ++m) {
        slotStart_[m] = slots.bits;
        for (uint64_t todo = (withRest_ >> (8 * m)) & 0xFF; todo != 0; todo &= todo - 1) {
            const int k = 8 * m + __builtin_ctzll(todo);
            slots.Put(restBits_[k], restCount_[k]);
        }
    }
    slotStart_[5] = slots.bits;
    slots.Finish();
    int read[5];
    for (int m = 0; m < 5; ++m)
        read[m] = ContinueBlocks(unfinished_ & (uint64_t{0xFF} << (8 * m)), slots_, slotStart_[m], slotStart_[m + 1]);
    if (unfinished_ == 0)
        return;
    // Pass 3: what is left of all five, in macroblock order.
    BitAppender chain{chain_};
    for (int m = 0; m < 5; ++m)
        chain.Copy(slots_, read[m], slotStart_[m + 1]);
    chain.Finish();
    ContinueBlocks(unfinished_, chain_, 0, chain.bits);
}

} // namespace hdcodec
