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

    // v: n (0..64) bits left-aligned, zeros after.
    void Put(uint64_t v, int n)
    {
        word |= v >> fill;
        if (fill + n >= 64) {
            StoreBigEndian64(out, word);
            out += 8;
            word = fill ? v << (64 - fill) : 0;
            fill += n - 64;
        } else {
            fill += n;
        }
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

// Step x weight in zigzag order for each weight table (luma and chroma of
// 1080 lines, then of 720 lines) and each QNO x 4 + class, and whether a
// code of the two-code table (amplitude at most 22) can give a coefficient
// past 16 bits with that row: only such rows need the limit.
struct StepWeightTables {
    int32_t table[4][64][64];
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
                    table[t][s][k] = DecodeQuantStep[s] * raster[t][ZigzagOrder[k]];
                    if (maxAmplitude * table[t][s][k] / 32 > 32767)
                        mayClip[t][s] = 1;
                }
            }
    }
};

const StepWeightTables& StepWeights()
{
    static const StepWeightTables tables;
    return tables;
}

} // namespace

// The pass-1 reader of one block's own area.  The area's bits from the
// reader on are held in two registers (hi, then lo), left-aligned with zeros
// after the area's end (an area has at most 68 bits of codes), so that
// taking a code costs a shift of the pair.  A code is taken only when it
// lies wholly inside the area.
struct DecoderContext::AreaCursor {
    uint64_t hi, lo;
    int left;          // bits of the area from the reader to its end
    int index;         // the next zigzag position
    int16_t* co;
    const int32_t* sw; // step x weight in zigzag order
    bool clip;         // whether the two-code table's coefficients may need the limit

    [[gnu::always_inline]] void Shift(int n)  // 1 <= n <= 16
    {
        hi = hi << n | lo >> (64 - n);
        lo <<= n;
        left -= n;
    }
    // The coefficient of a code after `run` positions; false when it would
    // land past position 63.
    [[gnu::always_inline]] bool Put(int run, int amplitude)
    {
        index += run;
        if (index > 63) [[unlikely]]
            return false;
        co[ZigzagOrder[index]] = Weigh(amplitude, sw[index]);
        ++index;
        return true;
    }
};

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

// A cursor on block k: its DC, DCT mode and class are read, and its code
// bits loaded.
[[gnu::always_inline]] inline DecoderContext::AreaCursor DecoderContext::StartArea(int k, const uint8_t* const video[5])
{
    const int m = k >> 3, b = k & 7;
    const uint8_t* area = video[m] + BlockByteOffset(b);
    const uint64_t head = ReadBigEndian64(area);
    // Blocks 0 to 5 have 10 bytes: bits 64 to 79 follow.
    const uint64_t tail = b < 6 ? static_cast<uint64_t>(area[8]) << 8 | area[9] : 0;
    AreaCursor c;
    c.hi = head << 12 | tail >> 4;
    c.lo = tail << 60;
    c.left = 8 * BlockBytes(b) - 12;
    c.index = 1;
    c.co = coeffs_ + 64 * k;
    // The 9-bit DC, the DCT mode bit and the 2-bit class.
    c.co[0] = static_cast<int16_t>((static_cast<int64_t>(head) >> 55) * 4);
    if (b == 0)
        mbDctMode_[m] = static_cast<uint8_t>((head >> 54) & 1);
    const int row = mbQno_[m] * 4 + static_cast<int>((head >> 52) & 3);
    c.sw = stepWeightTable_[b >> 2] + 64 * row;
    // Most codes land in the first 32 positions.
    __builtin_prefetch(c.sw);
    __builtin_prefetch(c.sw + 16);
    c.clip = mayClip_[b >> 2][row] != 0;
    stepWeights_[k] = c.sw;
    return c;
}

// The block is done: a code went past position 63, and the rest of the
// area is dropped.
bool DecoderContext::EndPastLastPosition(const AreaCursor& c)
{
    const int k = static_cast<int>((c.co - coeffs_) >> 6);
    block_[k].pendingCount = 0;
    block_[k].nextIndex = 0;
    restCount_[k] = 0;
    return false;
}

// One code that the two-code table does not give (a code of which only the
// first lies inside the area, a long code, an escape, the end of block, or
// an incomplete code at the area's end), endOfBlock when the table says
// the bits begin with the end of block.  False when the block is done with
// pass 1.
bool DecoderContext::StepAreaSlowly(AreaCursor& c, bool endOfBlock)
{
    const int k = static_cast<int>((c.co - coeffs_) >> 6);
    // The table where the end of block and the amplitude escape never fit.
    const VlcEntry& s = ownAreaVlc_[c.hi >> (64 - kVlcIndexBits)];
    int length = s.length, amplitude = s.amplitude;
    if (length > c.left) {
        if ((endOfBlock || s.kind == VlcKind::EndOfBlock) && c.left >= kEndOfBlockBits) {
            // The rest of the area goes to the macroblock's spare bits (at
            // most 64 bits, all in hi).
            c.Shift(kEndOfBlockBits);
            restBits_[k] = c.hi;
            restCount_[k] = static_cast<uint8_t>(c.left);
            block_[k].pendingCount = 0;
            block_[k].nextIndex = 0;
            return false;
        }
        if (s.kind != VlcKind::AmplitudeEscape || c.left < 16) {
            // Out of bits inside a code (fewer than 16 are left): it waits
            // for pass 2.
            block_[k].pendingBits = static_cast<uint32_t>(c.hi >> 48) << 16;
            block_[k].pendingCount = static_cast<uint16_t>(c.left);
            block_[k].nextIndex = static_cast<uint16_t>(c.index);
            restCount_[k] = 0;
            unfinished_ |= uint64_t{1} << k;
            return false;
        }
        const int a = static_cast<int>((c.hi >> 49) & 0xFF);
        amplitude = ((c.hi >> 48) & 1) ? -a : a;
        length = 16;
    }
    c.Shift(length);
    return c.Put(s.run, amplitude) || EndPastLastPosition(c);
}

// Pass 1 of a block whose step and weights may give coefficients past 16
// bits: one code at a time, each coefficient limited.
void DecoderContext::ReadClippedArea(AreaCursor& c)
{
    while (StepAreaSlowly(c, false)) {
    }
}

// Pass 1 of the 40 blocks: two code chains, one over the even blocks and
// one over the odd, interleaved so that one chain's table look-ups overlap
// the other's.  The cursors are kept as plain variables, in registers; the
// rarer steps work on a copy.
void DecoderContext::ReadOwnAreas(const uint8_t* const video[5])
{
    const CodePairEntry* pairs = pairs_->entry;
    const uint8_t* firstLengths = pairs_->firstLength;
    // Moves a chain on to its next block (k + 2, ...); false when it has
    // none left.
    auto next = [&](int& k, uint64_t& hi, uint64_t& lo, int& left, int& index, int16_t*& co, const int32_t*& sw)
        __attribute__((always_inline)) {
        for (;;) {
            k += 2;
            if (k >= kSegmentBlocks)
                return false;
            AreaCursor c = StartArea(k, video);
            if (!c.clip) [[likely]] {
                hi = c.hi;
                lo = c.lo;
                left = c.left;
                index = c.index;
                co = c.co;
                sw = c.sw;
                return true;
            }
            ReadClippedArea(c);
        }
    };
    // One step of the chain on block k; false when the block is done.
    auto step = [&](int k, uint64_t& hi, uint64_t& lo, int& left, int& index, int16_t* co, const int32_t* sw)
        __attribute__((always_inline)) {
        const unsigned at = static_cast<unsigned>(hi >> (64 - kCodePairIndexBits));
        const CodePairEntry& e = pairs[at];
        const int length = e.length;
        if (length <= left) [[likely]] {
            hi = hi << length | lo >> (64 - length);
            lo <<= length;
            left -= length;
            const int runs = e.runs;
            const int first = index + (runs & 15);
            const int next = first + (runs >> 4);
            // The second code lies just before the next position; without
            // one that is the first code's position, where its 0 is written
            // over at once.
            const int second = next - 1;
            if (second <= 63) [[likely]] {
                co[ZigzagOrder[second]] = static_cast<int16_t>(e.amplitude[1] * sw[second] / 32);
                co[ZigzagOrder[first]] = static_cast<int16_t>(e.amplitude[0] * sw[first] / 32);
                index = next;
                return true;
            }
            // A code past position 63: the block is done.
            index = next;
            if (first <= 63)
                co[ZigzagOrder[first]] = static_cast<int16_t>(e.amplitude[0] * sw[first] / 32);
            return EndPastLastPosition(AreaCursor{hi, lo, left, index, co, sw, false});
        }
        // The block's end (its end of block or an incomplete code), or a
        // code the table does not give whole.
        const int firstLength = firstLengths[at];
        if (length == kEndOfBlockLength && left >= kEndOfBlockBits) {
            // The rest of the area (at most 64 bits) goes to the
            // macroblock's spare bits.
            restBits_[k] = hi << kEndOfBlockBits | lo >> (64 - kEndOfBlockBits);
            restCount_[k] = static_cast<uint8_t>(left - kEndOfBlockBits);
            block_[k].pendingCount = 0;
            block_[k].nextIndex = 0;
            return false;
        }
        if (firstLength <= left) {
            // Only the first of two codes lies inside the area.
            hi = hi << firstLength | lo >> (64 - firstLength);
            lo <<= firstLength;
            left -= firstLength;
            index += e.runs & 15;
            if (index > 63)
                return EndPastLastPosition(AreaCursor{hi, lo, left, index, co, sw, false});
            co[ZigzagOrder[index]] = static_cast<int16_t>(e.amplitude[0] * sw[index] / 32);
            ++index;
            return true;
        }
        if (firstLength != kSpecialLength || length == kEndOfBlockLength) {
            // A code cut by the area's end (fewer than 16 bits left): it
            // waits for pass 2.
            block_[k].pendingBits = static_cast<uint32_t>(hi >> 48) << 16;
            block_[k].pendingCount = static_cast<uint16_t>(left);
            block_[k].nextIndex = static_cast<uint16_t>(index);
            restCount_[k] = 0;
            unfinished_ |= uint64_t{1} << k;
            return false;
        }
        AreaCursor c{hi, lo, left, index, co, sw, false};
        const bool more = StepAreaSlowly(c, false);
        hi = c.hi;
        lo = c.lo;
        left = c.left;
        index = c.index;
        return more;
    };
    uint64_t hi0 = 0, lo0 = 0, hi1 = 0, lo1 = 0;
    int left0 = 0, index0 = 0, k0 = -2, left1 = 0, index1 = 0, k1 = -1;
    int16_t *co0 = nullptr, *co1 = nullptr;
    const int32_t *sw0 = nullptr, *sw1 = nullptr;
    bool live0 = next(k0, hi0, lo0, left0, index0, co0, sw0);
    bool live1 = next(k1, hi1, lo1, left1, index1, co1, sw1);
    while (live0 && live1) {
        if (!step(k0, hi0, lo0, left0, index0, co0, sw0))
            live0 = next(k0, hi0, lo0, left0, index0, co0, sw0);
        if (!step(k1, hi1, lo1, left1, index1, co1, sw1))
            live1 = next(k1, hi1, lo1, left1, index1, co1, sw1);
    }
    while (live0)
        if (!step(k0, hi0, lo0, left0, index0, co0, sw0))
            live0 = next(k0, hi0, lo0, left0, index0, co0, sw0);
    while (live1)
        if (!step(k1, hi1, lo1, left1, index1, co1, sw1))
            live1 = next(k1, hi1, lo1, left1, index1, co1, sw1);
}

// Pass 2 or 3 of block k: its pending bits followed by the bits of `stream`
// from `pos` to `end` (bits after `end` may be anything; 8 bytes after it
// are readable).  The same steps as ReadCoefficient in those passes.
// Returns whether the block is still unfinished.
bool DecoderContext::DecodeFromStream(int k, const uint8_t* stream, int end, int& pos)
{
    // Without new bits the block's pending bits hold the same incomplete
    // code as when they were kept, and nothing changes.
    if (pos >= end)
        return true;
    const int32_t* sw = stepWeights_[k];
    int16_t* co = coeffs_ + 64 * k;
    const CodePairEntry* pairs = pairs_->entry;
    const uint8_t* firstLengths = pairs_->firstLength;
    int index = block_[k].nextIndex;
    enum Outcome { kGoOn, kDone, kKept };
    // The coefficient of a code after `run` positions.
    auto put = [&](int run, int amplitude) __attribute__((always_inline)) {
        index += run;
        if (index > 63)
            return kDone;
        co[ZigzagOrder[index]] = Weigh(amplitude, sw[index]);
        ++index;
        return kGoOn;
    };
    // The code or two at the head of `window` (`left` of its bits count, at
    // least 16 unless the stream ends sooner), whose first p bits were
    // pending.
    auto step = [&](uint64_t window, int left, int p) __attribute__((always_inline)) {
        const unsigned at = static_cast<unsigned>(window >> (64 - kCodePairIndexBits));
        const CodePairEntry e = pairs[at];
        if (e.length <= left) [[likely]] {
            if (put(e.runs & 15, e.amplitude[0]) == kDone) {
                // The block ends before the second code, which stays in the
                // stream for the next block.
                pos += std::max(0, firstLengths[at] - p);
                return kDone;
            }
            pos += std::max(0, e.length - p);
            // A second code (never of amplitude 0) or none.
            return e.amplitude[1] == 0 ? kGoOn : put((e.runs >> 4) - 2, e.amplitude[1]);
        }
        const int firstLength = firstLengths[at];
        if (e.length == kEndOfBlockLength && left >= kEndOfBlockBits) {
            pos += std::max(0, kEndOfBlockBits - p);
            return kDone;
        }
        if (firstLength <= left) {
            pos += std::max(0, firstLength - p);
            return put(e.runs & 15, e.amplitude[0]);
        }
        const VlcEntry& s = vlc_[window >> (64 - kVlcIndexBits)];
        if (firstLength != kSpecialLength || s.kind == VlcKind::EndOfBlock || s.length > left) {
            // Incomplete: what there is (fewer than 16 bits) becomes pending.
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
    Outcome outcome = kGoOn;
    if (const int p = block_[k].pendingCount; p > 0) {
        // The code that began in the pending bits (fewer than 16).
        const int fromStream = std::min(end - pos, 48);
        const uint64_t window =
            static_cast<uint64_t>(block_[k].pendingBits) << 32 | TopBits(StreamWindow(stream, pos), fromStream) >> p;
        outcome = step(window, p + fromStream, p);
    }
    while (outcome == kGoOn) {
        if (pos >= end)
            return KeepPending(k, 0, 0, index);
        // Bits left, counted up to 64: past that no decision changes.
        outcome = step(StreamWindow(stream, pos), std::min(end - pos, 64), 0);
    }
    if (outcome == kKept)
        return true;
    block_[k].pendingCount = 0;
    block_[k].nextIndex = 0;
    return false;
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
    const DifBlockRef* dif = DifBlockOffsetTable(mode);
    const uint8_t* video[5];
    for (int m = 0; m < 5; ++m) {
        video[m] = frame + dif[DifKey(c, i, m, j)].offset;
        mbQno_[m] = video[m][3] & 15;
    }
    ReadOwnAreas(video);
    // Most segments of a busy picture have unfinished blocks; quieter ones
    // end here.
    if (unfinished_ == 0)
        return;
    // Pass 2: each macroblock's own spare bits.
    BitAppender slots{slots_};
    for (int k = 0; k < kSegmentBlocks; ++k) {
        if ((k & 7) == 0)
            slotStart_[k >> 3] = slots.bits;
        if (restCount_[k] != 0)
            slots.Put(restBits_[k], restCount_[k]);
    }
    slotStart_[5] = slots.bits;
    slots.Finish();
    int read[5];
    for (int m = 0; m < 5; ++m) {
        read[m] = slotStart_[m];
        // Once the spare bits are used up the other blocks stay as they are.
        for (uint64_t todo = (unfinished_ >> (8 * m)) & 0xFF; todo != 0 && read[m] < slotStart_[m + 1];
             todo &= todo - 1) {
            const int k = 8 * m + __builtin_ctzll(todo);
            if (!DecodeFromStream(k, slots_, slotStart_[m + 1], read[m]))
                unfinished_ &= ~(uint64_t{1} << k);
        }
    }
    if (unfinished_ == 0)
        return;
    // Pass 3: what is left of all five, in macroblock order.
    BitAppender chain{chain_};
    for (int m = 0; m < 5; ++m)
        chain.Copy(slots_, read[m], slotStart_[m + 1]);
    chain.Finish();
    int chainRead = 0;
    for (uint64_t todo = unfinished_; todo != 0 && chainRead < chain.bits; todo &= todo - 1)
        DecodeFromStream(__builtin_ctzll(todo), chain_, chain.bits, chainRead);
}

} // namespace hdcodec
