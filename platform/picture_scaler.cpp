/*
 * Builds and runs swscale contexts that turn decoded frames into other sizes or pixel formats.
 * PictureScaler rescales through sws_getCachedContext and then corrects the source range on the
 * result. SameSizeConverter keeps its context only while the frame's size, formats and range still
 * match; otherwise it frees the context and builds a new one with a thread count. ConvertSameSize
 * runs such a context into a buffer the caller owns. Both builders pass the frame through
 * SourceFormat first, so a full-range source is described the same way to each of them.
 */
#include "platform/media_internal.h"

extern "C" {
#include <libavutil/opt.h>
}

namespace qt {

namespace {
// The format swscale is given for a decoded picture: full-range ("J")
// formats become their plain form with the range set apart.
AVPixelFormat SourceFormat(const AVFrame* src, bool* fullRange)
{
    // A plain format still counts as full range when the frame's color_range says JPEG.
    AVPixelFormat format = AVPixelFormat(src->format);
    *fullRange = src->color_range == AVCOL_RANGE_JPEG;
    switch (format) {
    case AV_PIX_FMT_YUVJ420P: *fullRange = true; return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: *fullRange = true; return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: *fullRange = true; return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: *fullRange = true; return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P: *fullRange = true; return AV_PIX_FMT_YUV411P;
    default: return format;
    }
}

// True only when the option can be read and equals the value. A failed read counts as a mismatch,
// which forces a new context.
bool OptionIs(SwsContext* sws, const char* name, int64_t value)
{
    int64_t v = 0;
    return av_opt_get_int(sws, name, 0, &v) >= 0 && v == value;
}
}  // namespace

SwsContext* PictureScaler(SwsContext* cached, const AVFrame* src, int w, int h, AVPixelFormat dstFormat)
{
    bool fullRange = false;
    const AVPixelFormat format = SourceFormat(src, &fullRange);
    SwsContext* sws = sws_getCachedContext(cached, src->width, src->height, format, w, h, dstFormat, SWS_BICUBIC,
                                           nullptr, nullptr, nullptr);
    if (!sws)
        return nullptr;
    // sws_getCachedContext takes no range, so the source range is read back and changed only when
    // it differs. The other colour details are passed back unchanged.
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

SwsContext* SameSizeConverter(SwsContext* cached, const AVFrame* src, AVPixelFormat dstFormat, int threads)
{
    bool fullRange = false;
    const AVPixelFormat format = SourceFormat(src, &fullRange);
    // The cached context is reused only when the source size, both formats and the source range
    // all match. The destination size always equals the source size here.
    if (cached && OptionIs(cached, "srcw", src->width) && OptionIs(cached, "srch", src->height) &&
        OptionIs(cached, "src_format", format) && OptionIs(cached, "dst_format", dstFormat) &&
        OptionIs(cached, "src_range", fullRange ? 1 : 0))
        return cached;
    // The stale context is freed before the new one is built; sws_freeContext accepts null.
    sws_freeContext(cached);
    SwsContext* sws = sws_alloc_context();
    if (!sws)
        return nullptr;
    // All options are set before sws_init_context. If the library refuses any one of them, the
    // whole build fails and returns null.
    const std::pair<const char*, int64_t> options[] = {
        {"srcw", src->width},     {"srch", src->height},       {"src_format", format},
        {"dstw", src->width},     {"dsth", src->height},       {"dst_format", dstFormat},
        {"sws_flags", SWS_BICUBIC}, {"src_range", fullRange ? 1 : 0}, {"threads", threads},
    };
    for (const auto& [name, value] : options) {
        if (av_opt_set_int(sws, name, value, 0) < 0) {
            sws_freeContext(sws);
            return nullptr;
        }
    }
    if (sws_init_context(sws, nullptr, nullptr) < 0) {
        sws_freeContext(sws);
        return nullptr;
    }
    return sws;
}

bool ConvertSameSize(SwsContext* sws, const AVFrame* src, AVPixelFormat dstFormat, uint8_t* out, int outStride)
{
    // The destination frame only borrows out, which must hold outStride × height bytes.
    AVFrame* dst = av_frame_alloc();
    if (!dst)
        return false;
    dst->format = dstFormat;
    dst->width = src->width;
    dst->height = src->height;
    dst->data[0] = out;
    dst->linesize[0] = outStride;
    // The picture stays the caller's: a reference that frees nothing.
    dst->buf[0] = av_buffer_create(out, size_t(outStride) * size_t(src->height), [](void*, uint8_t*) {},
                                   nullptr, 0);
    const bool ok = dst->buf[0] && sws_scale_frame(sws, dst, src) >= 0;
    av_frame_free(&dst);
    return ok;
}

} // namespace qt
