// The constant tables of the MPEG-2 video decoder.  They are generated at
// build time from mpeg/tablegen/mpeg2-video-tables.tsv (the published VLC
// tables, scans, matrices and scales) by mpeg/tablegen/video_tablegen.cpp.
//
// Code tables are indexed by bits shown from the stream (first bit most
// significant).  An entry's length is the number of bits its code takes;
// length 0 marks a bit pattern that is no code.
#pragma once

#include <cstdint>

namespace mpeg {

struct VlcCode {
    uint8_t value;
    uint8_t length;
};

// Macroblock type bits.
enum : uint8_t {
    kMbQuant = 1,
    kMbForward = 2,
    kMbBackward = 4,
    kMbPattern = 8,
    kMbIntra = 16,
};

// scan index -> raster position (8 * row + column), zigzag and alternate.
extern const uint8_t kScan[2][64];
// The default intra matrix in raster order (the default non-intra one is 16).
extern const uint8_t kDefaultIntraMatrix[64];
// quantiser_scale by [q_scale_type][quantiser_scale_code].
extern const uint8_t kQuantiserScale[2][32];
// Frame rates of the standard's codes 1..8 as numerator / denominator
// (index 0 unused).
extern const int kStandardFrameRate[9][2];

// Macroblock address increment, 11 bits shown; values below 24 are the
// escape (8), stuffing (15) and patterns that are no code.
extern const VlcCode kAddressIncrement[2048];
// Macroblock types of P and B pictures, 6 bits shown (value: kMb* bits).
extern const VlcCode kMacroblockTypeP[64];
extern const VlcCode kMacroblockTypeB[64];
// coded_block_pattern_420, 9 bits shown.
extern const VlcCode kCodedBlockPattern[512];
// Motion code magnitude after its leading 0 bit, 9 bits shown; the length
// counts the shown bits only.  Magnitude 0 (code 1) is not in this table.
extern const VlcCode kMotionCode[512];
// DC size codes: 5 bits shown; the all-ones pattern continues in the long
// table, indexed by the bits after the first five (4 for luma, 5 for
// chroma), with lengths counting all bits.
extern const VlcCode kDcSizeLuma[32];
extern const VlcCode kDcSizeLumaLong[16];
extern const VlcCode kDcSizeChroma[32];
extern const VlcCode kDcSizeChromaLong[32];

// DCT coefficient codes, 16 bits shown.  The first 256 entries are indexed by
// the top 8 bits; an entry with run kDctLonger continues in the entries from
// `level` on, indexed by the next `length` bits.  The sign bit that follows
// a coefficient code is not counted in its length.
struct DctCode {
    uint8_t run;
    uint8_t length;
    uint16_t level;
};
enum : uint8_t {
    kDctEndOfBlock = 64,
    kDctEscape = 65,
    kDctInvalid = 66,
    kDctLonger = 67,
};
// Table zero (all non-intra blocks, intra blocks when intra_vlc_format is 0)
// and table one (intra blocks when intra_vlc_format is 1).  The long codes
// that table one leaves unused decode as in table zero.
extern const DctCode kDctTableZero[];
extern const DctCode kDctTableOne[];

} // namespace mpeg
