// Compression of output pictures through an installable compressor that the
// user picks, shared by the AVI routes and the MPEG-2 hand-off.  The choice
// is made once per run or batch and kept for the later entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/video_for_windows.h"

class AviWriter;

class VfwCompressor {
public:
    ~VfwCompressor();

    // A run or batch begins: the next Begin asks the user again.
    void NewRun();

    // Chooses (first entry) or reopens (later entries) the compressor, and
    // writes the output header through writer.  1: compression can begin.
    // 0: refused after an error box, or cancelled (Cancelled() then tells).
    int Begin(AviWriter& writer, const std::string& path, uint32_t frames, uint32_t denominator,
              uint32_t numerator, int width, int height);
    // Compresses a bottom-up 24-bit picture of the output size (or passes it
    // unchanged when uncompressed) and writes it as the next video chunk.
    // Returns the bytes written, 0 after an error box.
    uint32_t CompressFrame(AviWriter& writer, const uint8_t* bits);
    // The same without writing: the frame's bytes (valid until the next
    // call) and size; false after an error box.
    bool Compress(const uint8_t* bits, const uint8_t** data, uint32_t* size);
    // Ends compression and closes the compressor.
    void End();

    bool Cancelled() const { return cancelled_; }
    bool BrindellOutput() const { return brindell_; }
    bool Open() const { return hic_ != nullptr; }
    uint32_t ChosenCode() const { return savedCode_; }

private:
    void CloseCompressor();

    vfw::HIC hic_ = nullptr;
    bool chosen_ = false;
    bool cancelled_ = false;
    bool brindell_ = false;
    uint32_t savedCode_ = 0;
    vfw::BitmapInfoHeader in_;
    vfw::BitmapFormat out_;
    std::vector<uint8_t> buffer_;
};

// The compression state of the process's runs.
VfwCompressor& Compression();
