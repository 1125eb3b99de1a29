// The header layer of the MPEG-2 video decoder: start codes, the sequence,
// group-of-pictures, picture and slice headers and the extensions and user
// data after them, read through the reader's bit window.  Keeps the sequence
// and picture state that reconstruction reads, the record that travels with
// each picture, and the position of the last I picture.
#pragma once

#include <cstdint>

#include "mpeg/stream_reader.h"

namespace mpeg {

// Travels with each decoded picture to the output: six 32-bit words.
struct PictureInfo {
    int32_t codingType = 0;        // 1 I, 2 P, 3 B
    int32_t fileIndex = 0;         // file of the last I picture in the source's file set
    int64_t sector = 0;            // sector of the last I picture (words 3 and 4, low word first)
    int32_t progressiveFrame = 0;
    int32_t fieldFlags = 0;        // repeat first field + 2 x top field first
};
static_assert(sizeof(PictureInfo) == 24, "six 32-bit words");

enum PictureCodingType : int { kIPicture = 1, kPPicture = 2, kBPicture = 3 };
enum PictureStructure : int { kTopField = 1, kBottomField = 2, kFramePicture = 3 };
enum ChromaFormat : int { kChroma420 = 1, kChroma422 = 2, kChroma444 = 3 };
enum QuantMatrix : int { kIntraMatrix = 0, kNonIntraMatrix = 1, kChromaIntraMatrix = 2, kChromaNonIntraMatrix = 3 };

// Start codes (the values after the 0x000001 prefix).
enum : uint32_t {
    kPictureStartCode = 0x100,
    kSliceStartFirst = 0x101,
    kSliceStartLast = 0x1AF,
    kUserDataStartCode = 0x1B2,
    kSequenceHeaderCode = 0x1B3,
    kExtensionStartCode = 0x1B5,
    kSequenceEndCode = 0x1B7,
    kGroupStartCode = 0x1B8,
};

struct SequenceState {
    int horizontalSize = 0;
    int verticalSize = 0;
    int aspectRatio = 0;
    int frameRateCode = 0;
    int progressiveSequence = 0;
    int chromaFormat = 0;
    float frameRate = 0;            // set only by a sequence extension
    bool extensionSeen = false;     // a sequence extension followed the last sequence header
    uint8_t matrix[4][64] = {};     // QuantMatrix order, raster positions
    bool matrixLoaded[4] = {};      // the quant matrix extension's flags as last read
};

struct PictureState {
    int codingType = 0;
    int fCode[2][2] = {};           // [forward/backward][horizontal/vertical]
    int intraDcPrecision = 0;
    int pictureStructure = kFramePicture;
    int topFieldFirst = 0;
    int framePredFrameDct = 0;
    int concealmentMotionVectors = 0;
    int qScaleType = 0;
    int intraVlcFormat = 0;
    int alternateScan = 0;
    int repeatFirstField = 0;
    int progressiveFrame = 0;
};

// Where decoding resumes and where it ends (set by the decode's control).
struct PositionState {
    int locateMode = 0;             // 0 open, 2 seek, 3 continue (play)
    int continueFileIndex = 0;
    int64_t continueSector = 0;
    int endFileIndex = -1;          // -1: no end position
    int64_t endPosition = 0;        // byte position in that file
};

class VideoSyntax {
public:
    explicit VideoSyntax(MpegStreamReader& reader) : r_(reader) {}

    MpegStreamReader& Reader() { return r_; }

    // Reads header after header up to a picture header, which it reads too:
    // true, or false once halted (at the end of the data).
    bool NextHeader();
    // Each reads its header (start code consumed) and the extensions and user
    // data after it; returns the next start code, shown, not consumed.
    uint32_t SequenceHeader();
    uint32_t GopHeader();
    uint32_t PictureHeader();
    uint32_t Extensions();
    // After a slice start code: reads the slice header; returns the slice
    // vertical position extension (pictures taller than 2800 lines only).
    // verticalSize is the height the decoder addresses with.
    int SliceHeader(int verticalSize);
    int ExtraInformation();
    // Byte-aligns and advances to the next start-code prefix (not consumed);
    // stops where it is once halted.
    void NextStartCode();

    // Whether a sequence end code was passed since the last call.
    bool TakeSequenceEnd()
    {
        const bool e = sequenceEnded_;
        sequenceEnded_ = false;
        return e;
    }

    // The data has ended: the reader reports the end and reading has gone
    // past its last bit (the window runs ahead of the last bits read, so the
    // end is reported before the last bits are decoded).
    bool DataEnded() const
    {
        return r_.Status() == kMpegStatusEndOfData && r_.RealBitsInWindow() < 0;
    }
    // Reading and decoding stop: the data has ended, or the status is 50 or
    // more for another reason (end position, stop, a failed track file).
    bool Halted() const
    {
        const int s = r_.Status();
        return s >= 50 && !(s == kMpegStatusEndOfData && r_.RealBitsInWindow() >= 0);
    }

    // Whether the picture just read can be decoded: a picture structure and
    // the f codes of the directions it predicts in are not 0, and its coding
    // type is I, P or B.  Other pictures are skipped.
    bool PictureDecodable() const;

    // The frames of the stream from the reader's position on: picture headers
    // read to the end of the data, a field pair counting once.
    int CountFrames();

    static double FrameRateValue(int code);

    SequenceState seq;
    PictureState pic;
    PictureInfo info;
    PositionState position;
    int quantiserScale = 0;         // of the current slice or macroblock, mapped

private:
    void SequenceExtension();
    void SequenceDisplayExtension();
    void QuantMatrixExtension();
    void CopyrightExtension();
    void PictureDisplayExtension();
    void PictureCodingExtension();
    void ReadMatrix(uint8_t* raster);
    void NoteIPicturePosition();

    MpegStreamReader& r_;
    bool sequenceEnded_ = false;
};

} // namespace mpeg
