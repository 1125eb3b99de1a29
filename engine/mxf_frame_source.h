// The frames of a P2 MXF clip for the frame loops, each with its share of
// the clip's sound files.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/frame_source.h"
#include "engine/mxf_reader.h"

class MxfFrameSource : public FrameSource {
public:
    // The clip's frames at num/den frames per second; with `soundFiles` the
    // sound of each frame read comes from the reader's two sound files.
    MxfFrameSource(MxfReader& reader, bool soundFiles, uint32_t num, uint32_t den)
        : reader_(reader), soundFiles_(soundFiles), num_(num), den_(den)
    {
    }
    int64_t FrameCount() const override { return reader_.FrameCount(); }
    // Past the last whole frame, or on a short read: 0 and EndOfData().
    uint32_t ReadFrame(uint8_t* buffer, uint32_t size) override;
    bool EndOfData() const override { return end_; }
    const qt::ImageDescription& Description() const override
    {
        return reader_.Mode() == 5 || reader_.Mode() == 6 ? reader_.DecodeDescription() : reader_.FrameDescription();
    }
    void SetSoundSink(AviSoundSink* sink) override { sink_ = sink; }
    bool CopyRestOfSound(AviSoundSink&) override { return true; }
    bool Rewind() override
    {
        next_ = 0;
        end_ = false;
        return true;
    }
    bool Decompress(uint8_t* out, const uint8_t* data, uint32_t size) override
    {
        return reader_.VfwDecompress(out, data, size);
    }

    // The sound of frame n (both files, interleaved) to the sound sink;
    // nothing when either file gave nothing.  False after a message.
    bool MxfCopyFrameAudio(int64_t n);

private:
    MxfReader& reader_;
    bool soundFiles_;
    uint32_t num_, den_;
    AviSoundSink* sink_ = nullptr;
    int64_t next_ = 0;
    bool end_ = false;
    std::vector<uint8_t> sound_;
};
