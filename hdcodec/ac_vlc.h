// The AC run/amplitude variable-length code of DV video and the two
// coefficient decoders built on it: one code word at a time (full-quality
// path) and a whole block's own area at once (fast path).
#pragma once

#include <cstdint>

namespace hdcodec {

// One published code word; bits excludes the sign bit that follows every
// code with a nonzero amplitude.
struct AcCodeWord {
    uint8_t run;
    uint8_t amplitude;
    uint8_t bits;
    uint16_t code;
};
inline constexpr int kAcCodeWordCount = 88;
extern const AcCodeWord kAcCodeWords[kAcCodeWordCount];

// Fixed code forms besides the table.
inline constexpr uint32_t kEndOfBlockCode = 0x6;        // 0110
inline constexpr int kEndOfBlockBits = 4;
inline constexpr uint32_t kZeroRunEscapePrefix = 0x7E;  // 1111110 + 6-bit run
inline constexpr uint32_t kAmplitudeEscapePrefix = 0x7F; // 1111111 + 8-bit amplitude + sign
inline constexpr int kEscapePrefixBits = 7;

enum class VlcKind : uint8_t { Pair, EndOfBlock, ZeroRunEscape, AmplitudeEscape };

// Entry of the 13-bit prefix table.  For a pair: its full length (sign bit
// included), run and signed amplitude.  For the zero-run escape the run is
// taken from the index; the amplitude escape has length 16.
struct VlcEntry {
    uint8_t length;
    VlcKind kind;
    int8_t run;
    int8_t amplitude;   // -22..22 for pairs
};
inline constexpr int kVlcIndexBits = 13;

// 8192 entries indexed by the next 13 stream bits (first bit most
// significant); built once, read-only after.
const VlcEntry* VlcPrefixTable();
// The same table with the lengths of the end of block and of the amplitude
// escape raised past any block area (kSpecialLength), so that a reader of a
// block's own area picks out every code it takes as it is with one
// comparison against the bits left.
inline constexpr uint8_t kSpecialLength = 255;
const VlcEntry* OwnAreaVlcTable();

// A reader of the codes in a block's own area, bits `bit` to `end` of bytes
// (which are followed by at least 8 readable bytes; bits past `end` are
// never used): the window holds the stream from `bit` on (at least 57 bits
// of it), loaded again after every code, which costs less than deciding
// when to.
struct OwnAreaBits {
    const uint8_t* bytes;
    int bit;
    int end;
    uint64_t window;

    OwnAreaBits(const uint8_t* b, int first, int last) : bytes(b), bit(first), end(last)
    {
        Load();
    }
    void Load()
    {
        uint64_t v;
        __builtin_memcpy(&v, bytes + (bit >> 3), 8);
        window = __builtin_bswap64(v) << (bit & 7);
    }
    // The entry of OwnAreaVlcTable() for the code at the reader.
    const VlcEntry& Entry(const VlcEntry* table) const { return table[window >> (64 - kVlcIndexBits)]; }
    // Whether the code of entry e lies wholly inside the area and is not
    // the end of block; sets its length and signed amplitude.
    bool Fits(const VlcEntry& e, int& length, int& amplitude) const
    {
        length = e.length;
        amplitude = e.amplitude;
        const int left = end - bit;
        if (length <= left)
            return true;
        if (e.kind != VlcKind::AmplitudeEscape || left < 16)
            return false;
        const int a = static_cast<int>((window >> 49) & 0xFF);
        amplitude = ((window >> 48) & 1) ? -a : a;
        length = 16;
        return true;
    }
    void Skip(int length)
    {
        bit += length;
        Load();
    }
};

// The full decode's table of up to two codes, indexed by the next
// kCodePairIndexBits bits: the one or two codes (pairs or amplitude-0 codes,
// no escape and no end of block) that lie wholly inside those bits, in
// 8-byte entries of byte fields, so that each takes one load: their total
// length (kSpecialLength when the first code is longer or an escape,
// kEndOfBlockLength when the bits begin with the end of block), the first
// code's length alone (kSpecialLength where the entry's length is special),
// the positions of the two coefficients after the reader's (the first
// code's run, and 1 + that + the second's run; without a second code both
// are the first's, so that the second's 0 is written over at once) and the
// amplitudes (the second 0 without a second code; a second code never has
// amplitude 0, as the amplitude-0 codes are longer than the index leaves for
// it), and what each amplitude's product with a positive weight needs added
// before a shift right by 5 to divide by 32 toward zero (31 when negative).
inline constexpr int kCodePairIndexBits = 12;
inline constexpr uint8_t kEndOfBlockLength = kSpecialLength - 1;
struct CodePairEntry {
    uint8_t length;
    uint8_t firstLength;
    uint8_t at[2];
    int8_t amplitude[2];
    uint8_t bias[2];
};
struct CodePairTables {
    CodePairEntry entry[1 << kCodePairIndexBits];
};
const CodePairTables& CodePairTable();

// Decodes one code word.  code: its low 16 bits are the next 16 stream bits
// (first bit in bit 15), bits past `available` zero.  Sets amplitude and run
// (run -1 = end of block, -2 = code longer than the bits available) and
// returns the code's length.
int DecodeDctVlc(uint32_t code, int available, int& amplitude, int& run);

// Decodes the codes inside one block's own area straight into block (raster
// order; zeroed by the caller, DC already written): each coefficient is
// (step * amplitude) >> 1, saturated to 16 bits, no weighting.  ac points at
// the block's second byte; the area is `skip ? 4 : 0` bits to skip plus
// `budget` bits (at most kMaxBlockBudget), and only those bytes are read.  A
// code that does not fit in the budget, or whose coefficient would land past
// position 63, ends the block.  Returns the zigzag position reached.
inline constexpr int kMaxBlockBudget = 68;
int DecodeDctBlockMmx(const uint8_t* ac, int step, int budget, int16_t* block, int skip, int start);
// The same from a copy of the area that is followed by at least 8 readable
// bytes (zeros or anything: only bits before `end` are used): the codes from
// bit `bit` up to bit `end` of bytes.
int DecodeOwnAreaCodes(const uint8_t* bytes, int bit, int end, int step, int16_t* block, int start);
// The preview's form: the 8 blocks of a video block (80 bytes, only those
// read), block b at coefficients + b x kPreviewBlockValues with its first
// 64 values zero on entry: its DC times 4, then the codes of its own area
// from bit 12 to its end and from position 1, with the step of the block's
// QNO and class and the same coefficients as DecodeOwnAreaCodes.  Two
// blocks are read at a time, up to two codes per look-up from a table of
// the next 12 bits, a block's bits held in registers; longer codes and the
// escapes go through OwnAreaVlcTable().  Each block has kPreviewBlockValues
// values: the 64 coefficients in the transform's lane order
// (LaneOrderIndex in inverse_dct.h) and spare values after them that take
// anything (codes past position 63).  Returns bit b set when block b took
// any code (without, it holds its DC alone).
inline constexpr int kPreviewBlockValues = 128;
int DecodePreviewBlocks(const uint8_t* video, int16_t* coefficients);

} // namespace hdcodec
