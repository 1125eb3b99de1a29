// Installable-codec services over FFmpeg's encoders and decoders.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/dv_profile.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "platform/media_internal.h"
#include "platform/video_for_windows.h"

namespace vfw {

// Turns a packed four-character code into text, taking the low byte as the first character and
// replacing any byte outside printable ASCII with '?'; for example, bytes 'a','b',0x01,'c' from
// low to high give "ab?c".
std::string FourCCString(uint32_t fcc) {
    std::string s(4, '?');
    for (int i = 0; i < 4; ++i) {
        char c = char((fcc >> (8 * i)) & 0xff);
        if (c >= 0x20 && c < 0x7f) s[size_t(i)] = c;
    }
    return s;
}

// ---------------------------------------------------------------- format blocks
namespace {
// Little-endian writers and readers for the serialized header. Get32 and Get16 read four and two
// bytes at p without bounds checks, so callers check the length first.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void Put16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
}  // namespace

// Serializes a 40-byte little-endian header followed by the extra bytes. The size field is
// computed from extra rather than taken from header.biSize, so 12 extra bytes give a size field of
// 52.
std::vector<uint8_t> BitmapFormat::Bytes() const {
    std::vector<uint8_t> b;
    b.reserve(40 + extra.size());
    Put32(b, uint32_t(40 + extra.size()));
    Put32(b, uint32_t(header.biWidth));
    Put32(b, uint32_t(header.biHeight));
    Put16(b, header.biPlanes);
    Put16(b, header.biBitCount);
    Put32(b, header.biCompression);
    Put32(b, header.biSizeImage);
    Put32(b, uint32_t(header.biXPelsPerMeter));
    Put32(b, uint32_t(header.biYPelsPerMeter));
    Put32(b, header.biClrUsed);
    Put32(b, header.biClrImportant);
    b.insert(b.end(), extra.begin(), extra.end());
    return b;
}

// Accepts a block whose leading size field is at least 40 and no larger than size. Bytes from
// offset 40 up to that size become extra, and anything after it is ignored. The stored biSize is
// always 40 because the extra bytes are kept separately, and out is written only on success.
bool BitmapFormat::Parse(const uint8_t* data, size_t size, BitmapFormat* out) {
    if (!data || !out || size < 40) return false;
    uint32_t biSize = Get32(data);
    if (biSize < 40 || biSize > size) return false;
    BitmapFormat f;
    f.header.biSize = 40;
    f.header.biWidth = int32_t(Get32(data + 4));
    f.header.biHeight = int32_t(Get32(data + 8));
    f.header.biPlanes = Get16(data + 12);
    f.header.biBitCount = Get16(data + 14);
    f.header.biCompression = Get32(data + 16);
    f.header.biSizeImage = Get32(data + 20);
    f.header.biXPelsPerMeter = int32_t(Get32(data + 24));
    f.header.biYPelsPerMeter = int32_t(Get32(data + 28));
    f.header.biClrUsed = Get32(data + 32);
    f.header.biClrImportant = Get32(data + 36);
    f.extra.assign(data + 40, data + biSize);
    *out = std::move(f);
    return true;
}

// ---------------------------------------------------------------- registry
namespace {
struct Installed {
    std::string name;
    InstalledCodecFactory factory;
};
// One shared table guarded by lock: codecs keyed by lowercased handler code, plus the chooser
// callback read by ICCompressorChoose.
struct Registry {
    std::mutex lock;
    std::map<uint32_t, Installed> codecs;
    CompressorChooser chooser;
};
Registry& Reg() {
    static Registry r;  // codecs of our own and the chooser hook
    return r;
}

// Lowercases the ASCII letters in each of the four bytes and leaves other bytes unchanged, so
// packed "XVID" becomes packed "xvid". Registry keys and the dv50 check go through this so that
// letter case does not matter.
uint32_t Lower(uint32_t fcc) {
    uint32_t r = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t c = uint8_t(fcc >> (8 * i));
        if (c >= 'A' && c <= 'Z') c = uint8_t(c + 32);
        r |= uint32_t(c) << (8 * i);
    }
    return r;
}

// Looks the handler up in FFmpeg's RIFF video tag table as given, then lowercased, then
// uppercased, stopping at the first hit. Raw video maps to no codec, so ICOpen rejects it.
AVCodecID CodecForHandler(uint32_t fcc) {
    const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
    AVCodecID id = av_codec_get_id(tables, fcc);
    if (id == AV_CODEC_ID_NONE) id = av_codec_get_id(tables, Lower(fcc));
    if (id == AV_CODEC_ID_NONE) {
        uint32_t up = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t c = uint8_t(fcc >> (8 * i));
            if (c >= 'a' && c <= 'z') c = uint8_t(c - 32);
            up |= uint32_t(c) << (8 * i);
        }
        id = av_codec_get_id(tables, up);
    }
    if (id == AV_CODEC_ID_RAWVIDEO) return AV_CODEC_ID_NONE;  // uncompressed has no codec
    return id;
}

// DIB rows are padded to a multiple of four bytes: width 3 at 24 bits needs 72 bits, rounded up to
// 96 bits, so 12 bytes.
int DibRowBytes(int width, int bits) { return ((width * bits + 31) / 32) * 4; }

// Only 24- and 32-bit DIBs are handled; both store blue first, and the fourth byte of a 32-bit
// pixel is ignored.
AVPixelFormat DibFormat(int bits) {
    return bits == 24 ? AV_PIX_FMT_BGR24 : bits == 32 ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_NONE;
}

// DV layouts: coded size, pixel format and rate for a handler and picture size.
struct DvLayout {
    int width, height;
    AVPixelFormat fmt;
    AVRational rate;
    int bytes;
};
// Maps an input picture size to a fixed DV coding layout; bytes is the fixed compressed frame size
// used as the output bound. Only the dv50 handler switches the standard-definition sizes to 4:2:2,
// and the high-definition layouts ignore the handler. For example, input widths 1920 and 1280 at
// 1080 lines are both coded at 1280; any size not listed fails.
bool DvLayoutFor(uint32_t fcc, int w, int h, DvLayout* l) {
    const uint32_t f = Lower(fcc);
    const bool dv50 = f == MakeFourCC("dv50");
    if (h == 480 && w == 720) {
        *l = dv50 ? DvLayout{720, 480, AV_PIX_FMT_YUV422P, {30000, 1001}, 240000}
                  : DvLayout{720, 480, AV_PIX_FMT_YUV411P, {30000, 1001}, 120000};
        return true;
    }
    if (h == 576 && w == 720) {
        *l = dv50 ? DvLayout{720, 576, AV_PIX_FMT_YUV422P, {25, 1}, 288000}
                  : DvLayout{720, 576, AV_PIX_FMT_YUV420P, {25, 1}, 144000};
        return true;
    }
    if (h == 1080 && (w == 1920 || w == 1280)) {
        *l = DvLayout{1280, 1080, AV_PIX_FMT_YUV422P, {30000, 1001}, 480000};
        return true;
    }
    if (h == 1080 && w == 1440) {
        *l = DvLayout{1440, 1080, AV_PIX_FMT_YUV422P, {25, 1}, 576000};
        return true;
    }
    if (h == 720 && (w == 1280 || w == 960)) {
        *l = DvLayout{960, 720, AV_PIX_FMT_YUV422P, {60000, 1001}, 240000};
        return true;
    }
    return false;
}
}  // namespace

// One handle returned by ICOpen. Either installed is set and every call is forwarded to it, or
// enc/dec hold FFmpeg codecs whose contexts are created on demand by OpenEncoder and OpenDecoder
// and released by the destructor.
struct CodecObject {
    uint32_t fcc = 0;
    std::unique_ptr<InstalledCodec> installed;
    const AVCodec* enc = nullptr;
    const AVCodec* dec = nullptr;
    AVCodecContext* ectx = nullptr;
    AVCodecContext* dctx = nullptr;
    SwsContext* esws = nullptr;
    SwsContext* dsws = nullptr;
    AVFrame* eframe = nullptr;
    AVFrame* dframe = nullptr;
    // Allocated together with the object; ICOpen returns null if this allocation failed.
    AVPacket* pkt = av_packet_alloc();
    std::vector<uint8_t> extradata;  // of the encoder, for the format block
    // The size the encoder actually codes at, which for DV can differ from the input size in
    // openW/openH.
    int codedW = 0, codedH = 0;
    int openW = 0, openH = 0;        // input size the encoder was opened for
    int64_t nextPts = 0;             // encoders want rising times
    // Fixed compressed frame size for DV, zero for codecs without one.
    int frameBytes = 0;
    ~CodecObject() {
        avcodec_free_context(&ectx);
        avcodec_free_context(&dctx);
        sws_freeContext(esws);
        sws_freeContext(dsws);
        av_frame_free(&eframe);
        av_frame_free(&dframe);
        av_packet_free(&pkt);
    }
};

// An empty factory unregisters the handler. Otherwise the entry replaces any earlier one whose
// code differs only in letter case.
void RegisterInstalledCodec(uint32_t fccHandler, const std::string& name, InstalledCodecFactory factory) {
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    if (!factory)
        r.codecs.erase(Lower(fccHandler));
    else
        r.codecs[Lower(fccHandler)] = Installed{name, std::move(factory)};
}

void AVIFileInit() {}
void AVIFileExit() {}

// Registered codecs take precedence over FFmpeg. The factory runs while the registry lock is held,
// so it must not call back into the registry functions, or the non-recursive mutex deadlocks. A
// handler with only an encoder or only a decoder still opens. Experimental encoders are treated as
// absent, and the mode argument is ignored.
HIC ICOpen(uint32_t fccType, uint32_t fccHandler, uint32_t) {
    if (Lower(fccType) != ICTYPE_VIDEO || fccHandler == 0) return nullptr;
    auto c = std::make_unique<CodecObject>();
    c->fcc = fccHandler;
    {
        Registry& r = Reg();
        std::lock_guard<std::mutex> g(r.lock);
        auto it = r.codecs.find(Lower(fccHandler));
        if (it != r.codecs.end()) {
            c->installed = it->second.factory();
            return c->installed ? c.release() : nullptr;
        }
    }
    AVCodecID id = CodecForHandler(fccHandler);
    if (id == AV_CODEC_ID_NONE) return nullptr;
    c->enc = avcodec_find_encoder(id);
    c->dec = avcodec_find_decoder(id);
    if (c->enc && (c->enc->capabilities & AV_CODEC_CAP_EXPERIMENTAL)) c->enc = nullptr;
    if ((!c->enc && !c->dec) || !c->pkt) return nullptr;
    return c.release();
}

// The handle owns every codec context, scaler, frame and packet, all released here through the
// destructor.
LRESULT ICClose(HIC hic) {
    if (!hic) return ICERR_BADHANDLE;
    delete hic;
    return ICERR_OK;
}

// Returns the handler code exactly as passed to ICOpen, not lowercased.
uint32_t ICGetHandler(HIC hic) { return hic ? hic->fcc : 0; }

// ---------------------------------------------------------------- compression
namespace {
// Accepts uncompressed 24- or 32-bit input with a width in 1..16384 and a nonzero height of
// magnitude at most 16384; a negative height marks a top-down picture.
bool RgbInput(const BitmapInfoHeader* in) {
    return in && in->biCompression == BI_RGB && (in->biBitCount == 24 || in->biBitCount == 32) &&
           in->biWidth > 0 && in->biHeight != 0 && in->biWidth <= 16384 && std::abs(in->biHeight) <= 16384;
}

// Opens (or reopens) the encoder for an input picture size.
LRESULT OpenEncoder(CodecObject* c, const BitmapInfoHeader* in) {
    // Keeps the existing context when the picture size is unchanged, so the query, size and
    // compress calls can each call this cheaply. Any size change rebuilds both the context and the
    // frame.
    if (!c->enc) return ICERR_UNSUPPORTED;
    if (!RgbInput(in)) return ICERR_BADFORMAT;
    const int w = in->biWidth, h = std::abs(in->biHeight);
    if (c->ectx && c->openW == w && c->openH == h) return ICERR_OK;
    avcodec_free_context(&c->ectx);
    av_frame_free(&c->eframe);
    c->ectx = avcodec_alloc_context3(c->enc);
    c->eframe = av_frame_alloc();
    if (!c->ectx || !c->eframe) return ICERR_MEMORY;
    // Non-DV encoders run at 25 frames per second, while DV takes its rate from the layout.
    // time_base is the inverse, so 30000/1001 gives 1001/30000.
    AVRational rate{25, 1};
    AVPixelFormat fmt;
    int cw = w, ch = h;
    c->frameBytes = 0;
    if (c->enc->id == AV_CODEC_ID_DVVIDEO) {
        DvLayout l;
        if (!DvLayoutFor(c->fcc, w, h, &l)) return ICERR_BADIMAGESIZE;
        cw = l.width;
        ch = l.height;
        fmt = l.fmt;
        rate = l.rate;
        c->frameBytes = l.bytes;
    } else {
        // Picks the encoder pixel format that loses least when converted from BGR24. Encoders that
        // list no formats are assumed to take YUV420P.
        fmt = c->enc->pix_fmts ? avcodec_find_best_pix_fmt_of_list(c->enc->pix_fmts, AV_PIX_FMT_BGR24, 0, nullptr)
                               : AV_PIX_FMT_YUV420P;
        if (fmt == AV_PIX_FMT_NONE) return ICERR_BADFORMAT;
    }
    c->ectx->width = cw;
    c->ectx->height = ch;
    c->ectx->pix_fmt = fmt;
    c->ectx->time_base = av_inv_q(rate);
    c->ectx->framerate = rate;
    // A gop size of zero asks for intra-only coding, and B-frames are disabled, so each frame is
    // self-contained, which matches the keyframe flag ICCompress reports.
    c->ectx->gop_size = 0;
    c->ectx->max_b_frames = 0;
    c->ectx->thread_type = FF_THREAD_SLICE;
    // A thread count of zero lets FFmpeg choose; slice threading avoids the frame delay that frame
    // threading adds.
    c->ectx->thread_count = 0;
    if (avcodec_open2(c->ectx, c->enc, nullptr) < 0) {
        avcodec_free_context(&c->ectx);
        return ICERR_BADFORMAT;
    }
    c->codedW = cw;
    c->codedH = ch;
    c->openW = w;
    c->openH = h;
    // The opened encoder's extradata becomes the extra bytes of the compressed format block.
    c->extradata.assign(c->ectx->extradata, c->ectx->extradata + std::max(0, c->ectx->extradata_size));
    c->eframe->format = fmt;
    c->eframe->width = cw;
    c->eframe->height = ch;
    if (av_frame_get_buffer(c->eframe, 0) < 0) return ICERR_MEMORY;
    return ICERR_OK;
}

// Upper bound on one compressed frame: the fixed DV size, or else four bytes per coded pixel plus
// one MiB. For example, 640x480 gives 1228800 + 1048576 = 2277376.
int64_t MaxFrameBytes(const CodecObject* c) {
    if (c->frameBytes > 0) return c->frameBytes;
    return int64_t(c->codedW) * c->codedH * 4 + (1 << 20);
}
}  // namespace

// Size of the serialized output format: the 40-byte header plus codec extradata, which is only
// known once the encoder is open.
LRESULT ICCompressGetFormatSize(HIC hic, const BitmapInfoHeader* in) {
    if (!hic) return ICERR_BADHANDLE;
    if (hic->installed) {
        BitmapFormat f;
        LRESULT r = hic->installed->CompressGetFormat(in, &f);
        return r < 0 ? r : LRESULT(40 + f.extra.size());
    }
    LRESULT r = OpenEncoder(hic, in);
    return r < 0 ? r : LRESULT(40 + hic->extradata.size());
}

LRESULT ICCompressGetFormat(HIC hic, const BitmapInfoHeader* in, BitmapFormat* out) {
    if (!hic) return ICERR_BADHANDLE;
    // A null out asks only for the size, as ICCompressGetFormatSize does.
    if (!out) return ICCompressGetFormatSize(hic, in);
    if (hic->installed) return hic->installed->CompressGetFormat(in, out);
    LRESULT r = OpenEncoder(hic, in);
    if (r < 0) return r;
    *out = BitmapFormat{};
    // DV reports the input picture size rather than the coded size, so a 1920x1080 input is
    // described as 1920 wide even though it is coded at 1280; other codecs report the coded size.
    out->header.biWidth = hic->enc->id == AV_CODEC_ID_DVVIDEO ? in->biWidth : hic->codedW;
    out->header.biHeight = hic->enc->id == AV_CODEC_ID_DVVIDEO ? std::abs(in->biHeight) : hic->codedH;
    out->header.biBitCount = 24;
    out->header.biCompression = hic->fcc;
    out->header.biSizeImage = uint32_t(std::min<int64_t>(MaxFrameBytes(hic), UINT32_MAX));
    out->extra = hic->extradata;
    return ICERR_OK;
}

// The proposed output format is ignored. Acceptance means the input could open the encoder, which
// stays open as a side effect.
LRESULT ICCompressQuery(HIC hic, const BitmapInfoHeader* in, const BitmapFormat*) {
    if (!hic) return ICERR_BADHANDLE;
    if (hic->installed) {
        BitmapFormat f;
        return hic->installed->CompressGetFormat(in, &f) < 0 ? ICERR_BADFORMAT : ICERR_OK;
    }
    return OpenEncoder(hic, in) < 0 ? ICERR_BADFORMAT : ICERR_OK;
}

LRESULT ICCompressGetSize(HIC hic, const BitmapInfoHeader* in, const BitmapFormat* out) {
    if (!hic) return ICERR_BADHANDLE;
    if (hic->installed) return hic->installed->CompressGetSize(in, out);
    LRESULT r = OpenEncoder(hic, in);
    return r < 0 ? r : LRESULT(MaxFrameBytes(hic));
}

LRESULT ICCompressBegin(HIC hic, const BitmapInfoHeader* in, const BitmapFormat* out) {
    if (!hic) return ICERR_BADHANDLE;
    if (hic->installed) return hic->installed->CompressBegin(in, out);
    return OpenEncoder(hic, in);
}

LRESULT ICCompressEnd(HIC hic) {
    if (!hic) return ICERR_BADHANDLE;
    // For FFmpeg codecs, the encoder stays open until the handle is closed or the input size
    // changes.
    if (hic->installed) return hic->installed->CompressEnd();
    return ICERR_OK;
}

// Compresses one frame synchronously. outData must hold at least the ICCompressGetSize result,
// because any larger packet is rejected against the same bound before copying. Every frame is
// reported as a keyframe with chunk id zero, and the unnamed parameters are ignored.
LRESULT ICCompress(HIC hic, uint32_t, BitmapFormat* outFormat, void* outData, const BitmapInfoHeader* inHeader,
                   const void* inBits, uint32_t* ckid, uint32_t* flags, int32_t, uint32_t, uint32_t,
                   const BitmapInfoHeader*, const void*) {
    if (!hic) return ICERR_BADHANDLE;
    if (!outFormat || !outData || !inHeader || !inBits) return ICERR_BADPARAM;
    if (ckid) *ckid = 0;
    if (flags) *flags = AVIIF_KEYFRAME;
    if (hic->installed) return hic->installed->Compress(inHeader, inBits, outFormat, outData);
    LRESULT r = OpenEncoder(hic, inHeader);
    if (r < 0) return r;
    const int w = inHeader->biWidth, h = std::abs(inHeader->biHeight);
    const int bits = inHeader->biBitCount;
    const int stride = DibRowBytes(w, bits);
    // Reuses the cached scaler unless the sizes or formats change, converting the DIB picture to
    // the encoder's coded size and pixel format.
    hic->esws = sws_getCachedContext(hic->esws, w, h, DibFormat(bits), hic->codedW, hic->codedH,
                                     hic->ectx->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!hic->esws || av_frame_make_writable(hic->eframe) < 0) return ICERR_MEMORY;
    const uint8_t* base = static_cast<const uint8_t*>(inBits);
    const uint8_t* src[4] = {base, nullptr, nullptr, nullptr};
    int srcStride[4] = {stride, 0, 0, 0};
    if (inHeader->biHeight > 0) {  // bottom-up: start at the last row, walk backwards
        src[0] = base + size_t(h - 1) * size_t(stride);
        srcStride[0] = -stride;
    }
    sws_scale(hic->esws, src, srcStride, 0, h, hic->eframe->data, hic->eframe->linesize);
    hic->eframe->pict_type = AV_PICTURE_TYPE_I;
    // Presentation times count up from zero per handle, because encoders reject times that do not
    // increase.
    hic->eframe->pts = hic->nextPts++;
    if (avcodec_send_frame(hic->ectx, hic->eframe) < 0) return ICERR_ERROR;
    // Only one packet is taken per frame; the intra-only settings in OpenEncoder are what make it
    // available right away.
    if (avcodec_receive_packet(hic->ectx, hic->pkt) < 0) return ICERR_ERROR;
    if (hic->pkt->size > MaxFrameBytes(hic)) {
        av_packet_unref(hic->pkt);
        return ICERR_BADSIZE;
    }
    std::memcpy(outData, hic->pkt->data, size_t(hic->pkt->size));
    // Callers read the compressed length from the size field of outFormat.
    outFormat->header.biSizeImage = uint32_t(hic->pkt->size);
    av_packet_unref(hic->pkt);
    return ICERR_OK;
}

// ---------------------------------------------------------------- decompression
namespace {
// Opens the decoder once per handle and reuses it on later calls even if in changes, until
// ICDecompressEnd frees the context. The coded size, tag, bit count and extra bytes come from the
// input format block.
LRESULT OpenDecoder(CodecObject* c, const BitmapFormat* in) {
    if (!c->dec) return ICERR_UNSUPPORTED;
    if (!in || in->header.biWidth <= 0 || in->header.biHeight == 0 || in->header.biWidth > 16384 ||
        std::abs(in->header.biHeight) > 16384)
        return ICERR_BADFORMAT;
    if (c->dctx) return ICERR_OK;
    c->dctx = avcodec_alloc_context3(c->dec);
    if (!c->dframe) c->dframe = av_frame_alloc();
    if (!c->dctx || !c->dframe) return ICERR_MEMORY;
    c->dctx->width = in->header.biWidth;
    c->dctx->height = std::abs(in->header.biHeight);
    c->dctx->codec_tag = in->header.biCompression;
    c->dctx->bits_per_coded_sample = in->header.biBitCount;
    if (!in->extra.empty()) {
        // FFmpeg expects extradata to be followed by zeroed padding, hence av_mallocz with the
        // padding size added.
        c->dctx->extradata = static_cast<uint8_t*>(av_mallocz(in->extra.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!c->dctx->extradata) return ICERR_MEMORY;
        std::memcpy(c->dctx->extradata, in->extra.data(), in->extra.size());
        c->dctx->extradata_size = int(in->extra.size());
    }
    c->dctx->thread_type = FF_THREAD_SLICE;
    c->dctx->thread_count = 0;
    if (avcodec_open2(c->dctx, c->dec, nullptr) < 0) {
        avcodec_free_context(&c->dctx);
        return ICERR_BADFORMAT;
    }
    return ICERR_OK;
}

// Restores the display width of DV high-definition pictures from their coded width: 1440x1080
// becomes 1920 wide and 960x720 becomes 1280; other sizes pass through.
int DisplayWidth(const CodecObject* c, int codedW, int codedH) {
    if (c->dec && c->dec->id == AV_CODEC_ID_DVVIDEO) {
        if (codedH == 1080 && (codedW == 1280 || codedW == 1440)) return 1920;
        if (codedH == 720 && codedW == 960) return 1280;
    }
    return codedW;
}
}  // namespace

LRESULT ICDecompressQuery(HIC hic, const BitmapFormat* in, const BitmapInfoHeader* out) {
    if (!hic) return ICERR_BADHANDLE;
    // Installed codecs are not consulted here; any non-null input is accepted.
    if (hic->installed) return in ? ICERR_OK : ICERR_BADPARAM;
    if (!hic->dec || !in) return ICERR_BADFORMAT;
    if (out && DibFormat(out->biBitCount) == AV_PIX_FMT_NONE) return ICERR_BADBITDEPTH;
    return ICERR_OK;
}

// Proposes a 24-bit bottom-up output at the display size. For example, a 1920-wide picture needs
// 5760 bytes per row, so 5760 x 1080 = 6220800 bytes.
LRESULT ICDecompressGetFormat(HIC hic, const BitmapFormat* in, BitmapInfoHeader* out) {
    if (!hic) return ICERR_BADHANDLE;
    if (hic->installed) return hic->installed->DecompressGetFormat(in, out);
    if (!in || !out) return ICERR_BADPARAM;
    if (!hic->dec) return ICERR_UNSUPPORTED;
    const int h = std::abs(in->header.biHeight);
    *out = BitmapInfoHeader{};
    out->biWidth = DisplayWidth(hic, in->header.biWidth, h);
    out->biHeight = h;
    out->biBitCount = 24;
    out->biSizeImage = uint32_t(DibRowBytes(out->biWidth, 24)) * uint32_t(h);
    return ICERR_OK;
}

LRESULT ICDecompressBegin(HIC hic, const BitmapFormat* in, const BitmapInfoHeader* out) {
    if (!hic) return ICERR_BADHANDLE;
    if (hic->installed) return hic->installed->DecompressBegin(in, out);
    if (out && DibFormat(out->biBitCount) == AV_PIX_FMT_NONE) return ICERR_BADBITDEPTH;
    return OpenDecoder(hic, in);
}

LRESULT ICDecompressEnd(HIC hic) {
    if (!hic) return ICERR_BADHANDLE;
    if (hic->installed) return hic->installed->DecompressEnd();
    // Freeing the context makes the next OpenDecoder build a fresh one from the format current at
    // that time.
    avcodec_free_context(&hic->dctx);
    return ICERR_OK;
}

// Decodes one compressed frame of in->header.biSizeImage bytes into outBits, scaled to the output
// header's size and depth. If the decoder holds the picture back, success is returned and outBits
// is left untouched.
LRESULT ICDecompress(HIC hic, uint32_t, const BitmapFormat* in, const void* data, const BitmapInfoHeader* out,
                     void* outBits) {
    if (!hic) return ICERR_BADHANDLE;
    if (!in || !data || !out || !outBits) return ICERR_BADPARAM;
    if (hic->installed) return hic->installed->Decompress(in, data, out, outBits);
    const AVPixelFormat dfmt = DibFormat(out->biBitCount);
    if (dfmt == AV_PIX_FMT_NONE) return ICERR_BADBITDEPTH;
    const int ow = out->biWidth, oh = std::abs(out->biHeight);
    if (ow <= 0 || oh <= 0 || ow > 16384 || oh > 16384) return ICERR_BADIMAGESIZE;
    LRESULT r = OpenDecoder(hic, in);
    if (r < 0) return r;
    const uint32_t size = in->header.biSizeImage;
    // The upper limit keeps size plus FFmpeg's padding within int, the type av_new_packet takes.
    if (size == 0 || size > uint32_t(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return ICERR_BADSIZE;
    if (av_new_packet(hic->pkt, int(size)) < 0) return ICERR_MEMORY;
    std::memcpy(hic->pkt->data, data, size);
    hic->pkt->flags |= AV_PKT_FLAG_KEY;
    int sr = avcodec_send_packet(hic->dctx, hic->pkt);
    av_packet_unref(hic->pkt);
    if (sr < 0 && sr != AVERROR(EAGAIN)) return ICERR_ERROR;
    int rr = avcodec_receive_frame(hic->dctx, hic->dframe);
    if (rr == AVERROR(EAGAIN)) return ICERR_OK;  // the codec holds the picture back
    if (rr < 0) return ICERR_ERROR;
    AVFrame* f = hic->dframe;
    // The scaler context is cached on the handle between calls.
    hic->dsws = qt::PictureScaler(hic->dsws, f, ow, oh, dfmt);
    if (!hic->dsws) {
        av_frame_unref(f);
        return ICERR_ERROR;
    }
    const int stride = DibRowBytes(ow, out->biBitCount);
    uint8_t* base = static_cast<uint8_t*>(outBits);
    uint8_t* dst[4] = {base, nullptr, nullptr, nullptr};
    int dstStride[4] = {stride, 0, 0, 0};
    // A positive output height means a bottom-up DIB, so rows are written from the last one
    // backwards, as on the compression side.
    if (out->biHeight > 0) {
        dst[0] = base + size_t(oh - 1) * size_t(stride);
        dstStride[0] = -stride;
    }
    sws_scale(hic->dsws, f->data, f->linesize, 0, f->height, dst, dstStride);
    av_frame_unref(f);
    return ICERR_OK;
}

// Routes the message interface to the functions above. Compression messages pass the header of p1
// and the whole block p2; decompression messages pass the whole block p1 and the header of p2.
// Unknown messages return ICERR_UNSUPPORTED.
LRESULT ICSendMessage(HIC hic, uint32_t msg, const BitmapFormat* p1, BitmapFormat* p2) {
    if (!hic) return ICERR_BADHANDLE;
    const BitmapInfoHeader* h1 = p1 ? &p1->header : nullptr;
    BitmapInfoHeader* h2 = p2 ? &p2->header : nullptr;
    switch (msg) {
    case ICM_COMPRESS_GET_FORMAT: return ICCompressGetFormat(hic, h1, p2);
    case ICM_COMPRESS_GET_SIZE: return ICCompressGetSize(hic, h1, p2);
    case ICM_COMPRESS_QUERY: return ICCompressQuery(hic, h1, p2);
    case ICM_COMPRESS_BEGIN: return ICCompressBegin(hic, h1, p2);
    case ICM_COMPRESS_END: return ICCompressEnd(hic);
    case ICM_DECOMPRESS_GET_FORMAT: return ICDecompressGetFormat(hic, p1, h2);
    case ICM_DECOMPRESS_QUERY: return ICDecompressQuery(hic, p1, h2);
    case ICM_DECOMPRESS_BEGIN: return ICDecompressBegin(hic, p1, h2);
    case ICM_DECOMPRESS_END: return ICDecompressEnd(hic);
    default: return ICERR_UNSUPPORTED;
    }
}

// ---------------------------------------------------------------- chooser
std::vector<CompressorEntry> ICCompressorList() {
    // Entries come in three groups: handler code zero for uncompressed frames, then registered
    // codecs in order of their lowercased codes, then FFmpeg encoders.
    std::vector<CompressorEntry> list;
    list.push_back({0, "Full Frames (Uncompressed)"});
    {
        Registry& r = Reg();
        std::lock_guard<std::mutex> g(r.lock);
        for (auto& [fcc, inst] : r.codecs) list.push_back({fcc, inst.name});
    }
    const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
    std::vector<AVCodecID> seen;
    void* it = nullptr;
    while (const AVCodec* c = av_codec_iterate(&it)) {
        if (!av_codec_is_encoder(c) || c->type != AVMEDIA_TYPE_VIDEO) continue;
        // Encoders that may hold frames back are left out, along with experimental and hardware
        // ones, since ICCompress needs one packet per frame at once.
        if (c->capabilities & (AV_CODEC_CAP_DELAY | AV_CODEC_CAP_EXPERIMENTAL | AV_CODEC_CAP_HARDWARE)) continue;
        if (c->id == AV_CODEC_ID_RAWVIDEO || std::find(seen.begin(), seen.end(), c->id) != seen.end()) continue;
        unsigned tag = av_codec_get_tag(tables, c->id);
        if (!tag) continue;
        // Only the encoder FFmpeg returns as the default for its codec is listed, and each codec
        // appears once; DV also gets a second entry for the dv50 handler.
        if (avcodec_find_encoder(c->id) != c) continue;  // the default encoder of the codec only
        seen.push_back(c->id);
        const char* name = c->long_name ? c->long_name : c->name;
        list.push_back({tag, std::string(name) + " (" + FourCCString(tag) + ")"});
        if (c->id == AV_CODEC_ID_DVVIDEO) list.push_back({MakeFourCC("dv50"), "DVCPRO50 (dv50)"});
    }
    return list;
}

void SetCompressorChooser(CompressorChooser chooser) {
    Registry& r = Reg();
    std::lock_guard<std::mutex> g(r.lock);
    r.chooser = std::move(chooser);
}

// Accepts "uncompressed", "cancel", or exactly four printable ASCII characters packed with the
// first character in the low byte, so "abcd" puts 'a' in bits 0-7. Anything else returns nullopt.
std::optional<ChooserAnswer> ParseChooserAnswer(const std::string& text) {
    if (text == "uncompressed") return ChooserAnswer{false, 0};
    if (text == "cancel") return ChooserAnswer{true, 0};
    if (text.size() != 4) return std::nullopt;
    uint32_t fcc = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[size_t(i)]);
        if (c < 0x20 || c > 0x7e) return std::nullopt;
        fcc |= uint32_t(c) << (8 * i);
    }
    return ChooserAnswer{false, fcc};
}

// The chooser is copied under the lock and called after the lock is released, so it may call
// SetCompressorChooser or RegisterInstalledCodec without deadlock. A zero handler selects
// uncompressed output with no handle. Otherwise the chosen codec is opened and held in pc until
// ICCompressorFree. Without a chooser, the default-constructed answer decides.
bool ICCompressorChoose(void*, uint32_t, const void*, void*, CompVars* pc, const char*) {
    if (!pc) return false;
    CompressorChooser chooser;
    {
        Registry& r = Reg();
        std::lock_guard<std::mutex> g(r.lock);
        chooser = r.chooser;
    }
    ChooserAnswer answer = chooser ? chooser(ICCompressorList()) : ChooserAnswer{};
    if (answer.cancel) return false;
    pc->fccType = ICTYPE_VIDEO_UPPER;
    if (answer.fccHandler == 0) {
        pc->hic = nullptr;
        pc->fccHandler = MakeFourCC("DIB ");
        return true;
    }
    HIC h = ICOpen(ICTYPE_VIDEO, answer.fccHandler, ICMODE_COMPRESS);
    if (!h) return false;
    pc->hic = h;
    pc->fccHandler = answer.fccHandler;
    return true;
}

void ICCompressorFree(CompVars* pc) {
    if (!pc) return;
    // A null handle only makes ICClose return ICERR_BADHANDLE, so freeing an uncompressed choice
    // or freeing twice has no effect.
    ICClose(pc->hic);
    pc->hic = nullptr;
}

}  // namespace vfw
