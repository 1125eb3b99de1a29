// Constant tables of the DVCPRO HD decoder: frame sizes and picture sizes per
// mode, quantiser steps, weights, the zigzag scan, and the layout tables that
// map each (channel, sequence, segment, macroblock) to its video DIF block and
// to its place in the picture.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace hdcodec {

// Codec modes: 1 = 1080 lines 60 Hz, 2 = 720 lines 60 Hz, 3 = 1080 lines
// 50 Hz, 4 = 720 lines 50 Hz; 5 to 8 are the DV25/DV50 frame kinds that the
// engine reads from the same frame-size table.
inline constexpr int kFirstHdMode = 1;
inline constexpr int kLastHdMode = 4;
inline constexpr int ModeFrameBytes[9] = {0, 480000, 240000, 576000, 288000, 120000, 144000, 288000, 240000};

inline constexpr bool IsHdMode(int mode) { return mode >= kFirstHdMode && mode <= kLastHdMode; }
inline constexpr bool Is720Mode(int mode) { return mode == 2 || mode == 4; }

// Row pitch of a 24-bit picture: width * 3 rounded up to a multiple of 4.
inline constexpr size_t PicturePitch(int width) { return (static_cast<size_t>(width) * 3 + 3) & ~size_t{3}; }
inline constexpr int CodedWidth(int mode) { return mode == 1 ? 1280 : mode == 3 ? 1440 : 960; }
inline constexpr int DisplayWidth(int mode) { return Is720Mode(mode) ? 1280 : 1920; }
inline constexpr int ModeHeight(int mode) { return Is720Mode(mode) ? 720 : 1080; }
// DIF sequences per channel in the frame (10 at 60 Hz, 12 at 50 Hz).
inline constexpr int SequencesPerChannel(int mode) { return mode >= 3 ? 12 : 10; }
inline constexpr int ChannelBytes(int mode) { return 12000 * SequencesPerChannel(mode); }

inline constexpr int kDifBlockBytes = 80;
inline constexpr int kDifSequenceBytes = 12000;
// Video segments (5 macroblocks each) per DIF sequence.
inline constexpr int kSegmentsPerSequence = 27;

// Byte position of video block b (0..134) inside its DIF sequence.
inline constexpr int VideoBlockPosition(int b) { return ((b / 15) * 16 + (b % 15) + 7) * kDifBlockBytes; }

// First byte of DCT block b (0..7) inside its video DIF block: blocks 0 to 5
// have 10 bytes, blocks 6 and 7 have 8; each begins with the 9-bit DC, the
// DCT mode bit and the 2-bit class, the rest of its bits are AC codes.
inline constexpr int BlockByteOffset(int b) { return b < 6 ? 4 + 10 * b : 64 + 8 * (b - 6); }
inline constexpr int BlockBytes(int b) { return b < 6 ? 10 : 8; }
// The 9-bit two's complement DC of a DCT block from its first two bytes.
inline constexpr int DcValue(const uint8_t* block) { return ((block[0] << 1 | block[1] >> 7) ^ 256) - 256; }

// Quantiser steps as coded, indexed QNO * 4 + class; 255 marks pairs that a
// valid stream does not use.
extern const std::array<uint8_t, 64> QuantStepTable;
// The step the decoder applies for QNO * 4 + class: the coded step where one
// exists, otherwise one that keeps the class doubling of its row (QNO 0 takes
// the steps of QNO 1), so that every pair dequantises sensibly.
extern const std::array<int16_t, 64> DecodeQuantStep;

// Weights in raster order (row = vertical frequency); entry 0 is not applied.
extern const int16_t LumaWeights1080[64];
extern const int16_t ChromaWeights1080[64];
extern const int16_t LumaWeights720[64];
extern const int16_t ChromaWeights720[64];

// Zigzag scan position -> raster index (8 * row + column).
extern const uint8_t ZigzagOrder[64];

// Keys of the layout tables.
inline constexpr int DifKey(int c, int i, int m, int j) { return c << 12 | i << 8 | m << 5 | j; }
inline constexpr int PositionKey(int c, int m, int i, int j) { return c << 12 | m << 9 | i << 5 | j; }
inline constexpr int kLayoutKeys = 1 << 14;

struct DifBlockRef {
    uint16_t sequence;   // DIF sequence inside the channel's data
    uint16_t block;      // video block number 0..134
    uint32_t offset;     // byte offset of the video DIF block in the frame
};

struct MacroblockPlace {
    uint16_t x;          // pixel column (a bottom strip is drawn at 2x)
    uint16_t y;          // first picture line; 1072 marks a 32 x 8 strip
};

// Where luma block b (0..3) of a macroblock goes: its first picture line,
// its column and the line step of its rows.  In frame mode blocks 0 and 1
// are the upper 8 lines, 2 and 3 the lower; in field mode (the macroblock's
// mode bit, 1080 lines only) the line step is 2 and blocks 2 and 3 take the
// odd lines.  A bottom strip (y of 1072) is four blocks side by side at 2x,
// always in frame order.
struct LumaBlockPlace {
    int line, column, rowStep;
};
inline constexpr LumaBlockPlace PlaceLumaBlock(MacroblockPlace p, int b, int dctMode, int mode)
{
    if (p.y >= 1072)
        return {p.y, 2 * p.x + 8 * b, 1};
    const bool field = dctMode == 1 && !Is720Mode(mode);
    const int column = (b & 1) ? p.x + 8 : p.x;
    if (field)
        return {b >= 2 ? p.y + 1 : p.y, column, 2};
    return {b >= 2 ? p.y + 8 : p.y, column, 1};
}

// The layout tables of mode 1..4, built once on first use, read-only after.
const DifBlockRef* DifBlockOffsetTable(int mode);
const MacroblockPlace* MacroblockPositionTable(int mode);

// The position rule itself (the tables hold its results).
MacroblockPlace MacroblockPosition(int c, int m, int i, int j, int mode);

} // namespace hdcodec
