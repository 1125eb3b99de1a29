#include "hdcodec/ac_vlc.h"

#include <algorithm>
#include <cstring>

#include "hdcodec/bit_buffer.h"
#include "hdcodec/hd_tables.h"
#include "hdcodec/inverse_dct.h"

namespace hdcodec {

// Run, amplitude, code length without sign, code; in order of length.
const AcCodeWord kAcCodeWords[kAcCodeWordCount] = {
    {0, 1, 2, 0x0}, {0, 2, 3, 0x2}, {1, 1, 4, 0x7}, {0, 3, 4, 0x8},
    {0, 4, 4, 0x9}, {2, 1, 5, 0x14}, {1, 2, 5, 0x15}, {0, 5, 5, 0x16},
    {0, 6, 5, 0x17}, {3, 1, 6, 0x30}, {4, 1, 6, 0x31}, {0, 7, 6, 0x32},
    {0, 8, 6, 0x33}, {5, 1, 7, 0x68}, {6, 1, 7, 0x69}, {2, 2, 7, 0x6A},
    {1, 3, 7, 0x6B}, {1, 4, 7, 0x6C}, {0, 9, 7, 0x6D}, {0, 10, 7, 0x6E},
    {0, 11, 7, 0x6F}, {7, 1, 8, 0xE0}, {8, 1, 8, 0xE1}, {9, 1, 8, 0xE2},
    {10, 1, 8, 0xE3}, {3, 2, 8, 0xE4}, {4, 2, 8, 0xE5}, {2, 3, 8, 0xE6},
    {1, 5, 8, 0xE7}, {1, 6, 8, 0xE8}, {1, 7, 8, 0xE9}, {0, 12, 8, 0xEA},
    {0, 13, 8, 0xEB}, {0, 14, 8, 0xEC}, {0, 15, 8, 0xED}, {0, 16, 8, 0xEE},
    {0, 17, 8, 0xEF}, {11, 1, 9, 0x1E0}, {12, 1, 9, 0x1E1}, {13, 1, 9, 0x1E2},
    {14, 1, 9, 0x1E3}, {5, 2, 9, 0x1E4}, {6, 2, 9, 0x1E5}, {3, 3, 9, 0x1E6},
    {4, 3, 9, 0x1E7}, {2, 4, 9, 0x1E8}, {2, 5, 9, 0x1E9}, {1, 8, 9, 0x1EA},
    {0, 18, 9, 0x1EB}, {0, 19, 9, 0x1EC}, {0, 20, 9, 0x1ED}, {0, 21, 9, 0x1EE},
    {0, 22, 9, 0x1EF}, {5, 3, 10, 0x3E0}, {3, 4, 10, 0x3E1}, {3, 5, 10, 0x3E2},
    {2, 6, 10, 0x3E3}, {1, 9, 10, 0x3E4}, {1, 10, 10, 0x3E5}, {1, 11, 10, 0x3E6},
    {0, 0, 11, 0x7CE}, {1, 0, 11, 0x7CF}, {6, 3, 11, 0x7D0}, {4, 4, 11, 0x7D1},
    {3, 6, 11, 0x7D2}, {1, 12, 11, 0x7D3}, {1, 13, 11, 0x7D4}, {1, 14, 11, 0x7D5},
    {2, 0, 12, 0xFAC}, {3, 0, 12, 0xFAD}, {4, 0, 12, 0xFAE}, {5, 0, 12, 0xFAF},
    {7, 2, 12, 0xFB0}, {8, 2, 12, 0xFB1}, {9, 2, 12, 0xFB2}, {10, 2, 12, 0xFB3},
    {7, 3, 12, 0xFB4}, {8, 3, 12, 0xFB5}, {4, 5, 12, 0xFB6}, {3, 7, 12, 0xFB7},
    {2, 7, 12, 0xFB8}, {2, 8, 12, 0xFB9}, {2, 9, 12, 0xFBA}, {2, 10, 12, 0xFBB},
    {2, 11, 12, 0xFBC}, {1, 15, 12, 0xFBD}, {1, 16, 12, 0xFBE}, {1, 17, 12, 0xFBF},
};

namespace {

struct PrefixTable {
    VlcEntry entry[1 << kVlcIndexBits];

    void Fill(uint32_t prefix, int bits, VlcEntry e)
    {
        const int span = 1 << (kVlcIndexBits - bits);
        for (int k = 0; k < span; ++k)
            entry[(prefix << (kVlcIndexBits - bits)) | k] = e;
    }

    PrefixTable()
    {
        std::memset(entry, 0, sizeof entry);
        for (const AcCodeWord& w : kAcCodeWords) {
            if (w.amplitude == 0) {
                Fill(w.code, w.bits, {w.bits, VlcKind::Pair, static_cast<int8_t>(w.run), 0});
                continue;
            }
            const uint8_t len = static_cast<uint8_t>(w.bits + 1);
            Fill(w.code << 1, len, {len, VlcKind::Pair, static_cast<int8_t>(w.run), static_cast<int8_t>(w.amplitude)});
            Fill(w.code << 1 | 1, len, {len, VlcKind::Pair, static_cast<int8_t>(w.run), static_cast<int8_t>(-w.amplitude)});
        }
        Fill(kEndOfBlockCode, kEndOfBlockBits, {kEndOfBlockBits, VlcKind::EndOfBlock, -1, 0});
        Fill(kAmplitudeEscapePrefix, kEscapePrefixBits, {16, VlcKind::AmplitudeEscape, 0, 0});
        for (int r = 0; r < 64; ++r)
            Fill(kZeroRunEscapePrefix << 6 | r, kVlcIndexBits, {13, VlcKind::ZeroRunEscape, static_cast<int8_t>(r), 0});
    }
};

const PrefixTable& Prefixes()
{
    static const PrefixTable table;
    return table;
}

struct OwnAreaTable {
    VlcEntry entry[1 << kVlcIndexBits];
    OwnAreaTable()
    {
        const VlcEntry* full = Prefixes().entry;
        for (int idx = 0; idx < (1 << kVlcIndexBits); ++idx) {
            entry[idx] = full[idx];
            if (full[idx].kind == VlcKind::EndOfBlock || full[idx].kind == VlcKind::AmplitudeEscape)
                entry[idx].length = kSpecialLength;
        }
    }
};

const OwnAreaTable& OwnArea()
{
    static const OwnAreaTable table;
    return table;
}

// The code at the head of `bits` known bits (value v), if it is a pair or an
// amplitude-0 code that lies inside them: how the tables of several codes
// per look-up are built.
const VlcEntry* PairAtHead(uint32_t v, int bits)
{
    const VlcEntry& e = Prefixes().entry[(v << (kVlcIndexBits - bits)) & ((1u << kVlcIndexBits) - 1)];
    return e.kind == VlcKind::Pair && e.length <= bits ? &e : nullptr;
}

} // namespace

const VlcEntry* VlcPrefixTable()
{
    return Prefixes().entry;
}

const VlcEntry* OwnAreaVlcTable()
{
    return OwnArea().entry;
}

int DecodeDctVlc(uint32_t code, int available, int& amplitude, int& run)
{
    const VlcEntry& e = Prefixes().entry[(code >> 3) & 0x1FFF];
    amplitude = 0;
    if (e.kind == VlcKind::EndOfBlock) {
        run = -1;
        return kEndOfBlockBits;
    }
    if (e.length > available) {
        run = -2;
        return e.length;
    }
    if (e.kind == VlcKind::AmplitudeEscape) {
        const int a = (code >> 1) & 0xFF;
        amplitude = (code & 1) ? -a : a;
        run = 0;
        return 16;
    }
    amplitude = e.amplitude;
    run = e.run;
    return e.length;
}

int DecodeDctBlockMmx(const uint8_t* ac, int step, int budget, int16_t* block, int skip, int start)
{
    const int skipBits = skip ? 4 : 0;
    budget = std::clamp(budget, 0, kMaxBlockBudget);
    const int areaBytes = (skipBits + budget + 7) / 8;
    // The area plus zero padding, so the look-ahead never reads beyond it.
    uint8_t buf[(4 + kMaxBlockBudget + 7) / 8 + 16] = {};
    std::memcpy(buf, ac, static_cast<size_t>(areaBytes));
    return DecodeOwnAreaCodes(buf, skipBits, skipBits + budget, step, block, start);
}

namespace {

// The codes of one block's own area, one at a time.
struct OwnAreaDecoder {
    OwnAreaBits in;
    int position;
    int step;
    int16_t* block;

    // Takes one code; false when the block is done.
    inline bool Step(const VlcEntry* table)
    {
        const VlcEntry& e = in.Entry(table);
        int length, amplitude;
        if (!in.Fits(e, length, amplitude))
            return false;
        in.Skip(length);
        if (amplitude == 0) {
            // Amplitude-0 codes and the zero-run escape: run + 1 positions
            // stay as they are.
            position += e.run + 1;
            return true;
        }
        position += e.run;
        if (position > 63)
            return false;
        block[ZigzagOrder[position]] = static_cast<int16_t>(std::clamp((step * amplitude) >> 1, -32768, 32767));
        position += 1;
        return true;
    }
};

} // namespace

int DecodeOwnAreaCodes(const uint8_t* bytes, int bit, int end, int step, int16_t* block, int start)
{
    const VlcEntry* table = OwnArea().entry;
    OwnAreaDecoder d{OwnAreaBits(bytes, bit, end), start, step, block};
    while (d.Step(table)) {
    }
    return d.position;
}

namespace {

// The preview's table: the codes of the full decode's pair table
// (CodePairTable, indexed by the next kMultiCodeIndexBits bits), laid out
// for the preview.  Their total length sits in a table of its own
// (kSpecialLength where the first code is longer, an escape or the end of
// block), so that the chain of look-ups from one length to the next reads
// only that small table; the entry gives the positions of their
// coefficients after the reader's position and their amplitudes.  A missing
// second code repeats the first (the same value written again at the same
// place), so that the reader always moves on to the position after at[1].
constexpr int kMultiCodeIndexBits = kCodePairIndexBits;
struct MultiCodeEntry {
    uint8_t at[2];
    int8_t amplitude[2];
};

// Zigzag position -> index in the preview's block (raster order with the
// columns of each row in the transform's order), with the positions from 64
// on going to the 64 spare values after the block.  A block is read to the
// end of its area even past position 63 (its later codes land in the spare
// values), which spares a check per look-up: its 68 bits hold at most 5
// zero-run escapes (64 positions for 13 bits; no other code moves on more
// than 15 positions for 10 bits), so it never reaches position 400, nor
// does a write of the table's codes beyond it.
constexpr int kPositions = 512;

// The coefficients (step x amplitude) >> 1 of the table's amplitudes for
// each of the 64 steps (QNO x 4 + class).
constexpr int kTableAmplitudes = 2 * 22 + 1;

struct MultiCodeTable {
    uint8_t length[1 << kMultiCodeIndexBits];
    MultiCodeEntry entry[1 << kMultiCodeIndexBits];
    uint8_t raster[kPositions];
    int16_t scaled[64][kTableAmplitudes];
    MultiCodeTable()
    {
        for (int k = 0; k < 64; ++k)
            for (int a = -22; a <= 22; ++a)
                scaled[k][a + 22] = static_cast<int16_t>((DecodeQuantStep[k] * a) >> 1);
        for (int p = 0; p < kPositions; ++p)
            raster[p] = static_cast<uint8_t>(p < 64 ? LaneOrderIndex(ZigzagOrder[p]) : 64 + p % 64);
        const CodePairTables& pairs = CodePairTable();
        for (uint32_t idx = 0; idx < (1u << kMultiCodeIndexBits); ++idx) {
            const CodePairEntry& pair = pairs.entry[idx];
            if (pair.firstLength == kSpecialLength) {
                length[idx] = kSpecialLength;
                entry[idx] = {{0, 0}, {0, 0}};
                continue;
            }
            // Without a second code the pair's second amplitude is 0 at the
            // first's position.
            const bool second = pair.length != pair.firstLength;
            length[idx] = pair.length;
            entry[idx] = {{pair.at[0], pair.at[1]}, {pair.amplitude[0], second ? pair.amplitude[1] : pair.amplitude[0]}};
        }
    }
};

const MultiCodeTable& MultiCodes()
{
    static const MultiCodeTable table;
    return table;
}

inline uint64_t LoadBigEndian16(const uint8_t* p) { return static_cast<uint64_t>(p[0]) << 8 | p[1]; }

// The codes of one block for the preview.  The bits still to read are held
// at the top of hi, so that taking n bits is one shift: the first 64 bits of
// the area at once, the last 4 of a 10-byte block (tail) put after them once
// a few codes have made room, before any look-up reaches them.
// Coefficients are written unchecked through the extended raster table.
// kSecond: the second block of a pair, whose values follow the first's (the
// two readers share the pair's pointer).
template <bool kSecond>
struct PreviewAreaReader {
    uint64_t hi;
    int left;        // bits of the block still to read
    const uint8_t* raster;   // the raster table at the block's position
    int step;
    const int16_t* scaled;   // the coefficient of each table amplitude
    int16_t* block;  // the pair's first block
    int bits;        // of the area
    uint32_t tail;

    static constexpr int kOffset = kSecond ? kPreviewBlockValues : 0;

    // Also writes the block's DC (its first 9 bits, times 4) and takes its
    // step from the QNO of its video block (qno4: QNO x 4) and its class.
    PreviewAreaReader(const MultiCodeTable& table, const uint8_t* area, int blockBytes, int qno4, int16_t* pair)
        : left(8 * blockBytes - 12), raster(table.raster + 1), block(pair), bits(8 * blockBytes - 12), tail(0)
    {
        const uint64_t first = ReadBigEndian64(area);
        block[kOffset] = static_cast<int16_t>((static_cast<int64_t>(first) >> 55) * 4);
        const int k = qno4 + static_cast<int>((first >> 52) & 3);
        step = DecodeQuantStep[k];
        scaled = table.scaled[k] + 22;
        hi = first << 12;
        if (blockBytes > 8) {
            const uint32_t last = static_cast<uint32_t>(LoadBigEndian16(area + 8));   // bits 64 to 79
            hi |= last >> 4;
            tail = last & 15;
        }
    }
    void Skip(int n)   // 1 <= n <= 16
    {
        hi <<= n;
        left -= n;
    }
    // Puts the tail after the bits still held: at least 4 bits taken, and at
    // most 48, so that every look-up so far had its bits.
    void PlaceTail() { hi |= static_cast<uint64_t>(tail) << (bits - left - 4); }
    // Takes the next one or two codes from the table; false, having taken
    // nothing, when the block has ended or the codes ahead need the slow
    // path.  The amplitudes of the table (at most 22) times the largest step
    // (416) fit 16 bits: their coefficients come from the block's row of
    // scaled values.
    bool Fast(const MultiCodeTable& table)
    {
        const uint64_t idx = hi >> (64 - kMultiCodeIndexBits);
        const int length = table.length[idx];
        if (length > left)
            return false;
        Skip(length);
        const MultiCodeEntry& e = table.entry[idx];
        block[kOffset + raster[e.at[0]]] = scaled[e.amplitude[0]];
        block[kOffset + raster[e.at[1]]] = scaled[e.amplitude[1]];
        raster += e.at[1] + 1;
        return true;
    }
    // One code of any kind (a long one, an escape, the block's last); false
    // when the block ends.
    bool Slow(const VlcEntry* single)
    {
        const VlcEntry& s = single[hi >> (64 - kVlcIndexBits)];
        int length = s.length, amplitude = s.amplitude;
        if (length > left) {
            if (s.kind != VlcKind::AmplitudeEscape || left < 16)
                return false;
            const int a = static_cast<int>((hi >> 49) & 0xFF);
            amplitude = ((hi >> 48) & 1) ? -a : a;
            length = 16;
        }
        Skip(length);
        raster += s.run;
        block[kOffset + *raster] = static_cast<int16_t>(std::clamp((step * amplitude) >> 1, -32768, 32767));
        raster += 1;
        return true;
    }
    void Finish(const MultiCodeTable& table, const VlcEntry* single)
    {
        while (Fast(table) || Slow(single)) {
        }
    }
};

} // namespace

namespace {

CodePairTables MakeCodePairs()
{
    CodePairTables tables;
    for (uint32_t idx = 0; idx < (1u << kCodePairIndexBits); ++idx) {
        CodePairEntry& t = tables.entry[idx];
        const VlcEntry* first = PairAtHead(idx, kCodePairIndexBits);
        if (!first) {
            const bool endOfBlock =
                Prefixes().entry[idx << (kVlcIndexBits - kCodePairIndexBits)].kind == VlcKind::EndOfBlock;
            t = {endOfBlock ? kEndOfBlockLength : kSpecialLength, kSpecialLength, {0, 0}, {0, 0}, {0, 0}};
            continue;
        }
        const int rest = kCodePairIndexBits - first->length;
        const VlcEntry* second = rest > 0 ? PairAtHead(idx & ((1u << rest) - 1), rest) : nullptr;
        const int length = first->length + (second ? second->length : 0);
        const int at1 = second ? first->run + 1 + second->run : first->run;
        t = {static_cast<uint8_t>(length),
             first->length,
             {static_cast<uint8_t>(first->run), static_cast<uint8_t>(at1)},
             {first->amplitude, static_cast<int8_t>(second ? second->amplitude : 0)},
             {static_cast<uint8_t>(first->amplitude < 0 ? 31 : 0),
              static_cast<uint8_t>(second && second->amplitude < 0 ? 31 : 0)}};
    }
    return tables;
}

} // namespace

const CodePairTables& CodePairTable()
{
    static const CodePairTables tables = MakeCodePairs();
    return tables;
}

namespace {

// The codes of two neighbouring blocks of kBytes bytes each (blocks: the
// first's values, the second's follow them).
template <int kBytes>
int DecodeAreaPair(const uint8_t* area0, const uint8_t* area1, int qno4, int16_t* blocks)
{
    const MultiCodeTable& table = MultiCodes();
    const VlcEntry* single = OwnArea().entry;
    PreviewAreaReader<false> d0(table, area0, kBytes, qno4, blocks);
    PreviewAreaReader<true> d1(table, area1, kBytes, qno4, blocks);
    // Two steps take 6 to 32 bits of a block that goes on: room for the tail.
    bool more0 = d0.Fast(table) || d0.Slow(single);
    bool more1 = d1.Fast(table) || d1.Slow(single);
    more0 = more0 && (d0.Fast(table) || d0.Slow(single));
    more1 = more1 && (d1.Fast(table) || d1.Slow(single));
    if (more0)
        d0.PlaceTail();
    if (more1)
        d1.PlaceTail();
    // The two code chains interleaved, so that one block's table look-ups
    // overlap the other's.
    if (more0 && more1) {
        bool fast0, fast1;
        do {
            fast0 = d0.Fast(table);
            fast1 = d1.Fast(table);
        } while (fast0 & fast1);
        // A block whose codes ahead the table did not take goes on with
        // the slow step.
        more0 = fast0 || d0.Slow(single);
        more1 = fast1 || d1.Slow(single);
    }
    if (more0)
        d0.Finish(table, single);
    if (more1)
        d1.Finish(table, single);
    // Every code taken moves the position on from 1.
    return (d0.raster > table.raster + 1) | (d1.raster > table.raster + 1) << 1;
}

} // namespace

int DecodePreviewBlocks(const uint8_t* video, int16_t* coefficients)
{
    const int qno4 = 4 * (video[3] & 15);
    auto block = [&](int b) { return coefficients + kPreviewBlockValues * b; };
    auto area = [&](int b) { return video + BlockByteOffset(b); };
    static_assert(BlockBytes(0) == 10 && BlockBytes(5) == 10 && BlockBytes(6) == 8 && BlockBytes(7) == 8);
    return DecodeAreaPair<10>(area(0), area(1), qno4, block(0)) |
           DecodeAreaPair<10>(area(2), area(3), qno4, block(2)) << 2 |
           DecodeAreaPair<10>(area(4), area(5), qno4, block(4)) << 4 |
           DecodeAreaPair<8>(area(6), area(7), qno4, block(6)) << 6;
}

} // namespace hdcodec
