#include "mpeg/video_syntax.h"

#include <algorithm>

#include "mpeg/video_tables.h"

namespace mpeg {

double VideoSyntax::FrameRateValue(int code)
{
    // Codes 6, 7 and 8 give the rates of codes 3, 1 and 2 (25, 23.976 and
    // 24), the rates the conversions work at; 0 and the reserved codes give 0.
    static constexpr int kCodeRate[9] = {0, 1, 2, 3, 4, 5, 3, 1, 2};
    if (code < 1 || code > 8)
        return 0;
    const int* r = kStandardFrameRate[kCodeRate[code]];
    // The division is done in double so that fractional rates keep their fraction; for example,
    // 24000/1001 gives about 23.976.
    return static_cast<double>(r[0]) / r[1];
}

void VideoSyntax::NextStartCode()
{
    // Drops the bits past the last byte boundary so the search steps whole bytes; with 13 bits
    // left, 5 are dropped.
    r_.BitsFlush(r_.BitsLeft() % 8);
    // Looks for the 24-bit prefix one byte at a time; once halted it stops wherever the reader
    // stands.
    while (r_.BitsShow(24) != 1 && !Halted())
        r_.BitsFlush(8);
}

bool VideoSyntax::NextHeader()
{
    for (;;) {
        // Halted is tested both before and after the search, because the search itself can run
        // into the end of the data, and no 32-bit code is read after that.
        if (Halted())
            return false;
        NextStartCode();
        if (Halted())
            return false;
        // Consumes the prefix and the code byte together; slice, user-data and extension codes
        // seen here are stepped over by the next search.
        const uint32_t code = r_.BitsGet(32);
        if (code == kPictureStartCode)
            break;
        if (code == kSequenceHeaderCode)
            SequenceHeader();
        else if (code == kGroupStartCode)
            GopHeader();
        else if (code == kSequenceEndCode)
            sequenceEnded_ = true;
    }
    // The picture parse also reads the extensions after it, so on return pic and info describe
    // this picture.
    PictureHeader();
    return true;
}

void VideoSyntax::ReadMatrix(uint8_t* raster)
{
    // Matrix values arrive in zigzag order; kScan[0] maps each scan index to its raster slot, so
    // seq.matrix stays in raster order.
    for (int i = 0; i < 64; ++i)
        raster[kScan[0][i]] = static_cast<uint8_t>(r_.BitsGet(8));
}

uint32_t VideoSyntax::SequenceHeader()
{
    seq.horizontalSize = static_cast<int>(r_.BitsGet(12));
    seq.verticalSize = static_cast<int>(r_.BitsGet(12));
    seq.aspectRatio = static_cast<int>(r_.BitsGet(4));
    seq.frameRateCode = static_cast<int>(r_.BitsGet(4));
    r_.BitsFlush(18 + 1 + 10 + 1);   // bit rate, marker, VBV buffer size, constrained parameters
    // Without a loaded matrix the defaults are restored, so a matrix from an earlier sequence
    // header does not carry over.
    if (r_.BitsGet(1))
        ReadMatrix(seq.matrix[kIntraMatrix]);
    else
        std::copy(kDefaultIntraMatrix, kDefaultIntraMatrix + 64, seq.matrix[kIntraMatrix]);
    if (r_.BitsGet(1))
        ReadMatrix(seq.matrix[kNonIntraMatrix]);
    else
        std::fill(seq.matrix[kNonIntraMatrix], seq.matrix[kNonIntraMatrix] + 64, uint8_t(16));
    // Chroma matrices start as copies of the luma ones; only a quant matrix extension can set them
    // apart.
    std::copy(seq.matrix[kIntraMatrix], seq.matrix[kIntraMatrix] + 64, seq.matrix[kChromaIntraMatrix]);
    std::copy(seq.matrix[kNonIntraMatrix], seq.matrix[kNonIntraMatrix] + 64, seq.matrix[kChromaNonIntraMatrix]);
    seq.extensionSeen = false;
    return Extensions();
}

uint32_t VideoSyntax::Extensions()
{
    for (;;) {
        NextStartCode();
        // Shown, not consumed, so a code that is neither extension nor user data is left for the
        // caller.
        const uint32_t code = r_.BitsShow(32);
        if (code == kExtensionStartCode) {
            r_.BitsFlush(32);
            // The 4-bit identifier follows the start code; each parser reads only its own fields,
            // and any unknown identifier leaves its bytes to the next search.
            switch (r_.BitsGet(4)) {
            case 1: SequenceExtension(); break;
            case 2: SequenceDisplayExtension(); break;
            case 3: QuantMatrixExtension(); break;
            case 4: CopyrightExtension(); break;
            case 7: PictureDisplayExtension(); break;
            case 8: PictureCodingExtension(); break;
            default: break;   // skipped by the next start-code search
            }
        } else if (code == kUserDataStartCode) {
            // Only the start code is consumed; the following search steps over the user bytes.
            r_.BitsFlush(32);
        } else {
            return code;
        }
    }
}

void VideoSyntax::SequenceExtension()
{
    r_.BitsFlush(8);   // profile and level
    seq.progressiveSequence = static_cast<int>(r_.BitsGet(1));
    seq.chromaFormat = static_cast<int>(r_.BitsGet(2));
    const int hExt = static_cast<int>(r_.BitsGet(2)), vExt = static_cast<int>(r_.BitsGet(2));
    // The extension supplies bits 12 and 13 of each size; a 12-bit width of 0x780 with hExt 1
    // gives 0x1780, which is 6016.
    seq.horizontalSize = (seq.horizontalSize & 0xFFF) | (hExt << 12);
    seq.verticalSize = (seq.verticalSize & 0xFFF) | (vExt << 12);
    r_.BitsFlush(12 + 1 + 8 + 1);   // bit rate extension, marker, VBV extension, low delay
    const int n = static_cast<int>(r_.BitsGet(2)), d = static_cast<int>(r_.BitsGet(5));
    // Rate = base rate × (n+1)/(d+1); n = 1, d = 0 doubles the base rate, and a frame rate code
    // outside 1..8 gives 0.
    seq.frameRate = static_cast<float>((n + 1) * FrameRateValue(seq.frameRateCode) / (d + 1));
    seq.extensionSeen = true;
}

void VideoSyntax::SequenceDisplayExtension()
{
    r_.BitsFlush(3);   // video format
    if (r_.BitsGet(1))
        r_.BitsFlush(24);   // colour description
    r_.BitsFlush(14 + 1 + 14);
}

void VideoSyntax::QuantMatrixExtension()
{
    uint8_t(&m)[4][64] = seq.matrix;
    if ((seq.matrixLoaded[0] = r_.BitsGet(1))) {
        ReadMatrix(m[kIntraMatrix]);
        std::copy(m[kIntraMatrix], m[kIntraMatrix] + 64, m[kChromaIntraMatrix]);
    }
    if ((seq.matrixLoaded[1] = r_.BitsGet(1))) {
        ReadMatrix(m[kNonIntraMatrix]);
        std::copy(m[kNonIntraMatrix], m[kNonIntraMatrix] + 64, m[kChromaNonIntraMatrix]);
    }
    if ((seq.matrixLoaded[2] = r_.BitsGet(1)))
        ReadMatrix(m[kChromaIntraMatrix]);
    if ((seq.matrixLoaded[3] = r_.BitsGet(1)))
        ReadMatrix(m[kChromaNonIntraMatrix]);
}

void VideoSyntax::CopyrightExtension()
{
    r_.BitsFlush(1 + 8 + 1 + 7 + 1);
    r_.BitsFlush(20 + 1);
    r_.BitsFlush(22 + 1);
    r_.BitsFlush(22);
}

void VideoSyntax::PictureDisplayExtension()
{
    int offsets;
    // The number of frame centre offsets follows the picture state already read, so a picture
    // coding extension must come first: 1 to 3 in a progressive sequence, 2 or 3 for a frame
    // picture, and 1 for a field.
    if (seq.progressiveSequence)
        offsets = pic.repeatFirstField ? (pic.topFieldFirst ? 3 : 2) : 1;
    else if (pic.pictureStructure == kFramePicture)
        offsets = pic.repeatFirstField ? 3 : 2;
    else
        offsets = 1;
    for (int i = 0; i < offsets; ++i) {
        r_.BitsFlush(16 + 1);
        r_.BitsFlush(16 + 1);
    }
}

void VideoSyntax::PictureCodingExtension()
{
    // The order is forward horizontal, forward vertical, backward horizontal, backward vertical.
    for (int s = 0; s < 2; ++s)
        for (int t = 0; t < 2; ++t)
            pic.fCode[s][t] = static_cast<int>(r_.BitsGet(4));
    pic.intraDcPrecision = static_cast<int>(r_.BitsGet(2));
    pic.pictureStructure = static_cast<int>(r_.BitsGet(2));
    pic.topFieldFirst = static_cast<int>(r_.BitsGet(1));
    pic.framePredFrameDct = static_cast<int>(r_.BitsGet(1));
    pic.concealmentMotionVectors = static_cast<int>(r_.BitsGet(1));
    pic.qScaleType = static_cast<int>(r_.BitsGet(1));
    pic.intraVlcFormat = static_cast<int>(r_.BitsGet(1));
    pic.alternateScan = static_cast<int>(r_.BitsGet(1));
    pic.repeatFirstField = static_cast<int>(r_.BitsGet(1));
    r_.BitsFlush(1);   // chroma 4:2:0 type
    pic.progressiveFrame = static_cast<int>(r_.BitsGet(1));
    if (r_.BitsGet(1))
        r_.BitsFlush(1 + 3 + 1 + 7 + 8);   // composite display
    info.progressiveFrame = pic.progressiveFrame;
    // For example, repeat first field with top field first gives 3.
    info.fieldFlags = pic.repeatFirstField + 2 * pic.topFieldFirst;
}

uint32_t VideoSyntax::GopHeader()
{
    // Skips the group's 27 fixed bits.
    r_.BitsFlush(1 + 5 + 6 + 1 + 6 + 6 + 1 + 1);
    return Extensions();
}

void VideoSyntax::NoteIPicturePosition()
{
    const int fileIndex = r_.FileIndex();
    const int64_t filePos = r_.FilePosition();
    // Two sectors before the one the reader reads next; the source's file set
    // holds one file, so a sector before its start is its first.
    const int64_t sector = std::max<int64_t>(filePos / MpegStreamReader::kSectorBytes - 2, 0);
    info.fileIndex = fileIndex;
    info.sector = sector;
    // In continue mode the same position also becomes the place where decoding resumes.
    if (position.locateMode == 3) {
        position.continueFileIndex = fileIndex;
        position.continueSector = sector;
    }
    // The status rises to the end-position value only if it is lower; with endFileIndex -1 no file
    // index matches.
    if (fileIndex == position.endFileIndex && filePos >= position.endPosition &&
        r_.Status() < kMpegStatusEndPosition)
        r_.SetStatus(kMpegStatusEndPosition);
}

uint32_t VideoSyntax::PictureHeader()
{
    r_.BitsFlush(10);   // temporal reference
    pic.codingType = static_cast<int>(r_.BitsGet(3));
    info.codingType = pic.codingType;
    // The position is taken here, early in the header, so the sector is computed from the reader's
    // position just after the picture start code.
    if (pic.codingType == kIPicture)
        NoteIPicturePosition();
    r_.BitsFlush(16);   // VBV delay
    // These forward and backward code fields are skipped; the f codes that PictureDecodable checks
    // come from the picture coding extension.
    if (pic.codingType == kPPicture || pic.codingType == kBPicture)
        r_.BitsFlush(4);   // full-pel forward vector, forward f code
    if (pic.codingType == kBPicture)
        r_.BitsFlush(4);   // full-pel backward vector, backward f code
    ExtraInformation();
    return Extensions();
}

int VideoSyntax::ExtraInformation()
{
    int bytes = 0;
    // Each 1 flag bit is followed by one byte of extra data; the return is the count of bytes
    // read, 0 when the first flag is 0.
    while (r_.BitsGet(1)) {
        r_.BitsFlush(8);
        ++bytes;
    }
    return bytes;
}

int VideoSyntax::SliceHeader(int verticalSize)
{
    const int extension = verticalSize > 2800 ? static_cast<int>(r_.BitsGet(3)) : 0;
    // The 5-bit code is mapped through the row chosen by q_scale_type, so quantiserScale holds the
    // scale itself, not the code.
    quantiserScale = kQuantiserScale[pic.qScaleType][r_.BitsGet(5)];
    // The extra-bit flag: when set, the intra slice flag, the enable bit and the 6-bit id follow,
    // then extra information.
    if (r_.BitsGet(1)) {
        r_.BitsFlush(1 + 1 + 6);   // intra slice, slice picture id enable, slice picture id
        ExtraInformation();
    }
    return extension;
}

bool VideoSyntax::PictureDecodable() const
{
    // A structure of 0 can only come from a picture coding extension, since PictureState starts as
    // a frame picture.
    if (pic.pictureStructure == 0)
        return false;
    const bool forward = pic.codingType == kPPicture || pic.codingType == kBPicture ||
                         (pic.codingType == kIPicture && pic.concealmentMotionVectors);
    if (forward && (pic.fCode[0][0] == 0 || pic.fCode[0][1] == 0))
        return false;
    if (pic.codingType == kBPicture && (pic.fCode[1][0] == 0 || pic.fCode[1][1] == 0))
        return false;
    return pic.codingType >= kIPicture && pic.codingType <= kBPicture;
}

int VideoSyntax::CountFrames()
{
    int frames = 0;
    // secondField flips on each field picture and is reset by a frame picture, so a field pair
    // counts once, on its second field; top, bottom, frame counts 2, and a lone field before a
    // frame counts 0.
    bool secondField = false;
    while (NextHeader()) {
        if (!PictureDecodable())
            continue;
        if (pic.pictureStructure == kFramePicture)
            secondField = false;
        else
            secondField = !secondField;
        if (!secondField)
            ++frames;
    }
    return frames;
}

} // namespace mpeg
