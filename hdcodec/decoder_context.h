// One decode worker's state: the block bit readers, the overflow slots and the
// coefficient buffer, and the full-quality decode of one video segment into
// planar rows.
//
// Planar row (the decode target's row; pitch = width * 3 rounded up to a
// multiple of 4): bytes 0 .. coded width - 1 hold luma as u8; from byte
// `width`, coded width / 2 Cr values as i16 (the value at byte width + 2t
// serves pixels 2t and 2t + 1); from byte 2 * width the Cb values laid out the
// same way.  Luma is stored as ((v * 29 + 16) >> 5) + 112 clamped to 0..255;
// Cr and Cb are the inverse-DCT outputs, centred on 0.
#pragma once

#include <cstdint>

#include "hdcodec/bit_buffer.h"
#include "hdcodec/preview_colours.h"

namespace hdcodec {

struct VlcEntry;
struct CodePairTables;
// Step x weight of a zigzag position, beside the position's index in the
// inverse DCT's lane order (LaneOrderIndex of its raster index), so that one
// row serves both.
struct ZigzagStepWeight {
    int32_t product;
    int32_t lane;
};
struct PreviewMacroblock;
struct MacroblockPlace;

class DecoderContext {
public:
    static constexpr int kSlotBits = 8160;

    DecoderContext();
    ~DecoderContext();
    DecoderContext(const DecoderContext&) = delete;
    DecoderContext& operator=(const DecoderContext&) = delete;

    // False when the buffers could not be allocated.
    bool Ready() const { return coeffs_ != nullptr; }

    void SetJobParameters(bool flip, int reduction, bool stretch, bool expand, int bitsPerPixel);

    // Decodes segment j of logical sequence i of channel c into the planar
    // rows of target (width = picture width, height = its row count).  The
    // caller has checked the frame's size against the mode.
    void DecodeSegment(int c, int i, int j, uint8_t* target, int width, int height, const uint8_t* frame, int yuv,
                       int mode);

    // Asks for the cache lines of segment (c, i, j)'s video blocks in frame,
    // so that they arrive while an earlier segment is decoded.
    void PrefetchSegment(int c, int i, int j, const uint8_t* frame, int mode) const;

    // The three distribution passes of a segment alone: leaves the
    // dequantised coefficients of its 40 blocks in Coefficients(), each
    // block in the inverse DCT's lane order (LaneOrderIndex).  The reference
    // form reads every code word through ReadCoefficient and the slots of
    // Bits(), and leaves the same coefficients in raster order.
    void DecodeSegmentCoefficients(int c, int i, int j, const uint8_t* frame, int mode);
    void DecodeSegmentCoefficientsReference(int c, int i, int j, const uint8_t* frame, int mode);

    // The preview decode of a segment: each block from its own area only,
    // no weighting (every coefficient is step x amplitude / 2), and B, G, R
    // pixels written straight into output, one colour for each 2 x 2 luma
    // pixels.  With the expand flag of SetJobParameters the blocks land at
    // positions scaled to the display width (`width`), otherwise at their
    // coded positions.  Each block writes only up to where the next block of
    // its row begins, so segments may be decoded in any order and on any
    // thread with the same result; the last block of a row reaches the
    // right edge of the picture.
    void DecodeSegmentFast(int c, int i, int j, uint8_t* output, int width, int height, const uint8_t* frame,
                           int yuv, int keepCodedWidth, int mode);
    // Its coefficients alone, left in Coefficients().
    void DecodeSegmentFastCoefficients(int c, int i, int j, const uint8_t* frame, int mode);
    // The same preview decode of `count` macroblocks, each from its own video
    // block (at the offset given in frame) to its place.  inOrder: the
    // macroblocks are a band's in picture order (preview_order.h), so that a
    // block may write over the first bytes of its right neighbour, which is
    // drawn after it.
    void DecodeMacroblocksFast(const PreviewMacroblock* macroblocks, int count, uint8_t* output, int width, int height,
                               const uint8_t* frame, int mode, bool inOrder = true);

    // --- Block-level machinery (also used by the tests). ---
    // STA and QNO of the video block of a layout key.
    void ReadStaQno(int key, const uint8_t* frame, int mode);
    int Sta() const { return sta_; }
    int Qno() const { return qno_; }
    // Aims the block reader at DCT block b of the key's video block.
    void SetBlockReader(const uint8_t* frame, int key, int b, int mode);
    // Reads the 9-bit DC (returned), the DCT mode (block 0) and the class;
    // sets the current step.
    int ReadDcModeClass(int b);
    int DctMode() const { return dctMode_; }
    int BlockClass() const { return class_; }
    int Step() const { return step_; }
    // The next n (<= 32) bits of the block's area, right-aligned in an n-bit
    // field; fewer at the end of the area (left-aligned, zeros after).
    uint32_t PeekBlockBits(int n, int& got, int b) const;
    void SkipBlockBits(int n, int b);
    // Block (m, b)'s pending bits followed by bits of slot s (or the chain):
    // the top 16 bits of the left-aligned window.
    uint32_t PeekOverflowBits(int n, int& got, int m, int s, int b);
    void SkipOverflowBits(int n, int m, int s, int b);
    // One code word of block (m, b) in pass 1, 2 or 3.  Returns the amplitude
    // and sets run (-1 end of block, -2 out of bits).
    int ReadCoefficient(int& run, int m, int b, int pass);
    // Empties the pending state of every block and the five slots.
    void ResetSegmentState();

    BitBuffer& Bits() { return bits_; }
    int PendingCount(int m, int b) const { return block_[8 * m + b].pendingCount; }
    // The coefficient block (m, b), 64 i16, 16-byte aligned.
    int16_t* Coefficients(int m, int b) { return coeffs_ + (8 * m + b) * 64; }

private:
    struct BlockState {
        uint32_t pendingBits;
        uint16_t pendingCount;
        uint16_t nextIndex;   // 0 = finished
        int16_t step;
    };

    void DecodeCoefficients(int m, int b, int pass, int index);
    // The coefficient passes of DecodeSegmentCoefficients (block k = 8 m + b).
    struct AreaCursor;
    void ReadBlockHeads(const uint8_t* const video[5]);
    AreaCursor StartArea(int k, uint32_t& tail) const;
    void EndOfBlock(const AreaCursor& c, uint32_t tail);
    void KeepCutCode(const AreaCursor& c);
    bool StepAreaSlowly(AreaCursor& c, uint32_t tail);
    bool EndPastLastPosition(const AreaCursor& c);
    void ReadClippedArea(AreaCursor& c, uint32_t tail);
    void ReadOwnAreas();
    int ContinueBlocks(uint64_t todo, const uint8_t* stream, int pos, int end);
    bool KeepPending(int k, uint32_t bits, int count, int index);
    void StartSegment(int mode);
    void ReadBlockHeader(const uint8_t* frame, int key, int m, int b, int mode);
    void PlaceMacroblock(int c, int i, int j, int m, uint8_t* target, int width, int height, int mode);
    // The preview's coefficients of macroblock m from its video block.
    void FastMacroblockCoefficients(int m, const uint8_t* video);
    void DrawMacroblockFast(int m, MacroblockPlace place, uint8_t* output, int width, int height, int mode,
                            bool inOrder);
    // A band drawn row by row: the colours of the macroblock whose transform
    // is in slot 2 (field: in DCT mode 1) go to the band's colour rows (band
    // lines from `top`); DrawBandRowsFast draws the band's lines from the
    // colours of the first `blocks` blocks of each row, all of macroblocks
    // in frame mode or all in field mode.
    void ColourMacroblockFast(MacroblockPlace place, int top, bool field, int mode);
    void DrawBandRowsFast(int top, int blocks, bool field, uint8_t* output, int width, int height);

    // Current block.
    int step_ = 0;
    int qno_ = 0;
    int dctMode_ = 0;
    int sta_ = 0;
    int class_ = 0;
    // Block reader: the block's bytes (header included) with zero padding.
    uint8_t area_[24] = {};
    int areaBits_ = 0;      // 80 or 64
    int readBit_ = 0;       // from the block's first bit; the AC area starts at 12

    BlockState block_[40] = {};
    // After pass 1: the blocks not yet finished (bit k), and what each block
    // that met its end of block left of its area (left-aligned, zeros after).
    uint64_t unfinished_ = 0;
    uint64_t withRest_ = 0;   // the blocks that left bits
    uint64_t restBits_[40] = {};
    uint8_t restCount_[40] = {};
    int mbQno_[5] = {};
    // Each block's step x weight in zigzag order, and for pass 1 its first
    // 64 code bits (left-aligned), its last 4 (10-byte blocks) and whether
    // its coefficients may need the 16-bit limit (bit k).
    const ZigzagStepWeight* stepWeights_[40] = {};
    uint64_t areaHead_[40] = {};
    uint8_t areaTail_[40] = {};
    uint64_t clipBlocks_ = 0;
    const ZigzagStepWeight* stepWeightTable_[2] = {};   // luma, chroma; QNO x 4 + class rows
    const uint8_t* mayClip_[2] = {};
    // The spare bits of the five macroblocks one after the other (slot m
    // from slotStart_[m]; at most 8 x 64 bits each) and, for the last pass,
    // what is left of all five; 8 bytes of padding for the look-ahead.
    uint8_t slots_[5 * 64 + 16] = {};
    int slotStart_[6] = {};
    uint8_t chain_[5 * 64 + 16] = {};
    uint8_t mbDctMode_[5] = {};
    // The preview's colours of a band, a row of them for each two lines of
    // the same colours (colour t of the block at coded column 8k at 4k + t),
    // and where its blocks land in a picture row.
    static constexpr int kBandColourStride = 720;
    uint32_t* bandColours_ = nullptr;
    // A picture row as it is drawn, before it is copied to the picture.
    static constexpr int kRowBufferBytes = 3 * 1920 + 64;
    uint8_t* rowBuffer_ = nullptr;
    PreviewRowLayout rowLayout_;
    BitBuffer bits_;
    int16_t* coeffs_ = nullptr;
    void* coeffStorage_ = nullptr;
    const int16_t* weights_[8] = {};       // raster order, for the code-word reader
    const VlcEntry* vlc_ = nullptr;
    const VlcEntry* ownAreaVlc_ = nullptr;
    const CodePairTables* pairs_ = nullptr;

    bool flip_ = false;
    int reduction_ = 1;
    bool stretch_ = false;
    bool expand_ = false;
    int bitsPerPixel_ = 24;
};

} // namespace hdcodec
