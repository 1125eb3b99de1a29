// Movie services: offscreen pictures and the image codecs (decompress a sample
// into a picture, compress a picture into one key frame).
#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

#include "platform/media_internal.h"
#include "platform/yuv411_rgb.h"

namespace qt {

// ---------------------------------------------------------------- offscreen pictures
int PixMapBytesPerPixel(const PixMap* pm) {
    // Only three formats are known; any other format, or a null pixmap, gives 0, which callers
    // treat as unusable.
    if (!pm) return 0;
    switch (pm->pixelFormat) {
    case k24RGBPixelFormat: return 3;
    case k32ARGBPixelFormat: return 4;
    case fourcc::kYuvsPixelFormat: return 2;
    default: return 0;
    }
}

AVPixelFormat PixMapAvFormat(const PixMap* pm) {
    switch (pm ? pm->pixelFormat : 0) {
    case k24RGBPixelFormat: return AV_PIX_FMT_RGB24;
    case k32ARGBPixelFormat: return AV_PIX_FMT_ARGB;
    case fourcc::kYuvsPixelFormat: return AV_PIX_FMT_YUYV422;
    default: return AV_PIX_FMT_NONE;
    }
}

// Clips r, given in the pixmap's coordinates, to the pixmap and returns the area relative to its
// top-left corner; a null r means the whole pixmap. Bounds (10,10)-(110,60) with r (0,20)-(50,100)
// give x 0, y 10, w 40, h 40.
bool PixMapArea(const PixMap* pm, const Rect* r, int* x, int* y, int* w, int* h) {
    if (!pm || !pm->baseAddr) return false;
    int bpp = PixMapBytesPerPixel(pm);
    int pw = pm->bounds.right - pm->bounds.left, ph = pm->bounds.bottom - pm->bounds.top;
    // A row must hold at least pw × bpp bytes; rowBytes is later used to step from row to row.
    if (bpp == 0 || pw <= 0 || ph <= 0 || pm->rowBytes < pw * bpp) return false;
    int x0 = 0, y0 = 0, x1 = pw, y1 = ph;
    if (r) {
        x0 = std::max(0, r->left - pm->bounds.left);
        y0 = std::max(0, r->top - pm->bounds.top);
        x1 = std::min(pw, r->right - pm->bounds.left);
        y1 = std::min(ph, r->bottom - pm->bounds.top);
    }
    // An empty rectangle, or one wholly outside the pixmap, fails.
    if (x1 <= x0 || y1 <= y0) return false;
    *x = x0;
    *y = y0;
    *w = x1 - x0;
    *h = y1 - y0;
    return true;
}

namespace {
// Builds a zeroed offscreen picture; *out is set only when every step succeeds, and the caller
// owns the result until DisposeGWorld.
OSErr MakeGWorld(GWorldPtr* out, OSType format, const Rect* bounds) {
    if (!out || !bounds) return paramErr;
    *out = nullptr;
    int w = bounds->right - bounds->left, h = bounds->bottom - bounds->top;
    if (w <= 0 || h <= 0) return paramErr;
    auto world = std::make_unique<GWorldObject>();
    world->pixmap.pixelFormat = format;
    int bpp = PixMapBytesPerPixel(&world->pixmap);
    if (bpp == 0) return paramErr;
    world->pixmap.pixelSize = int16_t(bpp * 8);
    // Rows are rounded up to a multiple of 16 bytes; 100 RGB pixels take 300 bytes and get 304.
    world->pixmap.rowBytes = (w * bpp + 15) & ~15;
    world->pixmap.bounds = *bounds;
    try {
        world->pixels.assign(size_t(world->pixmap.rowBytes) * size_t(h) + 64, 0);
    } catch (const std::bad_alloc&) {
        return memFullErr;
    }
    world->pixmap.baseAddr = world->pixels.data();
    world->width = int16_t(w);
    world->height = int16_t(h);
    *out = world.release();
    return noErr;
}
}  // namespace

OSErr NewGWorld(GWorldPtr* out, int16_t pixelDepth, const Rect* bounds, void*, GDHandle, int32_t) {
    // Depth 32 gives ARGB, and 24 or 0 gives RGB; any other depth gives format 0, which MakeGWorld
    // rejects with paramErr.
    OSType fmt = pixelDepth == 32 ? k32ARGBPixelFormat
                 : pixelDepth == 24 || pixelDepth == 0 ? k24RGBPixelFormat
                                                        : 0;
    return Fail(MakeGWorld(out, fmt, bounds));
}

OSErr QTNewGWorld(GWorldPtr* out, OSType pixelFormat, const Rect* bounds, void*, GDHandle,
                  int32_t) {
    return Fail(MakeGWorld(out, pixelFormat, bounds));
}

void DisposeGWorld(GWorldPtr world) {
    CGrafPtr cur = nullptr;
    GetGWorld(&cur, nullptr);
    // A world that is current is unset first, so GetGWorld never hands back the freed world.
    if (cur == world) SetGWorld(nullptr, nullptr);
    delete world;
}

PixMapHandle GetGWorldPixMap(GWorldPtr world) { return world ? &world->pixmap : nullptr; }
// Pixels live in the world's own buffer, so locking only checks for null and unlocking does
// nothing.
bool LockPixels(PixMapHandle pm) { return pm != nullptr; }
void UnlockPixels(PixMapHandle) {}
uint8_t* GetPixBaseAddr(PixMapHandle pm) { return pm ? pm->baseAddr : nullptr; }
int32_t GetPixRowBytes(PixMapHandle pm) { return pm ? pm->rowBytes : 0; }

// ---------------------------------------------------------------- decoding
namespace {
// The calling thread's choice of codec threads (0: none).
thread_local int tCodecThreads = 0;

// Slice threads for a codec: standard-definition DV frames are small enough
// that more than four threads cost more in wake-ups than they gain; other
// codecs take FFmpeg's choice.
int SliceThreadsFor(AVCodecID id, int width, int height) {
    // A thread's own setting takes precedence over the DV rule; 720 by 576 is the largest DV
    // picture that gets 4 threads, and 0 leaves the choice to FFmpeg.
    if (tCodecThreads > 0) return tCodecThreads;
    return id == AV_CODEC_ID_DVVIDEO && width * height <= 720 * 576 ? 4 : 0;
}
}  // namespace

void SetCodecThreadsOfThisThread(int threads) { tCodecThreads = std::max(0, threads); }

// One FFmpeg decoder per set of codec parameters, opened on first use and guarded by lock. For
// codecs that reorder frames, nextFeed is the next sample to send and nextOutput is the display
// index of the next picture to come out; -1 means unknown and forces a restart.
class DecoderSession {
public:
    // Below this sample index a restart decodes from sample 0 instead of from the nearest earlier
    // sync sample.
    static constexpr int64_t kRestartFromTop = 2000;
    std::mutex lock;
    AVCodecContext* ctx = nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    SwsContext* sws = nullptr;
    SwsContext* sameSize = nullptr;  // unscaled conversions of large pictures
    bool openFailed = false;
    int64_t nextFeed = -1, nextOutput = -1;
    bool drained = false;

    ~DecoderSession() {
        avcodec_free_context(&ctx);
        av_frame_free(&frame);
        av_packet_free(&pkt);
        sws_freeContext(sws);
        sws_freeContext(sameSize);
    }

    // Opens only once; a failed open is remembered, so later calls return noCodecErr without
    // trying again.
    OSErr Open(const CodecParameters& cp) {
        if (ctx) return noErr;
        if (openFailed) return noCodecErr;
        const AVCodec* dec = avcodec_find_decoder(cp.codecId);
        if (!dec || !frame || !pkt) {
            openFailed = true;
            return noCodecErr;
        }
        ctx = avcodec_alloc_context3(dec);
        if (!ctx) return memFullErr;
        ctx->width = cp.width;
        ctx->height = cp.height;
        if (cp.pixFmt >= 0) ctx->pix_fmt = AVPixelFormat(cp.pixFmt);
        ctx->bits_per_coded_sample = cp.bitsPerCodedSample;
        ctx->sample_aspect_ratio = cp.sampleAspect;
        if (!cp.extradata.empty()) {
            // The copy is followed by FFmpeg's zeroed input padding, which FFmpeg requires after
            // extradata.
            ctx->extradata = static_cast<uint8_t*>(
                av_mallocz(cp.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!ctx->extradata) return memFullErr;
            std::memcpy(ctx->extradata, cp.extradata.data(), cp.extradata.size());
            ctx->extradata_size = int(cp.extradata.size());
        }
        ctx->thread_type = FF_THREAD_SLICE;
        ctx->thread_count = SliceThreadsFor(cp.codecId, cp.width, cp.height);
        if (avcodec_open2(ctx, dec, nullptr) < 0) {
            avcodec_free_context(&ctx);
            openFailed = true;
            return noCodecErr;
        }
        return noErr;
    }

    OSErr SendBytes(const uint8_t* data, int64_t size) {
        // The bound keeps size plus padding within int. EAGAIN, meaning the decoder is full,
        // counts as success.
        if (size <= 0 || size > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE) return codecBadDataErr;
        av_packet_unref(pkt);
        if (av_new_packet(pkt, int(size)) < 0) return memFullErr;
        std::memcpy(pkt->data, data, size_t(size));
        pkt->flags |= AV_PKT_FLAG_KEY;
        int r = avcodec_send_packet(ctx, pkt);
        av_packet_unref(pkt);
        return r < 0 && r != AVERROR(EAGAIN) ? codecBadDataErr : noErr;
    }

    // One picture per sample: intra codecs and data that does not come from a media.
    OSErr DecodeDirect(const uint8_t* data, int64_t size) {
        // Sends one sample and expects its picture at once; a decoder that holds the picture back
        // yields codecErr.
        OSErr e = SendBytes(data, size);
        if (e) return e;
        int r = avcodec_receive_frame(ctx, frame);
        if (r == AVERROR(EAGAIN)) return codecErr;
        return r < 0 ? codecBadDataErr : noErr;
    }

    // Pictures of a media with reordered frames: the n-th sample read gives the
    // n-th picture in display order.  Reads ahead from the media as needed.
    OSErr DecodeInOrder(SampleSource& src, int64_t index) {
        const int64_t n = int64_t(src.samples.size());
        if (index < 0 || index >= n) return invalidTime;
        if (index != nextOutput) {
            // Counting pictures is exact from the first sample and from key
            // frames of closed groups; near the start, decode from the top so
            // that open groups (leading B pictures) count right as well.
            avcodec_flush_buffers(ctx);
            // A jump restarts at the sync sample at or before index; asking for 2500 steps back to
            // such a sample, while asking for 1500 starts at 0. Sample 0 is used even when it is
            // not marked sync.
            int64_t s = index < kRestartFromTop ? 0 : index;
            while (s > 0 && !src.samples[size_t(s)].sync) --s;
            nextFeed = s;
            nextOutput = s;
            drained = false;
        }
        std::vector<uint8_t> bytes;
        // Each pass takes a picture if one is ready, counting display indices until index is
        // reached. Otherwise it feeds the next sample, then sends the end-of-stream flush once,
        // then gives up. The guard bounds the passes.
        for (int guard = 0; guard < 100000; ++guard) {
            int r = avcodec_receive_frame(ctx, frame);
            if (r == 0) {
                // nextOutput advances on the match too, so it names the picture that a following
                // sequential request will want.
                if (nextOutput++ == index) return noErr;
                continue;
            }
            // At end of stream or on a decode error, nextOutput becomes -1, so the next call
            // restarts.
            if (r == AVERROR_EOF) {
                nextOutput = -1;
                return codecErr;
            }
            if (r != AVERROR(EAGAIN)) {
                nextOutput = -1;
                return codecBadDataErr;
            }
            if (nextFeed < n) {
                const SampleEntry& e = src.samples[size_t(nextFeed++)];
                if (!ReadSampleBytes(src, e, &bytes)) return badDataFormat;
                SendBytes(bytes.data(), int64_t(bytes.size()));  // a bad packet is skipped
            } else if (!drained) {
                avcodec_send_packet(ctx, nullptr);
                drained = true;
            } else {
                // Every sample has been sent and the decoder drained without reaching index.
                return codecErr;
            }
        }
        return codecErr;
    }
};

std::shared_ptr<DecoderSession> NewDecoderSession() { return std::make_shared<DecoderSession>(); }

namespace {
// From this size on, pictures converted without scaling are shared out
// among slice threads.
constexpr int kThreadedConversionPixels = 320 * 240;

// Converts a decoded picture into the destination area, scaling it to
// (tw x th) first.
OSErr FramePut(DecoderSession& s, int tw, int th, PixMap* dst, int ax, int ay, int aw, int ah) {
    // There are three paths. Limited-range 4:1:1 to RGB at its own size uses the local converter.
    // Own-size pictures of at least 320×240 try the threaded converter, falling through to swscale
    // if it fails. Everything else is scaled to tw×th, straight into the area when the target size
    // equals it, and through a temporary when clipped.
    AVFrame* f = s.frame;
    AVPixelFormat dfmt = PixMapAvFormat(dst);
    if (f->width <= 0 || f->height <= 0 || tw <= 0 || th <= 0) return codecErr;
    const int bpp = PixMapBytesPerPixel(dst);
    // out addresses the top-left pixel of the destination area.
    uint8_t* out = dst->baseAddr + size_t(ay) * size_t(dst->rowBytes) + size_t(ax) * size_t(bpp);
    if (f->format == AV_PIX_FMT_YUV411P && f->color_range != AVCOL_RANGE_JPEG && dfmt == AV_PIX_FMT_RGB24 &&
        tw == aw && th == ah && tw == f->width && th == f->height && Yuv411ToRgb24Fits(tw)) {
        // NTSC DV to RGB at its own size: our own converter.
        Yuv411ToRgb24(Yuv411Planes{f->data[0], f->data[1], f->data[2], f->linesize[0], f->linesize[1], f->linesize[2]},
                      out, dst->rowBytes, tw, th);
        return noErr;
    }
    if (tw == aw && th == ah && tw == f->width && th == f->height && tw * th >= kThreadedConversionPixels) {
        // The converter uses the thread's codec-thread setting, or 4 when none is set.
        s.sameSize = SameSizeConverter(s.sameSize, f, dfmt, tCodecThreads > 0 ? tCodecThreads : 4);
        if (s.sameSize && ConvertSameSize(s.sameSize, f, dfmt, out, dst->rowBytes)) return noErr;
    }
    s.sws = PictureScaler(s.sws, f, tw, th, dfmt);
    if (!s.sws) return codecErr;
    if (tw == aw && th == ah) {
        uint8_t* planes[4] = {out, nullptr, nullptr, nullptr};
        int strides[4] = {dst->rowBytes, 0, 0, 0};
        sws_scale(s.sws, f->data, f->linesize, 0, f->height, planes, strides);
        return noErr;
    }
    // Clipped: convert whole, copy the visible part.
    std::vector<uint8_t> tmp(size_t(tw) * size_t(th) * size_t(bpp) + 64);
    uint8_t* planes[4] = {tmp.data(), nullptr, nullptr, nullptr};
    int strides[4] = {tw * bpp, 0, 0, 0};
    sws_scale(s.sws, f->data, f->linesize, 0, f->height, planes, strides);
    // Only the overlap is copied; with tw 720 and aw 400, each row copies 400 pixels, starting at
    // the converted picture's left edge.
    int cw = std::min(aw, tw), ch = std::min(ah, th);
    for (int y = 0; y < ch; ++y)
        std::memcpy(out + size_t(y) * size_t(dst->rowBytes), tmp.data() + size_t(y) * size_t(tw * bpp),
                    size_t(cw) * size_t(bpp));
    return noErr;
}

// Whether sample `index` of the source holds exactly these bytes.
bool SampleHolds(SampleSource& src, int64_t index, const uint8_t* data, int64_t size) {
    if (index < 0 || index >= int64_t(src.samples.size())) return false;
    const SampleEntry& e = src.samples[size_t(index)];
    // Sizes are compared first, so a mismatch in size needs no read.
    if (e.size != size) return false;
    std::vector<uint8_t> bytes;
    return ReadSampleBytes(src, e, &bytes) && std::memcmp(bytes.data(), data, size_t(size)) == 0;
}

// Codec parameters for descriptions that carry none (built by hand).
std::shared_ptr<const CodecParameters> ParamsFromFields(const SampleDescription* desc,
                                                        const uint8_t* data, int64_t size) {
    // For DV, the frame's own header decides size and pixel format when recognised; raw takes RGB
    // or ARGB by depth. Each call makes a new DecoderSession, so a description without codec
    // parameters gets a fresh decoder every time.
    auto cp = std::make_shared<CodecParameters>();
    cp->mediaType = AVMEDIA_TYPE_VIDEO;
    cp->codecId = CodecIdForType(desc->dataFormat);
    cp->width = desc->width;
    cp->height = desc->height;
    if (cp->codecId == AV_CODEC_ID_DVVIDEO && data) {
        const AVDVProfile* p = av_dv_frame_profile(nullptr, data, unsigned(std::min<int64_t>(size, INT32_MAX)));
        if (p) {
            cp->width = p->width;
            cp->height = p->height;
            cp->pixFmt = p->pix_fmt;
        }
    } else if (cp->codecId == AV_CODEC_ID_RAWVIDEO) {
        cp->pixFmt = desc->depth == 32 ? AV_PIX_FMT_ARGB : AV_PIX_FMT_RGB24;
        cp->bitsPerCodedSample = desc->depth == 32 ? 32 : 24;
    }
    cp->decoder = std::make_shared<DecoderSession>();
    return cp;
}
}  // namespace

// Decodes one sample into dstRect of dst, or into the whole pixmap when dstRect is null. Codecs
// that reorder frames and whose parameters still reach their sample source decode by sample index
// in display order; all others decode the given bytes directly.
OSErr DecodeIntoPixMap(const uint8_t* data, int64_t size, const SampleDescription* desc,
                       int64_t sampleIndex, PixMap* dst, const Rect* dstRect) {
    // Null data is allowed only with size 0 or less, and such a call then fails as an empty
    // sample.
    if (!desc || !dst || (!data && size > 0)) return paramErr;
    int ax, ay, aw, ah;
    if (!PixMapArea(dst, dstRect, &ax, &ay, &aw, &ah)) return paramErr;
    if (size <= 0) return codecBadDataErr;  // an empty sample
    std::shared_ptr<const CodecParameters> cp = desc->codec;
    if (!cp || !cp->decoder) cp = ParamsFromFields(desc, data, size);
    if (cp->codecId == AV_CODEC_ID_NONE) return noCodecErr;
    DecoderSession& s = *cp->decoder;
    // The lock is held through decoding and conversion, because the frame, the scalers and the
    // order counters are shared by every user of these parameters.
    std::lock_guard<std::mutex> g(s.lock);
    OSErr e = s.Open(*cp);
    if (e) return e;
    std::shared_ptr<SampleSource> src = cp->source.lock();
    const AVCodecDescriptor* cd = avcodec_descriptor_get(cp->codecId);
    bool reorder = cd && (cd->props & AV_CODEC_PROP_REORDER);
    if (reorder && src && sampleIndex >= 0) {
        // The description may be older than the data (read once, reused):
        // take the sample whose bytes these are, near where decoding stands.
        if (data && size > 0 && !SampleHolds(*src, sampleIndex, data, size)) {
            // Searches outward from where decoding stands, or from the given index, up to 16
            // samples either way, for a sample with exactly these bytes; if none matches, the
            // given index is kept.
            for (int64_t d = 0; d <= 16; ++d) {
                const int64_t base = s.nextOutput >= 0 ? s.nextOutput : sampleIndex;
                if (SampleHolds(*src, base + d, data, size)) {
                    sampleIndex = base + d;
                    break;
                }
                if (d > 0 && SampleHolds(*src, base - d, data, size)) {
                    sampleIndex = base - d;
                    break;
                }
            }
        }
        e = s.DecodeInOrder(*src, sampleIndex);
    } else {
        if (!data || size <= 0) return paramErr;
        // A direct decode breaks any display-order run, so the next in-order request restarts.
        s.nextOutput = -1;
        e = s.DecodeDirect(data, size);
    }
    if (e) return e;
    int tw = aw, th = ah;
    if (!dstRect) {
        // Without dstRect the picture is scaled to its display size (a DV HD frame is stretched to
        // 1920 or 1280 wide) and clipped to the pixmap's area.
        DisplaySize(cp->codecId, s.frame->width, s.frame->height, &tw, &th);
    }
    e = FramePut(s, tw, th, dst, ax, ay, aw, ah);
    // The frame is released after conversion so that the next receive starts from an empty frame.
    av_frame_unref(s.frame);
    return e;
}

OSErr FDecompressImage(const uint8_t* data, int64_t size, const ImageDescription* desc,
                       PixMapHandle dst, const Rect* dstRect, CodecQ) {
    if (!desc) return Fail(badImageDescription);
    // desc->sampleIndex lets a codec that reorders frames pick the picture by display order.
    return Fail(DecodeIntoPixMap(data, size, desc, desc->sampleIndex, dst, dstRect));
}

OSErr DecompressImage(const uint8_t* data, int64_t size, const ImageDescription* desc,
                      PixMapHandle dst, const Rect* dstRect) {
    return FDecompressImage(data, size, desc, dst, dstRect, codecMaxQuality);
}

// The copy gets its own copy of the codec parameters with a new DecoderSession, so decoding
// through it neither waits for nor moves the original's decoder; a description without parameters
// is returned as it is.
ImageDescription WithOwnDecoder(const ImageDescription& desc) {
    ImageDescription own = desc;
    if (desc.codec) {
        auto cp = std::make_shared<CodecParameters>(*desc.codec);
        cp->decoder = std::make_shared<DecoderSession>();
        own.codec = std::move(cp);
    }
    return own;
}

// ---------------------------------------------------------------- encoding
namespace {
struct EncoderSpec {
    AVCodecID id = AV_CODEC_ID_NONE;
    const char* encoderName = nullptr;  // a specific encoder, or null for the default
    int width = 0, height = 0;          // coded size; 0 = the picture's
    int displayWidth = 0, displayHeight = 0;
    AVPixelFormat pixFmt = AV_PIX_FMT_NONE;
    AVRational timeBase{1, 25};
    int frameBytes = 0;                 // fixed frame size, 0 when it varies
};

// Modes 1 to 8 each fix the coded size, display size, pixel format, frame time base and bytes per
// frame; mode 3 is 1440×1080 coded, shown at 1920×1080, 25 frames a second, 576000 bytes a frame.
// Other modes return false.
bool SpecForDvMode(int mode, EncoderSpec* s) {
    struct M { int w, h, dw, dh; AVPixelFormat fmt; AVRational tb; int bytes; };
    static const M modes[9] = {
        {0, 0, 0, 0, AV_PIX_FMT_NONE, {0, 1}, 0},
        {1280, 1080, 1920, 1080, AV_PIX_FMT_YUV422P, {1001, 30000}, 480000},
        {960, 720, 1280, 720, AV_PIX_FMT_YUV422P, {1001, 60000}, 240000},
        {1440, 1080, 1920, 1080, AV_PIX_FMT_YUV422P, {1, 25}, 576000},
        {960, 720, 1280, 720, AV_PIX_FMT_YUV422P, {1, 50}, 288000},
        {720, 480, 720, 480, AV_PIX_FMT_YUV411P, {1001, 30000}, 120000},
        {720, 576, 720, 576, AV_PIX_FMT_YUV420P, {1, 25}, 144000},
        {720, 576, 720, 576, AV_PIX_FMT_YUV422P, {1, 25}, 288000},
        {720, 480, 720, 480, AV_PIX_FMT_YUV422P, {1001, 30000}, 240000},
    };
    if (mode < 1 || mode > 8) return false;
    const M& m = modes[mode];
    s->id = AV_CODEC_ID_DVVIDEO;
    s->width = m.w;
    s->height = m.h;
    s->displayWidth = m.dw;
    s->displayHeight = m.dh;
    s->pixFmt = m.fmt;
    s->timeBase = m.tb;
    s->frameBytes = m.bytes;
    return true;
}

bool SpecFor(CodecType cType, int picW, int picH, int codecMode, EncoderSpec* s) {
    AVCodecID id = CodecIdForType(cType);
    if (id == AV_CODEC_ID_DVVIDEO) {
        // A codecMode of 1 to 8 overrides the type; otherwise the type and picture height choose,
        // so 'dv50' with 576 lines picks mode 7 and with 480 lines mode 8.
        if (codecMode >= 1 && codecMode <= 8) return SpecForDvMode(codecMode, s);
        switch (cType) {
        case FourCC("dvc "): case FourCC("dvsd"): return SpecForDvMode(5, s);
        case FourCC("dvcp"): return SpecForDvMode(6, s);
        case FourCC("AVdv"): return SpecForDvMode(picH > 500 ? 6 : 5, s);
        case FourCC("dvpp"):  // DVCPRO: 4:1:1 at 625 lines too
            // Only the pixel format changes, so size, rate and frame bytes stay those of mode 6.
            SpecForDvMode(6, s);
            s->pixFmt = AV_PIX_FMT_YUV411P;
            return true;
        case FourCC("dv50"): case FourCC("dv5n"): case FourCC("dv5p"):
            return SpecForDvMode(picH > 500 ? 7 : 8, s);
        case FourCC("dvh5"): return SpecForDvMode(picH > 720 ? 3 : 4, s);
        case FourCC("dvhq"): return SpecForDvMode(4, s);
        case FourCC("dvhp"): return SpecForDvMode(2, s);
        default:  // 'AVd1' and the other DVCPRO HD codes
            return SpecForDvMode(picW > 1280 || picH > 720 ? 1 : 2, s);
        }
    }
    // Other codecs encode at the area's own size; only the five listed get a pixel format, and any
    // other codec fails.
    s->id = id;
    s->width = picW;
    s->height = picH;
    s->displayWidth = picW;
    s->displayHeight = picH;
    switch (id) {
    case AV_CODEC_ID_RAWVIDEO: s->pixFmt = AV_PIX_FMT_RGB24; break;
    case AV_CODEC_ID_MJPEG: s->pixFmt = AV_PIX_FMT_YUVJ422P; break;
    case AV_CODEC_ID_PNG: s->pixFmt = AV_PIX_FMT_RGB24; break;
    case AV_CODEC_ID_QTRLE: s->pixFmt = AV_PIX_FMT_RGB24; break;
    case AV_CODEC_ID_PRORES: s->pixFmt = AV_PIX_FMT_YUV422P10LE; s->encoderName = "prores_ks"; break;
    default: return false;
    }
    return true;
}

struct Encoder {
    AVCodecContext* ctx = nullptr;
    SwsContext* sws = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* pkt = nullptr;
    int64_t nextPts = 0;  // encoders want rising times
    ~Encoder() {
        avcodec_free_context(&ctx);
        sws_freeContext(sws);
        av_frame_free(&frame);
        av_packet_free(&pkt);
    }
};

// Encoders kept per thread, so that a run does not set one up per frame.
struct EncoderCache {
    // The key holds codec, size, pixel format, time base, MJPEG quality (0 for other codecs) and
    // thread count, so a change in any of them builds another encoder.
    std::map<std::tuple<int, int, int, int, int, int, int, int>, std::unique_ptr<Encoder>> items;
};
thread_local EncoderCache tEncoders;

// Returns a cached encoder, or builds, opens and caches a new one; on any failure it returns
// nullptr and the partly built encoder is freed by its destructor. Every encoder here is
// intra-only: gop size 0 and no B frames.
Encoder* GetEncoder(const EncoderSpec& s, CodecQ quality) {
    auto key = std::make_tuple(int(s.id), s.width, s.height, int(s.pixFmt), s.timeBase.num,
                               s.timeBase.den, s.id == AV_CODEC_ID_MJPEG ? int(quality) : 0, tCodecThreads);
    auto it = tEncoders.items.find(key);
    if (it != tEncoders.items.end()) return it->second.get();
    const AVCodec* codec = s.encoderName ? avcodec_find_encoder_by_name(s.encoderName)
                                         : avcodec_find_encoder(s.id);
    if (!codec) return nullptr;
    auto e = std::make_unique<Encoder>();
    e->ctx = avcodec_alloc_context3(codec);
    e->frame = av_frame_alloc();
    e->pkt = av_packet_alloc();
    if (!e->ctx || !e->frame || !e->pkt) return nullptr;
    e->ctx->width = s.width;
    e->ctx->height = s.height;
    e->ctx->pix_fmt = s.pixFmt;
    e->ctx->time_base = s.timeBase;
    e->ctx->framerate = av_inv_q(s.timeBase);
    e->ctx->gop_size = 0;
    e->ctx->max_b_frames = 0;
    e->ctx->thread_type = FF_THREAD_SLICE;
    e->ctx->thread_count = SliceThreadsFor(s.id, s.width, s.height);
    if (s.id == AV_CODEC_ID_MJPEG) {
        // Quality 0..1023 maps linearly onto qscale 31..2: 1023 gives 2, 0 gives 31, and 512 gives
        // 2 + 511×29/1023 = 16.
        int q = 2 + (1023 - std::clamp(quality, 0, 1023)) * 29 / 1023;
        e->ctx->flags |= AV_CODEC_FLAG_QSCALE;
        e->ctx->global_quality = FF_QP2LAMBDA * q;
        e->ctx->color_range = AVCOL_RANGE_JPEG;
    }
    if (avcodec_open2(e->ctx, codec, nullptr) < 0) return nullptr;
    e->frame->format = s.pixFmt;
    e->frame->width = s.width;
    e->frame->height = s.height;
    if (av_frame_get_buffer(e->frame, 0) < 0) return nullptr;
    // With more than eight encoders cached, the whole cache is emptied before the new one is
    // added, and pointers returned earlier become invalid.
    if (tEncoders.items.size() > 8) tEncoders.items.clear();
    Encoder* raw = e.get();
    tEncoders.items.emplace(key, std::move(e));
    return raw;
}
}  // namespace

// Encodes the area of src as one key frame into *data and replaces *desc with a new description
// whose codec parameters carry a new decoder; DV types rescale the area to the mode's coded size.
OSErr CompressImage(PixMapHandle src, const Rect* srcRect, CodecQ quality, CodecType cType,
                    ImageDescription* desc, std::vector<uint8_t>* data, int codecMode) {
    if (!src || !desc || !data) return Fail(paramErr);
    int ax, ay, aw, ah;
    if (!PixMapArea(src, srcRect, &ax, &ay, &aw, &ah)) return Fail(paramErr);
    EncoderSpec spec;
    if (!SpecFor(cType, aw, ah, codecMode, &spec)) return Fail(noCodecErr);
    if (spec.width <= 0 || spec.height <= 0 || spec.width > 16384 || spec.height > 16384)
        return Fail(codecSizeErr);
    Encoder* e = GetEncoder(spec, quality);
    if (!e) return Fail(noCodecErr);
    // The encoder may still hold a reference to last call's frame; making it writable gives a
    // buffer that can be overwritten.
    if (av_frame_make_writable(e->frame) < 0) return Fail(memFullErr);
    const int bpp = PixMapBytesPerPixel(src);
    const uint8_t* in[4] = {src->baseAddr + size_t(ay) * size_t(src->rowBytes) + size_t(ax) * size_t(bpp),
                            nullptr, nullptr, nullptr};
    int inStride[4] = {src->rowBytes, 0, 0, 0};
    // The local converter is used only for 4:1:1 output from RGB with no scaling.
    if (spec.pixFmt == AV_PIX_FMT_YUV411P && PixMapAvFormat(src) == AV_PIX_FMT_RGB24 && aw == spec.width &&
        ah == spec.height) {
        // NTSC DV from RGB at its own size: our own converter.
        AVFrame* f = e->frame;
        Rgb24ToYuv411(in[0], inStride[0],
                      Yuv411Planes{f->data[0], f->data[1], f->data[2], f->linesize[0], f->linesize[1], f->linesize[2]},
                      aw, ah);
    } else {
        // Full-range ("J") formats are made as their plain twin with a full
        // output range (the J formats themselves are deprecated in swscale).
        const bool fullRange = spec.pixFmt == AV_PIX_FMT_YUVJ422P || spec.pixFmt == AV_PIX_FMT_YUVJ420P;
        const AVPixelFormat dst = spec.pixFmt == AV_PIX_FMT_YUVJ422P   ? AV_PIX_FMT_YUV422P
                                  : spec.pixFmt == AV_PIX_FMT_YUVJ420P ? AV_PIX_FMT_YUV420P
                                                                       : spec.pixFmt;
        e->sws = sws_getCachedContext(e->sws, aw, ah, PixMapAvFormat(src), spec.width, spec.height, dst,
                                      SWS_BICUBIC, nullptr, nullptr, nullptr);
        if (!e->sws) return Fail(codecErr);
        // The scaler's output range is switched to full (1) only when it is not full already.
        if (fullRange) {
            int *invTable = nullptr, *table = nullptr;
            int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
            if (sws_getColorspaceDetails(e->sws, &invTable, &srcRange, &table, &dstRange, &brightness, &contrast,
                                         &saturation) >= 0 &&
                dstRange != 1)
                sws_setColorspaceDetails(e->sws, invTable, srcRange, table, 1, brightness, contrast, saturation);
        }
        sws_scale(e->sws, in, inStride, 0, ah, e->frame->data, e->frame->linesize);
    }
    e->frame->pict_type = AV_PICTURE_TYPE_I;
    // Times rise by one per frame for each cached encoder.
    e->frame->pts = e->nextPts++;
    if (avcodec_send_frame(e->ctx, e->frame) < 0) return Fail(codecErr);
    // An intra-only encoder with no B frames is expected to return the packet right after the
    // send; any failure to receive, EAGAIN included, gives codecErr.
    int r = avcodec_receive_packet(e->ctx, e->pkt);
    if (r < 0) return Fail(codecErr);
    try {
        data->assign(e->pkt->data, e->pkt->data + e->pkt->size);
    } catch (const std::bad_alloc&) {
        av_packet_unref(e->pkt);
        return Fail(memFullErr);
    }
    av_packet_unref(e->pkt);

    auto cp = std::make_shared<CodecParameters>();
    cp->mediaType = AVMEDIA_TYPE_VIDEO;
    cp->codecId = spec.id;
    cp->width = spec.width;
    cp->height = spec.height;
    cp->pixFmt = spec.pixFmt;
    cp->bitsPerCodedSample = 24;
    if (e->ctx->extradata_size > 0)
        cp->extradata.assign(e->ctx->extradata, e->ctx->extradata + e->ctx->extradata_size);
    // dsf is 1 for the modes with a whole-number time base (25 and 50 a second) and 0 for the
    // 1001-based ones; DvType uses it to choose the HD code.
    if (spec.id == AV_CODEC_ID_DVVIDEO) cp->dvProfileDsf = spec.timeBase.num == 1 ? 1 : 0;
    cp->decoder = std::make_shared<DecoderSession>();
    *desc = SampleDescription{};
    desc->descSize = 86;
    desc->dataFormat = cType;
    // The description carries the display size; a 1280×1080 DV HD frame is described as 1920×1080.
    desc->width = int16_t(spec.displayWidth);
    desc->height = int16_t(spec.displayHeight);
    desc->dataSize = int32_t(data->size());
    desc->depth = 24;
    const AVCodecDescriptor* cd = avcodec_descriptor_get(spec.id);
    desc->name = cd && cd->long_name ? cd->long_name : "";
    desc->codec = std::move(cp);
    return Ok();
}

// ---------------------------------------------------------------- codec queries
namespace {
struct KnownType {
    CodecType type;
    const char* name;
};
// The compressors offered for choice, in this order; each one is listed only when an encoder for
// it exists.
const KnownType kKnownTypes[] = {
    {FourCC("raw "), "None"},
    {FourCC("jpeg"), "Photo - JPEG"},
    {FourCC("png "), "PNG"},
    {FourCC("dvc "), "DV - NTSC"},
    {FourCC("dvcp"), "DV - PAL"},
    {FourCC("dv50"), "DVCPRO50"},
    {FourCC("AVd1"), "DVCPRO HD"},
    {FourCC("apcn"), "Apple ProRes 422"},
};

bool HaveEncoderFor(CodecType t) {
    EncoderSpec s;
    // The test uses a 720×480 picture and no mode, which is enough to pick the codec and encoder
    // name.
    if (!SpecFor(t, 720, 480, 0, &s)) return false;
    return s.encoderName ? avcodec_find_encoder_by_name(s.encoderName) != nullptr
                         : avcodec_find_encoder(s.id) != nullptr;
}
}  // namespace

std::vector<ImageCompressorChoice> GetImageCompressorList() {
    std::vector<ImageCompressorChoice> list;
    for (const KnownType& k : kKnownTypes)
        if (HaveEncoderFor(k.type)) list.push_back({k.type, k.name});
    return list;
}

OSErr GetCodecInfo(CodecInfo* info, CodecType cType, CodecComponent) {
    if (!info) return Fail(paramErr);
    if (!HaveEncoderFor(cType)) return Fail(noCodecErr);
    *info = CodecInfo{};
    info->typeName = FourCCString(cType);
    for (const KnownType& k : kKnownTypes)
        if (k.type == cType) info->typeName = k.name;
    info->compressionAccuracy = info->decompressionAccuracy = 128;
    return Ok();
}

OSErr GetMaxCompressionSize(PixMapHandle src, const Rect* srcRect, int16_t, CodecQ, CodecType cType,
                            CodecComponent, int64_t* size) {
    if (!size) return Fail(paramErr);
    int w = 720, h = 480;
    int ax, ay;
    // Without src, srcRect alone gives the size; with neither, the size is 720×480.
    if (src && !PixMapArea(src, srcRect, &ax, &ay, &w, &h)) return Fail(paramErr);
    if (!src && srcRect) {
        w = srcRect->right - srcRect->left;
        h = srcRect->bottom - srcRect->top;
    }
    EncoderSpec s;
    if (!SpecFor(cType, w, h, 0, &s) || !HaveEncoderFor(cType)) return Fail(noCodecErr);
    // DV gets the largest frame of all the modes; other codecs get four bytes a pixel plus 1 MiB,
    // so 720×480 gives 2430976.
    if (s.id == AV_CODEC_ID_DVVIDEO)
        *size = 576000;  // any DV layout the type may be asked for
    else
        *size = int64_t(s.width) * s.height * 4 + (1 << 20);
    return Ok();
}

// ---------------------------------------------------------------- standard compression
struct ComponentObject {
    ImageSettings settings;
};

namespace {
struct ChooserHook {
    std::mutex lock;
    ImageSettingsChooser chooser;
};
// Created on first use and shared by every caller.
ChooserHook& ImageChooser() {
    static ChooserHook h;  // installed by the application or the test driver
    return h;
}
}  // namespace

void SetImageSettingsChooser(ImageSettingsChooser chooser) {
    ChooserHook& h = ImageChooser();
    std::lock_guard<std::mutex> g(h.lock);
    h.chooser = std::move(chooser);
}

// Only the standard image compression component exists; the caller owns the result and frees it
// with CloseComponent.
ComponentInstance OpenDefaultComponent(OSType componentType, OSType componentSubType) {
    if (componentType != fourcc::kStdCompressionType || componentSubType != fourcc::kStdImageSubtype) {
        Fail(cantFindHandler);
        return nullptr;
    }
    Ok();
    return new ComponentObject;
}

OSErr CloseComponent(ComponentInstance ci) {
    delete ci;
    return noErr;
}

OSErr SCRequestImageSettings(ComponentInstance ci) {
    if (!ci) return paramErr;
    // The chooser is copied out under the lock and called without it, so a chooser may itself
    // install another.
    ImageSettingsChooser chooser;
    {
        ChooserHook& h = ImageChooser();
        std::lock_guard<std::mutex> g(h.lock);
        chooser = h.chooser;
    }
    // With no chooser installed, the settings fall back to their defaults and the call succeeds.
    if (!chooser) {
        ci->settings = ImageSettings{};
        return noErr;
    }
    std::optional<ImageSettings> answer = chooser(GetImageCompressorList());
    // An empty answer means the user cancelled, and the settings are left unchanged.
    if (!answer) return scUserCancelled;
    ci->settings = *answer;
    return noErr;
}

OSErr SCGetImageSettings(ComponentInstance ci, ImageSettings* settings) {
    if (!ci || !settings) return paramErr;
    *settings = ci->settings;
    return noErr;
}

OSErr SCSetImageSettings(ComponentInstance ci, const ImageSettings* settings) {
    if (!ci || !settings) return paramErr;
    ci->settings = *settings;
    return noErr;
}

OSErr SCCompressImage(ComponentInstance ci, PixMapHandle src, const Rect* srcRect,
                      ImageDescription* desc, std::vector<uint8_t>* data) {
    if (!ci) return Fail(paramErr);
    return CompressImage(src, srcRect, ci->settings.quality, ci->settings.cType, desc, data);
}

}  // namespace qt
