// The picture layer of the MPEG-2 video decoder: the set-up of a sequence
// (geometry and frame buffers), the decoding of each picture (reference
// rotation, slices, macroblocks, blocks, motion vectors, prediction and the
// inverse transform) and the hand-over of finished pictures, in display
// order, to a PictureOutput.
//
// The decoder is an object: two may run at once.  Its frame buffers are
// sized from the first sequence it is set up for and allocated once.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "mpeg/video_syntax.h"
#include "mpeg/video_tables.h"

namespace mpeg {

// The geometry a decoder addresses its frames with, fixed at the sequence
// set-up (a later sequence header does not change it).
struct VideoGeometry {
    int mbWidth = 0;
    int mbHeight = 0;
    int codedWidth = 0;      // the luma line stride
    int codedHeight = 0;
    int chromaWidth = 0;     // the chroma line stride
    int chromaHeight = 0;
    int chromaFormat = 0;
    int blockCount = 0;      // 8x8 blocks per macroblock
    int horizontalSize = 0;  // the picture's size as the sequence gives it
    int verticalSize = 0;
    int progressiveSequence = 0;
};

// A decoded picture: three planes of the coded size.
struct VideoPicture {
    const uint8_t* planes[3];   // Y, Cb, Cr
    const VideoGeometry* geometry;
};

// Receives the pictures in display order.
class PictureOutput {
public:
    virtual ~PictureOutput() = default;
    // frameNumber counts the pictures of a decode run from 0.  Returns false
    // to end the decode.
    virtual bool OutputPicture(const VideoPicture& picture, const PictureInfo& info, int frameNumber) = 0;
};

class VideoDecoder {
public:
    enum class Result {
        Continue,   // go on with the next picture
        Shown,      // the one picture of an open or seek has been handed over
        Stopped,    // the output asked to end
        Ended,      // the data ended (or the status is 50 or more) inside the picture
    };

    VideoDecoder(VideoSyntax& syntax, PictureOutput& output);
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // After the first sequence header of a run: fixes the geometry and
    // allocates the frame buffers.  Refuses, with a message, sequences it
    // cannot decode; false then (and when memory runs out).
    bool InitSequence();
    // Starts a decode run: the frame counter and the second-field flag are 0
    // and no reference picture waits for its hand-over.
    void StartRun();
    // Decodes the picture whose headers the syntax has just read and hands
    // pictures over.
    Result DecodePicture();
    // At the end of the data: hands over the last reference picture when it
    // is still waiting.  False when the output asked to end.
    bool FinishRun();

    int FrameCounter() const { return frameCounter_; }
    const VideoGeometry& Geometry() const { return geo_; }

private:
    // A coefficient code as read: run (or kDctEndOfBlock, kDctInvalid),
    // magnitude, sign and the bits it takes.
    struct Coefficient {
        int run, magnitude, sign, bits;
    };
    static Coefficient ReadCoefficient(uint32_t shown, const DctCode* table);

    struct FrameSet {
        uint8_t* plane[3];
    };

    bool HandOver(const FrameSet& set, const PictureInfo& info, int frameNumber);
    int DecodeSlice(int limit);
    bool BeginSlice();
    bool DecodeMacroblock();
    void SkipMacroblock();
    void MacroblockModes();
    bool DecodeBlocks(int cbp);
    void PrepareQuantiser();
    bool IntraBlock(int k, int comp, int16_t* blk);
    template <bool Intra>
    bool BlockCoefficients(int k, int16_t* blk, const int* weight, int i);
    bool NonIntraBlock(int k, int comp, int16_t* blk);
    void MotionVectors(int s);
    void MotionVector(int r, int s, int rsizeH, int rsizeV);
    int DecodeMotionComponent(int pred, int rsize);
    void DualPrimeVectors(const int mv[2], int dmvOut[2][2]) const;
    int MacroblockTypeCode();
    int CodedBlockPattern();
    int AddressIncrement();
    int MotionCode();
    int DualPrimeDelta();
    int DcDifferential(int comp);

    void Reconstruct(int address);
    void PredictMacroblock(int x, int y);
    void PredictFramePicture(int x, int y, int s, const FrameSet& ref, bool average);
    void PredictFieldPicture(int x, int y, int s, bool average);
    void PredictArea(const FrameSet& src, int srcField, int dstField, int lx, int w, int h, int x, int y,
                     int dx, int dy, bool average);
    void StoreBlocks(int x, int y);
    void SetCodingError(int code)
    {
        if (!error_)
            error_ = code;
    }
    bool Failed() const { return error_ != 0 || syntax_.Halted(); }

    VideoSyntax& syntax_;
    MpegStreamReader& r_;
    PictureOutput& output_;
    VideoGeometry geo_;
    bool haveSequence_ = false;

    std::vector<uint8_t> frameMemory_;
    size_t frameCapacity_ = 0;
    FrameSet older_{}, newer_{}, aux_{};
    FrameSet current_{};          // the frame set the picture is written into
    int currentField_ = 0;        // 1 for a bottom field picture
    bool fieldPicture_ = false;
    bool secondField_ = false;
    int frameCounter_ = 0;
    bool hasPending_ = false;     // a reference picture waits for its hand-over
    FrameSet pending_{};
    PictureInfo pendingInfo_;
    PictureInfo firstFieldInfo_;

    // Per picture.
    int codingType_ = 0;
    int pictureStructure_ = 0;
    int error_ = 0;

    // Per slice and macroblock.
    int address_ = 0;
    int dcPred_[3] = {};
    int pmv_[2][2][2] = {};        // [first/second][forward/backward][horizontal/vertical]
    int fieldSelect_[2][2] = {};   // [first/second][forward/backward]
    int dmvector_[2] = {};
    int mbType_ = 0;
    int motionType_ = 0;
    int dctType_ = 0;
    int mvCount_ = 1;
    bool mvFieldFormat_ = false;
    bool dualPrime_ = false;
    int codedMask_ = 0;            // blocks holding coefficients
    uint8_t blockRows_[8] = {};    // per block: rows with a non-zero coefficient
    uint8_t blockAcRows_[8] = {};  // of those, rows with one after their first
    int weight_[4][64] = {};       // matrix x quantiser scale: intra, chroma intra, non-intra, chroma non-intra
    int weightScale_ = -1;         // the quantiser scale of weight_ (-1: to be made)

    struct alignas(16) Block {
        int16_t v[64];
    };
    std::unique_ptr<Block[]> blocks_;
};

} // namespace mpeg
