/*
 * Decides, before any frame is read, how an AVI source read by our reader becomes pictures.
 * AviFirstFrameBytes and AviHdMode supply the first chunk's size and the HD codec mode, which
 * AviSourceFormat combines with the reader's rate, scale and compression and with the source's
 * flags.
 */
#include "engine/avi_source_format.h"

#include "engine/avi_reader.h"
#include "engine/dv_frame.h"
#include "engine/source_info.h"
#include "hdcodec/hd_tables.h"

uint32_t AviFirstFrameBytes(AviReader& reader)
{
    // A file cut before its indexes still has its first frame.
    return reader.SeekFrame(0) ? reader.CurrentChunkLength() : reader.FirstFrameLengthByWalk();
}

int AviHdMode(int width, int height, uint32_t frameBytes)
{
    for (int mode = 1; mode <= 4; mode++)
        if (frameBytes == uint32_t(hdcodec::ModeFrameBytes[mode]) && height == hdcodec::ModeHeight(mode) &&
            (width == hdcodec::CodedWidth(mode) || width == hdcodec::DisplayWidth(mode)))
            return mode;
    return 0;
}

FrameSourceFormat AviSourceFormat(const AviReader& reader, const SourceInfo& src, int hdMode,
                                  uint32_t firstFrameBytes)
{
    FrameSourceFormat f;
    f.MediaPreview = src.QuickTimeSource != 0;
    f.TimeScale = int32_t(reader.Rate());
    f.FrameDuration = int32_t(reader.Scale());
    // An HD mode wins over the DV flag; only when neither applies does the reader's compression
    // choose uncompressed or Vfw decoding.
    if (hdMode) {
        f.Decode = FrameDecode::Hd;
        f.CodecMode = hdMode;
    } else if (src.DvAvi) {
        f.Decode = FrameDecode::Media;
        f.CodecMode = DvCodecModeFor(firstFrameBytes);
    } else {
        f.Decode = reader.IsUncompressed() ? FrameDecode::Uncompressed : FrameDecode::Vfw;
    }
    return f;
}
