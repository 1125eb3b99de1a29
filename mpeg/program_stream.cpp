// The program-stream parser: finds the next video payload, passing the audio
// packets on the way to the track audio.
#include "mpeg/stream_reader.h"

// Reads the 5-byte PTS field and returns its low 32 bits in 90 kHz units; the bytes hold stamp
// bits 32..30, 29..15 and 14..0, each group followed by a marker bit.
uint32_t MpegStreamReader::ReadPts()
{
    uint32_t b0 = StreamNextByte();
    // Masking with 0xFE drops the marker bit; the shift by 29 pushes the four prefix bits and
    // stamp bit 32 out of the 32-bit value, which leaves stamp bits 31 and 30 at the top.
    uint32_t v = (b0 & 0xFE) << 29;
    // For example, stamp bit 29 sits at bit 15 of the middle group and lands at bit 29; the marker
    // at bit 0 is masked off.
    v += (StreamNext16() & 0xFFFE) << 14;
    v += StreamNext16() >> 1;
    return v;
}

// Returns with the reader at the start of a video payload, at the end of data, or after the packet
// that first set the track-file failure; every other packet is consumed on the way.
void MpegStreamReader::StreamNextPacket()
{
    if (type_ == MpegStreamType::Transport) {
        StreamTransportPacket();
        return;
    }
    for (;;) {
        if (status_ >= kMpegStatusEndOfData || atEnd_)
            return;
        uint32_t code = StreamNext16() << 16;
        code |= StreamNext16();
        // Slides one byte at a time until the top 24 bits are the 00 00 01 prefix.
        while ((code & 0xFFFFFF00u) != 0x100u) {
            if (atEnd_)
                return;
            code = (code << 8) | StreamNextByte();
        }
        if (atEnd_)
            return;
        if (code == 0x1BA) {
            // Skips only part of the pack header; the start-code scan on the next pass goes over
            // the rest.
            StreamSkip(8);
        } else if (code == 0x1BD) {
            int64_t length = StreamNext16();
            int before = status_;
            PrivateStream1(length);
            // A failure that was set earlier doesn't stop the parse; only the packet that newly
            // sets it does.
            if (status_ == kMpegStatusTrackFileFailed && before != status_)
                return;
        } else if (code == 0x1E0) {
            int64_t length = StreamNext16();
            if (VideoPacket(length))
                return;
        } else if (code >= 0x1C0 && code <= 0x1C7) {
            // MPEG audio is only noted as the file's audio kind and is not taken.
            int64_t length = StreamNext16();
            audioKind_ = kMpegAudioMpeg;
            StreamSkip(length);
        } else if (code >= 0x1BB) {
            // system header, private stream 2, padding, other streams
            StreamSkip(StreamNext16());
        }
        // codes below 0x1BB (e.g. the program end code): scan on
    }
}

bool MpegStreamReader::VideoPacket(int64_t length)
{
    // The end is fixed before any header byte is read, so the skips to it land on the next packet.
    int64_t end = ReadPosition() + length;
    if (length < 3) {
        StreamSkip(length);
        return false;
    }
    uint8_t flags1 = StreamNextByte();
    if ((flags1 & 0xC0) != 0x80) {
        // not an MPEG-2 PES header (an MPEG-1 stream): passed over
        StreamSkip(length - 1);
        return false;
    }
    uint8_t flags2 = StreamNextByte();
    int64_t headerLength = StreamNextByte();
    bool pts = (flags2 & 0x80) != 0;
    if (3 + headerLength > length || (pts && headerLength < 5)) {
        StreamSkip(end - ReadPosition());
        return false;
    }
    // Video stamps are read only until sound extraction is switched on, so the last one read
    // before that stays the reference for the track starts.
    if (pts && !audio_.extractionOn) {
        videoPts_ = ReadPts();
        StreamSkip(headerLength - 5);
    } else {
        StreamSkip(headerLength);
    }
    payloadEnd_ = end;
    UpdateFastEnd();
    return true;
}

void MpegStreamReader::PrivateStream1(int64_t length)
{
    int64_t end = ReadPosition() + length;
    // The three header bytes and the sub-stream id need at least 4 bytes.
    if (length < 4) {
        StreamSkip(length);
        return;
    }
    uint8_t flags1 = StreamNextByte();
    uint8_t flags2 = StreamNextByte();
    int64_t headerLength = StreamNextByte();
    bool pts = (flags2 & 0x80) != 0;
    // The header and the sub-stream id must fit in the packet.
    if ((flags1 & 0xC0) != 0x80 || 4 + headerLength > length || (pts && headerLength < 5)) {
        StreamSkip(end - ReadPosition());
        return;
    }
    if (pts) {
        audioPts_ = ReadPts();
        StreamSkip(headerLength - 5);
    } else {
        StreamSkip(headerLength);
    }
    int sub = StreamNextByte();
    // For example, a length of 2016 with a 5-byte header leaves 2016 - 4 - 5 = 2007 payload bytes.
    int64_t payload = length - 4 - headerLength;
    // Sound is taken only on the first pulldown pass; on later passes the packet is skipped whole.
    bool firstPass = audio_.pulldownPassCount == 1;
    if (sub >= 0x80 && sub <= 0x87 && firstPass) {
        audioKind_ = kMpegAudioAc3;
        if (payload < 3) {
            StreamSkip(payload);
            return;
        }
        // The three bytes after the sub-stream id are skipped before the AC-3 data; sub-stream
        // 0x82, for example, becomes track 2.
        StreamSkip(3);
        Ac3Packet(sub - 0x80, payload - 3);
    } else if (sub >= 0xA0 && sub <= 0xA7 && firstPass) {
        audioKind_ = kMpegAudioLpcm;
        if (payload < 6) {
            StreamSkip(payload);
            return;
        }
        // The whole payload is passed on because LpcmPacket reads its 6 header bytes itself.
        LpcmPacket(sub, payload);
    } else {
        // DTS is only noted and is never decoded.
        if (sub >= 0x88 && sub <= 0x8F)
            audioKind_ = kMpegAudioDts;
        StreamSkip(payload);
    }
}
