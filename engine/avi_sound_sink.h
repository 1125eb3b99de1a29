// Passes the sound chunks that our AVI reader meets into an AVI output.
#pragma once

#include "engine/avi_reader.h"
#include "engine/avi_writer.h"

class WriterSoundSink : public AviSoundSink {
public:
    explicit WriterSoundSink(AviWriter& w) : w_(w) {}
    bool PassSound(uint32_t code, const uint8_t* data, uint32_t length) override
    {
        return w_.WriteChunk(code, data, length);
    }

private:
    AviWriter& w_;
};
