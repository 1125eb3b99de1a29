#include "hdcodec/decoder_context.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "hdcodec/ac_vlc.h"
#include "hdcodec/hd_tables.h"
#include "hdcodec/inverse_dct.h"

namespace hdcodec {

namespace {

constexpr int kCoeffBytes = 40 * 64 * sizeof(int16_t);

inline uint64_t LoadBigEndian64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return __builtin_bswap64(v);
}

inline void StoreBigEndian64(uint8_t* p, uint64_t v)
{
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

// Appends the n (1..32) most significant bits of v at bit position `bits`
// of a zero-filled byte buffer.
inline void AppendBits(uint8_t* dst, int& bits, uint32_t v, int n)
{
    if (n < 32)
        v &= ~0u << (32 - n);
    uint8_t* p = dst + (bits >> 3);
    StoreBigEndian64(p, LoadBigEndian64(p) | (static_cast<uint64_t>(v) << 32 >> (bits & 7)));
    bits += n;
}

inline int16_t SaturateInt16(int v)
{
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

// The weight tables in zigzag order: luma and chroma of 1080 lines, then of
// 720 lines.
struct ScanOrderWeights {
    int16_t table[4][64];
    ScanOrderWeights()
    {
        const int16_t* raster[4] = {LumaWeights1080, ChromaWeights1080, LumaWeights720, ChromaWeights720};
        for (int t = 0; t < 4; ++t)
            for (int k = 0; k < 64; ++k)
                table[t][k] = raster[t][ZigzagOrder[k]];
    }
};

const ScanOrderWeights& ScanWeights()
{
    static const ScanOrderWeights weights;
    return weights;
}

// The code tables again, indexed by the next 10 bits only: 97 % of the
// codes of a busy picture are that short, and the small table stays in the
// fastest cache.  An entry of length 0 sends the reader to the full table
// (a longer code, or an index whose entries differ in the last 3 bits).
constexpr int kShortVlcBits = 10;

struct ShortVlcTable {
    VlcEntry entry[1 << kShortVlcBits];
    explicit ShortVlcTable(const VlcEntry* full)
    {
        constexpr int span = 1 << (kVlcIndexBits - kShortVlcBits);
        for (int k = 0; k < (1 << kShortVlcBits); ++k) {
            const VlcEntry* e = full + k * span;
            bool same = true;
            for (int x = 1; x < span; ++x)
                same = same && std::memcmp(&e[x], &e[0], sizeof(VlcEntry)) == 0;
            entry[k] = same ? e[0] : VlcEntry{};
        }
    }
};

const VlcEntry* ShortVlc()
{
    static const ShortVlcTable table(VlcPrefixTable());
    return table.entry;
}

const VlcEntry* ShortOwnAreaVlc()
{
    static const ShortVlcTable table(OwnAreaVlcTable());
    return table.entry;
}

// The entry of the code at the top of a left-aligned 64-bit window.
inline VlcEntry LookUp(const VlcEntry* shortTable, const VlcEntry* table, uint64_t window)
{
    VlcEntry e = shortTable[window >> (64 - kShortVlcBits)];
    if (e.length == 0)
        e = table[window >> (64 - kVlcIndexBits)];
    return e;
}

} // namespace

DecoderContext::DecoderContext()
{
    vlc_ = VlcPrefixTable();
    ownAreaVlc_ = OwnAreaVlcTable();
    shortVlc_ = ShortVlc();
    shortOwnAreaVlc_ = ShortOwnAreaVlc();
    coeffStorage_ = std::aligned_alloc(16, kCoeffBytes);
    coeffs_ = static_cast<int16_t*>(coeffStorage_);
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
    sta_ = v >> 4;
    qno_ = v & 15;
}

void DecoderContext::SetBlockReader(const uint8_t* frame, int key, int b, int mode)
{
    const uint8_t* p = frame + DifBlockOffsetTable(mode)[key].offset + BlockByteOffset(b);
    const int bytes = b < 6 ? 10 : 8;
    std::memcpy(area_, p, bytes);
    std::memset(area_ + bytes, 0, sizeof area_ - bytes);
    areaBits_ = 8 * bytes;
    readBit_ = 12;
}

int DecoderContext::ReadDcModeClass(int b)
{
    const int dc = DcValue(area_);
    if (b == 0)
        dctMode_ = (area_[1] >> 6) & 1;
    class_ = (area_[1] >> 4) & 3;
    step_ = DecodeQuantStep[qno_ * 4 + class_];
    return dc;
}

uint32_t DecoderContext::PeekBlockBits(int n, int& got, int b) const
{
    (void)b;
    got = std::clamp(std::min(n, areaBits_ - readBit_), 0, 32);
    if (got == 0 || n <= 0)
        return 0;
    const uint64_t v = LoadBigEndian64(area_ + (readBit_ >> 3)) << (readBit_ & 7);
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
    const uint32_t window = st.pendingBits | (p < 32 ? more >> p : 0);
    got = p + taken;
    return window >> 16;
}

void DecoderContext::SkipOverflowBits(int n, int m, int s, int b)
{
    BlockState& st = block_[8 * m + b];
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
    const int slot = pass == 3 ? BitBuffer::kChain : m;
    int got = 0;
    const uint32_t window = pass == 1 ? PeekBlockBits(16, got, b) : PeekOverflowBits(16, got, m, slot, b);
    if (got != 0) {
        int amplitude = 0, r = 0;
        const int length = DecodeDctVlc(window, got, amplitude, r);
        if (r == -1) {
            if (got >= kEndOfBlockBits) {
                run = -1;
                if (pass == 1) {
                    SkipBlockBits(length, b);
                    // The rest of the area goes to the macroblock's slot.
                    for (;;) {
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
            st.nextIndex = static_cast<uint16_t>(index);
            return;
        }
        if (run == -1)
            break;
        index += run;
        if (index > 63)
            break;
        const int pos = ZigzagOrder[index++];
        co[pos] = SaturateInt16(amplitude * step * w[pos] / 32);
    }
    st.nextIndex = 0;
}

// The pass-1 reader of one block: its bytes (header included, zero padded,
// `end` bits long) and the block's state.  A code is taken only when it lies
// wholly inside the area, which is the same as when it lies inside the next
// min(16, bits left) bits.  The area's bits from the reader on are held in
// two registers (hi, then lo), left-aligned with zeros after the end, so
// that a code costs a table look-up and a shift.
struct DecoderContext::OwnAreaReader {
    uint64_t hi;
    uint64_t lo;
    int left;           // bits of the area from the reader to its end
    int end;
    const uint8_t* bytes;
    int index = 1;
    int restBit = -1;   // where the bits for the slot start, after an end of block
    int16_t* co;
    const int16_t* w;
    int step;
    BlockState* st;

    OwnAreaReader(const uint8_t* area, int areaBits, int16_t* coefficients, const int16_t* weights, BlockState* state)
        : end(areaBits), bytes(area), co(coefficients), w(weights), step(state->step), st(state)
    {
        // The AC codes start at bit 12; areas are at most 80 bits.
        const uint64_t v0 = LoadBigEndian64(area), v1 = LoadBigEndian64(area + 8);
        hi = v0 << 12 | v1 >> 52;
        lo = v1 << 12;
        left = areaBits - 12;
    }

    inline void Shift(int n)
    {
        hi = hi << n | (lo >> 1) >> (63 - n);
        lo <<= n;
        left -= n;
    }

    // Takes one code; false when the block is done with pass 1.
    inline bool Step(const VlcEntry* shortTable, const VlcEntry* table)
    {
        // The tables of OwnAreaVlcTable(), where the two special codes never
        // fit.
        const VlcEntry e = LookUp(shortTable, table, hi);
        int length = e.length, amplitude = e.amplitude;
        if (length > left) {
            if (e.kind == VlcKind::AmplitudeEscape && left >= 16) {
                const int a = static_cast<int>((hi >> 49) & 0xFF);
                amplitude = ((hi >> 48) & 1) ? -a : a;
                length = 16;
            } else {
                if (e.kind == VlcKind::EndOfBlock && left >= kEndOfBlockBits) {
                    restBit = end - left + kEndOfBlockBits;
                    st->nextIndex = 0;
                } else {
                    SavePending();
                }
                return false;
            }
        }
        Shift(length);
        index += e.run;
        if (index > 63) {
            st->nextIndex = 0;
            return false;
        }
        co[ZigzagOrder[index]] = SaturateInt16(amplitude * step * w[index] / 32);
        ++index;
        return true;
    }

    // Out of bits mid-code: keep the partial code word for pass 2.
    void SavePending()
    {
        const int got = std::clamp(left, 0, 16);
        st->pendingBits = got > 0 ? static_cast<uint32_t>(hi >> 48) << 16 : 0;
        st->pendingCount = static_cast<uint16_t>(got);
        st->nextIndex = static_cast<uint16_t>(index);
    }
};

// Pass 1 of blocks (m, b) and (m, b + 1), whose bytes are areas[0] and
// areas[1]: the same steps as DecodeCoefficients(m, b, 1, 1) for each, the
// two code chains interleaved; the rests of the areas go to the
// macroblock's slot in block order.
void DecoderContext::DecodeOwnAreas(int m, int b, const uint8_t (*areas)[24])
{
    auto reader = [&](int k) {
        return OwnAreaReader(areas[k], 8 * BlockBytes(b + k), Coefficients(m, b + k), scanWeights_[b + k],
                             &block_[8 * m + b + k]);
    };
    OwnAreaReader r[2] = {reader(0), reader(1)};
    const VlcEntry* table = ownAreaVlc_;
    const VlcEntry* shortTable = shortOwnAreaVlc_;
    bool more0 = true, more1 = true;
    while (more0 && more1) {
        more0 = r[0].Step(shortTable, table);
        more1 = r[1].Step(shortTable, table);
    }
    while (more0)
        more0 = r[0].Step(shortTable, table);
    while (more1)
        more1 = r[1].Step(shortTable, table);
    for (const OwnAreaReader& rd : r)
        for (int bit = rd.restBit; bit >= 0 && bit < rd.end;) {
            const int n = std::min(32, rd.end - bit);
            const uint64_t v = LoadBigEndian64(rd.bytes + (bit >> 3)) << (bit & 7);
            AppendBits(slot_[m], slotBits_[m], static_cast<uint32_t>(v >> 32), n);
            bit += n;
        }
}


// Pass 2 or 3 of block (m, b): its pending bits followed by the bits of
// `stream` from `pos` to `end`; the same steps as ReadCoefficient in those
// passes.
void DecoderContext::DecodeFromStream(int m, int b, const uint8_t* stream, int end, int& pos)
{
    // Without new bits the block's pending bits hold the same incomplete
    // code as when they were kept, and nothing changes.
    if (pos >= end)
        return;
    BlockState& st = block_[8 * m + b];
    const int16_t* w = scanWeights_[b];
    int16_t* co = Coefficients(m, b);
    const int step = st.step;
    const VlcEntry* table = vlc_;
    const VlcEntry* shortTable = shortVlc_;
    int index = st.nextIndex;
    int p = st.pendingCount;
    uint32_t pending = st.pendingBits;
    // Places the coefficient of code e, whose 16 bits from its start are
    // `code`; false once past position 63.
    auto put = [&](const VlcEntry& e, uint32_t code) {
        int amplitude = e.amplitude;
        if (e.kind == VlcKind::AmplitudeEscape) {
            const int a = static_cast<int>((code >> 1) & 0xFF);
            amplitude = (code & 1) ? -a : a;
        }
        index += e.run;
        if (index > 63)
            return false;
        co[ZigzagOrder[index]] = SaturateInt16(amplitude * step * w[index] / 32);
        ++index;
        return true;
    };
    for (;;) {
        if (p == 0 && pos < end) {
            // No pending bits: the code comes from the stream alone.
            const uint64_t window = LoadBigEndian64(stream + (pos >> 3)) << (pos & 7);
            const VlcEntry e = LookUp(shortTable, table, window);
            if (e.kind != VlcKind::EndOfBlock && e.length <= end - pos) {
                pos += e.length;
                if (!put(e, static_cast<uint32_t>(window >> 48)))
                    break;
                continue;
            }
        }
        const int fromStream = std::max(0, std::min(16 - p, end - pos));
        uint32_t more = static_cast<uint32_t>((LoadBigEndian64(stream + (pos >> 3)) << (pos & 7)) >> 32);
        more = fromStream ? more & (~0u << (32 - fromStream)) : 0;
        const uint32_t window = pending | (more >> p);
        const int got = p + fromStream;
        if (got > 0) {
            const VlcEntry e = LookUp(shortTable, table, static_cast<uint64_t>(window) << 32);
            if (e.kind == VlcKind::EndOfBlock) {
                if (got >= kEndOfBlockBits) {
                    pos += std::max(0, kEndOfBlockBits - p);
                    st.pendingCount = 0;
                    st.pendingBits = 0;
                    st.nextIndex = 0;
                    return;
                }
            } else if (e.length <= got) {
                pos += std::max(0, e.length - p);
                p = 0;
                pending = 0;
                if (!put(e, window >> 16))
                    break;
                continue;
            }
        }
        // Incomplete: everything read becomes pending.
        pos += fromStream;
        st.pendingBits = window;
        st.pendingCount = static_cast<uint16_t>(got);
        st.nextIndex = static_cast<uint16_t>(index);
        return;
    }
    st.pendingCount = 0;
    st.pendingBits = 0;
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

void DecoderContext::StartSegment(int mode)
{
    std::memset(coeffs_, 0, kCoeffBytes);
    for (BlockState& st : block_)
        st = BlockState{};
    const bool hd1080 = !Is720Mode(mode);
    const ScanOrderWeights& scan = ScanWeights();
    for (int b = 0; b < 8; ++b) {
        weights_[b] = b < 4 ? (hd1080 ? LumaWeights1080 : LumaWeights720)
                            : (hd1080 ? ChromaWeights1080 : ChromaWeights720);
        scanWeights_[b] = scan.table[(hd1080 ? 0 : 2) + (b < 4 ? 0 : 1)];
    }
}

void DecoderContext::ReadBlockHeader(const uint8_t* frame, int key, int m, int b, int mode)
{
    SetBlockReader(frame, key, b, mode);
    const int dc = ReadDcModeClass(b);
    Coefficients(m, b)[0] = static_cast<int16_t>(dc * 4);
    block_[8 * m + b].step = static_cast<int16_t>(step_);
    if (b == 0)
        mbDctMode_[m] = static_cast<uint8_t>(dctMode_);
}

void DecoderContext::DecodeSegmentCoefficients(int c, int i, int j, const uint8_t* frame, int mode)
{
    StartSegment(mode);
    std::memset(slot_, 0, sizeof slot_);
    const DifBlockRef* dif = DifBlockOffsetTable(mode);
    for (int m = 0; m < 5; ++m) {
        slotBits_[m] = 0;
        const uint8_t* video = frame + dif[DifKey(c, i, m, j)].offset;
        qno_ = video[3] & 15;
        // The blocks' bytes with zero padding for the look-ahead.
        alignas(16) uint8_t areas[8][24] = {};
        for (int b = 0; b < 8; ++b) {
            uint8_t* area = areas[b];
            std::memcpy(area, video + BlockByteOffset(b), 8);
            if (b < 6)
                std::memcpy(area + 8, video + BlockByteOffset(b) + 8, 2);
            const int dc = DcValue(area);
            if (b == 0)
                mbDctMode_[m] = static_cast<uint8_t>((area[1] >> 6) & 1);
            const int blockClass = (area[1] >> 4) & 3;
            Coefficients(m, b)[0] = static_cast<int16_t>(dc * 4);
            block_[8 * m + b].step = DecodeQuantStep[qno_ * 4 + blockClass];
        }
        for (int b = 0; b < 8; b += 2)
            DecodeOwnAreas(m, b, areas + b);
    }
    // Pass 2: each macroblock's own spare bits.
    int read[5] = {};
    for (int m = 0; m < 5; ++m)
        for (int b = 0; b < 8; ++b)
            if (block_[8 * m + b].nextIndex != 0)
                DecodeFromStream(m, b, slot_[m], slotBits_[m], read[m]);
    // Pass 3: what is left of all five, in macroblock order.
    std::memset(chain_, 0, sizeof chain_);
    int chainBits = 0;
    for (int m = 0; m < 5; ++m)
        for (int pos = read[m]; pos < slotBits_[m];) {
            const int n = std::min(32, slotBits_[m] - pos);
            const uint64_t v = LoadBigEndian64(slot_[m] + (pos >> 3)) << (pos & 7);
            AppendBits(chain_, chainBits, static_cast<uint32_t>(v >> 32), n);
            pos += n;
        }
    int chainRead = 0;
    for (int m = 0; m < 5; ++m)
        for (int b = 0; b < 8; ++b)
            if (block_[8 * m + b].nextIndex != 0)
                DecodeFromStream(m, b, chain_, chainBits, chainRead);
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
    for (int pass = 2; pass <= 3; ++pass)
        for (int m = 0; m < 5; ++m)
            for (int b = 0; b < 8; ++b)
                if (block_[8 * m + b].nextIndex != 0)
                    DecodeCoefficients(m, b, pass, block_[8 * m + b].nextIndex);
}

void DecoderContext::PlaceMacroblock(int c, int i, int j, int m, uint8_t* target, int width, int height, int mode)
{
    const ptrdiff_t pitch = static_cast<ptrdiff_t>((static_cast<size_t>(width) * 3 + 3) & ~size_t{3});
    const MacroblockPlace place = MacroblockPositionTable(mode)[PositionKey(c, m, i, j)];
    // Luma blocks 2h and 2h + 1 lie side by side on the same lines, and
    // chroma blocks 4 + h (Cr) and 6 + h (Cb) serve their 16 columns.
    for (int h = 0; h < 2; ++h) {
        const LumaBlockPlace at = PlaceLumaBlock(place, 2 * h, mbDctMode_[m], mode);
        const ptrdiff_t row = flip_ ? height - 1 - at.line : at.line;
        const ptrdiff_t stride = (flip_ ? -pitch : pitch) * at.rowStep;
        uint8_t* out = target + row * pitch + at.column;
        InverseDctLumaPairSse2(Coefficients(m, 2 * h), Coefficients(m, 2 * h + 1), out, stride);
        InverseDctRowsSse2(Coefficients(m, 4 + h), out + width, stride);
        InverseDctRowsSse2(Coefficients(m, 6 + h), out + 2 * width, stride);
    }
}

} // namespace hdcodec
