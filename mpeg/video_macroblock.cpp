// The macroblock layer of the MPEG-2 video decoder: macroblock modes, motion
// vectors, coded block patterns and the coefficient blocks with their
// dequantisation.
#include <algorithm>
#include <array>
#include <cstring>

#include "mpeg/video_decoder.h"
#include "mpeg/video_tables.h"

namespace mpeg {

namespace {

// Dequantised coefficients are saturated to the range of the transform's
// input.
inline int16_t Saturate(int v) { return static_cast<int16_t>(std::clamp(v, -2048, 2047)); }

// Motion types.
enum : int { kFieldMotion = 1, kFrameMotion = 2, k16x8Motion = 2, kDualPrimeMotion = 3 };

} // namespace

// ---- variable-length codes ----

int VideoDecoder::AddressIncrement()
{
    int increment = 0;
    for (;;) {
        const uint32_t v = r_.BitsShow(11);
        // Shown values of 24 and above are complete codes looked up directly; below that only the
        // escape pattern (8) and stuffing (15) are accepted, each taking 11 bits before the loop
        // shows the next ones.
        if (v >= 24) {
            const VlcCode c = kAddressIncrement[v];
            r_.BitsFlush(c.length);
            return increment + c.value;
        }
        if (v == 8)
            increment += 33;    // escape
        else if (v != 15) {     // 15: stuffing
            SetCodingError(4);
            return 1;
        }
        r_.BitsFlush(11);
        // Once the stream has halted the loop stops, answering 1 as on a bad code.
        if (syntax_.Halted())
            return 1;
    }
}

int VideoDecoder::MacroblockTypeCode()
{
    if (codingType_ == kIPicture) {
        if (r_.BitsGet(1))
            return kMbIntra;
        if (!r_.BitsGet(1))
            SetCodingError(2);
        return kMbIntra | kMbQuant;
    }
    if (codingType_ != kPPicture && codingType_ != kBPicture)
        return 0;
    // Six shown bits index the P or B table; an all-zero prefix has no code there.
    const uint32_t v = r_.BitsShow(6);
    if (v == 0) {
        SetCodingError(2);
        return 0;
    }
    const VlcCode c = (codingType_ == kPPicture ? kMacroblockTypeP : kMacroblockTypeB)[v];
    r_.BitsFlush(c.length);
    return c.value;
}

int VideoDecoder::CodedBlockPattern()
{
    const uint32_t v = r_.BitsShow(9);
    if (v == 0) {
        SetCodingError(3);
        return 0;
    }
    const VlcCode c = kCodedBlockPattern[v];
    r_.BitsFlush(c.length);
    return c.value;
}

int VideoDecoder::MotionCode()
{
    // A leading 1 is the zero motion code; otherwise the code follows and a sign bit trails it.
    if (r_.BitsGet(1))
        return 0;
    const uint32_t v = r_.BitsShow(9);
    const VlcCode c = kMotionCode[v];
    if (v < 12 || c.length == 0) {
        SetCodingError(10);
        return 0;
    }
    r_.BitsFlush(c.length);
    return r_.BitsGet(1) ? -c.value : c.value;
}

int VideoDecoder::DualPrimeDelta()
{
    if (!r_.BitsGet(1))
        return 0;
    return r_.BitsGet(1) ? -1 : 1;
}

int VideoDecoder::DcDifferential(int comp)
{
    const uint32_t v = r_.BitsShow(5);
    VlcCode c;
    // A shown value of 31 is the prefix of the longer size codes, whose remaining bits index a
    // separate table.
    if (comp == 0)
        c = v < 31 ? kDcSizeLuma[v] : kDcSizeLumaLong[r_.BitsShow(9) & 15];
    else
        c = v < 31 ? kDcSizeChroma[v] : kDcSizeChromaLong[r_.BitsShow(10) & 31];
    r_.BitsFlush(c.length);
    const int size = c.value;
    if (size == 0)
        return 0;
    const int bits = static_cast<int>(r_.BitsGet(size));
    // A leading 1 in the size bits makes the value positive as read; otherwise it is negative: for
    // size 3, bits 101 give 5 and bits 010 give 2 - 7 = -5.
    return (bits >> (size - 1)) ? bits : bits - ((1 << size) - 1);
}

// ---- macroblocks ----

void VideoDecoder::MacroblockModes()
{
    mbType_ = MacroblockTypeCode();
    const bool frame = pictureStructure_ == kFramePicture;
    const PictureState& pic = syntax_.pic;
    // Frame pictures with frame-only prediction carry no motion type bits; otherwise two bits are
    // read.
    if (mbType_ & (kMbForward | kMbBackward)) {
        if (frame && pic.framePredFrameDct)
            motionType_ = kFrameMotion;
        else
            motionType_ = static_cast<int>(r_.BitsGet(2));
    } else if ((mbType_ & kMbIntra) && pic.concealmentMotionVectors) {
        motionType_ = frame ? kFrameMotion : kFieldMotion;
    }
    // Because kFrameMotion and k16x8Motion share the value 2, the value means 16x8 in field
    // pictures: two vectors then, as for field motion in frame pictures.
    mvCount_ = ((frame && motionType_ == kFieldMotion) || (!frame && motionType_ == k16x8Motion)) ? 2 : 1;
    mvFieldFormat_ = !(frame && motionType_ == kFrameMotion);
    dualPrime_ = motionType_ == kDualPrimeMotion;
    // The DCT type bit is present only in frame pictures without frame-only prediction, and only
    // for macroblocks carrying coefficients.
    dctType_ = (frame && !pic.framePredFrameDct && (mbType_ & (kMbIntra | kMbPattern))) ? static_cast<int>(r_.BitsGet(1)) : 0;
}

bool VideoDecoder::DecodeMacroblock()
{
    MacroblockModes();
    if (Failed())
        return false;
    const PictureState& pic = syntax_.pic;
    if (mbType_ & kMbQuant)
        syntax_.quantiserScale = kQuantiserScale[pic.qScaleType][r_.BitsGet(5)];
    const bool intra = mbType_ & kMbIntra;
    const bool concealment = intra && pic.concealmentMotionVectors;
    // Concealment vectors are read into the forward slot.
    if ((mbType_ & kMbForward) || concealment)
        MotionVectors(0);
    if (mbType_ & kMbBackward)
        MotionVectors(1);
    if (concealment)
        r_.BitsFlush(1);   // marker
    if (Failed())
        return false;

    int cbp;
    if (mbType_ & kMbPattern) {
        cbp = CodedBlockPattern();
        // 4:2:2 appends two bits for the extra chroma blocks below the six-bit pattern.
        if (geo_.chromaFormat == kChroma422)
            cbp = (cbp << 2) | static_cast<int>(r_.BitsGet(2));
    } else {
        // Intra macroblocks without a pattern code every block: 63 for six blocks.
        cbp = intra ? (1 << geo_.blockCount) - 1 : 0;
    }
    if (Failed() || !DecodeBlocks(cbp))
        return false;

    // DC predictors survive only across consecutive intra macroblocks.
    if (!intra)
        std::memset(dcPred_, 0, sizeof dcPred_);
    if (intra && !pic.concealmentMotionVectors)
        std::memset(pmv_, 0, sizeof pmv_);
    // A P macroblock without a forward vector is predicted with a zero vector from the field of
    // the same parity, so its forward predictors are reset.
    if (codingType_ == kPPicture && !intra && !(mbType_ & kMbForward)) {
        pmv_[0][0][0] = pmv_[0][0][1] = pmv_[1][0][0] = pmv_[1][0][1] = 0;
        if (pictureStructure_ == kFramePicture) {
            motionType_ = kFrameMotion;
        } else {
            motionType_ = kFieldMotion;
            fieldSelect_[0][0] = pictureStructure_ == kBottomField;
        }
    }
    return true;
}

void VideoDecoder::SkipMacroblock()
{
    // A skipped macroblock has no coefficients; in B pictures its vectors and prediction
    // directions are those left by the previous macroblock.
    codedMask_ = 0;
    std::memset(dcPred_, 0, sizeof dcPred_);
    if (codingType_ == kPPicture)
        pmv_[0][0][0] = pmv_[0][0][1] = pmv_[1][0][0] = pmv_[1][0][1] = 0;
    if (pictureStructure_ == kFramePicture) {
        motionType_ = kFrameMotion;
    } else {
        motionType_ = kFieldMotion;
        fieldSelect_[0][0] = fieldSelect_[0][1] = pictureStructure_ == kBottomField;
    }
    mvCount_ = 1;
    mvFieldFormat_ = pictureStructure_ != kFramePicture;
    dualPrime_ = false;
    // Clearing the intra flag makes Reconstruct predict it.
    mbType_ &= ~kMbIntra;
}

// ---- motion vectors ----

int VideoDecoder::DecodeMotionComponent(int pred, int rsize)
{
    const int code = MotionCode();
    // The residual bits exist only for a non-zero code when rsize is above 0.
    const int residual = (rsize && code) ? static_cast<int>(r_.BitsGet(rsize)) : 0;
    const int limit = 16 << rsize;
    if (code > 0) {
        pred += ((code - 1) << rsize) + residual + 1;
        // Vectors wrap within -limit..limit-1: with rsize 1 the limit is 32, so a prediction of 30
        // plus code 3 with residual 1 gives 36, wrapped to -28.
        if (pred >= limit)
            pred -= 2 * limit;
    } else if (code < 0) {
        pred -= ((-code - 1) << rsize) + residual + 1;
        if (pred < -limit)
            pred += 2 * limit;
    }
    return pred;
}

void VideoDecoder::MotionVector(int r, int s, int rsizeH, int rsizeV)
{
    int* pmv = pmv_[r][s];
    pmv[0] = DecodeMotionComponent(pmv[0], rsizeH);
    if (dualPrime_)
        dmvector_[0] = DualPrimeDelta();
    // Field vectors of frame pictures are predicted in field units.
    const bool scale = mvFieldFormat_ && pictureStructure_ == kFramePicture;
    // The vertical predictor is halved into field units and the result doubled back: a stored 10
    // predicts 5, a delta of +2 gives 7, stored as 14.
    pmv[1] = DecodeMotionComponent(scale ? pmv[1] >> 1 : pmv[1], rsizeV);
    if (scale)
        pmv[1] *= 2;
    if (dualPrime_)
        dmvector_[1] = DualPrimeDelta();
}

void VideoDecoder::MotionVectors(int s)
{
    const int* f = syntax_.pic.fCode[s];
    // rsize is fCode minus one, the residual's bit count.
    const int rsizeH = f[0] - 1, rsizeV = f[1] - 1;
    if (mvCount_ == 1) {
        // A single field vector carries one field select for both slots; dual prime reads none.
        if (mvFieldFormat_ && !dualPrime_)
            fieldSelect_[0][s] = fieldSelect_[1][s] = static_cast<int>(r_.BitsGet(1));
        MotionVector(0, s, rsizeH, rsizeV);
        // The second slot copies the first, so the next macroblock predicts from this vector
        // whichever slot it uses.
        pmv_[1][s][0] = pmv_[0][s][0];
        pmv_[1][s][1] = pmv_[0][s][1];
    } else {
        fieldSelect_[0][s] = static_cast<int>(r_.BitsGet(1));
        MotionVector(0, s, rsizeH, rsizeV);
        fieldSelect_[1][s] = static_cast<int>(r_.BitsGet(1));
        MotionVector(1, s, rsizeH, rsizeV);
    }
}

void VideoDecoder::DualPrimeVectors(const int mv[2], int dmv[2][2]) const
{
    // Both halve with halves rounded away from zero: half(3) is 2, half(-3) is -2, threeHalves(3)
    // is 5.
    auto half = [](int v) { return (v + (v > 0)) >> 1; };
    auto threeHalves = [](int v) { return (3 * v + (v > 0)) >> 1; };
    if (pictureStructure_ != kFramePicture) {
        dmv[0][0] = half(mv[0]) + dmvector_[0];
        // In a field picture the opposite field lies one line up for a top field and one down for
        // a bottom field.
        dmv[0][1] = half(mv[1]) + dmvector_[1] + (pictureStructure_ == kTopField ? -1 : 1);
        return;
    }
    const bool topFirst = syntax_.pic.topFieldFirst;
    // dmv[0]: the top field's prediction from the bottom field; dmv[1]: the
    // bottom field's from the top field.
    dmv[0][0] = (topFirst ? half(mv[0]) : threeHalves(mv[0])) + dmvector_[0];
    dmv[0][1] = (topFirst ? half(mv[1]) : threeHalves(mv[1])) + dmvector_[1] - 1;
    dmv[1][0] = (topFirst ? threeHalves(mv[0]) : half(mv[0])) + dmvector_[0];
    dmv[1][1] = (topFirst ? threeHalves(mv[1]) : half(mv[1])) + dmvector_[1] + 1;
}

// ---- blocks ----

void VideoDecoder::PrepareQuantiser()
{
    const int q = syntax_.quantiserScale;
    const uint8_t(&m)[4][64] = syntax_.seq.matrix;
    const bool chroma420 = geo_.chromaFormat == kChroma420;
    for (int pos = 0; pos < 64; ++pos) {
        weight_[0][pos] = m[kIntraMatrix][pos] * q;
        // 4:2:0 chroma blocks use the luma matrices.
        weight_[1][pos] = m[chroma420 ? kIntraMatrix : kChromaIntraMatrix][pos] * q;
        weight_[2][pos] = m[kNonIntraMatrix][pos] * q;
        weight_[3][pos] = m[chroma420 ? kNonIntraMatrix : kChromaNonIntraMatrix][pos] * q;
    }
    // weightScale_ records the scale the weights were built for, so DecodeBlocks rebuilds them
    // only when the scale changes.
    weightScale_ = q;
}

bool VideoDecoder::DecodeBlocks(int cbp)
{
    const bool intra = mbType_ & kMbIntra;
    const int count = geo_.blockCount;
    if (syntax_.quantiserScale != weightScale_)
        PrepareQuantiser();
    codedMask_ = 0;
    for (int k = 0; k < count; ++k) {
        // The pattern's highest bit is block 0: with six blocks, 100001 codes blocks 0 and 5.
        if (!((cbp >> (count - 1 - k)) & 1))
            continue;
        // Blocks 0 to 3 are luma; from block 4, even blocks are Cb and odd blocks Cr.
        const int comp = k < 4 ? 0 : 1 + (k & 1);
        int16_t* blk = blocks_[k].v;
        codedMask_ |= 1 << k;
        const bool ok = intra ? IntraBlock(k, comp, blk) : NonIntraBlock(k, comp, blk);
        if (!ok || Failed()) {
            // The coefficient readers set only the positions they decode, so every block written
            // so far is cleared to leave zeroed buffers for the next macroblock.
            for (int j = 0; j <= k; ++j)
                if (codedMask_ & (1 << j))
                    std::memset(blocks_[j].v, 0, sizeof blocks_[j].v);
            codedMask_ = 0;
            return false;
        }
    }
    return true;
}

// One coefficient code of a shown 32-bit value: run and magnitude and sign,
// the bits it takes; kDctEndOfBlock, kDctInvalid in run otherwise.
inline VideoDecoder::Coefficient VideoDecoder::ReadCoefficient(uint32_t v, const DctCode* table)
{
    // The top eight bits index the table; kDctLonger entries give, in level, the base of a second
    // part indexed by the next length bits.
    DctCode c = table[v >> 24];
    if (c.run == kDctLonger)
        c = table[c.level + ((v >> (24 - c.length)) & ((1u << c.length) - 1))];
    if (c.run < 64)
        return {c.run, c.level, static_cast<int>((v >> (31 - c.length)) & 1), c.length + 1};
    if (c.run == kDctEscape) {
        // An escape holds a 6-bit run in bits 20 to 25 and a 12-bit two's-complement level below
        // it, 24 bits in all: a level of 4095 is magnitude 1, negative.
        const int level = (v >> 8) & 4095;
        const int sign = level >= 2048;
        return {static_cast<int>((v >> 20) & 63), sign ? 4096 - level : level, sign, 24};
    }
    // End of block and invalid codes take only their length, with no sign.
    return {c.run, 0, 0, c.length};
}

// Per raster position: its row's bit, and in the high byte the same bit
// again when the position is not the row's first.
constexpr auto kPositionRows = [] {
    std::array<uint16_t, 64> t{};
    // Position 17 (row 2, column 1) gives 0x0404; position 16, a row's first, gives 0x0004.
    for (int pos = 0; pos < 64; ++pos)
        t[pos] = static_cast<uint16_t>((1u << (pos >> 3)) | ((pos & 7) ? (1u << (pos >> 3)) << 8 : 0u));
    return t;
}();

// Coefficients from scan index i on, until the end of block: dequantised by
// value = (a x weight) >> shift with a = magnitude (intra) or 2 x magnitude + 1,
// saturated to -2048..2047.  The codes are read from a word of 32 shown bits
// kept here, of which `used` are taken; the window moves on (and the word is
// shown again) once fewer than 24 are left, enough for any code.
template <bool Intra>
inline bool VideoDecoder::BlockCoefficients(int k, int16_t* blk, const int* weight, int i)
{
    // Table one serves only intra blocks with the intra VLC format set.
    const DctCode* table = (Intra && syntax_.pic.intraVlcFormat) ? kDctTableOne : kDctTableZero;
    const uint8_t* scan = kScan[syntax_.pic.alternateScan];
    MpegStreamReader& r = r_;
    uint32_t word = r.BitsShow(32);
    int used = 0;
    Coefficient c;
    if (!Intra && (word >> 31))
        c = Coefficient{0, 1, static_cast<int>((word >> 30) & 1), 2};   // the first coefficient's short code 1s
    else
        c = ReadCoefficient(word, table);
    unsigned rows = blockRows_[k];
    while (c.run < 64) {
        used += c.bits;
        i += c.run;
        if (i > 63) {
            r.BitsFlush(used);
            SetCodingError(1);
            return false;
        }
        const int pos = scan[i];
        const int a = Intra ? c.magnitude : 2 * c.magnitude + 1;
        // Capping at 2047 + sign lets a negative value reach -2048; intra magnitude 3 with weight
        // 32 gives (3 x 32) >> 4 = 6, and non-intra magnitude 1 gives (3 x 32) >> 5 = 3.
        const int value = std::min((a * weight[pos]) >> (Intra ? 4 : 5), 2047 + c.sign);
        // With sign 1, (v ^ -1) + 1 negates: 6 becomes -6.
        blk[pos] = static_cast<int16_t>((value ^ -c.sign) + c.sign);
        rows |= kPositionRows[pos];
        ++i;
        // More than 8 bits used leaves fewer than 24 in the word, so the taken bits are flushed
        // and 32 shown afresh.
        if (used > 8) {
            r.BitsFlush(used);
            word = r.BitsShow(32);
            used = 0;
        }
        c = ReadCoefficient(word << used, table);
    }
    // The end-of-block code's bits are taken too; an invalid code's bits are left in the stream.
    r.BitsFlush(used + (c.run == kDctEndOfBlock ? c.bits : 0));
    if (c.run != kDctEndOfBlock) {
        SetCodingError(1);
        return false;
    }
    blockRows_[k] = static_cast<uint8_t>(rows);
    blockAcRows_[k] = static_cast<uint8_t>(rows >> 8);
    return true;
}

bool VideoDecoder::IntraBlock(int k, int comp, int16_t* blk)
{
    dcPred_[comp] += DcDifferential(comp);
    // The DC is scaled by 8 >> precision: times 8 at precision 0, times 1 at precision 3.
    blk[0] = Saturate(dcPred_[comp] * (8 >> syntax_.pic.intraDcPrecision));
    // Row 0 is marked, as it holds the DC, and the AC coefficients start at scan index 1.
    blockRows_[k] = 1;
    return BlockCoefficients<true>(k, blk, weight_[comp ? 1 : 0], 1);
}

bool VideoDecoder::NonIntraBlock(int k, int comp, int16_t* blk)
{
    // Non-intra blocks have no separate DC, so no rows are marked and the scan starts at index 0.
    blockRows_[k] = 0;
    return BlockCoefficients<false>(k, blk, weight_[comp ? 3 : 2], 0);
}

} // namespace mpeg
