// Installable-codec services in the shape of Video for Windows, built on
// FFmpeg's encoders and decoders.  Codecs are named by four-character codes
// (FFmpeg's AVI tag tables; "dv50" and "dvsd" are DV).  Pictures cross this
// interface as Windows bitmaps: rows bottom-up when biHeight > 0, top-down
// when biHeight < 0; 24-bit pixels B,G,R; 32-bit pixels B,G,R,X.
//
// Results: ICERR_OK (0) for success, a negative ICERR_* code otherwise; a
// missing handle is nullptr.  Every call accepts null arguments.
// One handle may be used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vfw {

constexpr uint32_t MakeFourCC(const char (&s)[5]) {  // little-endian, as in AVI files
    return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) |
           (uint32_t(uint8_t(s[2])) << 16) | (uint32_t(uint8_t(s[3])) << 24);
}
std::string FourCCString(uint32_t fcc);  // "dvsd"

constexpr uint32_t ICTYPE_VIDEO = MakeFourCC("vidc");
constexpr uint32_t ICTYPE_VIDEO_UPPER = MakeFourCC("VIDC");
constexpr uint32_t BI_RGB = 0;

constexpr uint32_t ICMODE_COMPRESS = 1;
constexpr uint32_t ICMODE_DECOMPRESS = 2;
constexpr uint32_t ICMODE_QUERY = 4;

using LRESULT = int64_t;
constexpr LRESULT ICERR_OK = 0;
constexpr LRESULT ICERR_UNSUPPORTED = -1;
constexpr LRESULT ICERR_BADFORMAT = -2;
constexpr LRESULT ICERR_MEMORY = -3;
constexpr LRESULT ICERR_INTERNAL = -4;
constexpr LRESULT ICERR_BADFLAGS = -5;
constexpr LRESULT ICERR_BADPARAM = -6;
constexpr LRESULT ICERR_BADSIZE = -7;
constexpr LRESULT ICERR_BADHANDLE = -8;
constexpr LRESULT ICERR_ERROR = -100;
constexpr LRESULT ICERR_BADBITDEPTH = -200;
constexpr LRESULT ICERR_BADIMAGESIZE = -201;

constexpr uint32_t ICCOMPRESS_KEYFRAME = 1;
constexpr uint32_t AVIIF_KEYFRAME = 0x10;

constexpr uint32_t ICM_COMPRESS_GET_FORMAT = 0x4004;
constexpr uint32_t ICM_COMPRESS_GET_SIZE = 0x4005;
constexpr uint32_t ICM_COMPRESS_QUERY = 0x4006;
constexpr uint32_t ICM_COMPRESS_BEGIN = 0x4007;
constexpr uint32_t ICM_COMPRESS_END = 0x4009;
constexpr uint32_t ICM_DECOMPRESS_GET_FORMAT = 0x400A;
constexpr uint32_t ICM_DECOMPRESS_QUERY = 0x400B;
constexpr uint32_t ICM_DECOMPRESS_BEGIN = 0x400C;
constexpr uint32_t ICM_DECOMPRESS_END = 0x400E;

// The 40-byte bitmap header, host-order fields.
struct BitmapInfoHeader {
    uint32_t biSize = 40;
    int32_t biWidth = 0;
    int32_t biHeight = 0;
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 0;
    uint32_t biCompression = BI_RGB;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};

// A format block: the header followed by codec-specific bytes.  Bytes() gives
// the little-endian block (biSize = 40 + extra.size()) to store in a file.
struct BitmapFormat {
    BitmapInfoHeader header;
    std::vector<uint8_t> extra;
    std::vector<uint8_t> Bytes() const;
    // Reads a block of at least 40 bytes; false when too short or malformed.
    static bool Parse(const uint8_t* data, size_t size, BitmapFormat* out);
};

struct CodecObject;
using HIC = CodecObject*;

void AVIFileInit();
void AVIFileExit();

// Opens the codec for handler (case as in the file; "dvsd" = "DVSD").  type is
// "vidc"/"VIDC" (others give nullptr).  The handle compresses when an encoder
// exists and decompresses when a decoder exists, whatever the mode.
HIC ICOpen(uint32_t fccType, uint32_t fccHandler, uint32_t mode);
LRESULT ICClose(HIC hic);
uint32_t ICGetHandler(HIC hic);  // four-character code of the open codec

// Compression: GetFormatSize -> GetFormat -> Begin -> (GetSize, ICCompress)* -> End.
// In: 24- or 32-bit BI_RGB pictures, either row order.
// Size of the output format block for this input (> 0), or a negative error.
LRESULT ICCompressGetFormatSize(HIC hic, const BitmapInfoHeader* in);
LRESULT ICCompressGetFormat(HIC hic, const BitmapInfoHeader* in, BitmapFormat* out);
LRESULT ICCompressQuery(HIC hic, const BitmapInfoHeader* in, const BitmapFormat* out);
LRESULT ICCompressGetSize(HIC hic, const BitmapInfoHeader* in, const BitmapFormat* out);
LRESULT ICCompressBegin(HIC hic, const BitmapInfoHeader* in, const BitmapFormat* out);
LRESULT ICCompressEnd(HIC hic);
// Compresses one picture to one key frame (no delay).  outFormat->header
// .biSizeImage receives the compressed size; outData must hold
// ICCompressGetSize bytes.  *ckid / *flags (may be null) get 0 / AVIIF_KEYFRAME.
LRESULT ICCompress(HIC hic, uint32_t dwFlags, BitmapFormat* outFormat, void* outData,
                   const BitmapInfoHeader* inHeader, const void* inBits, uint32_t* ckid,
                   uint32_t* flags, int32_t frameNum, uint32_t frameSize, uint32_t quality,
                   const BitmapInfoHeader* prevHeader, const void* prevBits);

// Decompression: Begin -> ICDecompress* -> End.  The output is the header's
// biWidth x |biHeight| at biBitCount 24 or 32 (16 gives ICERR_BADBITDEPTH).
LRESULT ICDecompressQuery(HIC hic, const BitmapFormat* in, const BitmapInfoHeader* out);
// Fills *out with the codec's natural output (24-bit, bottom-up).
LRESULT ICDecompressGetFormat(HIC hic, const BitmapFormat* in, BitmapInfoHeader* out);
LRESULT ICDecompressBegin(HIC hic, const BitmapFormat* in, const BitmapInfoHeader* out);
LRESULT ICDecompressEnd(HIC hic);
// in->header.biSizeImage is the size of the frame data.
LRESULT ICDecompress(HIC hic, uint32_t dwFlags, const BitmapFormat* in, const void* data,
                     const BitmapInfoHeader* out, void* outBits);

// The message form, with typed parameters (p1 / p2 may be null):
//  ICM_COMPRESS_GET_FORMAT   p1 = input picture, p2 = output format to fill, or
//                            null to get the size of the output format
//  ICM_COMPRESS_GET_SIZE / _QUERY / _BEGIN   p1 = input picture, p2 = output format
//  ICM_DECOMPRESS_GET_FORMAT p1 = compressed format, p2 = picture format to fill
//  ICM_DECOMPRESS_QUERY / _BEGIN  p1 = compressed format, p2 = picture format
//  ICM_COMPRESS_END / ICM_DECOMPRESS_END: none
// Picture formats use only their header.  Other messages give ICERR_UNSUPPORTED.
LRESULT ICSendMessage(HIC hic, uint32_t msg, const BitmapFormat* p1, BitmapFormat* p2);

// ---------------------------------------------------------------- chooser
struct CompressorEntry {
    uint32_t fccHandler = 0;     // 0 for the uncompressed entry
    std::string name;            // "Full Frames (Uncompressed)", "DV (dvsd)", ...
};
// The compressors offered: the uncompressed entry first, then every encoder
// with an AVI code that makes one packet per frame.
std::vector<CompressorEntry> ICCompressorList();

// The settings record of the chooser.
struct CompVars {
    int32_t cbSize = 0;          // the caller sets 64
    uint32_t dwFlags = 0;
    HIC hic = nullptr;           // open compressor, null for uncompressed
    uint32_t fccType = 0;
    uint32_t fccHandler = 0;
    int32_t lKey = 0, lDataRate = 0, lQ = 0;
};
constexpr uint32_t ICMF_CHOOSE_KEYFRAME = 1;
constexpr uint32_t ICMF_CHOOSE_DATARATE = 2;

// What the chooser answers: a code from the list, uncompressed, or cancel.
struct ChooserAnswer {
    bool cancel = false;
    uint32_t fccHandler = 0;     // 0 = uncompressed
};
// Installed by the application (dialog) or the test driver (--chooser).
// Default (no hook or an empty function): uncompressed.
using CompressorChooser = std::function<ChooserAnswer(const std::vector<CompressorEntry>& offered)>;
void SetCompressorChooser(CompressorChooser chooser);
// Reads a command-line answer: "uncompressed", "cancel" or a four-character
// code ("dvsd", "MJPG"); nullopt for anything else.
std::optional<ChooserAnswer> ParseChooserAnswer(const std::string& text);

// true (OK): pc->hic is the opened compressor and pc->fccHandler its code; for
// uncompressed frames pc->hic is null and pc->fccHandler "DIB ".  false:
// cancelled, or the chosen code cannot be opened.  window, pvIn, lpData and title are not used here.
bool ICCompressorChoose(void* window, uint32_t uiFlags, const void* pvIn, void* lpData,
                        CompVars* pc, const char* title);
void ICCompressorFree(CompVars* pc);  // closes pc->hic

// ---------------------------------------------------------------- built-in codecs
// A codec of our own that ICOpen can return for a code (e.g. 'brnl').  The
// layer forwards the calls; the results follow the ICERR_* convention.
class InstalledCodec {
public:
    virtual ~InstalledCodec() = default;
    virtual std::string Name() const = 0;
    virtual LRESULT CompressGetFormat(const BitmapInfoHeader* in, BitmapFormat* out) {
        (void)in; (void)out; return ICERR_UNSUPPORTED; }
    virtual LRESULT CompressGetSize(const BitmapInfoHeader* in, const BitmapFormat* out) {
        (void)in; (void)out; return ICERR_UNSUPPORTED; }
    virtual LRESULT CompressBegin(const BitmapInfoHeader* in, const BitmapFormat* out) {
        (void)in; (void)out; return ICERR_UNSUPPORTED; }
    virtual LRESULT Compress(const BitmapInfoHeader* in, const void* bits, BitmapFormat* out,
                             void* outData) {
        (void)in; (void)bits; (void)out; (void)outData; return ICERR_UNSUPPORTED; }
    virtual LRESULT CompressEnd() { return ICERR_OK; }
    virtual LRESULT DecompressGetFormat(const BitmapFormat* in, BitmapInfoHeader* out) {
        (void)in; (void)out; return ICERR_UNSUPPORTED; }
    virtual LRESULT DecompressBegin(const BitmapFormat* in, const BitmapInfoHeader* out) {
        (void)in; (void)out; return ICERR_UNSUPPORTED; }
    virtual LRESULT Decompress(const BitmapFormat* in, const void* data,
                               const BitmapInfoHeader* out, void* outBits) {
        (void)in; (void)data; (void)out; (void)outBits; return ICERR_UNSUPPORTED; }
    virtual LRESULT DecompressEnd() { return ICERR_OK; }
};
using InstalledCodecFactory = std::function<std::unique_ptr<InstalledCodec>()>;
// Registers (or with an empty factory removes) a codec for a code; it is
// offered by the chooser and opened by ICOpen before FFmpeg's codecs.
void RegisterInstalledCodec(uint32_t fccHandler, const std::string& name,
                            InstalledCodecFactory factory);

}  // namespace vfw
