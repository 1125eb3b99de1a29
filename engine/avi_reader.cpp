/*
 * Parses AVI RIFF files, including further AVIX RIFFs, for the program's own reader. Open walks
 * the header up to the first movie-data list, recording the video stream's size, rate, handler,
 * format and any super index, and the first sound stream's format. ReadFrame then walks the movie
 * data in order from walkPos_, crossing rec groups, movi lists and RIFFs through NextMovieChunk;
 * it passes sound chunks to the sink and returns video chunks, flipping an uncompressed top-down
 * frame to bottom-up. SeekFrame reaches a single frame by super index or idx1 for
 * ReadCurrentChunk, and ReadFrame returns to walkPos_ afterwards. Tracing runs only when the
 * opened path contains kTraceWord, and is opened and closed around each Open and ReadFrame.
 */
#include "engine/avi_reader.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstring>

#include "engine/source_info.h"
#include "engine/user_interface.h"

namespace {

constexpr uint32_t kRiff = MakeFourcc("RIFF");
constexpr uint32_t kList = MakeFourcc("LIST");
constexpr uint32_t kAvi = MakeFourcc("AVI ");
constexpr uint32_t kAvix = MakeFourcc("AVIX");
constexpr uint32_t kHdrl = MakeFourcc("hdrl");
constexpr uint32_t kMovi = MakeFourcc("movi");
constexpr uint32_t kStrl = MakeFourcc("strl");
constexpr uint32_t kOdml = MakeFourcc("odml");
constexpr uint32_t kDmlh = MakeFourcc("dmlh");
constexpr uint32_t kStrh = MakeFourcc("strh");
constexpr uint32_t kStrf = MakeFourcc("strf");
constexpr uint32_t kIndx = MakeFourcc("indx");
constexpr uint32_t kIdx1 = MakeFourcc("idx1");
constexpr uint32_t kRec = MakeFourcc("rec ");
constexpr uint32_t kVids = MakeFourcc("vids");
constexpr uint32_t kAuds = MakeFourcc("auds");
constexpr uint32_t kIavs = MakeFourcc("iavs");
constexpr uint32_t kIvas = MakeFourcc("ivas");

// Video chunks are of kind dc or db, sound chunks of kind wb.
constexpr uint32_t kKindDc = MakeKind('d', 'c');
constexpr uint32_t kKindDb = MakeKind('d', 'b');
constexpr uint32_t kKindWb = MakeKind('w', 'b');

// Longest sound chunk we keep in memory at once.
constexpr uint32_t kMaxSoundChunk = 64u << 20;

// The trace file is a relative path, so it goes to the current directory.
const char* const kTraceFile = "avidebug.txt";
const char* const kTraceWord = "vuravozizuv";
const char* const kSampleTooLarge = "Sample size exceeds buffer size";

struct ErrorEntry {
    const char* text;
    int code;
};
// Searched in order up to the entry with code -1, so a code without an entry gives empty text.
const ErrorEntry kErrors[] = {
    {"End of file - part of AVI is missing", kAviEndOfFile},
    {"AVI Format error\nThe DV-AVI does not conform to standard", kAviFormatError},
    {"Non-DV compression - only DV-AVI and uncompressed AVI are supported", kAviNonDv},
    {"Cannot open input file for read & write\nIf the file exists, check if the file is read-only\n"
     "and close any applications that may have created\nor are using this file",
     kAviCannotOpen},
    {"Cannot create newmovie.avi file -- disk full or read-only drive?", kAviCannotCreateOutput},
    {"24 bit color + transparency not supported, use Millions of colors, not Millions+", kAviDeepColour},
    {"Uncompressed AVI with fewer than 24 bits per pixel not supported, use Millions of colors",
     kAviShallowColour},
    {nullptr, -1},
};

// Either case of the DV code, anywhere in the text.
bool HasDv(const std::string& code)
{
    return code.find("dvsd") != std::string::npos || code.find("DVSD") != std::string::npos;
}

// Stops at the first zero byte, so a handler with a zero first byte gives an empty text.
std::string CodeText(const uint8_t* p)
{
    // Kept as a zero-terminated text of at most 4 characters.
    size_t n = 0;
    while (n < 4 && p[n] != 0)
        n++;
    return std::string(reinterpret_cast<const char*>(p), n);
}

} // namespace

const char* const kAviType1Warning =
    "This is a Type 1 DV AVI file.\nPlease convert it to a Type 2 DV AVI file first\n"
    "with a DV AVI converter application.";

std::string AviErrorText(int code)
{
    for (const ErrorEntry* e = kErrors; e->code != -1; e++)
        if (e->code == code)
            return e->text;
    return {};
}

AviReader::~AviReader()
{
    Close();
}

void AviReader::Close()
{
    file_.Close();
    // Tracing may still be open when the reader closes, so its file is closed here too.
    if (trace_)
        std::fclose(trace_);
    trace_ = nullptr;
}

// ---------------------------------------------------------------------------
// Trace

void AviReader::Trace(const char* fmt, ...)
{
    if (!trace_)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(trace_, fmt, ap);
    va_end(ap);
}

// Control characters print as dots; the bytes follow with the low byte, the first in the file,
// first.
void AviReader::TraceCode(const char* what, uint32_t code)
{
    if (!trace_)
        return;
    std::string t = FourccText(code);
    for (char& c : t)
        if (static_cast<unsigned char>(c) < 32)
            c = '.';
    Trace("Found %s %s (%02X %02X %02X %02X)\n", t.c_str(), what, code & 0xFF, (code >> 8) & 0xFF,
          (code >> 16) & 0xFF, code >> 24);
}

// Reopens the trace for append, so each ReadFrame's lines follow those of Open. A failed reopen
// shows one message and turns tracing off until the next Open.
bool AviReader::TraceBegin()
{
    if (!traceOn_)
        return false;
    trace_ = std::fopen(kTraceFile, "a");
    if (!trace_) {
        ShowError("Could not reopen debug file");
        traceOn_ = false;
        return false;
    }
    return true;
}

void AviReader::TraceEnd()
{
    if (trace_) {
        std::fflush(trace_);
        std::fclose(trace_);
    }
    trace_ = nullptr;
}

// ---------------------------------------------------------------------------
// Low-level helpers

bool AviReader::ReadChunkHeader(uint32_t& code, uint32_t& length)
{
    // A failed code read traces whether the file ended or failed; a failed length read is traced
    // as an end.
    if (!file_.U32(code)) {
        Trace(file_.LastFailureWasEnd() ? "Input End of file\n" : "Input File error\n");
        return false;
    }
    if (!file_.U32(length)) {
        Trace("End of file - read length\n");
        return false;
    }
    return true;
}

// Writers pad a chunk of odd length with a zero byte; some older writers do
// not.  Chunk codes never begin with a zero byte, so a zero here is the pad.
void AviReader::SkipPadByte(uint32_t length)
{
    // Even lengths have no pad. The byte is consumed only when it reads as zero; otherwise the
    // position goes back so the next chunk header starts there.
    if (!(length & 1))
        return;
    int64_t at = file_.Tell();
    uint32_t b;
    if (!file_.U8(b) || b != 0)
        file_.Seek(at);
}

bool AviReader::SkipChunkData(uint32_t length)
{
    if (!file_.Skip(length)) {
        Trace("End of file - seek end of chunk\n");
        return false;
    }
    SkipPadByte(length);
    return true;
}

bool AviReader::IsSoundCode(uint32_t code) const
{
    // A sound code begins with the two-digit stream number: with soundStream_ 1, the code 01wb
    // matches and 02wb does not. While soundStream_ is -1 nothing matches.
    const int d0 = int(code & 0xFF) - '0', d1 = int((code >> 8) & 0xFF) - '0';
    return FourccKind(code) == kKindWb && d0 >= 0 && d0 <= 9 && d1 >= 0 && d1 <= 9 && d0 * 10 + d1 == soundStream_;
}

bool AviReader::IsVideoCode(uint32_t code) const
{
    uint32_t k = FourccKind(code);
    return k == kKindDc || k == kKindDb;
}

// ---------------------------------------------------------------------------
// Open and header walk

int AviReader::Open(const std::string& path, uint32_t* totalFrames, int* extended)
{
    // Every field is reset first, so the same reader can open another file.
    Close();
    path_ = path;
    *totalFrames = 0;
    *extended = 0;
    result_ = kAviOpenOk;
    type1_ = dv_ = uncompressed_ = topDown_ = false;
    totalFrames_ = framesRead_ = suggestedBuffer_ = lastLength_ = 0;
    lastPosition_ = -1;
    width_ = height_ = bitsPerPixel_ = 0;
    for (Slot& s : slots_)
        s = Slot();
    videoSlot_ = videoStream_ = -1;
    soundStream_ = -1;
    soundFormatTag_ = 0;
    soundSubFormat_ = 1;
    handler_.clear();
    compression_.clear();
    rate_ = scale_ = 0;
    superIndex_.clear();
    idx1Start_ = 0;
    idx1Length_ = 0;
    haveCurrent_ = false;
    endOfData_ = false;
    riffEnd_ = moviEnd_ = firstMovieChunk_ = firstRiffEnd_ = moviListStart_ = 0;

    traceOn_ = false;
    // The trace file is created afresh for this Open; later sections append to it.
    if (path.find(kTraceWord) != std::string::npos) {
        trace_ = std::fopen(kTraceFile, "w");
        if (trace_) {
            ShowWarning("avidebug.txt will be created");
            traceOn_ = true;
        }
    }

    // A file that cannot open still closes the trace.
    if (!file_.Open(path)) {
        TraceEnd();
        return result_ = kAviCannotOpen;
    }

    // result_ may already hold a colour-depth code from the stream format; a walk error replaces
    // it, and the position and counts below are set either way.
    int code = WalkHeader(extended);
    if (code != kAviOpenOk)
        result_ = code;

    // The bounds of the first RIFF and its movi list are kept for Rewind and for the walks that
    // restart at the first movie chunk.
    savedRiffEnd_ = riffEnd_;
    savedMoviEnd_ = moviEnd_;
    // With no movi list found, the movie data is taken to start wherever the walk stopped.
    if (firstMovieChunk_ == 0)
        firstMovieChunk_ = file_.Tell();
    file_.Seek(firstMovieChunk_);
    walkPos_ = firstMovieChunk_;
    // Until a frame is read, the last length is the header's suggested buffer size.
    lastLength_ = suggestedBuffer_;
    *totalFrames = totalFrames_;
    framesRead_ = 0;

    // The source info changes only on success; a zero scale leaves the frame rate as it was.
    if (result_ == kAviOpenOk) {
        SourceInfo& si = Source();
        si.UncompressedAvi = uncompressed_ ? 1 : 0;
        si.VideoRate = rate_;
        si.VideoScale = scale_;
        if (scale_ != 0)
            si.FrameRate = IntegerFrameRate(rate_, scale_);
    }
    TraceEnd();
    return result_;
}

int AviReader::WalkHeader(int* extended)
{
    bool first = true;
    for (;;) {
        uint32_t code, length;
        if (!file_.U32(code)) {
            Trace("End of file - read code\n");
            return kAviEndOfFile;
        }
        if (code != kRiff) {
            TraceCode("chunk", code);
            Trace("Expecting new RIFF - not found\n");
            return kAviFormatError;
        }
        if (!file_.U32(length)) {
            Trace("End of file - read length\n");
            return kAviEndOfFile;
        }
        int64_t dataStart = file_.Tell();
        // The RIFF end is clamped to the file size, so a cut file ends the walk at its last byte.
        riffEnd_ = std::min<int64_t>(dataStart + length, file_.Size());
        // Extended test: a RIFF right after the first one, or after one pad byte when its length
        // is odd, marks the file extended. With data at 8 and length 1001, a RIFF code at 1009 or
        // 1010 sets *extended.
        if (first) {
            first = false;
            int64_t next = dataStart + length;
            uint32_t nextCode;
            if (file_.Seek(next) && file_.U32(nextCode) && nextCode == kRiff)
                *extended = 1;
            else if ((length & 1) && file_.Seek(next + 1) && file_.U32(nextCode) && nextCode == kRiff)
                *extended = 1;
            // Back to the form code of the first RIFF.
            file_.Seek(dataStart);
            firstRiffEnd_ = riffEnd_;
        }
        uint32_t form;
        if (!file_.U32(form)) {
            Trace("End of file - read code\n");
            return kAviEndOfFile;
        }
        if (form != kAvi) {
            Trace("Type is %s (%02X %02X %02X %02X)\n", FourccText(form).c_str(), form & 0xFF,
                  (form >> 8) & 0xFF, (form >> 16) & 0xFF, form >> 24);
            return kAviFormatError;
        }
        while (file_.Tell() < riffEnd_) {
            Trace("Riff length left %" PRId64 "\n", riffEnd_ - file_.Tell());
            if (!file_.U32(code)) {
                // The file ends inside the RIFF: the walk ends here.
                Trace("End of file - read code\n");
                return kAviOpenOk;
            }
            if (!file_.U32(length)) {
                Trace("End of file - read length\n");
                return kAviOpenOk;
            }
            TraceCode("chunk", code);
            Trace("Length is %d\n", static_cast<int>(length));
            int64_t dataPos = file_.Tell();
            int64_t end = std::min<int64_t>(dataPos + length, riffEnd_);
            if (code == kList) {
                uint32_t type;
                // A list needs at least its 4-byte type.
                if (length < 4 || !file_.U32(type)) {
                    Trace("End of file - read code\n");
                    return kAviEndOfFile;
                }
                Trace("Chunk is type %s\n", FourccText(type).c_str());
                // The walk stops at the first movi list. moviListStart_ is the position of its
                // type code, where idx1 offsets count from; firstMovieChunk_ is just after it.
                if (type == kMovi) {
                    moviListStart_ = dataPos;
                    moviEnd_ = end;
                    firstMovieChunk_ = file_.Tell();
                    return kAviOpenOk;
                }
                // The hdrl length passed is clamped to the RIFF; a failed header read is reported
                // as end of file.
                if (type == kHdrl && !ReadHeaderList(static_cast<uint32_t>(end - dataPos)))
                    return kAviEndOfFile;
            }
            // Every chunk, and every list other than movi, is skipped whole; a length running past
            // the file is end of file.
            if (dataPos + static_cast<int64_t>(length) > file_.Size() || !file_.Seek(dataPos + length)) {
                Trace("End of file - seek end of chunk\n");
                return kAviEndOfFile;
            }
            SkipPadByte(length);
        }
        // The RIFF ended without a movi list: the loop goes on to read the next RIFF header.
        Trace("End of RIFF\n");
    }
}

bool AviReader::ReadHeaderList(uint32_t listLength)
{
    Trace("Get header list\n");
    // listLength counts the 4-byte type already read, hence the minus 4.
    int64_t listEnd = file_.Tell() - 4 + listLength;
    uint32_t code, length;
    if (!ReadChunkHeader(code, length))
        return false;
    int64_t mainEnd = std::min<int64_t>(file_.Tell() + length, listEnd);
    // Reads at most 56 bytes of the main header; a shorter one leaves the rest zero. The frame
    // count sits at 16, the stream count at 24, the suggested buffer at 28, width and height at 32
    // and 36, capped at 65536.
    uint8_t avih[56] = {};
    size_t take = static_cast<size_t>(std::max<int64_t>(0, std::min<int64_t>(56, mainEnd - file_.Tell())));
    if (!file_.Read(avih, take))
        return false;
    totalFrames_ = LoadU32(avih + 16);
    suggestedBuffer_ = LoadU32(avih + 28);
    width_ = static_cast<int>(std::min<uint32_t>(LoadU32(avih + 32), 1u << 16));
    height_ = static_cast<int>(std::min<uint32_t>(LoadU32(avih + 36), 1u << 16));
    Trace("Number of streams = %d\n", static_cast<int>(LoadU32(avih + 24)));
    if (!file_.Seek(mainEnd))
        return false;
    SkipPadByte(length);

    // Only the first two stream lists are read, into slots 0 and 1; each stream list still counts.
    int slot = 0;
    while (file_.Tell() + 8 <= listEnd) {
        if (!ReadChunkHeader(code, length))
            return false;
        int64_t dataPos = file_.Tell();
        int64_t end = std::min<int64_t>(dataPos + length, listEnd);
        TraceCode("chunk", code);
        Trace("Length of chunk = %d\n", static_cast<int>(length));
        if (code == kList && end - dataPos >= 4) {
            uint32_t type;
            if (!file_.U32(type))
                return false;
            if (type == kStrl) {
                // Only stream lists take a slot; a third stream is skipped.
                if (slot < 2 && !ReadStreamList(slot, end))
                    return false;
                slot++;
            } else if (type == kOdml) {
                if (!ReadOdmlList(end))
                    return false;
            }
        }
        Trace("Seek to end of chunk...\n");
        if (!file_.Seek(end))
            return false;
        // The pad is skipped only when the chunk ended inside the list; a clamped end already sits
        // at the list's end.
        if (end == dataPos + static_cast<int64_t>(length))
            SkipPadByte(length);
    }
    Trace("End get header list\n");
    return true;
}

bool AviReader::ReadStreamList(int slotIndex, int64_t end)
{
    Trace("Enter strl\n");
    Slot& slot = slots_[slotIndex];
    slot.used = true;
    bool video = false;
    uint32_t type = 0;
    while (file_.Tell() + 8 <= end) {
        uint32_t code, length;
        if (!ReadChunkHeader(code, length))
            return false;
        int64_t dataPos = file_.Tell();
        int64_t chunkEnd = std::min<int64_t>(dataPos + length, end);
        size_t avail = static_cast<size_t>(chunkEnd - dataPos);
        Trace("Found %s subchunk (%02X %02X %02X %02X)\n", FourccText(code).c_str(), code & 0xFF,
              (code >> 8) & 0xFF, (code >> 16) & 0xFF, code >> 24);
        if (code == kStrh) {
            std::memset(slot.header, 0, sizeof slot.header);
            if (!file_.Read(slot.header, std::min(avail, kStreamHeaderBytes)))
                return false;
            // type1_ is set by every stream header, so the last one read decides it.
            type = LoadU32(slot.header);
            video = type == kVids;
            type1_ = type == kIavs || type == kIvas;
            // The first video stream describes the video.
            if (video && videoSlot_ < 0) {
                videoSlot_ = slotIndex;
                videoStream_ = slotIndex;
                slot.video = true;
                handler_ = CodeText(slot.header + 4);
                if (HasDv(handler_))
                    dv_ = true;
                // Uncompressed when the handler is DIB, four spaces or starts with a zero byte.
                uncompressed_ = handler_ == "DIB " || slot.header[4] == 0 || handler_ == "    ";
                // Scale sits at 20 and rate at 24 of the stream header.
                scale_ = LoadU32(slot.header + 20);
                rate_ = LoadU32(slot.header + 24);
            } else if (video) {
                video = false;   // a further video stream: its format is not ours
            }
        } else if (code == kStrf && video) {
            // The format read is capped at kVideoFormatBytes.
            slot.format.assign(std::min(avail, kVideoFormatBytes), 0);
            if (!file_.Read(slot.format.data(), slot.format.size()))
                return false;
            const std::vector<uint8_t>& f = slot.format;
            if (f.size() >= 20) {
                // A DV compression code makes the stream DV even when the handler did not. Any
                // nonzero code other than four spaces overrides an uncompressed handler.
                compression_ = CodeText(f.data() + 16);
                if (HasDv(compression_)) {
                    dv_ = true;
                    uncompressed_ = false;
                } else if (uncompressed_ && f[16] != 0 && compression_ != "    ") {
                    uncompressed_ = false;
                }
            }
            if (f.size() >= 16) {
                // Width sits at 4, height at 8 (negative for top-down), bit count at 14. These
                // fill the size only where the main header gave zero.
                int32_t h = static_cast<int32_t>(LoadU32(f.data() + 8));
                uint32_t w = LoadU32(f.data() + 4);
                bitsPerPixel_ = LoadU16(f.data() + 14);
                topDown_ = h < 0;
                if (width_ == 0)
                    width_ = static_cast<int>(std::min<uint32_t>(w, 1u << 16));
                if (height_ == 0)
                    height_ = static_cast<int>(std::min<int64_t>(h < 0 ? -static_cast<int64_t>(h) : h, 1 << 16));
                // Only an uncompressed stream of exactly 24 bits passes; 32 bits counts as deep
                // colour, fewer than 24 as shallow.
                if (uncompressed_ && bitsPerPixel_ > 24)
                    result_ = kAviDeepColour;
                else if (uncompressed_ && bitsPerPixel_ < 24)
                    result_ = kAviShallowColour;
            } else if (uncompressed_) {
                // A format too short to hold the bit count counts as shallow for an uncompressed
                // stream.
                result_ = kAviShallowColour;
            }
        } else if (code == kStrf && type == kAuds && soundStream_ < 0) {
            // The first sound stream is the source's sound.
            uint8_t wf[28] = {};
            if (!file_.Read(wf, std::min<size_t>(avail, sizeof wf)))
                return false;
            soundStream_ = slotIndex;
            // The format tag is the first 2 bytes; without a full extensible header, the
            // sub-format keeps its reset value of 1.
            soundFormatTag_ = avail >= 2 ? LoadU16(wf) : 0;
            // An extensible format names its samples by the sub-format after
            // its 18-byte header, channel bits and channel mask.
            if (avail >= sizeof wf)
                soundSubFormat_ = LoadU32(wf + 24);
            // Channels, sample rate (capped at 2^30) and bits per sample need the 16-byte base
            // header.
            if (avail >= 16) {
                SourceSoundFormat& s = SourceSound();
                s.Channels = LoadU16(wf + 2);
                s.SampleRate = static_cast<int>(std::min<uint32_t>(LoadU32(wf + 4), 1u << 30));
                s.BitsPerSample = LoadU16(wf + 14);
            }
        } else if (code == kIndx && video) {
            // Only the video stream's index is read as a super index.
            if (!ReadSuperIndex(static_cast<uint32_t>(avail)))
                return false;
        }
        if (!file_.Seek(chunkEnd))
            return false;
        if (chunkEnd == dataPos + static_cast<int64_t>(length))
            SkipPadByte(length);
    }
    Trace("End get strl\n");
    return true;
}

bool AviReader::ReadSuperIndex(uint32_t length)
{
    // A chunk too short for the index header is passed over, not an error.
    if (length < 24)
        return true;
    uint32_t longsPerEntry, subtype, type, inUse, chunkId, reserved;
    // The header holds longs per entry, sub type, type, entries in use, the chunk code and three
    // reserved words.
    if (!file_.U16(longsPerEntry) || !file_.U8(subtype) || !file_.U8(type) || !file_.U32(inUse) ||
        !file_.U32(chunkId) || !file_.U32(reserved) || !file_.U32(reserved) || !file_.U32(reserved))
        return false;
    // Only an index of indexes with entries of 4 longs is a super index.
    if (type != 0 || longsPerEntry != 4)
        return true;
    // Entries are capped by kSuperIndexMax and by what fits: a length of 88 gives (88-24)/16 = 4
    // entries of offset, size and duration.
    uint32_t count = std::min<uint32_t>(inUse, kSuperIndexMax);
    count = std::min<uint32_t>(count, (length - 24) / 16);
    superIndex_.clear();
    for (uint32_t i = 0; i < count; i++) {
        SuperEntry e;
        if (!file_.U64(e.offset) || !file_.U32(e.size) || !file_.U32(e.duration))
            return false;
        superIndex_.push_back(e);
    }
    return true;
}

bool AviReader::ReadOdmlList(int64_t end)
{
    Trace("Get Odml...\n");
    uint32_t code, length, total;
    // Needs room for a chunk header and the total. A zero total keeps the main header's frame
    // count.
    if (file_.Tell() + 12 > end)
        return true;
    if (!ReadChunkHeader(code, length) || !file_.U32(total))
        return false;
    if (code == kDmlh && length >= 4) {
        Trace("Odml total frame count = %d", static_cast<int>(total));
        if (total != 0)
            totalFrames_ = total;
    }
    return true;
}

uint32_t AviReader::CopyStreamFormat(std::vector<uint8_t>& out) const
{
    out.clear();
    if (videoSlot_ < 0)
        return 0;
    const std::vector<uint8_t>& f = slots_[videoSlot_].format;
    if (f.size() < 4)
        return 0;
    // The format's first 32-bit word gives the size to copy, capped to what was read; a zero size
    // copies nothing.
    uint32_t size = std::min<uint32_t>(LoadU32(f.data()), static_cast<uint32_t>(f.size()));
    if (size == 0)
        return 0;
    out.assign(f.begin(), f.begin() + size);
    return size;
}

// ---------------------------------------------------------------------------
// Movie-data walk

AviReader::Step AviReader::EnterNextRiff()
{
    // Called at the end of a RIFF. No RIFF code there ends the data; a RIFF that is cut or is not
    // AVIX is a failure.
    if (!file_.Seek(riffEnd_))
        return Step::End;
    uint32_t code, length, form;
    if (!file_.U32(code)) {
        Trace("End of file - read RIFF\n");
        return Step::End;
    }
    // A zero pad byte may follow a RIFF of odd length.
    if (code != kRiff && (code & 0xFF) == 0 && file_.Seek(riffEnd_ + 1) && !file_.U32(code))
        return Step::End;
    if (code != kRiff) {
        Trace("Expecting new RIFF - not found\n");
        return Step::End;
    }
    if (!file_.U32(length) || !file_.U32(form)) {
        Trace("End of file - read RIFF\n");
        return Step::Failed;
    }
    if (form != kAvix) {
        Trace("Expecting AVIX RIFF - not found\n");
        return Step::Failed;
    }
    // moviEnd_ is set to just after the form, so NextMovieChunk next looks for the movi list
    // inside this RIFF through FindMovieList.
    riffEnd_ = std::min<int64_t>(file_.Tell() - 4 + length, file_.Size());
    moviEnd_ = file_.Tell();
    return Step::Frame;
}

bool AviReader::FindMovieList()
{
    // Walks the chunks of the current RIFF up to a movi list, leaving the position at its first
    // chunk. With none found, the position goes to the RIFF end and true still comes back, so the
    // next step crosses to the next RIFF.
    while (file_.Tell() + 8 <= riffEnd_) {
        uint32_t code, length;
        if (!ReadChunkHeader(code, length))
            return false;
        int64_t dataPos = file_.Tell();
        int64_t end = std::min<int64_t>(dataPos + length, riffEnd_);
        if (code == kList && length >= 4) {
            uint32_t type;
            if (!file_.U32(type))
                return false;
            if (type == kMovi) {
                moviEnd_ = end;
                return true;
            }
        }
        if (!file_.Seek(end))
            return false;
        if (end == dataPos + static_cast<int64_t>(length))
            SkipPadByte(length);
    }
    file_.Seek(riffEnd_);
    return true;
}

AviReader::Step AviReader::NextMovieChunk(uint32_t& code, uint32_t& length)
{
    for (;;) {
        int64_t pos = file_.Tell();
        // Fewer than 8 bytes left in the RIFF: go on in the next one.
        if (pos + 8 > riffEnd_) {
            Trace("End of RIFF\n");
            // The end of the file, or no "RIFF" where one was expected, ends
            // the data; a RIFF of another form is a failure.
            Step s = EnterNextRiff();
            if (s != Step::Frame)
                return s;
            continue;
        }
        if (pos + 8 <= moviEnd_) {
            if (!ReadChunkHeader(code, length))
                return Step::End;
            int64_t dataPos = file_.Tell();
            if (code == kList) {
                // A "rec " group inside the movie data: walk into it.
                uint32_t type;
                if (length < 4 || !file_.U32(type))
                    return Step::End;
                // Only a rec list lying wholly inside the movi list is entered, by going on with
                // its children; any other list is skipped whole.
                if (type == kRec && dataPos + static_cast<int64_t>(length) <= moviEnd_)
                    continue;
                if (!file_.Seek(std::min<int64_t>(dataPos + length, moviEnd_)))
                    return Step::End;
                SkipPadByte(length);
                continue;
            }
            if (static_cast<int64_t>(length) > moviEnd_ - dataPos) {
                // Runs past the end of the file (a cut file ends here) or
                // past its list (damaged).
                Trace(IsVideoCode(code) ? "End of file - read frame\n" : "End of file - read audio\n");
                // Past the file's remaining bytes is the end of data; within the file but past the
                // list is a failure.
                return static_cast<int64_t>(length) > file_.Remaining() ? Step::End : Step::Failed;
            }
            // Chunks of other kinds inside the movie data are skipped.
            uint32_t kind = FourccKind(code);
            if (kind == kKindDc || kind == kKindDb)
                return Step::Frame;
            if (kind == kKindWb)
                return Step::Sound;
            if (!SkipChunkData(length))
                return Step::End;
            continue;
        }
        // Between movie-data lists: look for the next one in this RIFF.
        if (pos < moviEnd_ && !file_.Seek(moviEnd_))
            return Step::End;
        if (!FindMovieList())
            return Step::End;
    }
}

bool AviReader::ReadVideoData(uint8_t* buffer, uint32_t size, uint32_t length, int64_t at)
{
    // A chunk larger than the buffer shows one message and is refused. An at of -1 reads at the
    // current position.
    if (length > size) {
        ShowError(kSampleTooLarge);
        return false;
    }
    if (at >= 0 && !file_.Seek(at))
        return false;
    if (!file_.Read(buffer, length))
        return false;
    FlipRows(buffer, length);
    return true;
}

size_t AviReader::RowStride() const
{
    // Rows are padded to 4 bytes: 10 pixels at 24 bits give (240+31)/32*4 = 32 bytes.
    return ((static_cast<size_t>(width_) * bitsPerPixel_ + 31) / 32) * 4;
}

bool AviReader::FlipsRows(uint32_t length) const
{
    // Only an uncompressed top-down picture with more than one row, whose chunk is exactly height
    // rows, is flipped; a chunk of any other length is left as read.
    if (!uncompressed_ || !topDown_ || width_ <= 0 || height_ <= 1)
        return false;
    const size_t stride = RowStride();
    return stride != 0 && stride * static_cast<size_t>(height_) == length;
}

void AviReader::FlipRows(uint8_t* buffer, uint32_t length)
{
    // keepTopDown_ leaves every chunk as read.
    if (keepTopDown_ || !FlipsRows(length))
        return;
    const size_t stride = RowStride();
    // Whole rows through a row of scratch: a byte-wise swap costs several
    // times more on large frames.
    flipRow_.resize(stride);
    // Swaps row pairs from the outside in; the middle row of an odd height stays.
    for (int top = 0, bottom = height_ - 1; top < bottom; top++, bottom--) {
        uint8_t* a = buffer + stride * top;
        uint8_t* b = buffer + stride * bottom;
        std::memcpy(flipRow_.data(), a, stride);
        std::memcpy(a, b, stride);
        std::memcpy(b, flipRow_.data(), stride);
    }
}

uint32_t AviReader::RepeatLastFrame(uint8_t* buffer, uint32_t size)
{
    // Rereads the last video chunk from its recorded position and restores the walk position.
    // Before any frame has been read there is nothing to repeat, and the data ends.
    if (lastPosition_ < 0) {
        endOfData_ = true;
        return 0;
    }
    int64_t here = file_.Tell();
    bool ok = ReadVideoData(buffer, size, lastLength_, lastPosition_);
    file_.Seek(here);
    if (!ok) {
        endOfData_ = true;
        return 0;
    }
    return lastLength_;
}

uint32_t AviReader::ReadFrame(uint8_t* buffer, uint32_t size)
{
    // endOfData_ is cleared for each call and set wherever the call ends the data.
    endOfData_ = false;
    if (!file_.IsOpen()) {
        endOfData_ = true;
        return 0;
    }
    TraceBegin();
    uint32_t result = 0;
    // Seeks of the preview leave the sequential walk where it stood.
    if (file_.Tell() != walkPos_ && !file_.Seek(walkPos_)) {
        endOfData_ = true;
        TraceEnd();
        return 0;
    }
    // Past the header's frame count, each call repeats the last frame instead of walking on.
    if (framesRead_ >= totalFrames_) {
        result = RepeatLastFrame(buffer, size);
        TraceEnd();
        return result;
    }
    for (;;) {
        uint32_t code, length;
        Step step = NextMovieChunk(code, length);
        if (step == Step::Frame) {
            int64_t at = file_.Tell();
            Trace("Reading frame %d at %" PRId64 "\n", static_cast<int>(framesRead_), at);
            if (!ReadVideoData(buffer, size, length, -1)) {
                Trace("End of file - read frame\n");
                // Leave the walk behind the refused chunk.
                file_.Seek(at);
                SkipChunkData(length);
                endOfData_ = true;
                break;
            }
            SkipPadByte(length);
            framesRead_++;
            lastLength_ = length;
            lastPosition_ = at;
            result = length;
            break;
        }
        if (step == Step::Sound) {
            // A sound chunk longer than kMaxSoundChunk ends the data rather than being read.
            if (length > kMaxSoundChunk) {
                endOfData_ = true;
                break;
            }
            sound_.resize(length);
            if (!file_.Read(sound_.data(), length)) {
                Trace("End of file - read audio\n");
                endOfData_ = true;
                break;
            }
            SkipPadByte(length);
            // Sound goes to the sink only on a single pulldown pass and only for the source's
            // sound stream; the sink's refusal ends the data.
            if (RunValues().PulldownPassCount == 1 && sink_ && IsSoundCode(code) &&
                !sink_->PassSound(code, sound_.data(), length)) {
                endOfData_ = true;
                break;
            }
            continue;
        }
        // End and Failed both end the data here.
        endOfData_ = true;
        break;
    }
    // The walk position is kept for the next call and for CopySourceSound.
    walkPos_ = file_.Tell();
    Trace("RIFF length %" PRId64 ", List length %" PRId64 "\n", riffEnd_ - file_.Tell(), moviEnd_ - file_.Tell());
    TraceEnd();
    return result;
}

int AviReader::CopySourceSound(AviSoundSink& sink)
{
    // Goes on from where ReadFrame stopped: video is skipped and each sound chunk of the sound
    // stream goes to the sink. 1 at the end of the data; 0 on a failure, an overlong chunk or a
    // refusal.
    if (!file_.IsOpen() || !file_.Seek(walkPos_))
        return 0;
    endOfData_ = false;
    for (;;) {
        uint32_t code, length;
        Step step = NextMovieChunk(code, length);
        if (step == Step::End || step == Step::Failed) {
            walkPos_ = file_.Tell();
            return step == Step::End ? 1 : 0;
        }
        if (step == Step::Frame) {
            if (!SkipChunkData(length))
                return 0;
            continue;
        }
        if (length > kMaxSoundChunk)
            return 0;
        sound_.resize(length);
        if (!file_.Read(sound_.data(), length))
            return 0;
        SkipPadByte(length);
        walkPos_ = file_.Tell();
        if (IsSoundCode(code) && !sink.PassSound(code, sound_.data(), length))
            return 0;
    }
}

bool AviReader::Rewind()
{
    // Back to the first RIFF's bounds and first movie chunk, with the frame count and last frame
    // reset as by Open.
    if (!file_.IsOpen() || !file_.Seek(firstMovieChunk_))
        return false;
    riffEnd_ = savedRiffEnd_;
    moviEnd_ = savedMoviEnd_;
    walkPos_ = firstMovieChunk_;
    framesRead_ = 0;
    lastLength_ = suggestedBuffer_;
    lastPosition_ = -1;
    endOfData_ = false;
    return true;
}

// ---------------------------------------------------------------------------
// Seeking

uint32_t AviReader::FirstFrameLengthByWalk()
{
    // Finds the first video chunk's length by walking from the first movie chunk over sound
    // chunks, then restores the position and bounds, so the sequential walk is unchanged. 0 when
    // the walk ends first.
    if (!file_.IsOpen())
        return 0;
    const int64_t here = file_.Tell();
    const int64_t riffEnd = riffEnd_, moviEnd = moviEnd_;
    uint32_t found = 0;
    if (file_.Seek(firstMovieChunk_)) {
        riffEnd_ = savedRiffEnd_;
        moviEnd_ = savedMoviEnd_;
        for (;;) {
            uint32_t code, length;
            const Step step = NextMovieChunk(code, length);
            if (step == Step::Frame) {
                found = length;
                break;
            }
            if (step != Step::Sound || !SkipChunkData(length))
                break;
        }
    }
    riffEnd_ = riffEnd;
    moviEnd_ = moviEnd;
    file_.Seek(here);
    return found;
}

int AviReader::SeekFrame(uint32_t n)
{
    // Any earlier seek's chunk is forgotten first. The super index is tried first; idx1 is used
    // when there is none or it fails.
    haveCurrent_ = false;
    if (!file_.IsOpen())
        return 0;
    if (!superIndex_.empty() && SeekBySuperIndex(n))
        return 1;
    return SeekByIdx1(n);
}

int AviReader::SeekBySuperIndex(uint32_t n)
{
    uint64_t start = 0;
    const SuperEntry* entry = nullptr;
    // Finds the sub-index holding frame n by summing durations: with durations 100 and 100, frame
    // 150 lies in the second at k = 50.
    for (const SuperEntry& e : superIndex_) {
        if (n < start + e.duration) {
            entry = &e;
            break;
        }
        start += e.duration;
    }
    if (!entry || entry->offset > static_cast<uint64_t>(file_.Size()))
        return 0;
    if (!file_.Seek(static_cast<int64_t>(entry->offset)))
        return 0;
    uint32_t code, length, longsPerEntry, subtype, type, inUse, chunkId, reserved;
    uint64_t base;
    if (!file_.U32(code) || !file_.U32(length) || !file_.U16(longsPerEntry) || !file_.U8(subtype) ||
        !file_.U8(type) || !file_.U32(inUse) || !file_.U32(chunkId) || !file_.U64(base) || !file_.U32(reserved))
        return 0;
    // Only a standard index of 2-long entries for a video chunk code is used.
    if (longsPerEntry != 2 || type != 1 || subtype != 0 || !IsVideoCode(chunkId) || length < 24)
        return 0;
    uint64_t k = n - start;
    uint64_t entries = std::min<uint64_t>(inUse, (length - 24) / 8);
    if (k >= entries)
        return 0;
    if (!file_.Skip(static_cast<int64_t>(k * 8)))
        return 0;
    uint32_t offset, size;
    if (!file_.U32(offset) || !file_.U32(size))
        return 0;
    // The top bit of the size is a flag, not part of the length.
    size &= 0x7FFFFFFFu;
    uint64_t target = base + offset;
    // base plus offset points at the chunk data, so it must be at least 8, and the size must fit
    // in the file after it.
    if (target < 8 || target > static_cast<uint64_t>(file_.Size()) ||
        size > static_cast<uint64_t>(file_.Size()) - target)
        return 0;
    if (!file_.Seek(static_cast<int64_t>(target)))
        return 0;
    currentLength_ = size;
    haveCurrent_ = true;
    return 1;
}

int AviReader::SeekByIdx1(uint32_t n)
{
    // The idx1 position is cached: 0 means not yet searched, -1 absent, anything else its data.
    if (idx1Start_ == 0) {
        // The index follows the first movie-data list.
        idx1Start_ = -1;
        if (file_.Seek(savedMoviEnd_)) {
            // A pad byte may follow an odd-length movi list.
            if (savedMoviEnd_ & 1)
                SkipPadByte(1);
            while (file_.Tell() + 8 <= firstRiffEnd_) {
                uint32_t code, length;
                if (!ReadChunkHeader(code, length))
                    break;
                if (code == kIdx1) {
                    idx1Start_ = file_.Tell();
                    // The index length is clamped to the bytes left in the file.
                    idx1Length_ = static_cast<uint32_t>(std::min<int64_t>(length, file_.Remaining()));
                    break;
                }
                if (!SkipChunkData(length))
                    break;
            }
        }
    }
    if (idx1Start_ < 0 || !file_.Seek(idx1Start_))
        return 0;
    uint32_t entries = idx1Length_ / 16;
    uint32_t seen = 0;
    uint8_t e[16];
    for (uint32_t i = 0; i < entries; i++) {
        if (!file_.Read(e, 16))
            return 0;
        uint32_t code = LoadU32(e);
        // Only video entries of the video stream count, taken in order until the n-th; a stream of
        // -1 compares as 0.
        if (!IsVideoCode(code) || (e[0] - '0') * 10 + (e[1] - '0') != std::max(videoStream_, 0))
            continue;
        if (seen++ != n)
            continue;
        uint32_t offset = LoadU32(e + 8);
        // Offsets count from the "movi" code; some writers give file positions.
        const int64_t candidates[2] = {moviListStart_ + static_cast<int64_t>(offset), static_cast<int64_t>(offset)};
        // A candidate holds only if the chunk header there has the entry's own code.
        for (int64_t at : candidates) {
            uint32_t c, length;
            if (!file_.Seek(at) || !file_.U32(c) || !file_.U32(length) || c != code)
                continue;
            // A chunk running past the end of the file is refused.
            if (static_cast<int64_t>(length) > file_.Remaining())
                return 0;
            currentLength_ = length;
            haveCurrent_ = true;
            return 1;
        }
        return 0;
    }
    return 0;
}

uint32_t AviReader::ReadCurrentChunk(uint8_t* buffer, uint32_t size)
{
    // A seek's chunk is read once: the flag is cleared before the read, so a second call returns
    // 0. The read starts where the seek left the position, at the chunk's data.
    if (!haveCurrent_ || currentLength_ == 0)
        return 0;
    haveCurrent_ = false;
    if (!ReadVideoData(buffer, size, currentLength_, -1))
        return 0;
    return currentLength_;
}
