// Where the MPEG-2 decode thread's pictures go: each is converted to a
// bottom-up B,G,R bitmap of the display size, then shown in the preview
// (where the user's pause and single step hold the thread), or, during a
// conversion, passed by the processing mode through the engine's intakes
// and writers with its share of the sound.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/mpeg_player_seam.h"
#include "mpeg/mpeg_progress.h"
#include "mpeg/picture_rgb.h"
#include "mpeg/video_decoder.h"

class MpegStreamReader;

namespace mpeg {

// The requests and counters that the source control shares with the
// hand-off (the pause and stop requests are RunFlags()'s).
struct HandOffControl {
    std::atomic<int> singleStep{0};
    std::atomic<int> displayCounter{0};   // number of the next preview picture; 0: show nothing
    std::atomic<int> playFlag{0};         // progress reports on
    std::atomic<int> fullRange{0};        // the full-range colour preset
};

// The processing modes of MPEG-2 sources.
enum ProcessModeCode : int {
    kModeIdle = 0,
    kModeNoProcessing = 1,
    kModeDeinterlace = 2,
    kModeFilmMotion = 3,
    kMode60iTo24P = 4,
    kModeRemove32 = 5,
    kModeRemove2332 = 6,
    kModeAdd32 = 7,
    kModeAdd2332 = 8,
};

class PictureHandOff : public PictureOutput {
public:
    PictureHandOff(MpegStreamReader& reader, HandOffControl& control);

    // Start of a decode.  converting: the decode runs for a conversion in
    // `processMode`, writing to `output`.
    void StartDecode(bool converting, int processMode, const MpegRunOutput& output, bool continueMode);
    bool OutputPicture(const VideoPicture& picture, const PictureInfo& info, int frameNumber) override;
    // After the last picture of a conversion's decode: the frames still
    // held by the cadence paths go out.  False after a failure.
    bool Finish();

    // The field cadence of picture n with its field flags (repeat first
    // field + 2 x top field first): 0, 1 or 2; counts the pictures that
    // follow the soft 3:2 pattern.
    int FieldCadence(int n, int fieldFlags);
    int SoftPulldownCount() const { return soft_; }
    int Delivered() const { return delivered_; }
    bool Failed() const { return failed_; }
    // The last picture converted (bottom-up B,G,R, width x height).
    const uint8_t* Bitmap() const { return bitmap_.data(); }
    int Width() const { return width_; }
    int Height() const { return height_; }

    bool Simd = true;

private:
    bool Deliver(int n);
    bool Preview();
    bool DeliverCadence(int n);
    bool WriteSoftGroup(int count);
    bool ShowAndWrite(uint8_t* frame);
    bool CopySound(int64_t samples);

    MpegStreamReader& reader_;
    HandOffControl& control_;
    PictureToBgr converter_;
    std::vector<uint8_t> bitmap_;
    int width_ = 0, height_ = 0;
    bool converting_ = false;
    int mode_ = 0;
    MpegRunOutput out_;
    MpegProgressState progress_;
    int delivered_ = 0;
    bool failed_ = false;
    int firstFieldParity_ = 1;

    // Field cadence.
    int prevFlags_ = 0;
    int with_ = 0, without_ = 0, soft_ = 0, mismatch_ = 0;
    bool locked_ = false;
    int softHeld_ = 0;   // pictures of the soft-pulldown group held so far
    bool intakeUsed_ = false;
};

// The picture of the display area resampled in place from w x h to
// newWidth x newHeight (16.16 fixed point, separable, clamped at the last
// pixel and row), through the run's filters.  0, or 1 after a message.
int MpegResizeWidth(FrameFilters& filters, uint8_t* bitmap, int newWidth, int width, int newHeight, int height);

} // namespace mpeg
