// Movie services: QuickTime codec types and sound formats against FFmpeg's codecs.
#include "platform/media_internal.h"

namespace qt {

namespace {
// Reverses the byte order; for example, 0x44332211 becomes 0x11223344.
OSType FromMkTag(uint32_t tag) {  // FFmpeg keeps tags first-character-lowest
    return (OSType(tag & 0xff) << 24) | (OSType((tag >> 8) & 0xff) << 16) |
           (OSType((tag >> 16) & 0xff) << 8) | OSType(tag >> 24);
}
// Reversing the bytes twice restores them, so the same function converts in both directions.
uint32_t ToMkTag(OSType t) { return FromMkTag(t); }  // the swap is its own inverse

// Width 720 is standard definition, where 4:2:2 picks 'dv5n' or 'dv5p' by height and 480 lines
// otherwise picks 'dvc '; heights of 720 and 1080 pick an HD pair, with dsf 1 choosing the first
// code of each pair; any other size gives 'dvc '.
OSType DvType(int width, int height, int pixFmt, int dsf) {
    if (width == 720) {
        if (pixFmt == AV_PIX_FMT_YUV422P) return height == 480 ? FourCC("dv5n") : FourCC("dv5p");
        if (height == 480) return FourCC("dvc ");
        return pixFmt == AV_PIX_FMT_YUV420P ? FourCC("dvcp") : FourCC("dvpp");
    }
    if (height == 720) return dsf == 1 ? FourCC("dvhq") : FourCC("dvhp");
    if (height == 1080) return dsf == 1 ? FourCC("dvh5") : FourCC("dvh6");
    return FourCC("dvc ");
}
}  // namespace

OSType DvTypeFor(int width, int height, int pixFmt, int dsf) { return DvType(width, height, pixFmt, dsf); }

// DV, raw and MJPEG get fixed codes; other codecs are looked up first in FFmpeg's MOV tag table,
// then in its RIFF table, giving 0 when neither table knows the codec.
OSType CodecTypeFor(AVCodecID id, int width, int height, int pixFmt, int dvDsf) {
    if (id == AV_CODEC_ID_DVVIDEO) return DvType(width, height, pixFmt, dvDsf);
    if (id == AV_CODEC_ID_RAWVIDEO) return fourcc::kRawCodec;
    if (id == AV_CODEC_ID_MJPEG) return FourCC("jpeg");
    const AVCodecTag* const tables[] = {avformat_get_mov_video_tags(), nullptr};
    unsigned tag = av_codec_get_tag(tables, id);
    if (!tag) {
        const AVCodecTag* const riff[] = {avformat_get_riff_video_tags(), nullptr};
        tag = av_codec_get_tag(riff, id);
    }
    return tag ? FromMkTag(tag) : 0;
}

// Every DV code maps to DV video, including codes that CodecTypeFor never produces; other codes go
// through the same two tables in the same order.
AVCodecID CodecIdForType(OSType cType) {
    switch (cType) {
    case FourCC("dvc "): case FourCC("dvcp"): case FourCC("dvpp"): case FourCC("dv50"):
    case FourCC("dv5n"): case FourCC("dv5p"): case FourCC("AVd1"): case FourCC("avd1"):
    case FourCC("AVdv"): case FourCC("dvsd"): case FourCC("dvh5"): case FourCC("dvh6"):
    case FourCC("dvhp"): case FourCC("dvhq"): case FourCC("dvh1"): case FourCC("dvhd"):
        return AV_CODEC_ID_DVVIDEO;
    case FourCC("raw "):
        return AV_CODEC_ID_RAWVIDEO;
    case FourCC("jpeg"):
        return AV_CODEC_ID_MJPEG;
    default:
        break;
    }
    const AVCodecTag* const tables[] = {avformat_get_mov_video_tags(), nullptr};
    AVCodecID id = av_codec_get_id(tables, ToMkTag(cType));
    if (id == AV_CODEC_ID_NONE) {
        const AVCodecTag* const riff[] = {avformat_get_riff_video_tags(), nullptr};
        id = av_codec_get_id(riff, ToMkTag(cType));
    }
    return id;
}

// DV HD frames are coded narrower than they are shown: 1280 or 1440 by 1080 displays at 1920, and
// 960 by 720 at 1280; all other sizes display as coded.
void DisplaySize(AVCodecID id, int codedWidth, int codedHeight, int* width, int* height) {
    *width = codedWidth;
    *height = codedHeight;
    if (id != AV_CODEC_ID_DVVIDEO) return;
    if (codedHeight == 1080 && (codedWidth == 1280 || codedWidth == 1440)) *width = 1920;
    if (codedHeight == 720 && codedWidth == 960) *width = 1280;
}

void DescribeVideo(const AVCodecParameters* par, OSType cType,
                   std::shared_ptr<CodecParameters> codec, SampleDescription* desc) {
    *desc = SampleDescription{};
    desc->descSize = 86;
    desc->dataFormat = cType;
    int w = 0, h = 0;
    DisplaySize(par->codec_id, par->width, par->height, &w, &h);
    // Clamped to 32767 so the size fits the description's 16-bit fields.
    desc->width = int16_t(std::min(w, 32767));
    desc->height = int16_t(std::min(h, 32767));
    desc->depth = 24;
    const AVPixFmtDescriptor* pd =
        par->format >= 0 ? av_pix_fmt_desc_get(AVPixelFormat(par->format)) : nullptr;
    // Depth is 32 when the pixel format has alpha or samples are 32 bits, and 24 otherwise.
    if ((pd && (pd->flags & AV_PIX_FMT_FLAG_ALPHA)) || par->bits_per_coded_sample == 32)
        desc->depth = 32;
    const AVCodecDescriptor* cd = avcodec_descriptor_get(par->codec_id);
    desc->name = cd ? cd->long_name ? cd->long_name : cd->name : "";
    // Only DV has a fixed frame size for dataSize; it is looked up from the codec parameters' size
    // and format, not from par.
    if (codec && codec->codecId == AV_CODEC_ID_DVVIDEO) {
        const AVDVProfile* p = av_dv_codec_profile2(codec->width, codec->height,
                                                    AVPixelFormat(codec->pixFmt),
                                                    AVRational{0, 1});
        if (p) desc->dataSize = p->frame_size;
    }
    desc->codec = std::move(codec);
}

// Signed 8-bit and 16-bit big-endian both give 'twos', and PcmCodecForFormat tells them apart by
// sample width; codecs not listed give 0.
OSType SoundFormatFor(AVCodecID id) {
    switch (id) {
    case AV_CODEC_ID_PCM_S16LE: return FourCC("sowt");
    case AV_CODEC_ID_PCM_S16BE: return FourCC("twos");
    case AV_CODEC_ID_PCM_S8: return FourCC("twos");
    case AV_CODEC_ID_PCM_U8: return FourCC("raw ");
    case AV_CODEC_ID_PCM_S24BE: return FourCC("in24");
    case AV_CODEC_ID_PCM_S32BE: return FourCC("in32");
    case AV_CODEC_ID_PCM_F32BE: return FourCC("fl32");
    case AV_CODEC_ID_PCM_F64BE: return FourCC("fl64");
    default: return 0;
    }
}

AVCodecID PcmCodecForFormat(OSType format, int bits) {
    switch (format) {
    // Little-endian samples of the AVI sources keep their width.
    case FourCC("sowt"):
        // For example, 24 bits gives signed 24-bit little-endian, and any width other than 8, 24
        // or 32 gives 16-bit.
        return bits == 8    ? AV_CODEC_ID_PCM_S8
               : bits == 24 ? AV_CODEC_ID_PCM_S24LE
               : bits == 32 ? AV_CODEC_ID_PCM_S32LE
                            : AV_CODEC_ID_PCM_S16LE;
    case FourCC("twos"): return bits == 8 ? AV_CODEC_ID_PCM_S8 : AV_CODEC_ID_PCM_S16BE;
    case FourCC("raw "): return AV_CODEC_ID_PCM_U8;
    case FourCC("in24"): return AV_CODEC_ID_PCM_S24BE;
    case FourCC("in32"): return AV_CODEC_ID_PCM_S32BE;
    case FourCC("fl32"): return AV_CODEC_ID_PCM_F32BE;
    case FourCC("fl64"): return AV_CODEC_ID_PCM_F64BE;
    default: return AV_CODEC_ID_NONE;
    }
}

}  // namespace qt
