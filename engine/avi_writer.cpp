/*
 * Builds OpenDML AVI files in one forward pass. WriteHeader lays out the whole header in memory
 * with fixed-size lists and reserved index areas, and remembers the offsets of fields it cannot
 * fill yet. Chunks then go through Append, which tracks the file position and the running RIFF and
 * movi list sizes. AfterChunk closes a segment when its list passes the byte limit or its frame
 * count. CloseSegment then patches the sizes, idx1 (first segment only), the standard indexes and
 * a super-index entry, and the next chunk opens an AVIX RIFF. Close finishes the last segment and
 * patches the totals; after any write failure, each append and patch returns false and the error
 * is shown once.
 */
#include "engine/avi_writer.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "engine/avi_riff.h"
#include "engine/source_info.h"
#include "engine/user_interface.h"

namespace {

const char* const kWriteError =
    "Write AVI file error - disk full, or folder read-only, or file in use by another application?";
const char* const kIdx1Full = "Indx1 buffer size exceeded, contact Plexor support";
const char* const kSuperIndexFull = "AVI file too long - the OpenDML index of the file is full";

// A standard index chunk is its reserved area plus the 8-byte code and size in front of it; each
// super-index entry records this size.
constexpr uint32_t kStandardIndexChunkBytes = AviWriter::kIndexAreaBytes + 8;
// The longest text kept in the "INFO" list, so that the list keeps its size.
constexpr size_t kMaxInfoText = 4096;
// The size of the pieces large writes are made in (and of the stream buffer).
constexpr size_t kWritePiece = size_t(1) << 20;

// Little-endian bytes built in memory; positions are offsets from the start.
class ByteBuilder {
public:
    std::vector<uint8_t> b;
    int64_t Pos() const { return static_cast<int64_t>(b.size()); }
    void U8(uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
    void U16(uint32_t v)
    {
        U8(v);
        U8(v >> 8);
    }
    void U32(uint32_t v)
    {
        U16(v);
        U16(v >> 16);
    }
    void U64(uint64_t v)
    {
        U32(static_cast<uint32_t>(v));
        U32(static_cast<uint32_t>(v >> 32));
    }
    void Code(const char* c)
    {
        for (int i = 0; i < 4; i++)
            U8(static_cast<uint8_t>(c[i]));
    }
    void Raw(const void* p, size_t n)
    {
        const uint8_t* s = static_cast<const uint8_t*>(p);
        b.insert(b.end(), s, s + n);
    }
    void Zeros(size_t n) { b.insert(b.end(), n, 0); }
    // Writes a JUNK chunk whose body is n zero bytes, so it takes n + 8 bytes; callers use it to
    // fill a list up to its fixed size, so n must not be negative.
    void FillJunk(int64_t n)
    {
        Code("JUNK");
        U32(static_cast<uint32_t>(n));
        Zeros(static_cast<size_t>(n));
    }
    // Overwrites four bytes already in the buffer at offset at, least significant first; those
    // bytes must have been written before.
    void Set32(int64_t at, uint32_t v)
    {
        for (int i = 0; i < 4; i++)
            b[static_cast<size_t>(at) + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    // A chunk holding a zero-terminated text, padded to an even length.
    void TextChunk(const char* code, const std::string& text)
    {
        Code(code);
        U32(static_cast<uint32_t>(text.size() + 1));
        Raw(text.data(), text.size());
        U8(0);
        // The size field counts the text and its terminator but not the pad byte: "4" gives size 2
        // and no pad, "tape" gives size 5 and one pad byte.
        if ((text.size() + 1) & 1)
            U8(0);
    }
    // A chunk of exactly size bytes: the text is cut to size and the rest zero-filled, so a text
    // that fills it keeps no terminator.
    void FixedText(const char* code, const std::string& text, size_t size)
    {
        Code(code);
        U32(static_cast<uint32_t>(size));
        std::string t = text.substr(0, size);
        Raw(t.data(), t.size());
        Zeros(size - t.size());
    }
    // The header fields take 24 bytes after the size, and 2014 entries of 16 bytes take the rest,
    // so the chunk fills exactly kIndexAreaBytes. The entries-in-use count sits 12 bytes after the
    // chunk start, and the entries begin 20 bytes after that count.
    void SuperIndex(const char* chunkId)
    {
        Code("indx");
        U32(AviWriter::kIndexAreaBytes);
        U16(4);
        U8(0);
        U8(0);
        U32(0);   // entries in use: none until a segment is finished
        Code(chunkId);
        Zeros(12);
        Zeros(AviWriter::kSuperIndexEntries * 16);
    }
};

// Turns a start time in 100 ns units into hh:mm:ss:ff text. fps is rate/scale rounded, so
// 30000/1001 gives 30. Except at 25 fps the count divides by 10010000, so a start of 10010000 at
// 30 fps gives count 30, 1 second and "00:00:01:00".
std::string TimecodeText(int64_t start, uint32_t rate, uint32_t scale)
{
    int64_t fps = (static_cast<int64_t>(rate) + scale / 2) / scale;
    if (fps <= 0)
        fps = 1;
    int64_t count = start * fps / (fps == 25 ? 10000000 : 10010000);
    int64_t seconds = count / fps;
    char t[96];
    std::snprintf(t, sizeof t, "%02d:%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>((seconds / 60) % 60), static_cast<int>(seconds % 60),
                  static_cast<int>(count % fps));
    // At most 17 characters, which fits the 18-byte tc_O and tc_A chunks.
    return std::string(t).substr(0, 17);
}

// A 40-byte bitmap info header: size, width, height, one plane, 24 bits per pixel, the compression
// code (0 when none) and the image size, with the last 16 bytes zero.
std::vector<uint8_t> VideoFormat40(uint32_t width, uint32_t height, const char* compression, uint32_t imageSize)
{
    ByteBuilder f;
    f.U32(40);
    f.U32(width);
    f.U32(height);
    f.U16(1);
    f.U16(24);
    if (compression)
        f.Code(compression);
    else
        f.U32(0);
    f.U32(imageSize);
    f.Zeros(16);
    return f.b;
}

} // namespace

AviWriter::~AviWriter()
{
    // An open file is still finished and patched when the writer goes away.
    Close();
}

// ---------------------------------------------------------------------------
// Set-ups

bool AviWriter::SetupDv25(const std::string& path, uint32_t frames, bool is576)
{
    uint32_t lines = is576 ? 576 : 480;
    // With UncompressedOutput the frames are 24-bit pictures of 720 x 3 = 2160 bytes per line;
    // otherwise they are coded with a fixed frame size per line count.
    std::vector<uint8_t> f = RunValues().UncompressedOutput
                                 ? VideoFormat40(720, lines, nullptr, lines * 2160)
                                 : VideoFormat40(720, lines, "dvsd", is576 ? 144000 : 120000);
    // A rate or scale given through SetOutputRates replaces the source's, each on its own; the
    // path doubles as the tape name.
    return WriteHeader(path, frames, scale_ ? scale_ : Source().VideoScale, rate_ ? rate_ : Source().VideoRate,
                       path, 0, f.data(), static_cast<uint32_t>(f.size()), false);
}

bool AviWriter::SetupDv50(const std::string& path, uint32_t frames, bool is576)
{
    uint32_t lines = is576 ? 576 : 480;
    std::vector<uint8_t> f = VideoFormat40(720, lines, "dv50", is576 ? 288000 : 240000);
    return WriteHeader(path, frames, scale_ ? scale_ : Source().VideoScale, rate_ ? rate_ : Source().VideoRate,
                       path, 0, f.data(), static_cast<uint32_t>(f.size()), false);
}

bool AviWriter::SetupRgb24(const std::string& path, uint32_t frames, uint32_t rate, uint32_t scale, int height,
                           int width)
{
    // Width and height must fit the 16-bit fields of the stream header.
    if (width <= 0 || height <= 0 || width > 65535 || height > 65535) {
        ShowError(Format("Cannot write AVI file: picture size %dx%d is not valid", width, height));
        return false;
    }
    // Computed in 64 bits and capped: 65535 x 65535 x 3 would not fit in 32 bits.
    uint64_t image = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 3;
    std::vector<uint8_t> f = VideoFormat40(static_cast<uint32_t>(width), static_cast<uint32_t>(height), nullptr,
                                           static_cast<uint32_t>(std::min<uint64_t>(image, UINT32_MAX)));
    return WriteHeader(path, frames, scale, rate, path, 0, f.data(), static_cast<uint32_t>(f.size()), false);
}

// ---------------------------------------------------------------------------
// Low-level output

void AviWriter::WriteFailed()
{
    // The failed state lasts until the next WriteHeader, which also resets errorShown_, so the
    // message appears once per file.
    failed_ = true;
    if (!errorShown_) {
        errorShown_ = true;
        ShowError(kWriteError);
    }
}

bool AviWriter::Append(const void* data, size_t n)
{
    if (!f_ || failed_)
        return false;
    // Large frames go out in pieces of the stream buffer's size: one call
    // for a whole frame makes the kernel copy it in a single pass, which
    // costs several times more than the same bytes in pieces.
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t done = 0; done < n;) {
        const size_t k = std::min(n - done, kWritePiece);
        if (std::fwrite(bytes + done, 1, k, f_) != k) {
            WriteFailed();
            return false;
        }
        done += k;
    }
    // Every appended byte counts toward the file position and the open RIFF and movi list sizes;
    // WriteHeader and StartSegment reset the two size counters after the bytes that precede those
    // size fields.
    pos_ += static_cast<int64_t>(n);
    segmentBytes_ += static_cast<int64_t>(n);
    listBytes_ += static_cast<int64_t>(n);
    return true;
}

bool AviWriter::AppendU32(uint32_t v)
{
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    return Append(b, 4);
}

bool AviWriter::AppendCode(const char* code)
{
    return Append(code, 4);
}

bool AviWriter::AppendZeros(size_t n)
{
    // Zeros go out from one static block in pieces of at most 4096 bytes, so no buffer of n bytes
    // is needed.
    static const uint8_t zeros[4096] = {};
    while (n > 0) {
        size_t k = std::min(n, sizeof zeros);
        if (!Append(zeros, k))
            return false;
        n -= k;
    }
    return true;
}

bool AviWriter::Patch(int64_t at, const void* data, size_t n)
{
    if (!f_ || failed_)
        return false;
    // After writing at offset at, it seeks back to pos_, the end of the data, so the next Append
    // continues there; a failed seek or write marks the writer failed.
    if (fseeko(f_, at, SEEK_SET) != 0 || std::fwrite(data, 1, n, f_) != n || fseeko(f_, pos_, SEEK_SET) != 0) {
        WriteFailed();
        return false;
    }
    return true;
}

bool AviWriter::PatchU32(int64_t at, uint32_t v)
{
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    return Patch(at, b, 4);
}

// ---------------------------------------------------------------------------
// Header

bool AviWriter::WriteHeader(const std::string& path, uint32_t frames, uint32_t scale, uint32_t rate,
                            const std::string& text, int64_t startTimecode, const uint8_t* format,
                            uint32_t formatSize, bool noSound)
{
    // Setting up again first finishes the previous file.
    if (f_)
        Close();
    // The failure state and the shown messages belong to one file, so they start fresh.
    failed_ = false;
    errorShown_ = false;
    indexFullShown_ = false;
    if (rate == 0 || scale == 0) {
        ShowError(Format("Cannot write AVI file: frame rate %u/%u is not valid", rate, scale));
        failed_ = true;
        return false;
    }
    // The format lives in the fixed header list beside the two stream
    // indexes; a longer one cannot be written.
    const uint32_t maxFormat = kHeaderListBytes - 65052 - 2;
    // A null format is refused like an oversized one; the padded size is checked, so an odd size
    // counts one byte more.
    if (!format || formatSize + (formatSize & 1) > maxFormat) {
        ShowError(Format("Cannot write AVI file: video format of %u bytes is not valid", formatSize));
        failed_ = true;
        return false;
    }
    std::vector<uint8_t> fmt(format, format + formatSize);
    // Shorter formats are zero-extended so the width, height, compression and size fields read
    // below always exist.
    if (fmt.size() < 40)
        fmt.resize(40, 0);
    const uint32_t B = static_cast<uint32_t>(fmt.size());
    const uint32_t width = LoadU32(&fmt[4]);
    const int32_t rawHeight = static_cast<int32_t>(LoadU32(&fmt[8]));
    // A negative height is taken as its magnitude.
    const uint32_t height = rawHeight < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(rawHeight))
                                          : static_cast<uint32_t>(rawHeight);
    const uint32_t frameSize = LoadU32(&fmt[20]);
    const uint32_t compression = LoadU32(&fmt[16]);

    sound_ = !noSound;
    // A sample rate from SetOutputRates replaces the source's before the checks; values out of
    // range fall back, each on its own, to 2 channels, 16 bits or 48000 Hz.
    SourceSoundFormat snd = SourceSound();
    if (soundRate_ > 0)
        snd.SampleRate = soundRate_;
    if (snd.Channels < 1 || snd.Channels > 32)
        snd.Channels = 2;
    if (snd.BitsPerSample != 8 && snd.BitsPerSample != 16 && snd.BitsPerSample != 24 && snd.BitsPerSample != 32)
        snd.BitsPerSample = 16;
    if (snd.SampleRate < 1 || snd.SampleRate > 1000000)
        snd.SampleRate = 48000;
    // Bytes per sample frame: 2 channels of 16 bits give 4, so 48000 Hz gives 192000 bytes per
    // second.
    blockAlign_ = static_cast<uint32_t>(snd.Channels * snd.BitsPerSample / 8);
    const uint32_t bytesPerSecond = static_cast<uint32_t>(snd.SampleRate) * blockAlign_;

    // The number of frames of this size that fit in 1 GB, clamped to 1..3500: a 1920x1080x3 frame
    // of 6220800 bytes gives 172. A format without a frame size uses 178.
    framesPerSegment_ = frameSize == 0 ? 178
                                       : static_cast<uint32_t>(std::clamp<uint64_t>(
                                             kSegmentListBytes / frameSize, 1, kMaxFramesPerSegment));
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);

    // The header is written at file position 0, so offsets in this buffer are file offsets, and
    // the remembered field positions can be patched later.
    ByteBuilder h;
    h.Code("RIFF");
    riffSizeAt_ = h.Pos();
    h.U32(0);
    h.Code("AVI ");

    h.Code("LIST");
    h.U32(kHeaderListBytes);
    const int64_t hdrlCount = h.Pos();
    h.Code("hdrl");
    h.Code("avih");
    h.U32(56);
    // Microseconds per frame, rounded: scale 1001 and rate 30000 give 33367.
    h.U32(static_cast<uint32_t>((static_cast<uint64_t>(scale) * 1000000 + rate / 2) / rate));
    h.U32(static_cast<uint32_t>(static_cast<uint64_t>(frameSize) * rate / scale));
    h.U32(0);
    h.U32(0x810);
    avihTotalAt_ = h.Pos();
    h.U32(frames);
    h.U32(0);
    h.U32(sound_ ? 2 : 1);
    avihBufferAt_ = h.Pos();
    // Two frames, capped at UINT32_MAX; Close rewrites it from the longest chunk actually written.
    h.U32(static_cast<uint32_t>(std::min<uint64_t>(2ull * frameSize, UINT32_MAX)));
    h.U32(width);
    h.U32(height);
    h.Zeros(16);

    const uint32_t paddedB = B + (B & 1);
    h.Code("LIST");
    // The list size grows with the padded format size, so an odd format's pad byte is counted.
    h.U32(paddedB + 32332);
    h.Code("strl");
    h.Code("strh");
    h.U32(56);
    h.Code("vids");
    // A format's own compression code names the handler; uncompressed formats get "DIB ".
    if (compression)
        h.U32(compression);
    else
        h.Code("DIB ");
    h.U32(0);
    h.U16(0);
    h.U16(0);
    h.U32(0);
    h.U32(scale);
    h.U32(rate);
    h.U32(0);
    videoLengthAt_ = h.Pos();
    h.U32(frames);
    videoBufferAt_ = h.Pos();
    // Close replaces this with the longest frame plus 16.
    h.U32(frameSize + 45);
    h.U32(0);
    h.U32(0);
    h.U16(0);
    h.U16(0);
    h.U16(width);
    h.U16(height);
    h.Code("strf");
    h.U32(B);
    const int64_t formatAt = h.Pos();
    h.Raw(fmt.data(), B);
    // In the copy, the size field becomes B whatever the format said, and the image size becomes
    // width x height x 3, capped, whatever the compression.
    h.Set32(formatAt, B);
    h.Set32(formatAt + 20, static_cast<uint32_t>(std::min<uint64_t>(uint64_t(width) * height * 3, UINT32_MAX)));
    // Pixels-per-meter fields left at zero get 2835.
    for (int64_t ppm : {formatAt + 24, formatAt + 28})
        if (LoadU32(&h.b[static_cast<size_t>(ppm)]) == 0)
            h.Set32(ppm, 2835);
    if (B & 1)
        h.U8(0);
    // Points at the entries-in-use field 12 bytes into the super index chunk written next.
    videoSuperAt_ = h.Pos() + 12;
    h.SuperIndex("00db");

    if (sound_) {
        h.Code("LIST");
        h.U32(32360);
        h.Code("strl");
        h.Code("strh");
        h.U32(56);
        h.Code("auds");
        h.U32(0);
        h.U32(0);
        h.U16(0);
        h.U16(0);
        h.U32(0);
        // Scale is the block align and rate is bytes per second, so the stream counts sample
        // frames, as soundFramesWritten_ does.
        h.U32(blockAlign_);
        h.U32(bytesPerSecond);
        h.U32(0);
        soundLengthAt_ = h.Pos();
        h.U32(0);
        soundBufferAt_ = h.Pos();
        h.U32(200000);
        h.U32(0);
        h.U32(blockAlign_);
        h.Zeros(8);
        h.Code("strf");
        // An 18-byte PCM wave format: tag 1 and no extra bytes.
        h.U32(18);
        h.U16(1);
        h.U16(static_cast<uint32_t>(snd.Channels));
        h.U32(static_cast<uint32_t>(snd.SampleRate));
        h.U32(bytesPerSecond);
        h.U16(blockAlign_);
        h.U16(static_cast<uint32_t>(snd.BitsPerSample));
        h.U16(0);
        h.Code("JUNK");
        h.U32(2);
        h.U16(0);
        soundSuperAt_ = h.Pos() + 12;
        h.SuperIndex("01wb");
    }

    h.Code("LIST");
    h.U32(260);
    h.Code("odml");
    h.Code("dmlh");
    h.U32(248);
    dmlhTotalAt_ = h.Pos();
    h.U32(frames);
    h.Zeros(244);
    // Fills the header list up to kHeaderListBytes; the 8 is the JUNK chunk's own code and size,
    // and the used part counts from "hdrl".
    h.FillJunk(kHeaderListBytes - 8 - (h.Pos() - hdrlCount));

    h.Code("LIST");
    h.U32(kInfoListBytes);
    const int64_t infoCount = h.Pos();
    h.Code("INFO");
    h.TextChunk("TAPE", text.substr(0, kMaxInfoText));
    h.TextChunk("TCOD", Format("%" PRId64, startTimecode));
    // The end time adds frames x scale / rate seconds in 100 ns units, computed in 128 bits: 25
    // frames at rate 25, scale 1 add 10000000.
    int64_t end = startTimecode;
    if (rate != 0)
        end += static_cast<int64_t>(static_cast<__int128>(frames) * scale * 10000000 / rate);
    h.TextChunk("TCDO", Format("%" PRId64, end));
    h.TextChunk("VMAJ", "4");
    h.TextChunk("VMIN", "0");
    h.FillJunk(kInfoListBytes - 8 - (h.Pos() - infoCount));

    h.Code("LIST");
    // The Tdat size is set once its four fixed-size chunks are written.
    const int64_t tdatSize = h.Pos();
    h.U32(0);
    h.Code("Tdat");
    std::string tc = TimecodeText(startTimecode, rate, scale);
    h.FixedText("tc_O", tc, 18);
    h.FixedText("tc_A", tc, 18);
    h.FixedText("rn_O", text, 40);
    h.FixedText("rn_A", text, 40);
    h.Set32(tdatSize, static_cast<uint32_t>(h.Pos() - tdatSize - 4));
    h.Code("JUNK");
    h.U32(96);
    h.Zeros(96);

    h.Code("LIST");
    // CloseSegment patches this size from listBytes_.
    listSizeAt_ = h.Pos();
    h.U32(0);
    h.Code("movi");
    movieDataStart_ = h.Pos();
    // The reserved JUNK areas at the start of movi are later overwritten in place by the stream's
    // standard index.
    videoArea_ = h.Pos();
    h.Code("JUNK");
    h.U32(kIndexAreaBytes);
    h.Zeros(kIndexAreaBytes);
    if (sound_) {
        soundArea_ = h.Pos();
        h.Code("JUNK");
        h.U32(kIndexAreaBytes);
        h.Zeros(kIndexAreaBytes);
    }

    // Emptied when it exists: a longer old file would leave its tail behind.
    if (file_.IsOpen() && file_.Path() == path) {
        // A reserved file that cannot be emptied is refused, not overwritten.
        if (!file_.Empty()) {
            ShowError(Format("Could not open %s for writing.", path.c_str()));
            failed_ = true;
            return false;
        }
    } else if (!file_.Create(path)) {
        failed_ = true;
        return false;
    }
    f_ = file_.OpenStream();
    if (!f_) {
        ShowError(Format("Could not open %s for writing.", path.c_str()));
        failed_ = true;
        return false;
    }
    static_assert(sizeof(off_t) == 8, "64-bit file positions");
    // Full buffering with a buffer the size of the write pieces.
    std::setvbuf(f_, nullptr, _IOFBF, kWritePiece);
    path_ = path;
    pos_ = 0;
    segmentBytes_ = listBytes_ = 0;
    segmentFrames_.clear();
    segmentSound_.clear();
    idx1_.clear();
    segmentSoundDuration_ = 0;
    segmentChunks_ = 0;
    framesWritten_ = 0;
    soundFramesWritten_ = 0;
    longestFrame_ = longestSound_ = 0;
    segment_ = videoEntries_ = soundEntries_ = 0;
    newSegment_ = false;

    if (!Append(h.b.data(), h.b.size()))
        return false;
    // The header bytes after each size field already belong to the first RIFF and its movi list.
    segmentBytes_ = pos_ - (riffSizeAt_ + 4);
    listBytes_ = pos_ - (listSizeAt_ + 4);
    return true;
}

// ---------------------------------------------------------------------------
// Segments and chunks

bool AviWriter::StartSegment()
{
    // Each segment takes one super-index entry per stream, so once either table is full no segment
    // can start.
    if (videoEntries_ >= kSuperIndexEntries || soundEntries_ >= kSuperIndexEntries) {
        // The file stays whole and closes normally; what follows is refused.
        if (!indexFullShown_) {
            indexFullShown_ = true;
            ShowError(kSuperIndexFull);
        }
        return false;
    }
    // An AVIX RIFF with its own movi list and reserved index areas, like the first segment but
    // without header lists; both size fields start at zero and are patched when it closes.
    if (!AppendCode("RIFF"))
        return false;
    riffSizeAt_ = pos_;
    if (!AppendU32(0))
        return false;
    segmentBytes_ = 0;
    if (!AppendCode("AVIX") || !AppendCode("LIST"))
        return false;
    listSizeAt_ = pos_;
    if (!AppendU32(0))
        return false;
    listBytes_ = 0;
    if (!AppendCode("movi"))
        return false;
    movieDataStart_ = pos_;
    videoArea_ = pos_;
    if (!AppendCode("JUNK") || !AppendU32(kIndexAreaBytes) || !AppendZeros(kIndexAreaBytes))
        return false;
    if (sound_) {
        soundArea_ = pos_;
        if (!AppendCode("JUNK") || !AppendU32(kIndexAreaBytes) || !AppendZeros(kIndexAreaBytes))
            return false;
    }
    newSegment_ = false;
    return true;
}

// Writes code, length, data and a pad byte for odd lengths; if the last segment was closed, it
// first opens a new one. dataPos receives the position of the data, past the 8-byte chunk header.
bool AviWriter::AppendChunk(const char* code, const uint8_t* data, uint32_t length, int64_t& dataPos)
{
    if (!f_ || failed_)
        return false;
    if (newSegment_ && !StartSegment())
        return false;
    if (!AppendCode(code) || !AppendU32(length))
        return false;
    dataPos = pos_;
    if (!Append(data, length))
        return false;
    // RIFF chunks are padded to an even length.
    if ((length & 1) && !AppendZeros(1))
        return false;
    return true;
}

bool AviWriter::AfterChunk(bool video)
{
    // A segment closes after the chunk count reaches kIdx1Entries (after a message), or when the
    // movi list passes 1 GB or this chunk's stream has framesPerSegment_ chunks in the segment.
    // The next segment opens only with the next chunk, so closing after the last chunk adds no
    // empty AVIX.
    segmentChunks_++;
    if (segmentChunks_ >= kIdx1Entries) {
        ShowError(kIdx1Full);
    } else {
        uint32_t count = static_cast<uint32_t>(video ? segmentFrames_.size() : segmentSound_.size());
        if (listBytes_ <= kSegmentListBytes && count < framesPerSegment_)
            return true;
    }
    if (!CloseSegment())
        return false;
    newSegment_ = true;
    return true;
}

bool AviWriter::WriteVideoFrame(const uint8_t* data, uint32_t length)
{
    int64_t at;
    if (!AppendChunk("00db", data, length, at))
        return false;
    longestFrame_ = std::max(longestFrame_, length);
    segmentFrames_.push_back({at, length, true});
    // Only chunks of the first segment go into idx1, which CloseSegment writes after the first
    // movi list.
    if (segment_ == 0)
        idx1_.push_back({at, length, true});
    framesWritten_++;
    return AfterChunk(true);
}

bool AviWriter::WriteChunk(uint32_t code, const uint8_t* data, uint32_t length)
{
    (void)code;
    // Without a sound stream the chunk is dropped, and the result only reports whether the writer
    // is still usable.
    if (!sound_)
        return f_ != nullptr && !failed_;
    int64_t at;
    if (!AppendChunk("01wb", data, length, at))
        return false;
    longestSound_ = std::max(longestSound_, length);
    segmentSound_.push_back({at, length, false});
    if (segment_ == 0)
        idx1_.push_back({at, length, false});
    // Sample frames in this chunk: 19200 bytes at block align 4 give 4800; a trailing partial
    // frame is not counted.
    uint64_t sampleFrames = length / blockAlign_;
    segmentSoundDuration_ += sampleFrames;
    soundFramesWritten_ += sampleFrames;
    return AfterChunk(false);
}

// The code and size replace the JUNK header of the reserved area, so the area becomes the index
// chunk, with unused entries left zero. The base is 8 bytes before the first data, and each entry
// holds its data offset from that base: first data at 1000 gives base 992 and offset 8. entries
// must not be empty. A clear top bit in a size marks a key frame.
bool AviWriter::WriteStandardIndex(int64_t area, const char* code, const char* chunkId,
                                   const std::vector<Entry>& entries)
{
    ByteBuilder ix;
    ix.Code(code);
    ix.U32(kIndexAreaBytes);
    ix.U16(2);
    ix.U16(0x0100);
    ix.U32(static_cast<uint32_t>(entries.size()));
    ix.Code(chunkId);
    const int64_t first = entries.front().position;
    ix.U64(static_cast<uint64_t>(first - 8));
    ix.U32(0);
    for (const Entry& e : entries) {
        ix.U32(static_cast<uint32_t>(e.position - first + 8));
        ix.U32(e.length & 0x7FFFFFFFu);
    }
    return Patch(area, ix.b.data(), ix.b.size());
}

bool AviWriter::CloseSegment()
{
    // listBytes_ is patched before idx1 is appended, so idx1 lies after the movi list but inside
    // the first RIFF; the RIFF size is patched after it and includes it.
    if (!PatchU32(listSizeAt_, static_cast<uint32_t>(listBytes_)))
        return false;
    if (segment_ == 0) {
        ByteBuilder idx;
        idx.Code("idx1");
        // One extra 16-byte entry is counted: the leading "7Fxx" entry carrying movieDataStart_.
        // Each real entry holds the chunk header's file position (data position minus 8), so 100
        // entries give size 1616.
        idx.U32(static_cast<uint32_t>((idx1_.size() + 1) * 16));
        idx.Code("7Fxx");
        idx.U32(0);
        idx.U32(static_cast<uint32_t>(movieDataStart_));
        idx.U32(0);
        for (const Entry& e : idx1_) {
            idx.Code(e.video ? "00db" : "01wb");
            // 0x10 flags video chunks as key frames; sound chunks carry no flag.
            idx.U32(e.video ? 0x10 : 0);
            idx.U32(static_cast<uint32_t>(e.position - 8));
            idx.U32(e.length);
        }
        if (!Append(idx.b.data(), idx.b.size()))
            return false;
        idx1_.clear();
    }
    if (!segmentFrames_.empty() && !WriteStandardIndex(videoArea_, "ix00", "00db", segmentFrames_))
        return false;
    if (sound_ && !segmentSound_.empty() && !WriteStandardIndex(soundArea_, "ix01", "01wb", segmentSound_))
        return false;
    if (!PatchU32(riffSizeAt_, static_cast<uint32_t>(segmentBytes_)))
        return false;

    // Writes the 16-byte entry (area offset, chunk size, duration) at slot count, then advances
    // count and stores it in the entries-in-use field; video durations are frames, sound durations
    // sample frames.
    auto superEntry = [&](int64_t inUseAt, uint32_t& count, int64_t area, uint32_t duration) {
        ByteBuilder e;
        e.U64(static_cast<uint64_t>(area));
        e.U32(kStandardIndexChunkBytes);
        e.U32(duration);
        if (!Patch(inUseAt + 20 + static_cast<int64_t>(count) * 16, e.b.data(), e.b.size()))
            return false;
        count++;
        return PatchU32(inUseAt, count);
    };
    if (!segmentFrames_.empty() &&
        !superEntry(videoSuperAt_, videoEntries_, videoArea_, static_cast<uint32_t>(segmentFrames_.size())))
        return false;
    if (sound_ && !segmentSound_.empty() &&
        !superEntry(soundSuperAt_, soundEntries_, soundArea_, static_cast<uint32_t>(segmentSoundDuration_)))
        return false;

    // Clears the per-segment state; segment_ becomes nonzero, so later chunks stay out of idx1.
    segmentFrames_.clear();
    segmentSound_.clear();
    segmentSoundDuration_ = 0;
    segmentChunks_ = 0;
    segment_++;
    return true;
}

bool AviWriter::Reserve(const std::string& path)
{
    if (f_)
        Close();
    return file_.Lock(path);
}

bool AviWriter::Close()
{
    // With no open stream, only the reserved lock is released.
    if (!f_) {
        file_.Release();
        return true;
    }
    // A failed file is closed without patching, since Patch refuses once failed_ is set.
    if (!failed_) {
        // Skipped when AfterChunk already closed the last segment and no chunk followed.
        if (!newSegment_)
            CloseSegment();
        // The totals written from the frames argument are replaced by the number of frames
        // actually written.
        PatchU32(avihTotalAt_, framesWritten_);
        PatchU32(videoLengthAt_, framesWritten_);
        PatchU32(dmlhTotalAt_, framesWritten_);
        PatchU32(videoBufferAt_, longestFrame_ + 16);
        PatchU32(avihBufferAt_,
                 static_cast<uint32_t>(std::min<uint64_t>(2ull * std::max(longestFrame_, longestSound_), UINT32_MAX)));
        if (sound_) {
            // The sound length is capped to fit its 32-bit field.
            PatchU32(soundLengthAt_, static_cast<uint32_t>(std::min<uint64_t>(soundFramesWritten_, UINT32_MAX)));
            PatchU32(soundBufferAt_, longestSound_ + 16);
        }
    }
    // fclose runs even when fflush failed; either failure marks the file failed and makes Close
    // return false.
    bool ok = std::fflush(f_) == 0;
    ok = std::fclose(f_) == 0 && ok;
    f_ = nullptr;
    if (!ok)
        WriteFailed();
    file_.Release();
    return !failed_;
}
