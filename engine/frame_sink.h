// Where the frames of a conversion go: the AVI output through our writer,
// or the video media of the QuickTime output movie (one sample of the
// output frame duration each).
#pragma once

#include <cstdint>

#include "engine/avi_writer.h"
#include "platform/quicktime.h"

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // The AVI writer of an AVI output, else null.
    virtual AviWriter* Writer() { return nullptr; }
    // Writes one compressed frame that `desc` describes.  False after a
    // message.
    virtual bool WriteFrame(const uint8_t* data, uint32_t length, const qt::ImageDescription& desc) = 0;
    // Writes a chunk of the source's interleaved sound.  False after a
    // message.
    virtual bool WriteSound(uint32_t code, const uint8_t* data, uint32_t length) = 0;
};

class AviFrameSink : public FrameSink {
public:
    explicit AviFrameSink(AviWriter& writer) : writer_(writer) {}
    AviWriter* Writer() override { return &writer_; }
    bool WriteFrame(const uint8_t* data, uint32_t length, const qt::ImageDescription&) override
    {
        return writer_.WriteVideoFrame(data, length);
    }
    bool WriteSound(uint32_t code, const uint8_t* data, uint32_t length) override
    {
        return writer_.WriteChunk(code, data, length);
    }

private:
    AviWriter& writer_;
};

// Frames become samples of `media` lasting `frameDuration` each; sound goes
// to the run's sound output (RunSound()).
class MediaFrameSink : public FrameSink {
public:
    MediaFrameSink(qt::Media media, qt::TimeValue frameDuration) : media_(media), frameDuration_(frameDuration) {}
    bool WriteFrame(const uint8_t* data, uint32_t length, const qt::ImageDescription& desc) override;
    bool WriteSound(uint32_t code, const uint8_t* data, uint32_t length) override;

private:
    qt::Media media_;
    qt::TimeValue frameDuration_;
};
