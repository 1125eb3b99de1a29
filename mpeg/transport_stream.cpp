// Transport streams: detection at the start of the file and the packet
// parser that hands the video PID's payloads to the bit window.
#include "mpeg/stream_reader.h"

#include <algorithm>

#include "engine/user_interface.h"

namespace {

constexpr int kPacketBytes = 188;
constexpr int kDetectBytes = 1023;
constexpr int kLastDetectStart = 459;
constexpr int kDetectPassPackets = 100000;
// Transport streams of other packet sizes: 192 bytes (a time code before
// each packet) and 204 bytes (check bytes after it), known by this many
// sync bytes in a row at their spacing.
constexpr int kOtherPacketSizes[] = {192, 204};
constexpr int kOtherSizeSyncs = 5;

// The packet size other than 188 bytes at which `head` holds a run of sync
// bytes, or 0.
int OtherPacketSize(const uint8_t* head, int n)
{
    for (int size : kOtherPacketSizes) {
        for (int j = 0; j + (kOtherSizeSyncs - 1) * size < n; ++j) {
            int k = 0;
            while (k < kOtherSizeSyncs && head[j + k * size] == 0x47)
                ++k;
            if (k == kOtherSizeSyncs)
                return size;
        }
    }
    return 0;
}

bool IsVideoStreamType(int t)
{
    // MPEG-1, MPEG-2, MPEG-4 part 2, H.264, HEVC video
    return t == 0x01 || t == 0x02 || t == 0x10 || t == 0x1B || t == 0x24;
}

} // namespace

void MpegStreamReader::StreamDetectTransport()
{
    Seek(0);
    uint8_t head[kDetectBytes];
    int n = 0;
    while (n < kDetectBytes) {
        uint8_t b = StreamNextByte();
        if (atEnd_ || status_ >= kMpegStatusEndOfData)
            break;
        head[n++] = b;
    }
    for (int j = 0; j <= kLastDetectStart && j + 2 * kPacketBytes < n; ++j) {
        if (head[j] == 0x47 && head[j + kPacketBytes] == 0x47 && head[j + 2 * kPacketBytes] == 0x47) {
            type_ = MpegStreamType::Transport;
            DebugTrace("Found MPEG2TS! (stream flag %d)\n", 2);
        }
    }
    if (type_ == MpegStreamType::Transport) {
        Seek(0);
        DetectPass();
    } else if (int size = OtherPacketSize(head, n)) {
        // Read as an elementary stream it would give damaged pictures.
        refused_ = true;
        if (!refusalShown_) {
            refusalShown_ = true;
            ShowError(Format("This file is a transport stream of %d-byte packets.\n"
                             "Only transport streams of 188-byte packets can be read.",
                             size));
        }
    }
    Seek(0);
    UpdateFastEnd();
}

// Reads on through the first packets as the camera's streams lay them out,
// and notes where the tables put the video.
void MpegStreamReader::DetectPass()
{
    int seen = 0;
    videoPidPackets_ = 0;
    while (seen < kDetectPassPackets && !atEnd_ && status_ < kMpegStatusEndOfData) {
        if (StreamNextByte() != 0x47)
            continue;
        uint32_t h = StreamNext16();
        if (h & 0x8000) {
            DebugTrace("Skipping stream error\n");
            StreamSkip(185);
            continue;
        }
        uint16_t pid = h & 0x1FFF;
        uint8_t control = (StreamNextByte() >> 4) & 3;
        int64_t payload = 184;
        if (control & 2) {
            int64_t adaptation = StreamNextByte();
            payload = adaptation > 183 ? 0 : 183 - adaptation;
            StreamSkip(std::min<int64_t>(adaptation, 183));
        }
        if ((control & 1) && payload > 0) {
            ++seen;
            if (pid == kVideoPid)
                ++videoPidPackets_;
            NoteTransportTables(pid, (h & 0x4000) != 0, payload);
        } else {
            StreamSkip(payload);
        }
    }
    if (videoPidPackets_ == 0) {
        refused_ = true;
        if (!refusalShown_) {
            refusalShown_ = true;
            // Tables that name the camera's PID itself, with no packet on it,
            // mean a stream without video there.
            if (pmtVideoPid_ >= 0 && pmtVideoPid_ != kVideoPid)
                ShowError(Format("This transport stream has its video on PID 0x%X, not on PID 0x%X.\n"
                                 "Only transport streams with their video on PID 0x%X can be read.",
                                 pmtVideoPid_, kVideoPid, kVideoPid));
            else
                ShowError(Format("This transport stream has no video on PID 0x%X.\n"
                                 "Only transport streams with their video on PID 0x%X can be read.",
                                 kVideoPid, kVideoPid));
        }
    }
}

// Consumes a payload of the detection pass; a program association or
// program map section that starts in it is read for the video's PID.
void MpegStreamReader::NoteTransportTables(uint16_t pid, bool unitStart, int64_t payload)
{
    bool pat = pid == 0;
    bool pmt = pid == pmtPid_;
    if (!unitStart || (!pat && !pmt)) {
        StreamSkip(payload);
        return;
    }
    uint8_t p[184];
    int n = static_cast<int>(payload);
    for (int i = 0; i < n; ++i)
        p[i] = StreamNextByte();
    int at = 1 + p[0];  // pointer field
    if (at + 8 > n)
        return;
    int sectionLength = ((p[at + 1] & 0x0F) << 8) | p[at + 2];
    int end = std::min(n - 4, at + 3 + sectionLength - 4);  // before the CRC
    if (pat && p[at] == 0x00) {
        for (int i = at + 8; i + 4 <= end; i += 4) {
            int program = (p[i] << 8) | p[i + 1];
            if (program != 0) {
                pmtPid_ = ((p[i + 2] & 0x1F) << 8) | p[i + 3];
                break;
            }
        }
    } else if (pmt && p[at] == 0x02) {
        if (at + 12 > n)
            return;
        int infoLength = ((p[at + 10] & 0x0F) << 8) | p[at + 11];
        for (int i = at + 12 + infoLength; i + 5 <= end;) {
            int streamType = p[i];
            int esPid = ((p[i + 1] & 0x1F) << 8) | p[i + 2];
            int esInfo = ((p[i + 3] & 0x0F) << 8) | p[i + 4];
            if (IsVideoStreamType(streamType) && pmtVideoPid_ < 0)
                pmtVideoPid_ = esPid;
            i += 5 + esInfo;
        }
    }
}

void MpegStreamReader::StreamTransportPacket()
{
    for (;;) {
        uint8_t b;
        do {
            b = StreamNextByte();
            if (status_ >= kMpegStatusEndOfData || atEnd_)
                return;
        } while (b != 0x47);
        uint32_t h = StreamNext16();
        uint16_t pid = h & 0x1FFF;
        if (h & 0x8000) {
            DebugTrace("Skipping stream error\n");
            StreamSkip(185);
            continue;
        }
        uint8_t control = (StreamNextByte() >> 4) & 3;
        if (control == 0) {
            StreamSkip(184);
            continue;
        }
        int64_t payload = 184;
        if (control & 2) {
            int64_t adaptation = StreamNextByte();
            if (adaptation > 183) {
                // longer than its packet: the packet is passed over whole
                StreamSkip(183);
                continue;
            }
            StreamSkip(adaptation);
            payload = 183 - adaptation;
            if (control == 2) {
                // adaptation field only: what follows is stuffing
                StreamSkip(payload);
                continue;
            }
        }
        if (payload == 0)
            continue;
        if (pid == kVideoPid) {
            if (h & 0x4000) {
                pesHeaderNeed_ = 9;
                pesHeaderGot_ = 0;
                pesDiscard_ = false;
            }
            payload = StripPesHeader(payload);
            if (payload == 0)
                continue;
            payloadEnd_ = ReadPosition() + payload;
            UpdateFastEnd();
            return;
        }
        StreamSkip(payload);
    }
}

// Passes over the PES header at the start of the video PID's payloads, which
// may reach into the following packets.  Returns the bytes of the payload
// left for the video; a malformed header discards the video up to the next
// PES start.
int64_t MpegStreamReader::StripPesHeader(int64_t payload)
{
    if (pesDiscard_) {
        StreamSkip(payload);
        return 0;
    }
    while (pesHeaderGot_ < pesHeaderNeed_ && payload > 0) {
        if (pesHeaderGot_ < 9) {
            pesHeader_[pesHeaderGot_++] = StreamNextByte();
            --payload;
            if (pesHeaderGot_ < 9)
                continue;
            const uint8_t* p = pesHeader_;
            if (p[0] != 0 || p[1] != 0 || p[2] != 1 || (p[6] & 0xC0) != 0x80) {
                pesDiscard_ = true;
                StreamSkip(payload);
                return 0;
            }
            pesHeaderNeed_ = 9 + p[8];
        } else {
            int64_t n = std::min<int64_t>(payload, pesHeaderNeed_ - pesHeaderGot_);
            StreamSkip(n);
            pesHeaderGot_ += static_cast<int>(n);
            payload -= n;
        }
    }
    return payload;
}
