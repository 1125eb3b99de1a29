// Working frames: the run's geometry, the frame ring and its loaders, frame
// and field copies, the frame-size check and the conversions between
// working frames and 24-bit bottom-up B,G,R images.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "engine/frame_filters.h"
#include "engine/pixel_words.h"
#include "engine/process_options.h"
#include "engine/source_info.h"
#include "engine/user_interface.h"

namespace {
constexpr size_t kLineMapEntries = size_t(kMaxFrameWidth) * (kMaxFrameHeight / 2);

uint8_t Clamp255(int v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// The three bytes of a pixel in reverse order: [a b c x] gives [c b a 0].
uint32_t Reversed(uint32_t pixel)
{
    return __builtin_bswap32(pixel) >> 8;
}

// A row of `width` pixels of `sourceBytes` (3 or 4) bytes each, their first
// three bytes written in reverse order as 3-byte pixels: B,G,R(,X) to R,G,B
// and back.  Four pixels at a time, whole words.  Rows of 3-byte pixels may
// be turned in place (d == s): every group is read before it is written.
void ReverseRowPlain(uint8_t* d, const uint8_t* s, int width, int sourceBytes)
{
    int x = 0;
    if (sourceBytes == 4) {
        for (; x + 4 <= width; x += 4, s += 16, d += 12)
            StoreFourPixels(d, Reversed(Load32(s) << 8 >> 8), Reversed(Load32(s + 4) << 8 >> 8),
                            Reversed(Load32(s + 8) << 8 >> 8), Reversed(Load32(s + 12) << 8 >> 8));
    } else {
        for (; x + 4 <= width; x += 4, s += 12, d += 12) {
            const uint32_t a0 = Load32(s), a1 = Load32(s + 4), a2 = Load32(s + 8);
            StoreFourPixels(d, Reversed(a0 & 0xFFFFFF), Reversed(a0 >> 24 | (a1 & 0xFFFF) << 8),
                            Reversed(a1 >> 16 | (a2 & 0xFF) << 16), Reversed(a2 >> 8));
        }
    }
    for (; x < width; ++x, s += sourceBytes, d += 3) {
        const uint8_t first = s[0];
        d[0] = s[2];
        d[1] = s[1];
        d[2] = first;
    }
}

// Byte masks of 48 bytes (16 pixels of three): byte i of a pixel's three in
// vector k is taken from 2 bytes on (i = 0), kept (i = 1) or taken from 2
// bytes back (i = 2).
struct ReverseMasks {
    __m128i fromNext[3], keep[3], fromPrevious[3];
    ReverseMasks()
    {
        for (int k = 0; k < 3; ++k) {
            alignas(16) uint8_t m[3][16];
            for (int j = 0; j < 16; ++j)
                for (int i = 0; i < 3; ++i)
                    m[i][j] = (16 * k + j) % 3 == i ? 0xFF : 0;
            fromNext[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(m[0]));
            keep[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(m[1]));
            fromPrevious[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(m[2]));
        }
    }
};

// ReverseRowPlain of 3-byte pixels, 16 pixels at a time: every output byte
// is an input byte 2 on, at or 2 back.  The first pixel is done on its own
// so that no load reaches before the row, and a load reaches at most 2
// bytes past the last vector.  The bytes a group of 16 pixels takes lie
// within its own 48 (the loads' bytes outside are masked off), and all are
// loaded before the group is stored: a row may be turned in place.
void ReverseRowSse2(uint8_t* d, const uint8_t* s, int width)
{
    static const ReverseMasks masks;
    const int bytes = 3 * width;
    int x = 0;
    if (width > 17) {
        const uint8_t first = s[0];
        d[0] = s[2];
        d[1] = s[1];
        d[2] = first;
        int i = 3;
        for (; i + 50 <= bytes; i += 48) {
            __m128i v[3];
            for (int k = 0; k < 3; ++k) {
                const uint8_t* p = s + i + 16 * k;
                v[k] = _mm_or_si128(
                    _mm_or_si128(
                        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)), masks.fromNext[k]),
                        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), masks.keep[k])),
                    _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 2)), masks.fromPrevious[k]));
            }
            for (int k = 0; k < 3; ++k)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 16 * k), v[k]);
        }
        x = i / 3;
    }
    ReverseRowPlain(d + 3 * x, s + 3 * x, width - x, 3);
}

// A row of `width` pixels of `sourceBytes` (3 or 4) bytes each, their first
// three bytes written in reverse order as 3-byte pixels (d and s apart, or
// the same row for 3-byte pixels).
void ReverseRow(uint8_t* d, const uint8_t* s, int width, int sourceBytes, bool simd)
{
    if (simd && sourceBytes == 3)
        ReverseRowSse2(d, s, width);
    else
        ReverseRowPlain(d, s, width, sourceBytes);
}
} // namespace

bool FrameSizeInRange(int width, int height)
{
    return width >= kMinFrameWidth && width <= kMaxFrameWidth && height >= kMinFrameHeight &&
           height <= kMaxFrameHeight;
}

FrameFilters::FrameFilters(FrameStore& store)
{
    weights_.assign(kMaxFrameWidth * 4, 0);
    rowSums_.assign(kMaxFrameWidth * 3 + 16, 0);
    prefilterRows_.assign(size_t(5) * 4 * kMaxFrameWidth, 0);
    if (!store.Allocated)
        return;
    for (int i = 0; i < kRingSlots; ++i)
        maps_[i] = reinterpret_cast<uint32_t*>(store.MotionMaps[i].get());
    lineMapCurrent_ = store.Extra[0].get();
    lineMapPrevious_ = store.Extra[1].get();
    scratchA_ = store.Scratch.get();
    scratchB_ = store.Scratch2.get();
    output_ = store.OutputImage.get();
    grain_ = store.GrainTable.get();
    contextCopy_ = store.Pictures[8].get();
    for (int i = 0; i < 3; ++i)
        intake_[i] = store.Pictures[i].get();
    ResetRun();
}

void FrameFilters::ResetRun()
{
    random_.Reset();
    if (lineMapCurrent_)
        std::memset(lineMapCurrent_, 0, kLineMapEntries);
    if (lineMapPrevious_)
        std::memset(lineMapPrevious_, 0, kLineMapEntries);
    lineMapDirtyEnd_ = 0;
    groupBlurred_ = false;
    intakeFirst_ = true;
    intakeCount_ = 0;
}

int FrameFilters::StrideFor(int width) const
{
    // A frame of the run's width has rows of the run's row length; a frame
    // of another width (after a resize) has rows of its own width.
    return width == geo_.SourceWidth && geo_.RowLength >= width ? geo_.RowLength : width;
}

void FrameFilters::SelectYuvWorking()
{
    geo_.Yuv = 1;
    geo_.BytesPerPixel = 2;
    KeepFrameInBuffer();
}

void FrameFilters::SelectRgbWorking()
{
    geo_.Yuv = 0;
    geo_.BytesPerPixel = 3;
    KeepFrameInBuffer();
}

void FrameFilters::KeepFrameInBuffer()
{
    // Rows measured for 2 bytes per pixel may not fit a frame buffer at 3.
    const int lines = std::max(geo_.SourceHeight, geo_.Height);
    if (geo_.FrameBytes(lines) > kPictureBytes)
        geo_.RowLength = geo_.SourceWidth;
}

int FrameFilters::CheckFrameSize(int height, int width, int rowBytes)
{
    if (!HasStore()) {
        ShowError("Cannot allocate enough memory to store frames");
        return 0;
    }
    if (!FrameSizeInRange(width, height)) {
        ShowError(Format("Frame size %d x %d is not supported (16 x 16 to 1920 x 1200)", width,
                         height));
        return 0;
    }
    // Rows are at least one picture wide and a frame fits a frame buffer.
    int rowLength = std::max(rowBytes > 0 ? rowBytes / geo_.BytesPerPixel : 0, width);
    if (size_t(rowLength) * size_t(geo_.BytesPerPixel) * size_t(height) > kPictureBytes) {
        ShowError(Format("Frame rows of %d bytes are too long for a %d x %d picture", rowBytes,
                         width, height));
        return 0;
    }
    ResetRun();
    const ProcessOptions& o = Options();
    geo_.SourceHeight = height;
    geo_.SourceWidth = width;
    geo_.Width = width;
    geo_.Height = height;
    geo_.RowLength = rowLength;
    geo_.OutputLines = height;
    if (o.AddGrain)
        BuildGrainTable();

    const bool any24P = o.Remove2332Pulldown || o.Remove32Pulldown || o.Convert60iTo24P ||
                        o.Convert24PTo60i32 || o.Convert24PTo60i2332 || o.FilmMotion24P;
    const bool ntsc = width == 720 && (height == 480 || height == 486);
    if (width < 901 && !any24P) {
        if (!ntsc && !(width == 720 && height == 576))
            ShowWarning("Warning: Frame size does not appear to be HD, DV-PAL or DV-NTSC");
        return 1;
    }
    if (width < 901) {
        if (ntsc)
            return 1;
        ShowError("Warning: non-HD movie must be NTSC frame size (720 x 480, 720 x 486) for 24P "
                  "functions");
        return 0;
    }
    if (o.Remove2332Pulldown && !Source().MxfSource) {
        ShowError("Warning: For HD-sized frames 2:3:3:2 pulldown removal only for HVX200 .mxf files");
        return 0;
    }
    return 1;
}

void FrameFilters::LoadFrameRing(uint8_t* const* pointers)
{
    geo_.Width = geo_.SourceWidth;
    geo_.Height = geo_.SourceHeight;
    for (int i = 0; i < 6; ++i)
        ring_[i] = pointers[i];
}

void FrameFilters::LoadFrameRingMpeg(uint8_t* const* pointers)
{
    LoadFrameRing(pointers);
}

void FrameFilters::LoadFrameRingByList(uint8_t* const* pointers, const int* list)
{
    geo_.Width = geo_.SourceWidth;
    geo_.Height = geo_.SourceHeight;
    for (int i = 0; i < 4; ++i)
        ring_[i + 1] = pointers[std::clamp(list[i], 0, kRingSlots - 1)];
    // A group that RemovePulldown made has been blurred already, each frame
    // with the motion of its own neighbourhood.
    if (Options().BlurLines && !groupBlurred_) {
        for (int slot = 1; slot <= 4; ++slot)
            SmoothMovingLines(slot);
    }
    groupBlurred_ = false;
}

void FrameFilters::CopyFrame(uint8_t* destination, const uint8_t* source)
{
    const int lines = Options().Remove2332Pulldown ? geo_.SourceHeight : geo_.Height;
    if (destination != source)
        std::memcpy(destination, source, geo_.FrameBytes(lines));
}

void FrameFilters::SetWorkingSize(int height, int width)
{
    geo_.Height = height;
    geo_.Width = width;
    geo_.RowLength = width;
}

void FrameFilters::CopyField(uint8_t* const* pointers, int destination, int source, int field)
{
    uint8_t* d = pointers[destination];
    const uint8_t* s = pointers[source];
    if (d == s)
        return;
    const size_t rowBytes = geo_.RowBytes();
    for (int y = field == 0 ? 0 : 1; y < geo_.SourceHeight; y += 2)
        std::memcpy(d + y * rowBytes, s + y * rowBytes, rowBytes);
}

int FrameFilters::DibToWorkingRgb(uint8_t* destination, const uint8_t* source, int height,
                                  int width, int sourceBytesPerPixel, BandWorkers* bands, bool topDown)
{
    if (!FrameSizeInRange(width, height) || (sourceBytesPerPixel != 3 && sourceBytesPerPixel != 4))
        return 1;
    const auto rows = [=](int first, int end) {
        DibRowsToWorkingRgb(destination, source, height, width, sourceBytesPerPixel, first, end, true, topDown);
    };
    if (bands)
        bands->Run(height, size_t(width) * 3, rows);
    else
        rows(0, height);
    return 0;
}

void FrameFilters::DibRowsToWorkingRgb(uint8_t* destination, const uint8_t* source, int height, int width,
                                       int sourceBytesPerPixel, int first, int end, bool simd, bool topDown)
{
    const size_t sourceRow = size_t(width) * sourceBytesPerPixel;
    for (int i = first; i < end; ++i)
        ReverseRow(destination + size_t(i) * width * 3, source + size_t(topDown ? i : height - 1 - i) * sourceRow,
                   width, sourceBytesPerPixel, simd);
}

void FrameFilters::WorkingToImage(uint8_t* image, const uint8_t* frame, int lines, int width,
                                  int stride) const
{
    WorkingRowsToImage(image, frame, lines, width, stride, geo_.Yuv != 0, 0, lines, Simd);
}

void FrameFilters::WorkingRowsToImage(uint8_t* image, const uint8_t* frame, int lines, int width, int stride,
                                      bool yuv, int first, int end, bool simd)
{
    const int bpp = yuv ? 2 : 3;
    for (int i = first; i < end; ++i) {
        const uint8_t* s = frame + size_t(i) * stride * bpp;
        uint8_t* d = image + size_t(lines - 1 - i) * width * 3;
        if (!yuv) {
            ReverseRow(d, s, width, 3, simd);
            continue;
        }
        int cb = 0;
        int cr = 0;
        for (int x = 0; x < width; ++x, s += 2, d += 3) {
            if (x & 1)
                cr = s[1] - 128;
            else
                cb = s[1] - 128;
            const int yv = s[0];
            d[2] = Clamp255(yv + ((359 * cr) >> 8));
            d[1] = Clamp255(yv - ((183 * cr) >> 8) - ((88 * cb) >> 8));
            d[0] = Clamp255(yv + ((453 * cb) >> 8));
        }
    }
}

int FrameFilters::WorkingToDib(uint8_t* destination, const uint8_t* source)
{
    WorkingToImage(destination, source, geo_.SourceHeight, geo_.SourceWidth, geo_.RowLength);
    return 0;
}

int FrameFilters::WorkingToDibSized(uint8_t* destination, const uint8_t* source, int height,
                                    int width, BandWorkers* bands)
{
    if (!FrameSizeInRange(width, height))
        return 1;
    const bool yuv = geo_.Yuv != 0;
    const bool simd = Simd;
    const auto rows = [=](int first, int end) {
        WorkingRowsToImage(destination, source, height, width, width, yuv, first, end, simd);
    };
    if (bands)
        bands->Run(height, size_t(width) * 3, rows);
    else
        rows(0, height);
    return 0;
}

void FrameFilters::ShowPreviewFromYuv(const uint8_t* frame)
{
    if (!Ui().CurrentFrameVisible() || !FrameSizeInRange(geo_.SourceWidth, geo_.OutputLines))
        return;
    WorkingToImage(output_, frame, geo_.OutputLines, geo_.SourceWidth, geo_.RowLength);
    DrawCurrentFrame(output_, geo_.SourceWidth, geo_.OutputLines);
}

void FrameFilters::ShowPreviewImage(const uint8_t* frame, int lines, int width)
{
    if (!Ui().CurrentFrameVisible() || !FrameSizeInRange(width, lines))
        return;
    WorkingToImage(output_, frame, lines, width, StrideFor(width));
    DrawCurrentFrame(output_, width, lines);
}
