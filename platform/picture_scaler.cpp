#include "platform/media_internal.h"

namespace qt {

SwsContext* PictureScaler(SwsContext* cached, const AVFrame* src, int w, int h, AVPixelFormat dstFormat)
{
    AVPixelFormat format = AVPixelFormat(src->format);
    bool fullRange = src->color_range == AVCOL_RANGE_JPEG;
    switch (format) {
    case AV_PIX_FMT_YUVJ420P: format = AV_PIX_FMT_YUV420P; fullRange = true; break;
    case AV_PIX_FMT_YUVJ422P: format = AV_PIX_FMT_YUV422P; fullRange = true; break;
    case AV_PIX_FMT_YUVJ444P: format = AV_PIX_FMT_YUV444P; fullRange = true; break;
    case AV_PIX_FMT_YUVJ440P: format = AV_PIX_FMT_YUV440P; fullRange = true; break;
    case AV_PIX_FMT_YUVJ411P: format = AV_PIX_FMT_YUV411P; fullRange = true; break;
    default: break;
    }
    SwsContext* sws = sws_getCachedContext(cached, src->width, src->height, format, w, h, dstFormat, SWS_BICUBIC,
                                           nullptr, nullptr, nullptr);
    if (!sws)
        return nullptr;
    int* invTable = nullptr;
    int* table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    if (sws_getColorspaceDetails(sws, &invTable, &srcRange, &table, &dstRange, &brightness, &contrast,
                                 &saturation) >= 0 &&
        srcRange != int(fullRange))
        sws_setColorspaceDetails(sws, invTable, fullRange ? 1 : 0, table, dstRange, brightness, contrast,
                                 saturation);
    return sws;
}

} // namespace qt
