// The filters of one run: working-frame conversions, letterbox, grain, red
// boost, resize, the motion detector and deinterlacer, the per-frame filter
// chain and the 24P film-motion group operations.
//
// A FrameFilters object holds a run's filter state (geometry, ring, the
// generator of the grain, the MPEG-2 intake's context) and borrows its large
// buffers (motion maps, line-detector maps, scratch frames, output image,
// grain table) from the frame store.  The filters read the committed options
// at every call.  Frames are named by ring slot or passed as pointers; each
// frame buffer must hold a full frame of the current geometry.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/band_workers.h"
#include "engine/frame_geometry.h"
#include "engine/frame_store.h"
#include "engine/rand15.h"

class FrameFilters {
public:
    // The store should be allocated (AllocFrameStore) and must outlive the
    // object; without its buffers every run is refused.  Besides the maps,
    // scratch frames, output image and grain table, the object uses store
    // pictures 0 to 2 for the MPEG-2 intake and picture 8 for the frame that
    // a film-motion group keeps for the next group.
    explicit FrameFilters(FrameStore& store = Frames());
    bool HasStore() const { return output_ != nullptr; }

    FrameGeometry& Geometry() { return geo_; }
    const FrameGeometry& Geometry() const { return geo_; }
    FrameRing& Ring() { return ring_; }
    uint32_t* MotionMap(int slot) { return maps_[slot]; }
    uint8_t* OutputImage() { return output_; }
    const int32_t* GrainTable() const { return grain_; }

    // Use the SSE2 kernels; their results equal the plain path's exactly.
    bool Simd = true;
    // Large frames: the motion map and the deinterlacer work in bands over
    // these workers (null: on the calling thread); the results are the same.
    void SetBands(BandWorkers* bands) { bands_ = bands; }

    // Start of a run: restarts the grain generator, clears the line-detector
    // maps and the MPEG-2 intake's context.
    void ResetRun();

    // ---- working frames, geometry and ring ----
    void SelectYuvWorking();
    void SelectRgbWorking();
    // Returns 1 to go on with the run, 0 to refuse it (after a message).
    int CheckFrameSize(int height, int width, int rowBytes);
    void LoadFrameRing(uint8_t* const* pointers);       // six pointers
    void LoadFrameRingMpeg(uint8_t* const* pointers);   // six pointers
    void LoadFrameRingByList(uint8_t* const* pointers, const int* list);
    void CopyFrame(uint8_t* destination, const uint8_t* source);
    // The size the filters work at, rows `width` pixels apart: frames
    // resized before their filters.
    void SetWorkingSize(int height, int width);
    void CopyField(uint8_t* const* pointers, int destination, int source, int field);

    // The picture conversions work in bands over `bands` when given one.
    // topDown: the source's rows come top-down; a top-down source of 3-byte
    // pixels may be the destination itself (turned in place).
    static int DibToWorkingRgb(uint8_t* destination, const uint8_t* source, int height, int width,
                               int sourceBytesPerPixel, BandWorkers* bands = nullptr, bool topDown = false);
    int WorkingToDib(uint8_t* destination, const uint8_t* source);
    int WorkingToDibSized(uint8_t* destination, const uint8_t* source, int height, int width,
                          BandWorkers* bands = nullptr);
    // Rows [first, end) of a conversion of DibToWorkingRgb (no size check).
    // simd: the SSE2 kernels, whose bytes equal the plain path's.
    static void DibRowsToWorkingRgb(uint8_t* destination, const uint8_t* source, int height, int width,
                                    int sourceBytesPerPixel, int first, int end, bool simd = true,
                                    bool topDown = false);
    // Rows [first, end) of WorkingToImage, for a working frame in YUV or RGB.
    static void WorkingRowsToImage(uint8_t* image, const uint8_t* frame, int lines, int width, int stride,
                                   bool yuv, int first, int end, bool simd = true);
    void ShowPreviewFromYuv(const uint8_t* frame);
    void ShowPreviewImage(const uint8_t* frame, int lines, int width);
    // The 24-bit bottom-up B,G,R image of a working frame of the current
    // format, rows `stride` pixels apart (the preview conversion).
    void WorkingToImage(uint8_t* image, const uint8_t* frame, int lines, int width,
                        int stride) const;

    // ---- frame filters ----
    void LetterboxBars(int slot);
    void LetterboxSqueeze(int slot);
    void BuildGrainTable();
    void AddGrainFrame(int slot);
    void AddGrainPixel(uint8_t* pixel, int x);
    // Resizes a frame from w x h to W x H in place; the frame must hold the
    // larger of the two sizes.  Returns 0, or 1 (frame untouched) when a
    // size lies outside 16 x 16 .. 1920 x 1200.
    int ResizeFrame(uint8_t* frame, int newWidth, int oldWidth, int newHeight, int oldHeight);
    void ChromaPrefilter(uint8_t* frame, int width, int height);

    // ---- motion map and deinterlace ----
    void BuildMotionMapRgb(int previous, int slot, int next);
    void BuildMotionMapYuv(int previous, int slot, int next);
    void BuildMotionMap(int previous, int slot, int next);   // by working format
    int MotionWeight(int y, int x, int slot);
    void DeinterlaceField(int field, int slot, int force);
    void DeinterlaceFrame(int destination, int source, int force);
    void SmoothMovingLines(int slot);
    void FilterLines(int slot, int strength);
    static int IntAbsolute(int n) { return n < 0 ? -n : n; }

    // ---- per-frame chain and 24P film motion ----
    int Process24P(uint8_t* const* pointers, int width, int height, int first);
    int Run24PGroup(uint8_t* const* pointers, int first);
    int Intake24P(uint8_t* picture, int height, int width, int bytesPerPixel);
    void RemovePulldown(uint8_t* const* frames, int* list, int fieldOrder);
    void ReorderPulldownGroup(uint8_t* const* frames, const int* list, int fieldOrder);
    // One group of the film-motion loop: frames[0..6], frames[0] and [1]
    // the last two source frames of the previous group; on return frames[0]
    // to [4] hold the five output frames and frames[5] and [6] the untouched
    // source frames that begin the next group.
    void FilmMotionGroup(uint8_t* const* frames, int fieldOrder);
    static int FieldOrderForWidth(int width) { return width < 901 ? 2 : 1; }

private:
    struct LetterboxBand {
        int first;   // first line of the picture band
        int end;     // one past its last line
    };
    LetterboxBand PictureBand() const;
    void BlackLines(uint8_t* frame, int first, int end) const;
    void SmoothMovingLinesWith(uint8_t* frame, const uint32_t* map);
    void ClearMapRows(uint32_t* map, int firstRow, int endRow) const;
    void MotionWeightsRow(int y, int slot, int16_t* weights);
    bool FastWeightsPossible() const;
    void LineWeightsRow(int y, int slot, int16_t* weights);
    // out = (f * w + line * (256 - w)) >> 8 per byte, f being the mean of
    // above and below, or with frameTaps (above + 2 line + below) / 4.
    // `expanded` is scratch of kMaxFrameWidth * 3 weights.
    void BlendLine(uint8_t* out, const uint8_t* above, const uint8_t* line, const uint8_t* below,
                   const int16_t* weights, bool frameTaps, int16_t* expanded);
    // Calls rows(first, end, weights, expanded) over [0, count) line pairs, in
    // bands when the frame is large and the rows are independent.
    template <typename Rows>
    void InBands(int count, bool independent, const Rows& rows);
    void BuildMotionMapRows(int previous, int slot, int next, bool lumaOnly);
    void MotionMapRow(uint32_t* out, const uint8_t* const lines[6], bool lumaOnly);
    void PaintMask(uint8_t* line, const int16_t* weights) const;
    void KeepLineMap();
    // BuildMotionMap(0, 1, 2), CopyFrame(ring_[0], ring_[1]) of copyLines
    // and DeinterlaceField(field, 1, force) in one pass, where the options
    // allow (the results are the same).
    bool MapCopyDeinterlacePossible(int copyLines) const;
    void MapCopyDeinterlaceField(int field, int force);
    // The resize's horizontal taps for newWidth from oldWidth, and its
    // horizontal pass over rows [first, end) with them.
    void ResizeTaps(int newWidth, int oldWidth);
    void ResizeRowsSse2(uint8_t* frame, int newWidth, int oldWidth, int first, int end);
    // rows(first, end) over [0, count) rows of rowBytes, in bands when the
    // frame is large.
    template <typename Rows>
    void InRows(int count, size_t rowBytes, const Rows& rows);
    int StrideFor(int width) const;
    void KeepFrameInBuffer();

    BandWorkers* bands_ = nullptr;
    FrameGeometry geo_;
    FrameRing ring_{};
    uint32_t* maps_[kRingSlots] = {};
    uint8_t* lineMapCurrent_ = nullptr;
    uint8_t* lineMapPrevious_ = nullptr;
    size_t lineMapDirtyEnd_ = 0;   // entries written since the last copy
    uint8_t* scratchA_ = nullptr;
    uint8_t* scratchB_ = nullptr;
    uint8_t* output_ = nullptr;
    uint8_t* contextCopy_ = nullptr;
    int32_t* grain_ = nullptr;
    Rand15 random_;
    bool groupBlurred_ = false;

    // MPEG-2 intake: previous, current and next picture.
    uint8_t* intake_[3] = {};
    bool intakeFirst_ = true;
    int intakeCount_ = 0;

    // Row work areas: weights per pixel, then per byte; the line detector's
    // column differences.
    std::vector<int16_t> weights_;
    std::vector<uint32_t> rowSums_;
    std::vector<int16_t> prefilterRows_;
    std::vector<int32_t> resizeTaps_;
};
