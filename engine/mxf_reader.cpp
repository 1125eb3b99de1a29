/*
 * Reads P2 MXF clips. MxfParse walks the file's key-length-value packets from the start, fills an
 * MxfDescriptor from the items of picture or sound descriptors, and stops at the first essence
 * packet, keeping the descriptor open with that packet's byte range as an MxfEssenceFile.
 * MxfReader holds one video file and up to two sound files. SetupDecoder picks a codec mode from
 * the picture size and frame bytes and prepares the decoder for it, after which FetchFrame reads
 * frame n at n times the frame size and decodes it into the caller's 24-bit picture. FrameAudio
 * interleaves the two sound files into 16-bit stereo for one frame's share of 48 kHz samples.
 */
#include "engine/mxf_reader.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>

#include "engine/dv_frame.h"
#include "engine/user_interface.h"
#include "hdcodec/codec_setup.h"
#include "hdcodec/frame_decoder.h"
#include "hdcodec/hd_tables.h"

namespace fs = std::filesystem;

namespace {

using Key = std::array<uint8_t, 16>;

// MxfParse compares each key read from the file against these arrays as whole 16-byte values: the
// two descriptor keys select the packets passed to ReadDescriptorItems, and the two essence keys
// end the walk.
constexpr Key kPictureDescriptorKey = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                       0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x28, 0x00};
constexpr Key kSoundDescriptorKey = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                     0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x47, 0x00};
constexpr Key kDifEssenceKey = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                0x0D, 0x01, 0x03, 0x01, 0x18, 0x01, 0x02, 0x01};
constexpr Key kSoundEssenceKey = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                  0x0D, 0x01, 0x03, 0x01, 0x16, 0x01, 0x04, 0x01};

constexpr char kBerTooLong[] = "BER length exceeds maximum bytes ";
constexpr char kBerIncomplete[] = "Incomplete BER length in file ";
constexpr char kNotSupported[] = "This format/frame size is not supported.";

// The DIF sequence layout: header block, VAUX block 2 of an even sequence.
constexpr size_t kDifHeaderDsf = 3;        // bit 7: 625/50 system
constexpr size_t kDifSourcePackEven = 448; // VS pack (0x60) of sequence 0
constexpr size_t kDifSourcePackOdd = 243;  // of sequence 1 (VAUX block 0)
constexpr uint8_t kDifSourcePackHeader = 0x60;

// Big-endian reads; every multi-byte field of the descriptors and of the DIF data is taken this
// way.
uint32_t Be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

uint16_t Be16(const uint8_t* p)
{
    return uint16_t(p[0] << 8 | p[1]);
}

// Loops because pread may return fewer bytes than asked; a zero (end of file) or error return
// fails the whole read, unlike MxfEssenceFile::Read, which returns the short count.
bool ReadAt(int fd, int64_t at, uint8_t* buffer, size_t n)
{
    size_t done = 0;
    while (done < n) {
        const ssize_t r = pread(fd, buffer + done, n - done, off_t(at + int64_t(done)));
        if (r <= 0)
            return false;
        done += size_t(r);
    }
    return true;
}

// The items of a picture or sound descriptor's value.
void ReadDescriptorItems(const uint8_t* v, size_t size, MxfDescriptor* d)
{
    // Each item is a 2-byte tag, a 2-byte length and the value; unknown tags are skipped by their
    // length, and values are checked for a minimum length only, so a longer value is read from its
    // first bytes.
    size_t at = 0;
    while (at + 4 <= size) {
        const uint16_t tag = Be16(v + at);
        const size_t len = Be16(v + at + 2);
        const uint8_t* item = v + at + 4;
        if (len > size - at - 4)
            break;   // an item running past its descriptor ends the list
        switch (tag) {
        case 0x3203:
            // Width and height are capped at 1 << 20 so that the conversion to int stays positive.
            if (len >= 4)
                d->Width = int(std::min<uint32_t>(Be32(item), 1u << 20));
            break;
        case 0x3202:
            if (len >= 4)
                d->Height = int(std::min<uint32_t>(Be32(item), 1u << 20));
            break;
        case 0x3001:
            if (len >= 8) {
                d->RateNumerator = Be32(item);
                d->RateDenominator = Be32(item + 4);
            }
            break;
        case 0x3002:
            if (len >= 8) {
                const uint64_t v64 = uint64_t(Be32(item)) << 32 | Be32(item + 4);
                // A duration above INT64_MAX becomes 0, which MxfParse treats as no duration.
                d->Duration = v64 > uint64_t(INT64_MAX) ? 0 : int64_t(v64);
            }
            break;
        case 0x320E:
            if (len >= 8) {
                const uint32_t num = Be32(item), den = Be32(item + 4);
                // A zero denominator gives an aspect of 1 rather than a division by zero.
                d->Aspect = den == 0 ? 1.0f : float(double(num) / double(den));
            }
            break;
        case 0x3D01:
            if (len >= 4)
                d->Bits = int(std::min<uint32_t>(Be32(item), 1024));
            break;
        default:
            break;
        }
        // Later items overwrite earlier ones, and picture and sound descriptors write the same
        // fields of d.
        at += 4 + len;
    }
}

// What the first DIF frame of an essence says of its layout: the frame
// size from the header's 50/60 Hz bit and the source pack's signal type,
// and the edit rate of that system.
struct DifSystem {
    // A FrameBytes of 0 means the system was not recognised.
    int64_t FrameBytes = 0;
    uint32_t RateNumerator = 0, RateDenominator = 0;
};

// Reads up to two DIF sequences from the start of the essence and needs one whole sequence. For
// example, with the 50 Hz bit set and signal type 0x04 the frame is 12 x 2 = 24 sequences long and
// the rate is 25/1.
DifSystem ReadDifSystem(const MxfEssenceFile& f)
{
    DifSystem s;
    uint8_t seq[2 * kDvSequenceBytes];
    const uint32_t n = f.Read(0, seq, sizeof seq);
    if (n < kDvSequenceBytes || (seq[0] & 0xE0) != 0)
        return s;   // no DIF header block at the start
    const bool dsf = (seq[kDifHeaderDsf] & 0x80) != 0;
    const uint8_t* pack = nullptr;
    // The source pack is looked for in the even sequence first, then in the odd one, which needs
    // both sequences to have been read in full.
    if (seq[kDifSourcePackEven] == kDifSourcePackHeader)
        pack = seq + kDifSourcePackEven;
    else if (n >= sizeof seq && seq[kDvSequenceBytes + kDifSourcePackOdd] == kDifSourcePackHeader)
        pack = seq + kDvSequenceBytes + kDifSourcePackOdd;
    // With no source pack found the signal type is 0, so the frame is sized as one channel.
    const int stype = pack ? pack[3] & 0x1F : 0;
    int channels;
    bool progressive720 = false;
    switch (stype) {
    case 0x00: channels = 1; break;   // DV25
    case 0x04: channels = 2; break;   // DV50
    case 0x14: channels = 4; break;   // DVCPRO HD, 1080 lines
    case 0x18: channels = 2; progressive720 = true; break;   // DVCPRO HD, 720 lines
    // Any other signal type returns an empty system, so callers keep their own values.
    default: return s;
    }
    // The 50 Hz system has 12 sequences per channel and the 60 Hz system 10; e.g. 60 Hz DV25 is 10
    // x 1 sequences.
    s.FrameBytes = int64_t(dsf ? 12 : 10) * channels * int64_t(kDvSequenceBytes);
    // 50 Hz gives 25/1, or 50/1 for 720 lines; 60 Hz gives 30000/1001, or 60000/1001 for 720
    // lines.
    if (dsf) {
        s.RateNumerator = progressive720 ? 50 : 25;
        s.RateDenominator = 1;
    } else {
        s.RateNumerator = progressive720 ? 60000 : 30000;
        s.RateDenominator = 1001;
    }
    return s;
}

// A name in `folder` equal to `name` whatever the case; empty when none.
std::string FindNoCase(const fs::path& folder, const std::string& name)
{
    std::error_code ec;
    // An empty folder is searched as the current directory, and the name returned is then the bare
    // entry name.
    fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec);
    if (ec)
        return {};
    std::string found;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const std::string entry = it->path().filename().string();
        // An exact-case match is returned at once; otherwise the first case-insensitive match met
        // in directory order is kept.
        if (strcasecmp(entry.c_str(), name.c_str()) == 0) {
            if (entry == name)
                return (folder / entry).string();
            if (found.empty())
                found = (folder / entry).string();
        }
    }
    return found;
}

} // namespace

// Closes this object's own descriptor first, then takes the other's and sets the other's fd to -1,
// so the moved-from object no longer holds it.
MxfEssenceFile& MxfEssenceFile::operator=(MxfEssenceFile&& o) noexcept
{
    if (this != &o) {
        Close();
        fd = o.fd;
        Start = o.Start;
        Length = o.Length;
        o.fd = -1;
    }
    return *this;
}

// Leaves the object empty with fd -1 and a zero range, so calling it again does nothing.
void MxfEssenceFile::Close()
{
    if (fd >= 0)
        close(fd);
    fd = -1;
    Start = Length = 0;
}

// Offsets are relative to the essence start and clipped to Length, and a short or failed pread
// ends the loop with the bytes got so far, so callers must compare the count; e.g. with Length
// 1000, at 900 and n 500, at most 100 bytes come back.
uint32_t MxfEssenceFile::Read(int64_t at, uint8_t* buffer, uint32_t n) const
{
    if (fd < 0 || at < 0 || at >= Length)
        return 0;
    const uint32_t want = uint32_t(std::min<int64_t>(n, Length - at));
    uint32_t done = 0;
    while (done < want) {
        const ssize_t r = pread(fd, buffer + done, want - done, off_t(Start + at + done));
        if (r <= 0)
            break;
        done += uint32_t(r);
    }
    return done;
}

// A first byte under 0x80 is the length itself; otherwise its low 7 bits count the big-endian
// bytes that follow. Returns -2 when the buffer ends first, and -1 for more than 16 count bytes or
// a value over INT64_MAX; *used stays 0 on any failure. For example, 0x83 00 01 00 has a count of
// 3, a value of 256 and uses 4 bytes.
int64_t MxfBerLength(const uint8_t* data, size_t size, size_t* used)
{
    *used = 0;
    if (size < 1)
        return -2;
    const uint8_t first = data[0];
    if (first < 0x80) {
        *used = 1;
        return first;
    }
    const size_t count = first & 0x7F;
    if (count > 16)
        return -1;
    if (size < 1 + count)
        return -2;
    uint64_t v = 0;
    for (size_t i = 0; i < count; i++) {
        if (v >> 56)
            return -1;   // more than 8 significant bytes
        v = v << 8 | data[1 + i];
    }
    if (v > uint64_t(INT64_MAX))
        return -1;
    *used = 1 + count;
    return int64_t(v);
}

// Returns kMxfVideoFile or kMxfSoundFile with the descriptor handed to file, or kMxfNoEssence with
// the descriptor closed and d cleared. Whether the essence counts as sound depends on whether a
// sound descriptor came before it, not on which essence key it has.
int MxfParse(const std::string& path, MxfDescriptor* d, MxfEssenceFile* file)
{
    *d = MxfDescriptor{};
    file->Close();
    // Read-only: the reader never writes the clip.
    // Never waiting on a pipe or device of that name: regular files only.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return kMxfNoEssence;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return kMxfNoEssence;
    }
    const int64_t fileSize = st.st_size;
    bool sound = false;
    int64_t pos = 0;
    int result = kMxfNoEssence;
    std::vector<uint8_t> value;
    int64_t declaredLength = 0;
    for (;;) {
        Key key;
        // A key that is cut short or whose first two bytes differ ends the walk without a message.
        if (pos + 16 > fileSize || !ReadAt(fd, pos, key.data(), key.size()) || key[0] != 0x06 || key[1] != 0x0E)
            break;
        pos += 16;
        uint8_t ber[17];
        // Up to 17 bytes are read: the first byte plus at most 16 count bytes, the most
        // MxfBerLength accepts.
        const size_t have = size_t(std::min<int64_t>(sizeof ber, fileSize - pos));
        if (have == 0 || !ReadAt(fd, pos, ber, have)) {
            ShowError(kBerIncomplete);
            break;
        }
        size_t used = 0;
        const int64_t length = MxfBerLength(ber, have, &used);
        if (length == -2) {
            ShowError(kBerIncomplete);
            break;
        }
        if (length < 0) {
            ShowError(kBerTooLong);
            break;
        }
        pos += int64_t(used);
        // Zero-length packets are stepped over, zero-length essence included.
        if (length == 0)
            continue;
        const bool difEssence = key == kDifEssenceKey;
        if (difEssence || key == kSoundEssenceKey) {
            // A cut file keeps the whole frames it holds.
            file->fd = fd;
            file->Start = pos;
            // The length is clipped to what the file holds, while declaredLength keeps the stated
            // value for working out the frame size.
            file->Length = std::min<int64_t>(length, fileSize - pos);
            declaredLength = length;
            result = sound ? kMxfSoundFile : kMxfVideoFile;
            break;
        }
        if (length > fileSize - pos)
            break;   // damaged: the packet would end past the file
        const bool picture = key == kPictureDescriptorKey;
        // Descriptors longer than kMxfMaxDescriptorBytes are skipped unread.
        if ((picture || key == kSoundDescriptorKey) && length <= kMxfMaxDescriptorBytes) {
            value.resize(size_t(length));
            if (!ReadAt(fd, pos, value.data(), value.size()))
                break;
            ReadDescriptorItems(value.data(), value.size(), d);
            // A sound descriptor marks the file as sound even when a picture descriptor came
            // before it.
            if (!picture)
                sound = true;
        }
        pos += length;
    }
    // With no essence found the descriptor is closed here, because file holds it only on success.
    if (result == kMxfNoEssence) {
        close(fd);
        *d = MxfDescriptor{};
        return result;
    }

    if (d->RateDenominator != 0)
        d->FramesPerSecond = float(double(d->RateNumerator) / double(d->RateDenominator));
    if (result == kMxfSoundFile) {
        // Bytes per frame of sound is the declared length over the duration; e.g. 2,000,000 bytes
        // over 500 frames gives 4000.
        d->BytesPerFrame = d->Duration > 0 ? declaredLength / d->Duration : 0;
        return result;
    }

    // The frame size from the essence length and the duration (whole
    // thousands: a clip may end in a few bytes more); without a duration,
    // from the first DIF frame, whose system also gives a missing rate.
    if (d->Duration > 0)
        d->BytesPerFrame = declaredLength / d->Duration / 1000 * 1000;
    // With a duration of 100 and a declared length of 12,001,500, the frame size above is 120,000
    // after rounding down to thousands. The DIF fallback runs when the duration, frame size or
    // rate is missing; a missing duration or frame size replaces both, and a missing rate is
    // replaced only when the DIF data gives one.
    if (d->Duration <= 0 || d->BytesPerFrame == 0 || d->RateNumerator == 0 || d->RateDenominator == 0) {
        const DifSystem dif = ReadDifSystem(*file);
        if (d->Duration <= 0 || d->BytesPerFrame == 0) {
            d->BytesPerFrame = dif.FrameBytes;
            // The duration counts whole frames of the clipped length only.
            d->Duration = dif.FrameBytes > 0 ? file->Length / dif.FrameBytes : 0;
        }
        if ((d->RateNumerator == 0 || d->RateDenominator == 0) && dif.RateDenominator != 0) {
            d->RateNumerator = dif.RateNumerator;
            d->RateDenominator = dif.RateDenominator;
            d->FramesPerSecond = float(double(d->RateNumerator) / double(d->RateDenominator));
        }
    }
    // Stored heights are field heights for SD and 1080-line pictures (a
    // clip that stores its frame height keeps it).
    if (d->Width == 1920)
        d->Height = 1080;
    else if (d->Width == 720 && d->Height <= 288)
        d->Height *= 2;
    else if ((d->Width == 1280 || d->Width == 1440) && (d->Height == 540 || d->Height == 544))
        d->Height = 1080;
    // By here a 720 x 240 picture reads 720 x 480, and a 1280 x 540 picture reads 1280 x 1080.
    return result;
}

// Picks a mode by exact size, then by frame bytes where one size has two modes; e.g. 1920 x 1080
// at 480000 bytes is mode 1 and any other byte count gives mode 3, which must then equal
// ModeFrameBytes[3] or the result is 0, meaning unsupported.
int MxfCodecMode(int height, int width, int64_t frameBytes)
{
    int mode = 0;
    if (height == 1080 && width == 1920)
        mode = frameBytes == 480000 ? 1 : 3;
    else if (height == 1080 && width == 1440)
        mode = 3;
    else if (height == 1080 && width == 1280)
        mode = 1;
    else if (height == 720 && (width == 1280 || width == 960))
        mode = frameBytes == 240000 ? 2 : 4;
    else if (height == 480 && width == 720)
        mode = frameBytes == 240000 ? 8 : 5;
    else if (height == 576 && width == 720)
        mode = frameBytes == 288000 ? 7 : 6;
    // Frames are read at n x frame size: it must be the mode's.
    if (mode != 0 && frameBytes != hdcodec::ModeFrameBytes[mode])
        mode = 0;
    return mode;
}

MxfReader::MxfReader() = default;

MxfReader::~MxfReader()
{
    FreeDecoder();
}

// A video parse replaces the kept video file and its descriptor; a sound parse fills the next of
// two sound slots, and a third sound file or a file with no essence is not kept.
int MxfReader::ParseFile(const std::string& path, MxfDescriptor* d)
{
    MxfEssenceFile file;
    const int result = MxfParse(path, d, &file);
    if (result == kMxfVideoFile) {
        videoFile_ = std::move(file);
        video_ = *d;
    } else if (result == kMxfSoundFile && soundCount_ < 2) {
        sound_[soundCount_++] = std::move(file);
    }
    return result;
}

// Whole frames that both the duration and the essence length allow, with SetupDecoder's frame size
// taking precedence over the parsed one; e.g. duration 300, Length 30,000,000 and frame 120,000
// give min(300, 250) = 250.
int64_t MxfReader::FrameCount() const
{
    const int64_t bytes = frameBytes_ > 0 ? frameBytes_ : video_.BytesPerFrame;
    if (bytes <= 0 || !videoFile_.IsOpen())
        return 0;
    return std::min<int64_t>(video_.Duration, videoFile_.Length / bytes);
}

// Frees any earlier decoder first, so it can be called again. Modes 1 to 4 are decoded at
// DisplayWidth and ModeHeight, while modes 5 to 8 keep a width of 720 and the given height.
int MxfReader::SetupDecoder(int height, int width, int64_t frameBytes)
{
    FreeDecoder();
    mode_ = MxfCodecMode(height, width, frameBytes);
    if (mode_ == 0) {
        ShowError(kNotSupported);
        return 0;
    }
    frameBytes_ = frameBytes;
    const bool hd = mode_ <= 4;
    pictureWidth_ = hd ? hdcodec::DisplayWidth(mode_) : 720;
    pictureHeight_ = hd ? hdcodec::ModeHeight(mode_) : height;
    // One frame's buffer, which FetchFrame reads each frame into.
    frame_.assign(size_t(frameBytes_), 0);

    // The description of the clip's frames for an output that takes them
    // as they are: made by compressing an empty picture once.
    const qt::CodecType type = mode_ == 5   ? qt::FourCC("dvc ")
                               : mode_ == 6 ? qt::FourCC("dvcp")
                               : mode_ >= 7 ? qt::FourCC("dv50")
                                            : qt::FourCC("AVd1");
    // The Rect is top, left, bottom, right.
    const qt::Rect bounds{0, 0, int16_t(pictureHeight_), int16_t(pictureWidth_)};
    if (ShowQtError(qt::NewGWorld(&world_, 24, &bounds, nullptr, nullptr, 0),
                    "NewGWorld Error\rDisplay depth not 24 bits minimum\nOr out of memory"))
        return 0;
    qt::LockPixels(qt::GetGWorldPixMap(world_));
    std::vector<uint8_t> empty;
    // If compression fails, a description is filled in by hand with the type, size and frame
    // bytes.
    if (qt::CompressImage(qt::GetGWorldPixMap(world_), nullptr, qt::codecMaxQuality, type, &frameDesc_, &empty,
                          mode_) != qt::noErr) {
        frameDesc_ = qt::ImageDescription{};
        frameDesc_.descSize = 86;
        frameDesc_.dataFormat = type;
        frameDesc_.width = int16_t(pictureWidth_);
        frameDesc_.height = int16_t(pictureHeight_);
        frameDesc_.dataSize = int32_t(frameBytes_);
        frameDesc_.depth = 24;
    }
    // DV25 frames decode by the DIF profile each one carries (camera PAL
    // DV25 is 4:1:1): a description of the type and size only.
    decodeDesc_ = qt::ImageDescription{};
    decodeDesc_.descSize = 86;
    decodeDesc_.dataFormat = type;
    decodeDesc_.width = int16_t(pictureWidth_);
    decodeDesc_.height = int16_t(pictureHeight_);
    decodeDesc_.depth = 24;

    // Modes 7 and 8 set up the dv50 decompressor.
    if (mode_ == 7 || mode_ == 8) {
        vfw::BitmapInfoHeader& in = dv50In_.header;
        in = vfw::BitmapInfoHeader{};
        in.biWidth = pictureWidth_;
        in.biHeight = pictureHeight_;
        in.biBitCount = 24;
        in.biCompression = vfw::MakeFourCC("dv50");
        // Mode 7 is the 576-line mode at 288000 bytes and mode 8 the 480-line mode at 240000
        // bytes, as MxfCodecMode chose them.
        in.biSizeImage = mode_ == 7 ? 288000 : 240000;
        in.biXPelsPerMeter = in.biYPelsPerMeter = 50000;
        dv50Out_ = vfw::BitmapInfoHeader{};
        dv50Out_.biWidth = pictureWidth_;
        dv50Out_.biHeight = pictureHeight_;
        // The output is 32-bit, and FetchFrame keeps three of every four bytes.
        dv50Out_.biBitCount = 32;
        dv50Out_.biXPelsPerMeter = dv50Out_.biYPelsPerMeter = 50000;
        dv50_ = vfw::ICOpen(vfw::ICTYPE_VIDEO_UPPER, vfw::MakeFourCC("dv50"), vfw::ICMODE_DECOMPRESS);
        if (!dv50_) {
            ShowError("Could not find Matrox DVCPRO50 codec installed");
            return 0;
        }
        // The decompressor hears of the two formats in this order; its
        // answers go to copies, so that the headers stay as made.
        vfw::BitmapFormat out;
        out.header = dv50Out_;
        vfw::BitmapFormat inCopy = dv50In_;
        vfw::ICSendMessage(dv50_, vfw::ICM_COMPRESS_GET_FORMAT, &out, &inCopy);
        vfw::BitmapFormat outCopy;
        outCopy.header = dv50Out_;
        vfw::ICSendMessage(dv50_, vfw::ICM_DECOMPRESS_GET_FORMAT, &dv50In_, &outCopy);
        outCopy.header = dv50Out_;
        vfw::ICSendMessage(dv50_, vfw::ICM_DECOMPRESS_BEGIN, &dv50In_, &outCopy);
        // One 32-bit picture, the decompressor's output for FetchFrame.
        pixels32_.assign(size_t(pictureWidth_) * size_t(pictureHeight_) * 4, 0);
    }
    // The HD modes get the frame decoder and a picture-sized temp_ buffer.
    if (hd) {
        hdcodec::CodecInit();
        hd_ = std::make_unique<hdcodec::FrameDecoder>();
        temp_.assign(hdcodec::PicturePitch(pictureWidth_) * size_t(pictureHeight_), 0);
    }
    return 1;
}

// Sets mode_ to 0, so FetchFrame refuses until SetupDecoder succeeds again; the buffers and
// descriptions are kept.
void MxfReader::FreeDecoder()
{
    if (dv50_) {
        vfw::ICDecompressEnd(dv50_);
        vfw::ICClose(dv50_);
        dv50_ = nullptr;
    }
    if (world_) {
        qt::DisposeGWorld(world_);
        world_ = nullptr;
    }
    hd_.reset();
    mode_ = 0;
}

// Closes only the video file; the decoder and the sound files stay.
void MxfReader::CloseVideo()
{
    videoFile_.Close();
    video_ = MxfDescriptor{};
}

// Reads exactly one frame at offset n x frameBytes_; a short read or a buffer smaller than a frame
// gives 0.
uint32_t MxfReader::ReadVideoFrame(int64_t n, uint8_t* buffer, uint32_t size) const
{
    if (n < 0 || n >= FrameCount() || uint64_t(size) < uint64_t(frameBytes_))
        return 0;
    const uint32_t bytes = uint32_t(frameBytes_);
    return videoFile_.Read(n * frameBytes_, buffer, bytes) == bytes ? bytes : 0;
}

// biSizeImage is set to each frame's size before decompressing, so dv50In_ changes on every call.
bool MxfReader::VfwDecompress(uint8_t* out, const uint8_t* data, uint32_t size)
{
    if (!dv50_)
        return false;
    dv50In_.header.biSizeImage = size;
    return vfw::ICDecompress(dv50_, 0, &dv50In_, data, &dv50Out_, out) == vfw::ICERR_OK;
}

// The width and height asked for must match the picture SetupDecoder chose; with a non-zero
// quality the HD decoder is given temp_ as its other buffer, and otherwise out itself.
bool MxfReader::FetchFrame(int64_t n, int width, int height, uint8_t* out, int quality)
{
    if (mode_ == 0 || width != pictureWidth_ || height != pictureHeight_ ||
        ReadVideoFrame(n, frame_.data(), uint32_t(frame_.size())) == 0)
        return false;
    const size_t pitch = hdcodec::PicturePitch(width);
    // Modes 1 to 4 go to the HD decoder, modes 5 and 6 to the media services, and modes 7 and 8 to
    // the dv50 decompressor.
    if (mode_ <= 4)
        return hd_->DecodeFrame(out, width, height, frame_.data(), frame_.size(), quality ? temp_.data() : out,
                                quality, 0, 0, mode_, 24, 1, 0);
    if (mode_ <= 6) {
        // The media services' picture is top-down R,G,B.
        qt::PixMapHandle pm = qt::GetGWorldPixMap(world_);
        if (qt::DecompressImage(frame_.data(), int64_t(frame_.size()), &decodeDesc_, pm, nullptr) != qt::noErr)
            return false;
        const uint8_t* base = qt::GetPixBaseAddr(pm);
        const size_t rowBytes = size_t(qt::GetPixRowBytes(pm));
        // Row y of the media picture goes to row height - 1 - y of out with its bytes reversed to
        // B,G,R; e.g. at height 480 the top row lands in row 479.
        for (int y = 0; y < height; y++) {
            const uint8_t* src = base + size_t(y) * rowBytes;
            uint8_t* dst = out + size_t(height - 1 - y) * pitch;
            for (int x = 0; x < width; x++) {
                dst[3 * x] = src[3 * x + 2];
                dst[3 * x + 1] = src[3 * x + 1];
                dst[3 * x + 2] = src[3 * x];
            }
        }
        return true;
    }
    if (!VfwDecompress(pixels32_.data(), frame_.data(), uint32_t(frame_.size())))
        return false;
    // The 32-bit result is copied row for row without a flip, dropping every fourth byte.
    for (int y = 0; y < height; y++) {
        const uint8_t* src = pixels32_.data() + size_t(y) * size_t(width) * 4;
        uint8_t* dst = out + size_t(y) * pitch;
        for (int x = 0; x < width; x++)
            std::memcpy(dst + 3 * x, src + 4 * x, 3);
    }
    return true;
}

// Looks for stem plus 00.MXF and 01.MXF in an AUDIO folder beside the clip's folder, then in the
// clip's own folder; e.g. VIDEO/0001AB.MXF first tries AUDIO/0001AB00.MXF. Both files must parse
// as 16-bit sound, or every file opened in that folder is closed and the next folder is tried. On
// failure ownFolderPath receives the 00 name in the clip's own folder.
bool MxfReader::OpenSoundFiles(const std::string& clipPath, std::string* ownFolderPath)
{
    // Sound files from an earlier call are closed first.
    while (soundCount_ > 0)
        CloseAudioFile();
    const fs::path clip(clipPath);
    const std::string file = clip.filename().string();
    const size_t dot = file.rfind('.');
    const std::string stem = dot == std::string::npos ? file : file.substr(0, dot);
    const fs::path own = clip.parent_path();
    std::vector<fs::path> folders;
    // The sibling AUDIO folder exists only for a clip folder with a parent.
    if (!own.filename().empty() && own.has_parent_path()) {
        const std::string audio = FindNoCase(own.parent_path(), "AUDIO");
        if (!audio.empty())
            folders.emplace_back(audio);
    }
    folders.push_back(own);
    for (const fs::path& folder : folders) {
        int opened = 0;
        for (const char* suffix : {"00.MXF", "01.MXF"}) {
            const std::string path = FindNoCase(folder, stem + suffix);
            MxfDescriptor d;
            if (path.empty() || ParseFile(path, &d) != kMxfSoundFile)
                break;
            // A file that is not 16-bit is closed at once, and the break leaves the pair
            // incomplete.
            if (d.Bits != 16) {
                CloseAudioFile();
                break;
            }
            opened++;
        }
        if (opened == 2)
            return true;
        // Half a pair is no pair.
        while (soundCount_ > 0)
            CloseAudioFile();
    }
    if (ownFolderPath)
        *ownFolderPath = (own / (stem + "00.MXF")).string();
    return false;
}

// Closes the most recently opened file, since the slots are filled and emptied from the end.
void MxfReader::CloseAudioFile()
{
    if (soundCount_ > 0)
        sound_[--soundCount_].Close();
}

// Files are numbered 1 and 2; any other number reads nothing.
uint32_t MxfReader::ReadAudioFile(int file, int64_t at, uint8_t* buffer, uint32_t n) const
{
    if (file < 1 || file > soundCount_)
        return 0;
    return sound_[file - 1].Read(at, buffer, n);
}

// Frame n's samples run from n x 48000 x den / num up to the next frame's start, so rounding is
// spread over the frames; e.g. at 30000/1001 frame 0 has 1601 samples (0 to 1601) and frame 1 has
// 1602 (1601 to 3203), and at 25/1 every frame has 1920.
bool MxfReader::FrameAudio(int64_t n, uint32_t num, uint32_t den, std::vector<uint8_t>& out)
{
    out.clear();
    if (soundCount_ < 2 || num == 0 || n < 0 || n >= INT64_MAX / 48000 / (int64_t(den) + 1))
        return false;
    // Whole 16-bit samples: the frame's share of 48000 x den / num.
    const int64_t first = n * 48000 * int64_t(den) / int64_t(num);
    const int64_t next = (n + 1) * 48000 * int64_t(den) / int64_t(num);
    if (first > INT64_MAX / 2)
        return false;
    // The sample count is clamped to 0 to 1 << 20 and doubled to bytes of 16-bit mono per file.
    const uint32_t bytes = uint32_t(std::clamp<int64_t>(next - first, 0, 1 << 20)) * 2;
    left_.resize(bytes);
    right_.resize(bytes);
    const uint32_t l = ReadAudioFile(1, first * 2, left_.data(), bytes);
    const uint32_t r = ReadAudioFile(2, first * 2, right_.data(), bytes);
    // Only as many samples as both files gave are kept, so a file that ends first shortens the
    // frame's sound.
    const uint32_t samples = std::min(l, r) / 2;
    if (samples == 0)
        return false;
    out.resize(size_t(samples) * 4);
    // Each stereo sample is 4 bytes, left then right.
    for (uint32_t i = 0; i < samples; i++) {
        std::memcpy(&out[4 * i], &left_[2 * i], 2);
        std::memcpy(&out[4 * i + 2], &right_[2 * i], 2);
    }
    return true;
}
