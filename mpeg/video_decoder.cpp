/*
 * Decodes MPEG-2 pictures into three frame sets cut from one buffer and passes them to a
 * PictureOutput in display order. InitSequence checks the sequence and lays out the sets, and
 * nothing is decoded until it succeeds. DecodePicture decodes a picture slice by slice through
 * DecodeSlice and BeginSlice and rotates the two reference sets. It holds the newest reference in
 * pending_ until the next reference arrives, and hands B pictures over at once. FinishRun releases
 * the held reference at a sequence end or at the end of a run.
 */
#include "mpeg/video_decoder.h"

#include <cstring>
#include <new>

#include "engine/user_interface.h"

namespace mpeg {

namespace {

// The largest picture the frame buffers and the conversions take.
constexpr int kMaxWidth = 1920, kMaxHeight = 1200;

} // namespace

// Eight blocks, the count a 4:2:2 macroblock needs, the largest format taken.
VideoDecoder::VideoDecoder(VideoSyntax& syntax, PictureOutput& output)
    : syntax_(syntax), r_(syntax.Reader()), output_(output), blocks_(new Block[8])
{
    std::memset(blocks_.get(), 0, 8 * sizeof(Block));
}

VideoDecoder::~VideoDecoder() = default;

bool VideoDecoder::InitSequence()
{
    const SequenceState& seq = syntax_.seq;
    if (!seq.extensionSeen) {
        ShowError("Cannot decode this video: it is MPEG-1 video (no sequence extension); only MPEG-2 video "
                  "is supported.");
        return false;
    }
    if (seq.horizontalSize == 0 || seq.verticalSize == 0) {
        ShowError(Format("Cannot decode this MPEG-2 video: its picture size %d x %d is empty.", seq.horizontalSize,
                         seq.verticalSize));
        return false;
    }
    if (seq.horizontalSize > kMaxWidth || seq.verticalSize > kMaxHeight) {
        ShowError(Format("Cannot decode this MPEG-2 video: its pictures are %d x %d, larger than the %d x %d "
                         "supported.",
                         seq.horizontalSize, seq.verticalSize, kMaxWidth, kMaxHeight));
        return false;
    }
    if (seq.chromaFormat != kChroma420 && seq.chromaFormat != kChroma422) {
        ShowError(seq.chromaFormat == kChroma444
                      ? std::string("Cannot decode this MPEG-2 video: 4:4:4 chroma is not supported.")
                      : std::string("Cannot decode this MPEG-2 video: its chroma format is reserved."));
        return false;
    }
    if (VideoSyntax::FrameRateValue(seq.frameRateCode) == 0) {
        ShowError(Format("Cannot decode this MPEG-2 video: its frame rate code %d gives no frame rate.",
                         seq.frameRateCode));
        return false;
    }

    VideoGeometry g;
    g.mbWidth = (seq.horizontalSize + 15) / 16;
    // An interlaced sequence rounds up to whole 32-line pairs so each field has whole macroblock
    // rows. For example, 1090 lines give 69 rows progressive but 70 interlaced.
    g.mbHeight = seq.progressiveSequence ? (seq.verticalSize + 15) / 16 : 2 * ((seq.verticalSize + 31) / 32);
    g.codedWidth = 16 * g.mbWidth;
    g.codedHeight = 16 * g.mbHeight;
    g.chromaFormat = seq.chromaFormat;
    // Chroma is half width in both 4:2:0 and 4:2:2, and half height only in 4:2:0.
    g.chromaWidth = g.codedWidth / 2;
    g.chromaHeight = g.chromaFormat == kChroma420 ? g.codedHeight / 2 : g.codedHeight;
    g.blockCount = g.chromaFormat == kChroma420 ? 6 : 8;
    g.horizontalSize = seq.horizontalSize;
    g.verticalSize = seq.verticalSize;
    g.progressiveSequence = seq.progressiveSequence;

    const size_t luma = size_t(g.codedWidth) * size_t(g.codedHeight);
    const size_t chroma = size_t(g.chromaWidth) * size_t(g.chromaHeight);
    // Three sets of one luma and two chroma planes. For example, 1920 x 1088 4:2:0 gives 2088960 +
    // 2 * 522240 per set, 9400320 in all.
    const size_t need = 3 * (luma + 2 * chroma);
    // The buffer only grows; a smaller sequence reuses it, and the plane pointers are laid out
    // anew each time.
    if (need > frameCapacity_) {
        try {
            std::vector<uint8_t>(need, 0).swap(frameMemory_);
        } catch (const std::bad_alloc&) {
            ShowError("Not enough memory to decode Mpeg-2");
            return false;
        }
        frameCapacity_ = need;
    }
    geo_ = g;
    FrameSet* sets[3] = {&older_, &newer_, &aux_};
    uint8_t* p = frameMemory_.data();
    for (FrameSet* set : sets) {
        set->plane[0] = p;
        set->plane[1] = p + luma;
        set->plane[2] = p + luma + chroma;
        p += luma + 2 * chroma;
    }
    haveSequence_ = true;
    StartRun();
    return true;
}

void VideoDecoder::StartRun()
{
    // Any pending reference is dropped without being handed over, and a sequence end already noted
    // is discarded.
    frameCounter_ = 0;
    secondField_ = false;
    hasPending_ = false;
    syntax_.TakeSequenceEnd();
}

bool VideoDecoder::HandOver(const FrameSet& set, const PictureInfo& info, int frameNumber)
{
    const VideoPicture picture{{set.plane[0], set.plane[1], set.plane[2]}, &geo_};
    return output_.OutputPicture(picture, info, frameNumber);
}

bool VideoDecoder::FinishRun()
{
    if (!hasPending_)
        return true;
    hasPending_ = false;
    return HandOver(pending_, pendingInfo_, frameCounter_ - 1);
}

VideoDecoder::Result VideoDecoder::DecodePicture()
{
    // Without a set-up sequence every picture is passed over.
    if (!haveSequence_)
        return Result::Continue;
    // A sequence end: the last reference of the sequence goes out before any
    // picture of the next.
    if (syntax_.TakeSequenceEnd() && !FinishRun())
        return Result::Stopped;
    if (!syntax_.PictureDecodable())
        return Result::Continue;

    const PictureState& pic = syntax_.pic;
    codingType_ = pic.codingType;
    pictureStructure_ = pic.pictureStructure;
    fieldPicture_ = pictureStructure_ != kFramePicture;
    // A frame picture cancels any field pair left half done.
    if (!fieldPicture_)
        secondField_ = false;
    const bool reference = codingType_ != kBPicture;
    // The first field's info is kept for the frame handed over after the second field.
    if (!secondField_)
        firstFieldInfo_ = syntax_.info;

    // Frame rotation: a new I or P frame takes the place of the older
    // reference.
    if (reference && !secondField_)
        std::swap(older_, newer_);
    // The second field of a reference decodes into the same set as the first, since the swap
    // happens only on first fields. B pictures use aux_.
    current_ = reference ? newer_ : aux_;
    currentField_ = pictureStructure_ == kBottomField ? 1 : 0;

    // A field covers half the macroblock rows: 120 x 68 macroblocks give 8160 for a frame and 4080
    // for a field.
    const int limit = geo_.mbWidth * (fieldPicture_ ? geo_.mbHeight / 2 : geo_.mbHeight);
    error_ = 0;
    weightScale_ = -1;   // the matrices may have changed
    bool complete = false;
    for (;;) {
        const int r = DecodeSlice(limit);
        if (r > 0) {
            complete = true;
            break;
        }
        if (r < 0)
            break;
    }
    // Data that ends inside the picture (or an end position, a stop) leaves
    // it undelivered.  A picture cut short by another start code is delivered
    // as far as it was decoded.
    if (!complete && syntax_.Halted())
        return Result::Ended;

    Result result = Result::Continue;
    // Only a frame picture or a second field completes a frame.
    if (!fieldPicture_ || secondField_) {
        const PictureInfo& info = fieldPicture_ ? firstFieldInfo_ : syntax_.info;
        if (reference) {
            if (hasPending_) {
                if (!HandOver(pending_, pendingInfo_, frameCounter_ - 1))
                    result = Result::Stopped;
            } else if (frameCounter_ == 0 && syntax_.position.locateMode != 3) {
                // After an open or a seek the first picture is shown alone.
                HandOver(current_, info, 0);
                return Result::Shown;
            }
            hasPending_ = true;
            pending_ = current_;
            pendingInfo_ = info;
        } else if (frameCounter_ > 0) {
            if (!HandOver(current_, syntax_.info, frameCounter_ - 1))
                result = Result::Stopped;
        }
    }
    if (fieldPicture_)
        secondField_ = !secondField_;
    // The counter advances only when a frame is complete, not after a first field.
    if (!secondField_)
        ++frameCounter_;
    return result;
}

// Returns 1 when the picture's last macroblock has been decoded, -1 when the
// picture ends otherwise, 0 to go on with the next slice.
int VideoDecoder::DecodeSlice(int limit)
{
    if (!BeginSlice())
        return -1;
    // A slice that starts past the last macroblock ends the picture.
    if (address_ >= limit)
        return -1;
    // BeginSlice has read the first macroblock's address increment already, so the loop decodes
    // that macroblock without reading one.
    int increment = 1;
    for (;;) {
        if (increment == 0) {
            // 23 zero bits mean the slice holds no more macroblocks: a start code or stuffing
            // follows.
            if (r_.BitsShow(23) == 0 || Failed())
                break;
            increment = AddressIncrement();
            if (Failed())
                break;
        }
        if (increment == 1) {
            if (!DecodeMacroblock())
                break;
        } else {
            // With an increment above 1, each skipped macroblock is reconstructed in turn until
            // the count reaches the coded one.
            SkipMacroblock();
        }
        Reconstruct(address_);
        ++address_;
        --increment;
        // Reaching the limit completes the picture, even if slice data remains.
        if (address_ >= limit)
            return 1;
    }
    if (syntax_.Halted())
        return -1;
    // A slice broken by a coding error does not end the picture: the error is cleared and the next
    // slice is tried.
    error_ = 0;
    return 0;
}

bool VideoDecoder::BeginSlice()
{
    syntax_.NextStartCode();
    // Another start code ends the picture and stays for the header loop, so
    // that the picture it begins is not lost.
    const uint32_t code = r_.BitsShow(32);
    if (code < kSliceStartFirst || code > kSliceStartLast) {
        if (!syntax_.Halted())
            SetCodingError(10);
        return false;
    }
    r_.BitsFlush(32);
    const int extension = syntax_.SliceHeader(geo_.verticalSize);
    const int increment = AddressIncrement();
    if (Failed())
        return false;
    // Rows are 1-based in the code's low byte, extended by 128 per extension step. For example,
    // code 0x105, extension 0, 120 macroblocks a row and increment 1 give (5 - 1) * 120 + 0 = 480,
    // the first macroblock of row 4.
    address_ = (static_cast<int>(code & 255) + 128 * extension - 1) * geo_.mbWidth + increment - 1;
    // The DC and motion vector predictors start over at each slice.
    std::memset(dcPred_, 0, sizeof dcPred_);
    std::memset(pmv_, 0, sizeof pmv_);
    return true;
}

} // namespace mpeg
