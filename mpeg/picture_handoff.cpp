/*
 * Receives each decoded picture through OutputPicture and converts its two line parities into one
 * shared bitmap. Deliver then either previews it or, during a conversion, routes it by processing
 * mode to the writers, the deinterlace intake or the cadence paths that group film frames.
 * StartDecode must run before each decode to reset the counters and flags. Finish must run after
 * the last picture to write the frames the cadence paths still hold. failed_ stays set from the
 * first failed intake, write or sound copy until the next StartDecode, and Finish then returns
 * false.
 */
#include "mpeg/picture_handoff.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/avi_writer.h"
#include "engine/frame_filters.h"
#include "engine/output_video_track.h"
#include "engine/pulldown_intake.h"
#include "engine/run_control.h"
#include "engine/sound_copy.h"
#include "engine/source_info.h"
#include "engine/user_interface.h"
#include "engine/vfw_compress.h"
#include "mpeg/stream_reader.h"

namespace mpeg {

// The filters' source geometry is set to the unresized size before the in-place resize; the result
// is ResizeFrame's.
int MpegResizeWidth(FrameFilters& filters, uint8_t* bitmap, int newWidth, int width, int newHeight, int height)
{
    filters.SelectRgbWorking();
    FrameGeometry& g = filters.Geometry();
    g.SourceWidth = width;
    g.SourceHeight = height;
    g.RowLength = width;
    return filters.ResizeFrame(bitmap, newWidth, width, newHeight, height);
}

PictureHandOff::PictureHandOff(MpegStreamReader& reader, HandOffControl& control)
    : reader_(reader), control_(control)
{
}

void PictureHandOff::StartDecode(bool converting, int processMode, const MpegRunOutput& output, bool continueMode)
{
    converting_ = converting;
    mode_ = converting ? processMode : kModeIdle;
    out_ = output;
    progress_ = MpegProgressState{};
    progress_.continueMode = continueMode;
    progress_.converting = converting;
    progress_.pulldownPassCount = RunValues().PulldownPassCount;
    delivered_ = 0;
    failed_ = false;
    softHeld_ = 0;
    intakeUsed_ = false;
    // Cadence counters other than soft_ are reset by FieldCadence at picture 0.
    soft_ = 0;
}

// with_ and without_ count pictures with and without bit 0; their difference must reach 3 (5 once
// locked) before 0 (without leads) or 2 (with leads) is returned and both restart, else 1.
// Example: pictures 0 to 2 with flags 0 give d = 3 at picture 2, which returns 0 and locks.
int PictureHandOff::FieldCadence(int n, int fieldFlags)
{
    // Picture 0 has no predecessor, so it is not checked against prevFlags_ and the counters
    // restart.
    if (n == 0) {
        with_ = without_ = soft_ = mismatch_ = 0;
        locked_ = false;
    } else if (((prevFlags_ + 1) & 3) == (fieldFlags & 3)) {
        // Repeat first field and top field first step through 3, 0, 1, 2:
        // film carried by soft 3:2 pulldown.
        ++soft_;
    } else {
        ++mismatch_;
    }
    prevFlags_ = fieldFlags;
    if (fieldFlags & 1)
        ++with_;
    else
        ++without_;
    const int d = without_ - with_;
    const int limit = locked_ ? 5 : 3;
    if (d == limit) {
        with_ = without_ = 0;
        locked_ = true;
        return 0;
    }
    if (d == -limit) {
        with_ = without_ = 0;
        locked_ = true;
        return 2;
    }
    return 1;
}

bool PictureHandOff::OutputPicture(const VideoPicture& picture, const PictureInfo& info, int frameNumber)
{
    RunControl& rc = RunFlags();
    // A stop clears single step and pause so nothing waits afterwards, marks the reader stopped
    // and ends the decode.
    if (rc.MpegStopRequest) {
        reader_.DebugTrace("User stop!\n");
        control_.singleStep = 0;
        rc.MpegPauseRequest = 0;
        reader_.SetStatus(kMpegStatusStopped);
        return false;
    }
    // Damaged pictures are still delivered; a stop or a failed track file
    // ends the decode.  The end of the data does not: the last reference
    // picture is handed over after it.
    const int status = reader_.Status();
    // Statuses of 50 and above other than end of data end the decode; a non-zero status below 50
    // is cleared.
    if (status >= 50 && status != kMpegStatusEndOfData)
        return false;
    if (status != 0 && status < 50)
        reader_.SetStatus(0);

    const bool progressive = info.progressiveFrame != 0;
    const bool topFieldFirst = (info.fieldFlags & 2) != 0;
    if (frameNumber == 0 || width_ != picture.geometry->horizontalSize ||
        height_ != picture.geometry->verticalSize) {
        width_ = picture.geometry->horizontalSize;
        height_ = picture.geometry->verticalSize;
        // Sized for the larger of the decoded picture and the resize target, since ShowAndWrite
        // resizes in place; e.g. 720x480 to 640x360 keeps 1036800 bytes.
        const size_t outBytes = out_.Resize ? size_t(out_.Width) * size_t(out_.Height) * 3 : 0;
        bitmap_.assign(std::max(size_t(width_) * size_t(height_) * 3, outBytes), 0);
        // Bottom-up rows: the top field's lines have the parity of the last row.
        firstFieldParity_ = topFieldFirst ? (height_ - 1) & 1 : height_ & 1;
    }
    FieldCadence(frameNumber, info.fieldFlags);

    // Two line sets, then one delivery.
    converter_.Simd = Simd;
    const ColorCoefficients& c = control_.fullRange ? kFullRangeColors : kStudioRangeColors;
    // Odd picture lines (parity 1) go first, then even ones; together they fill every row.
    converter_.ConvertLines(picture, progressive, 1, c, bitmap_.data());
    converter_.ConvertLines(picture, progressive, 0, c, bitmap_.data());
    return Deliver(frameNumber);
}

bool PictureHandOff::Deliver(int n)
{
    bool go = true;
    if (!converting_) {
        go = Preview();
    } else {
        switch (mode_) {
        case kModeDeinterlace:
            // Without filters or after a failed intake nothing is shown, written or given sound,
            // and failed_ is set.
            go = out_.Filters && out_.Filters->Intake24P(bitmap_.data(), height_, width_, 3) != 0 &&
                 ShowAndWrite(bitmap_.data()) && CopySound(out_.SamplesPerFrame);
            failed_ = failed_ || !go;
            break;
        case kModeNoProcessing:
            go = ShowAndWrite(bitmap_.data()) && CopySound(out_.SamplesPerFrame);
            break;
        case kMode60iTo24P:
        case kModeRemove32:
        case kModeRemove2332:
            go = DeliverCadence(n);
            break;
        // Idle, film motion and the add modes write nothing and keep going.
        default:
            break;
        }
    }
    if (control_.playFlag) {
        // The count includes this picture; delivered_ grows even when go is false.
        progress_.picturesDecoded = delivered_ + 1;
        MpegShowProgress(reader_, progress_);
    }
    ++delivered_;
    return go;
}

bool PictureHandOff::Preview()
{
    const int shown = control_.displayCounter;
    if (shown > 0) {
        reader_.DebugTrace("Displaying frame %d\n", shown);
        control_.displayCounter = shown + 1;
        ShowDib24(bitmap_.data(), height_, width_);
    }
    RunControl& rc = RunFlags();
    // The pause is polled every 10 ms; a stop ends the decode, and a single step lets one picture
    // through and is used up.
    while (rc.MpegPauseRequest) {
        if (rc.MpegStopRequest) {
            rc.MpegPauseRequest = 0;
            reader_.SetStatus(kMpegStatusStopped);
            return false;
        }
        if (control_.singleStep) {
            control_.singleStep = 0;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool PictureHandOff::DeliverCadence(int n)
{
    if (!out_.Intake)
        return true;
    uint8_t* const* buffers = out_.Intake->Buffers();
    // Until a picture has followed the soft pattern, or while buffer 0 is missing, pictures go to
    // the intake.
    if (soft_ == 0 || !buffers[0]) {
        // Pictures with their fields as the camera made them: the pulldown
        // intake converts groups of five into four frames.
        intakeUsed_ = true;
        int list[4];
        // Take returns 4 once a group is complete, filling list with the buffer indices of four
        // frames that carry five pictures' sound.
        if (out_.Intake->Take(bitmap_.data(), height_, width_, 3, list, n, firstFieldParity_) != 4)
            return true;
        for (int k : list)
            if (!ShowAndWrite(buffers[k]))
                return false;
        return CopySound(5 * int64_t(out_.SamplesPerFrame));
    }
    // Film pictures whose extra fields the stream only flags: each picture is
    // a film frame; four of them span five pictures' time.  Groups start
    // with picture 0 (which the intake took into buffer 0).
    const int slot = n % 4;
    std::memcpy(buffers[slot], bitmap_.data(), size_t(width_) * size_t(height_) * 3);
    softHeld_ = slot + 1;
    if (slot != 3)
        return true;
    return WriteSoftGroup(4);
}

bool PictureHandOff::WriteSoftGroup(int count)
{
    softHeld_ = 0;
    // The first pass of a two-pass removal writes nothing.
    if (RunValues().PulldownPassCount == 2)
        return true;
    uint8_t* const* buffers = out_.Intake->Buffers();
    for (int k = 0; k < count; ++k)
        if (!ShowAndWrite(buffers[k]))
            return false;
    // count x 5/4 frames of sound, multiplied before dividing; e.g. 2 held pictures at 1600
    // samples per frame copy 4000.
    return CopySound(int64_t(count) * 5 * out_.SamplesPerFrame / 4);
}

bool PictureHandOff::Finish()
{
    if (!converting_ || failed_ || (mode_ != kMode60iTo24P && mode_ != kModeRemove32 && mode_ != kModeRemove2332) ||
        !out_.Intake)
        return !failed_;
    // A partial soft group is written as it stands; with no soft group held, or an intake never
    // used, there is nothing to flush.
    if (soft_ > 0 && softHeld_ > 0)
        return WriteSoftGroup(softHeld_);
    if (soft_ > 0 || !intakeUsed_)
        return true;
    int list[4];
    if (out_.Intake->Flush(list) != 4)
        return true;
    for (int k : list)
        if (!ShowAndWrite(out_.Intake->Buffers()[k]))
            return false;
    return CopySound(5 * int64_t(out_.SamplesPerFrame));
}

bool PictureHandOff::ShowAndWrite(uint8_t* frame)
{
    int w = width_, h = height_;
    // The frame is resized in place, so the dimensions passed on are the output's.
    if (out_.Resize) {
        if (!out_.Filters || MpegResizeWidth(*out_.Filters, frame, out_.Width, w, out_.Height, h) != 0) {
            failed_ = true;
            return false;
        }
        w = out_.Width;
        h = out_.Height;
    }
    if (Ui().MainPictureVisible())
        ShowDib24(frame, h, w);
    RunSettings& run = RunValues();
    bool ok;
    // DV AVI goes through the track; other AVI goes through the user's compressor or as raw w x h
    // x 3 byte frames; anything else goes through the track's other compressor; only the middle
    // path counts FramesWritten.
    if (out_.Avi && out_.Dv) {
        ok = out_.Track && out_.Track->DvAviCompressFrame(frame, w, h) != 0;
    } else if (out_.Avi) {
        ok = out_.Writer != nullptr;
        if (ok && out_.UserCompressor)
            ok = Compression().CompressFrame(*out_.Writer, frame) != 0;
        else if (ok)
            ok = out_.Writer->WriteVideoFrame(frame, uint32_t(size_t(w) * size_t(h) * 3));
        if (ok)
            run.FramesWritten++;
    } else {
        ok = out_.Track && out_.Track->QtCompressFrame(frame, w, h) != 0;
    }
    failed_ = failed_ || !ok;
    return ok;
}

bool PictureHandOff::CopySound(int64_t samples)
{
    if (CopyFrameSound(samples))
        return true;
    failed_ = true;
    return false;
}

} // namespace mpeg
