/*
 * Keeps one process-wide compressor across the entries of a run. NewRun forgets the choice. The
 * first Begin asks the user and remembers the chosen four-character code, and later Begins reopen
 * that code. Begin then derives the output format from a 24-bit RGB input header and writes the
 * AVI header. CompressFrame or Compress produce each frame as a key frame, and End finishes and
 * closes the compressor. Choosing no compressor switches the run to uncompressed output, where
 * frames pass through unchanged.
 */
#include "engine/vfw_compress.h"

#include "engine/avi_writer.h"
#include "engine/source_info.h"
#include "engine/user_interface.h"

namespace {
const uint32_t kBrindell = vfw::MakeFourCC("brnl");
}

VfwCompressor::~VfwCompressor()
{
    CloseCompressor();
}

VfwCompressor& Compression()
{
    static VfwCompressor c;
    return c;
}

void VfwCompressor::NewRun()
{
    CloseCompressor();
    chosen_ = false;
    cancelled_ = false;
}

void VfwCompressor::CloseCompressor()
{
    if (hic_) {
        vfw::ICClose(hic_);
        hic_ = nullptr;
    }
}

int VfwCompressor::Begin(AviWriter& writer, const std::string& path, uint32_t frames, uint32_t denominator,
                         uint32_t numerator, int width, int height)
{
    RunSettings& run = RunValues();
    // This is cleared on every call, so Cancelled describes only the latest Begin.
    cancelled_ = false;
    // A compressor left open by the previous entry is closed before choosing or reopening.
    CloseCompressor();
    if (!chosen_) {
        // The first entry of the run that gets here asks the user.
        vfw::CompVars vars;
        vars.cbSize = 64;
        if (!vfw::ICCompressorChoose(nullptr, vfw::ICMF_CHOOSE_KEYFRAME | vfw::ICMF_CHOOSE_DATARATE, nullptr,
                                     nullptr, &vars, nullptr)) {
            // chosen_ stays false, so the next Begin asks the user again.
            cancelled_ = true;
            return 0;
        }
        chosen_ = true;
        hic_ = vars.hic;
        brindell_ = hic_ && vars.fccHandler == kBrindell;
        // A choice without a handle means uncompressed frames, and that setting also decides the
        // later entries.
        if (!hic_) {
            run.UncompressedOutput = 1;
            savedCode_ = 0;
        } else {
            savedCode_ = vars.fccHandler;
            run.UncompressedOutput = 0;
        }
    } else if (!run.UncompressedOutput) {
        hic_ = vfw::ICOpen(vfw::ICTYPE_VIDEO_UPPER, savedCode_, vfw::ICMODE_COMPRESS);
        brindell_ = hic_ && savedCode_ == kBrindell;
        if (!hic_) {
            ShowError(Format("Could not open the compressor \"%s\" chosen for this batch",
                             vfw::FourCCString(savedCode_).c_str()));
            return 0;
        }
    }

    in_ = vfw::BitmapInfoHeader{};
    in_.biWidth = width;
    in_.biHeight = height;
    in_.biPlanes = 1;
    in_.biBitCount = 24;
    in_.biCompression = vfw::BI_RGB;
    // For example, 1920 x 1080 gives 6,220,800 bytes.
    in_.biSizeImage = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 3;

    if (hic_) {
        // A format size below 1 means the compressor cannot describe any output for this input, so
        // it is closed and Begin refuses.
        if (vfw::ICCompressGetFormatSize(hic_, &in_) < 1) {
            ShowError("Codec error 5, probably cannot encode from rgb24, try another compression format");
            CloseCompressor();
            return 0;
        }
        if (vfw::ICCompressGetFormat(hic_, &in_, &out_) != vfw::ICERR_OK) {
            ShowError("Codec error 4, probably cannot encode from rgb24, try another compression format");
            CloseCompressor();
            return 0;
        }
        if (vfw::ICCompressBegin(hic_, &in_, &out_) != vfw::ICERR_OK) {
            ShowError(brindell_ ? "Brindell Codec error, Brindell output folder not configured?"
                                : "Codec error 3, ICCompressBegin failed, try another compression format");
            CloseCompressor();
            return 0;
        }
    }

    // The stream format is the compressor's output format, or the plain RGB header when frames go
    // uncompressed.
    std::vector<uint8_t> format;
    if (hic_) {
        format = out_.Bytes();
    } else {
        vfw::BitmapFormat plain;
        plain.header = in_;
        format = plain.Bytes();
    }
    writer.SetFrameSize(width, height);
    if (!writer.WriteHeader(path, frames, denominator, numerator, "Korvyn", 0, format.data(),
                            static_cast<uint32_t>(format.size()), false)) {
        CloseCompressor();
        return 0;
    }
    // The compressor stays open on success; End or the next Begin closes it.
    return 1;
}

uint32_t VfwCompressor::CompressFrame(AviWriter& writer, const uint8_t* bits)
{
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!Compress(bits, &data, &size))
        return 0;
    return writer.WriteVideoFrame(data, size) ? size : 0;
}

bool VfwCompressor::Compress(const uint8_t* bits, const uint8_t** data, uint32_t* size)
{
    // Uncompressed: the caller's picture is the frame itself, sized by in_.
    if (!hic_) {
        *data = bits;
        *size = in_.biSizeImage;
        return true;
    }
    // The compressor's worst-case size for one frame sets the buffer's size.
    vfw::LRESULT max = vfw::ICCompressGetSize(hic_, &in_, &out_);
    if (max < 1) {
        ShowError(Format("Codec error %d, the compressor \"%s\" cannot compress this picture", static_cast<int>(max),
                         vfw::FourCCString(savedCode_).c_str()));
        return false;
    }
    buffer_.resize(static_cast<size_t>(max));
    vfw::LRESULT r = vfw::ICCompress(hic_, vfw::ICCOMPRESS_KEYFRAME, &out_, buffer_.data(), &in_, bits, nullptr,
                                     nullptr, 0, 0, 0, nullptr, nullptr);
    *size = out_.header.biSizeImage;
    if (r != vfw::ICERR_OK || *size == 0 || *size > buffer_.size()) {
        ShowError(Format("Codec error %d, the compressor \"%s\" could not compress a frame", static_cast<int>(r),
                         vfw::FourCCString(savedCode_).c_str()));
        return false;
    }
    *data = buffer_.data();
    return true;
}

void VfwCompressor::End()
{
    // ICCompressEnd runs only while a compressor is open.
    if (hic_)
        vfw::ICCompressEnd(hic_);
    CloseCompressor();
}
