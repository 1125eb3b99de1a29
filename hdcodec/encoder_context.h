// One encode worker's state and the encoding of one video segment: the five
// macroblocks of a (channel, sequence, segment) triple are fetched from the
// picture, converted, transformed and weighted, a QNO per macroblock is
// chosen by estimating the coded size of the whole segment, and the blocks
// are coded and spread over the segment's block areas in the three passes
// that the decoder reads back.
#pragma once

#include <cstdint>

#include "hdcodec/bit_buffer.h"
#include "hdcodec/encode_tables.h"
#include "hdcodec/forward_dct.h"

namespace hdcodec {

class EncoderContext {
public:
    // Bits of a segment's codes that fit its 40 block areas with their
    // end-of-block codes (5 x (6 x 68 + 2 x 52) = 2560 bits in all).
    static constexpr int kSegmentBitBudget = 2540;

    EncoderContext();
    ~EncoderContext();
    EncoderContext(const EncoderContext&) = delete;
    EncoderContext& operator=(const EncoderContext&) = delete;

    // False when the buffers could not be allocated.
    bool Ready() const { return blocks_ != nullptr; }

    // flip: picture line l is memory row height - 1 - l.  The picture has
    // rows of width x bytesPerPixel bytes: B, G, R (and a fourth byte) per
    // pixel, or with yuv set 2 bytes per pixel (luma, then Cb on even and Cr
    // on odd pixels).  quality 0 codes every macroblock with QNO 9.
    void SetJobParameters(bool flip, int height, int width, int bytesPerPixel, int yuv, int mode, int quality);

    // Writes the 5 video DIF blocks of segment j of logical sequence i of
    // channel c into frame, completely.
    void EncodeSegment(int c, int i, int j, uint8_t* frame, const uint8_t* picture);

    // The QNO of each macroblock position, carried from one segment to the
    // next (1 at the start; a search that runs out of QNOs leaves 16).
    const int* CarriedQnos() const { return qno_; }
    void SetCarriedQnos(const int qno[5]);

    // Codes the quantised AC values q[1..63] (zigzag order, -255..255) of
    // one block, and the end of block, as a bit string (first bit the most
    // significant of out[0]; at most 1016 bits, zeros up to the next 32-bit
    // boundary).  Returns the number of bits.
    int CodeBlock(const int16_t* q, uint8_t* out) const;

    // The weighted coefficients of block (m, b) of the last segment, raster
    // order (DC as transformed).
    const int16_t* Weighted(int m, int b) const { return blocks_ + 64 * (8 * m + b); }

private:
    struct Fill {
        bool full;
        int byte;   // from area byte 2
        int free;   // free bits in it
    };

    void FetchMacroblock(int c, int i, int j, int m, const uint8_t* picture);
    void WeightBlock(int m, int b);
    int BlockClass(int k, int qno) const;
    int MacroblockBits(int m, int qno);
    int EstimateBits();
    void ChooseQnos();
    void WriteMacroblock(int c, int i, int j, int m, uint8_t* frame);
    bool FillFromSlot(uint8_t* area, int b, Fill& fill, int slot);

    int16_t* blocks_ = nullptr;   // 40 blocks of 64, 16-byte aligned
    void* storage_ = nullptr;
    alignas(16) int16_t zigzag_[40][64] = {};      // weighted AC in zigzag order
    alignas(16) int16_t magnitude_[40][64] = {};   // and its size
    int blockMax_[40] = {};
    int mbMax_[5] = {};
    int mbBits_[5][16] = {};   // estimated bits of macroblock m at QNO q (-1 unknown)
    int trial_[5] = {};
    int qno_[5] = {1, 1, 1, 1, 1};
    Fill fill_[40] = {};
    uint8_t* video_[5] = {};
    BitBuffer bits_;   // slots 0 to 4: each macroblock's codes that do not fit
    DctSse2 dct_;
    const EncodeTables& tables_;

    bool flip_ = false;
    int height_ = 0;
    int width_ = 0;
    int bytesPerPixel_ = 3;
    int yuv_ = 0;
    int mode_ = 1;
    int quality_ = 1;
};

} // namespace hdcodec
