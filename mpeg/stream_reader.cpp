// Sector reading and the bit window of the MPEG-2 reader.
#include "mpeg/stream_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>

namespace {

// Sectors read at once: the file is read in whole sectors, several at a time.
constexpr int64_t kBufferBytes = 32 * MpegStreamReader::kSectorBytes;

} // namespace

// The buffer holds 32 sectors of 2048 bytes, so each refill asks for 65536 bytes and the window
// never has to straddle a partial sector.
MpegStreamReader::MpegStreamReader() : buf_(static_cast<size_t>(kBufferBytes)) {}

MpegStreamReader::~MpegStreamReader()
{
    ResetAudioTracks();
    Close();
}

bool MpegStreamReader::Open(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    return OpenDescriptor(fd);
}

bool MpegStreamReader::OpenDescriptor(int fd)
{
    // Any earlier file is released first, and a bad or unstatable descriptor is closed here, so
    // the reader owns fd in every outcome.
    Close();
    struct stat st{};
    if (fd < 0 || fstat(fd, &st) != 0) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    fd_ = fd;
    fileSize_ = st.st_size;
    type_ = MpegStreamType::Elementary;
    status_ = 0;
    audioKind_ = 0;
    refused_ = false;
    refusalShown_ = false;
    pmtPid_ = 0xFFFF;
    pmtVideoPid_ = -1;
    videoPidPackets_ = 0;
    // Seek(0) clears the buffer offsets and the PES parsing state left from an earlier file.
    Seek(0);
    return true;
}

void MpegStreamReader::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    fileSize_ = 0;
    bufStart_ = valid_ = pos_ = 0;
    UpdateFastEnd();
}

void MpegStreamReader::Seek(int64_t pos)
{
    pos = std::clamp<int64_t>(pos, 0, fileSize_);
    bufStart_ = seekBase_ = pos;
    valid_ = pos_ = 0;
    payloadEnd_ = pos;
    lastReadShort_ = false;
    atEnd_ = false;
    padBytes_ = 0;
    pesHeaderGot_ = pesHeaderNeed_ = 0;
    pesDiscard_ = false;
    // The data goes on after a seek; only a refused stream stays ended.
    if (status_ == kMpegStatusEndOfData)
        status_ = 0;
    if (refused_) {
        atEnd_ = true;
        status_ = kMpegStatusEndOfData;
    }
    UpdateFastEnd();
}

int64_t MpegStreamReader::FilePosition() const
{
    // The count is rounded up to whole sectors from the seek base, and is at least one. For
    // example, with seekBase_ 0, read positions 1 and 2048 both give 2048, 2049 gives 4096, and
    // the result never passes the file size.
    int64_t rel = ReadPosition() - seekBase_;
    int64_t sectors = std::max<int64_t>(1, (rel + kSectorBytes - 1) / kSectorBytes);
    return std::min(fileSize_, seekBase_ + sectors * kSectorBytes);
}

void MpegStreamReader::UpdateFastEnd()
{
    // In program and transport streams the 4-byte fast path stops at the payload end, so packet
    // headers go through StreamNext32Slow and the parser.
    if (type_ == MpegStreamType::Elementary)
        fastEnd_ = valid_;
    else
        fastEnd_ = std::min(valid_, payloadEnd_ - bufStart_);
}

bool MpegStreamReader::Refill()
{
    if (atEnd_)
        return false;
    if (lastReadShort_ || fd_ < 0 || refused_) {
        StreamEndOfData();
        return false;
    }
    // Whatever a skip passed beyond the buffer is not read at all.
    bufStart_ += valid_;
    pos_ -= valid_;
    valid_ = 0;
    if (pos_ >= kBufferBytes) {
        int64_t over = pos_ / kSectorBytes * kSectorBytes;
        bufStart_ += over;
        pos_ -= over;
    }
    int64_t got = 0;
    // Reads repeat until the buffer is full, retrying on EINTR. A zero or failing read ends the
    // loop with whatever bytes were gathered.
    while (got < kBufferBytes) {
        ssize_t n = ::pread(fd_, buf_.data() + got, static_cast<size_t>(kBufferBytes - got), bufStart_ + got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += n;
    }
    valid_ = got;
    // A short read still delivers its bytes; the data ends after them.
    if (got < kBufferBytes)
        lastReadShort_ = true;
    UpdateFastEnd();
    // A skip that lands past the bytes just read is the end of the data.
    if (pos_ >= valid_) {
        StreamEndOfData();
        return false;
    }
    return true;
}

uint8_t MpegStreamReader::NextByteSlow()
{
    if (!Refill())
        return 0;
    return buf_[static_cast<size_t>(pos_++)];
}

uint32_t MpegStreamReader::StreamNext16()
{
    uint32_t hi = StreamNextByte();
    return (hi << 8) | StreamNextByte();
}

void MpegStreamReader::StreamEndOfData()
{
    if (!atEnd_)
        DebugTrace("Cannot read anymore of this file!\n");
    atEnd_ = true;
    status_ = kMpegStatusEndOfData;
}

void MpegStreamReader::SetStreamType(MpegStreamType t)
{
    if (t == type_)
        return;
    type_ = t;
    // Bytes from here on come through the packet parser.
    payloadEnd_ = ReadPosition();
    UpdateFastEnd();
}

void MpegStreamReader::StreamNext32Slow()
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        if (type_ != MpegStreamType::Elementary) {
            // Before each byte the packet parser runs until the read position falls inside a video
            // payload or the data ends.
            while (ReadPosition() >= payloadEnd_ && !atEnd_ && status_ < kMpegStatusEndOfData)
                StreamNextPacket();
        }
        uint8_t b = 0;
        bool real = !atEnd_ && status_ < kMpegStatusEndOfData;
        if (real && type_ != MpegStreamType::Elementary && ReadPosition() >= payloadEnd_)
            real = false;
        if (real) {
            b = StreamNextByte();
            real = !atEnd_;
            if (!real)
                b = 0;
        }
        // Bytes past the end enter the word as zeros and are counted, which lets RealBitsInWindow
        // tell data from padding.
        if (!real)
            ++padBytes_;
        v = (v << 8) | b;
    }
    next_ = v;
    // The packet parser may have moved payloadEnd_, so the fast limit is recomputed.
    UpdateFastEnd();
}

void MpegStreamReader::StreamInitBits()
{
    audioKind_ = 0;
    padBytes_ = 0;
    // A program or transport stream starts with a fresh packet search.
    payloadEnd_ = ReadPosition();
    UpdateFastEnd();
    // The first load becomes the current word and the second the look-ahead, giving the 8-byte
    // window with all 32 current bits unread.
    StreamNext32();
    word_ = next_;
    StreamNext32();
    left_ = 32;
}

void MpegStreamReader::DebugTrace(const char* fmt, ...)
{
    if (!trace_)
        return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(stderr, fmt, ap);
    va_end(ap);
}
