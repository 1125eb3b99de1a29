// Where the frames of a conversion come from: our own AVI reader, or the
// video media of a movie opened through the media services, read sample
// by sample.  The frame loops read every kind through this interface.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/avi_reader.h"
#include "platform/quicktime.h"

// How the frames of a source become pictures.
enum class FrameDecode {
    Uncompressed,   // 24-bit RGB rows (AVI)
    Vfw,            // an installable decompressor named by the AVI
    Hd,             // DVCPRO HD DIF frames: the built-in codec
    Media,          // the media services' decoder, with each frame's description
    Source,         // the source's own decompressor (Decompress), into 32-bit pictures
};

struct FrameSourceFormat {
    FrameDecode Decode = FrameDecode::Media;
    // DIF layout of DV sources: 1 to 4 DVCPRO HD, 5/6 DV25 525/625 lines,
    // 7/8 DV50 625/525 lines; 0 for every other kind.
    int CodecMode = 0;
    // Frames are shown in the "Current Frame" window through the media
    // services' preview conversion.
    bool MediaPreview = false;
    // The sound of DV frames goes to the run's sound output (a DV AVI
    // without a sound stream of its own, into QuickTime output).
    bool ExtractDvSound = false;
    // The source's frame duration in units of its time scale: the length of
    // a step of the sound that the media services hold.
    int32_t TimeScale = 0;
    int32_t FrameDuration = 0;
};

class FrameSource {
public:
    virtual ~FrameSource() = default;

    // Frames in the source, as known before reading (the end of the data
    // may come earlier).
    virtual int64_t FrameCount() const = 0;
    // Reads the next frame into buffer (size bytes): its length, or 0 for an
    // empty frame, at the end of the data (EndOfData()) or after a message
    // (the run has failed).  Past the last frame the last one comes again.
    virtual uint32_t ReadFrame(uint8_t* buffer, uint32_t size) = 0;
    virtual bool EndOfData() const = 0;
    // The description of the frame last read (for the media services'
    // decoders and for frames passed on unchanged).
    virtual const qt::ImageDescription& Description() const = 0;
    // Sound met among the frames goes to sink (sources that interleave it).
    virtual void SetSoundSink(AviSoundSink* sink) = 0;
    // After the last frame: the rest of the interleaved sound to sink.
    // False on a failure.
    virtual bool CopyRestOfSound(AviSoundSink& sink) = 0;
    // Back to the first frame, for another pass over the source (the
    // two-pass pulldown removal).  False when the source cannot go back.
    virtual bool Rewind() = 0;
    // The AVI reader behind the source, when there is one.
    virtual const AviReader* Avi() const { return nullptr; }
    // Uncompressed frames that come top-down are left so (keep) or turned
    // bottom-up as they are read (the default); FrameLeftTopDown tells
    // which way a frame of `length` bytes came.
    virtual void KeepTopDownRows(bool keep) { (void)keep; }
    virtual bool FrameLeftTopDown(uint32_t length) const
    {
        (void)length;
        return false;
    }
    // Decompresses a frame of a FrameDecode::Source source into 32-bit
    // B,G,R,X bottom-up pixels of the picture size.  False when it fails.
    virtual bool Decompress(uint8_t* out, const uint8_t* data, uint32_t size)
    {
        (void)out;
        (void)data;
        (void)size;
        return false;
    }

    const FrameSourceFormat& Format() const { return format_; }
    void SetFormat(const FrameSourceFormat& f) { format_ = f; }

private:
    FrameSourceFormat format_;
};

// The frames of an AVI read by our own reader; `desc` describes DV frames
// for the media services' decoder.
class AviFrameSource : public FrameSource {
public:
    AviFrameSource(AviReader& reader, const qt::ImageDescription& desc) : reader_(reader), desc_(desc) {}
    int64_t FrameCount() const override { return reader_.TotalFrames(); }
    uint32_t ReadFrame(uint8_t* buffer, uint32_t size) override { return reader_.ReadFrame(buffer, size); }
    bool EndOfData() const override { return reader_.EndOfData(); }
    const qt::ImageDescription& Description() const override { return desc_; }
    void SetSoundSink(AviSoundSink* sink) override { reader_.SetSoundSink(sink); }
    bool CopyRestOfSound(AviSoundSink& sink) override { return reader_.CopySourceSound(sink) != 0; }
    bool Rewind() override { return reader_.Rewind(); }
    const AviReader* Avi() const override { return &reader_; }
    void KeepTopDownRows(bool keep) override { reader_.KeepTopDownRows(keep); }
    bool FrameLeftTopDown(uint32_t length) const override { return reader_.FrameLeftTopDown(length); }

private:
    AviReader& reader_;
    const qt::ImageDescription& desc_;
};

// The samples of a video media, one after the other from `firstTime` (media
// time), `count` of them; a failed read shows "GetMediaSample Error" and a
// sample larger than the buffer "Sample size exceeds buffer size...".
class MediaFrameSource : public FrameSource {
public:
    MediaFrameSource(qt::Media media, qt::TimeValue firstTime, int64_t count)
        : media_(media), first_(firstTime), next_(firstTime), count_(count)
    {
    }
    int64_t FrameCount() const override { return count_; }
    uint32_t ReadFrame(uint8_t* buffer, uint32_t size) override;
    bool EndOfData() const override { return false; }
    const qt::ImageDescription& Description() const override { return desc_; }
    void SetSoundSink(AviSoundSink*) override {}
    bool CopyRestOfSound(AviSoundSink&) override { return true; }
    bool Rewind() override
    {
        next_ = first_;
        last_ = -1;
        return true;
    }

private:
    qt::Media media_;
    qt::TimeValue first_;
    qt::TimeValue next_;
    qt::TimeValue last_ = -1;
    int64_t count_;
    std::vector<uint8_t> sample_;
    qt::ImageDescription desc_;
};
