/*
 * Opens the decompressor named by the AVI's compression code, with the stream's own format as
 * input and a 32-bit output header of the requested size. Frame decodes one chunk at a time, and
 * End finishes and closes the decompressor; the destructor also calls End.
 */
#include "engine/vfw_decompressor.h"

#include <vector>

#include "engine/avi_reader.h"
#include "engine/avi_riff.h"

bool VfwDecompressor::Begin(const AviReader& reader, int width, int height)
{
    std::vector<uint8_t> format;
    if (!reader.CopyStreamFormat(format) || !vfw::BitmapFormat::Parse(format.data(), format.size(), &in_))
        return false;
    hic_ = vfw::ICOpen(vfw::ICTYPE_VIDEO_UPPER, FourccFromText(reader.Compression()), vfw::ICMODE_DECOMPRESS);
    if (!hic_)
        return false;
    out_ = vfw::BitmapInfoHeader{};
    out_.biWidth = width;
    out_.biHeight = height;
    out_.biBitCount = 32;
    out_.biSizeImage = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 4;
    return vfw::ICDecompressBegin(hic_, &in_, &out_) == vfw::ICERR_OK;
}

bool VfwDecompressor::Frame(uint8_t* out, const uint8_t* data, uint32_t size)
{
    // Each chunk's own size goes into the input header before it is decoded.
    in_.header.biSizeImage = size;
    return vfw::ICDecompress(hic_, 0, &in_, data, &out_, out) == vfw::ICERR_OK;
}

void VfwDecompressor::End()
{
    if (hic_) {
        vfw::ICDecompressEnd(hic_);
        vfw::ICClose(hic_);
        hic_ = nullptr;
    }
}
