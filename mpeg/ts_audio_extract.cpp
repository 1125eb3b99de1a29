/*
 * Scans a transport stream of 188-byte packets, copies the payloads of the audio PES packets on
 * one fixed PID to an output file, and compares the first PTS of video and audio. TsInput buffers
 * reads from a descriptor and yields zeros once the file ends. TsAudioExtractor::Extract walks the
 * packets, drops their headers and adaptation fields, and hands each payload to Packet. Packet
 * uses PesHeader to gather PES headers that span packets and take their PTS. Output collects in
 * pending_ until Flush writes it. Probe runs first and rewinds, so Extract starts at byte 0.
 */
#include "mpeg/ts_audio_extract.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Fixed PIDs: no PAT or PMT is read, so a stream that carries its audio or video elsewhere gives
// no audio.
constexpr unsigned kVideoPid = 0x810;
constexpr unsigned kAudioPid = 0x814;
constexpr size_t kPacketSize = 188;
// 64 KiB, used both as the read size and as the output batch that triggers a write.
constexpr size_t kBufferSize = 1 << 16;

// Input read through a buffer; a short read sets the end-of-file flag and
// yields zeros.
class TsInput {
public:
    // A negative descriptor is accepted: the first Fill then reports end of file.
    explicit TsInput(int fd) : fd_(fd), buffer_(kBufferSize) {}

    bool Eof() const { return eof_; }

    // 0 is also a valid byte, so callers must test Eof() to tell the end of the file from data.
    int ReadByte()
    {
        if (pos_ == len_ && !Fill())
            return 0;
        return buffer_[pos_++];
    }

    unsigned ReadU16()
    {
        // The high byte is read into its own variable first, so the two bytes come out in
        // big-endian order.
        unsigned hi = static_cast<unsigned>(ReadByte());
        return hi << 8 | static_cast<unsigned>(ReadByte());
    }

    // Reads up to n bytes; fewer only at the end of the file.
    size_t Read(uint8_t* out, size_t n)
    {
        size_t done = 0;
        while (done < n) {
            if (pos_ == len_ && !Fill())
                break;
            size_t take = std::min(n - done, len_ - pos_);
            std::memcpy(out + done, buffer_.data() + pos_, take);
            pos_ += take;
            done += take;
        }
        return done;
    }

    void Skip(size_t n)
    {
        while (n > 0) {
            // Stops quietly at the end of the file, with eof_ set by Fill.
            if (pos_ == len_ && !Fill())
                return;
            size_t take = std::min(n, len_ - pos_);
            pos_ += take;
            n -= take;
        }
    }

    // Back to the start of the file, end-of-file flag cleared.
    void Rewind()
    {
        if (fd_ >= 0)
            lseek(fd_, 0, SEEK_SET);
        pos_ = len_ = 0;
        eof_ = false;
    }

private:
    // Only called with the buffer used up: its contents are dropped. A read interrupted by a
    // signal is retried, and a read error counts as the end of the file just as zero bytes does.
    bool Fill()
    {
        pos_ = len_ = 0;
        if (fd_ < 0) {
            eof_ = true;
            return false;
        }
        ssize_t n;
        do {
            n = read(fd_, buffer_.data(), buffer_.size());
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        len_ = static_cast<size_t>(n);
        return true;
    }

    int fd_;
    std::vector<uint8_t> buffer_;
    size_t pos_ = 0;
    size_t len_ = 0;
    bool eof_ = false;
};

// A PES header, gathered across packets when it runs over one: its length
// and its PTS (the low 32 bits of the 33).
class PesHeader {
public:
    // Begins a header at a payload that starts with 00 00 01.
    void Start()
    {
        have_ = 0;
        active_ = true;
    }
    bool Active() const { return active_; }

    // Takes the header's bytes from the front of a payload; returns their
    // count.  Once the header is whole, Active() turns false.
    size_t Feed(const uint8_t* p, size_t n)
    {
        size_t used = 0;
        while (active_ && used < n) {
            // The length is known from byte 7 or byte 9 on, and the loop stops once have_ reaches
            // it, so have_ never passes 9 + 255, the largest header.
            bytes_[have_++] = p[used++];
            size_t need = Length();
            if (need != 0 && have_ >= need)
                Finish();
        }
        return used;
    }

    bool HasPts() const { return hasPts_; }
    uint32_t Pts() const { return pts_; }

private:
    // The whole header's length once known, else 0.
    size_t Length() const
    {
        if (have_ < 7)
            return 0;
        if ((bytes_[6] & 0xC0) != 0x80)
            return 6;   // no header extension
        // For example, bytes_[8] = 5 gives 14: the 9 fixed bytes and a 5-byte PTS.
        return have_ < 9 ? 0 : 9 + size_t{bytes_[8]};
    }

    void Finish()
    {
        active_ = false;
        hasPts_ = false;
        // A PTS needs the PTS flag (top bit of byte 7) and at least 5 header data bytes; otherwise
        // hasPts_ stays false.
        if ((bytes_[6] & 0xC0) == 0x80 && (bytes_[7] & 0x80) && bytes_[8] >= 5) {
            const uint8_t* b = bytes_ + 9;
            // b[0] bits 3..1 hold PTS bits 32..30, and the shift by 29 pushes bit 32 out of the
            // 32-bit value. The 15 bits of b[1..2] land at 29..15 and those of b[3..4] at 14..0,
            // with the marker bits masked or shifted off.
            pts_ = static_cast<uint32_t>(b[0] & 0x0E) << 29 |
                   static_cast<uint32_t>((b[1] << 8 | b[2]) & 0xFFFE) << 14 |
                   static_cast<uint32_t>(b[3] << 8 | b[4]) >> 1;
            hasPts_ = true;
        }
    }

    uint8_t bytes_[9 + 255] = {};
    size_t have_ = 0;
    bool active_ = false;
    bool hasPts_ = false;
    uint32_t pts_ = 0;
};

// 0xE0 and 0xC0 are the stream ids of the first MPEG video and audio streams.
bool StartsWith(const uint8_t* p, size_t n, uint8_t streamId)
{
    return n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == streamId;
}

bool StartsPes(const uint8_t* p, size_t n)
{
    return n >= 3 && p[0] == 0 && p[1] == 0 && p[2] == 1;
}

// The state of one pass over the file: which streams have begun, the first PTS of each, and the
// output batch.
class TsAudioExtractor {
public:
    TsAudioExtractor(int in, int out) : input_(in), out_(out) {}

    bool Probe();
    int Extract();

private:
    void Packet(unsigned pid, bool unitStart, const uint8_t* payload, size_t n);
    void Write(const uint8_t* p, size_t n);
    void Flush();

    TsInput input_;
    int out_;
    // Bytes not yet written, sent at 64 KiB and once more at the end of Extract.
    std::vector<uint8_t> pending_;
    // Once set, every later Write is dropped.
    bool writeFailed_ = false;
    long long bytesOut_ = 0;

    // Set in Extract and read in Packet, so a stream may begin at a packet flagged for random
    // access even without the unit-start bit.
    bool randomAccess_ = false;   // of the last adaptation field read
    bool videoFound_ = false;
    bool audioFound_ = false;
    bool audioStartRead_ = false;   // the starting header has been read whole
    bool videoPtsKnown_ = false;
    bool audioPtsKnown_ = false;
    uint32_t videoPts_ = 0;
    uint32_t audioPts_ = 0;
    PesHeader videoHeader_;
    PesHeader audioHeader_;
};

// Succeeds when three sync bytes lie 188 apart from some start among the first 460 bytes. A file
// too short for two whole packets past that start fails.
bool TsAudioExtractor::Probe()
{
    uint8_t head[1023];
    size_t n = input_.Read(head, sizeof head);
    bool found = false;
    for (size_t j = 0; j < 460 && j + 2 * kPacketSize < n && !found; ++j)
        found = head[j] == 0x47 && head[j + kPacketSize] == 0x47 && head[j + 2 * kPacketSize] == 0x47;
    input_.Rewind();
    return found;
}

// Without an output file, or after a write failure, bytes are dropped silently.
void TsAudioExtractor::Write(const uint8_t* p, size_t n)
{
    if (out_ < 0 || writeFailed_ || n == 0)
        return;
    pending_.insert(pending_.end(), p, p + n);
    if (pending_.size() >= kBufferSize)
        Flush();
}

void TsAudioExtractor::Flush()
{
    size_t done = 0;
    // Partial writes continue from where they stopped. A write interrupted by a signal is retried,
    // and an error or a zero-byte write ends the loop.
    while (done < pending_.size() && !writeFailed_) {
        ssize_t w = write(out_, pending_.data() + done, pending_.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            writeFailed_ = true;
        else
            done += static_cast<size_t>(w);
    }
    // Counts only what reached the file, so after a failure it is the part that was written.
    bytesOut_ += static_cast<long long>(done);
    pending_.clear();
}

void TsAudioExtractor::Packet(unsigned pid, bool unitStart, const uint8_t* payload, size_t n)
{
    if (pid == kVideoPid) {
        // Only the first video PES is looked for: its header gives the first video PTS, and later
        // video packets are ignored.
        if (!videoFound_ && (unitStart || randomAccess_) && StartsWith(payload, n, 0xE0)) {
            videoFound_ = true;
            videoHeader_.Start();
        }
        if (videoHeader_.Active()) {
            videoHeader_.Feed(payload, n);
            if (!videoHeader_.Active() && videoHeader_.HasPts()) {
                videoPts_ = videoHeader_.Pts();
                videoPtsKnown_ = true;
            }
        }
        return;
    }
    if (pid != kAudioPid)
        return;

    // Audio packets before the first audio PES start are dropped, so the output begins with that
    // PES's payload.
    if (!audioFound_) {
        if (!(unitStart || randomAccess_) || !StartsWith(payload, n, 0xC0))
            return;
        audioFound_ = true;
        audioHeader_.Start();
    } else if (unitStart && StartsPes(payload, n)) {
        audioHeader_.Start();
        audioStartRead_ = true;   // a later header: its PTS is not the start's
    }
    size_t used = 0;
    if (audioHeader_.Active()) {
        used = audioHeader_.Feed(payload, n);
        if (!audioHeader_.Active() && !audioStartRead_) {
            audioStartRead_ = true;
            if (audioHeader_.HasPts()) {
                audioPts_ = audioHeader_.Pts();
                audioPtsKnown_ = true;
            }
        }
    }
    // When the header takes the whole payload, used == n and nothing is written.
    Write(payload + used, n - used);
}

int TsAudioExtractor::Extract()
{
    uint8_t payload[184];
    while (!input_.Eof()) {
        int sync;
        // Lost sync is regained at the next 0x47, wherever it falls.
        do
            sync = input_.ReadByte();
        while (sync != 0x47 && !input_.Eof());
        if (input_.Eof())
            break;

        const unsigned word = input_.ReadU16();
        const unsigned pid = word & 0x1FFF;
        const bool transportError = word & 0x8000;
        const bool unitStart = word & 0x4000;
        if (transportError) {
            // 185 is what is left of the 188-byte packet after the sync byte and the two header
            // bytes.
            input_.Skip(185);
            continue;
        }
        const unsigned control = (static_cast<unsigned>(input_.ReadByte()) >> 4) & 3;
        size_t count = 184;
        // Control 0 is reserved and carries no payload.
        if (control == 0) {
            input_.Skip(184);
            continue;
        }
        if (control >= 2) {
            const unsigned length = static_cast<unsigned>(input_.ReadByte());
            count = 183;
            // A length of 183 leaves count 0, as in a packet with an adaptation field only.
            if (length > 183) {
                std::printf("Header size exceeds packet size\n");
                input_.Skip(183);
                continue;
            }
            // An empty field leaves randomAccess_ as the last non-empty field set it.
            if (length > 0) {
                randomAccess_ = input_.ReadByte() & 0x40;
                input_.Skip(length - 1);
                count = 183 - length;
            }
        }
        if (count == 0)
            continue;
        // n falls short of count only at the end of the file.
        const size_t n = input_.Read(payload, count);
        Packet(pid, unitStart, payload, n);
    }
    Flush();

    const int firstVideo = videoPtsKnown_ ? static_cast<int>(videoPts_) : -1;
    const int firstAudio = audioPtsKnown_ ? static_cast<int>(audioPts_) : -1;
    int result = 0;
    if (videoPtsKnown_ && audioPtsKnown_)
        result = static_cast<int32_t>(videoPts_ - audioPts_) / 90;
    std::printf("First VideoPTS = %d, First AudioPTS = %d  / 90 msec\n", firstVideo, firstAudio);
    std::printf("Total bytes out = %d\n", static_cast<int>(bytesOut_));
    std::printf("FirstVideoPTS-FirstAudioPTS = %d msec\n", result);
    if (writeFailed_) {
        std::printf("Could not write output file\n");
        return TRANSPLIT_NO_AUDIO;
    }
    // A write failure or a missing audio start gives TRANSPLIT_NO_AUDIO. Otherwise the result is
    // returned even when it stayed 0 for lack of a PTS.
    return audioFound_ ? result : TRANSPLIT_NO_AUDIO;
}

// A descriptor closed when it goes out of scope.
struct FileDescriptor {
    // A negative descriptor is never closed.
    explicit FileDescriptor(int f) : fd(f) {}
    ~FileDescriptor()
    {
        if (fd >= 0)
            close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int fd;
};

} // namespace

int transplit_main(int argc, char* argv[])
{
    std::printf("Korvyn Plexor is PreProcessing Audio...\n");

    // argv[1] is the source, and argv[2] is the output with temp.mp2 as its default.
    FileDescriptor in(argc >= 2 && argv[1] ? open(argv[1], O_RDONLY | O_CLOEXEC) : -1);
    if (in.fd < 0)
        std::printf("Could not open input file\n");
    const char* outPath = argc >= 3 && argv[2] ? argv[2] : "temp.mp2";
    // The output is created or truncated even when the input failed to open; Probe then reads
    // nothing and the result is TRANSPLIT_NO_AUDIO.
    FileDescriptor out(open(outPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (out.fd < 0)
        std::printf("Could not open output file\n");

    TsAudioExtractor extractor(in.fd, out.fd);
    int result = extractor.Probe() ? extractor.Extract() : TRANSPLIT_NO_AUDIO;
    std::fflush(stdout);
    return result;
}
