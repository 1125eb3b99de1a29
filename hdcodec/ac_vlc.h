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

} // namespace hdcodec
