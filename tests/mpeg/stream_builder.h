// Builds small program and transport streams byte by byte, for the cases
// that ffmpeg does not write: exact PTS distances and damaged packets.
#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

using Bytes = std::vector<uint8_t>;

inline void Append(Bytes& to, const Bytes& b) { to.insert(to.end(), b.begin(), b.end()); }

// An MPEG-2 pack header (no stuffing).
inline Bytes PackHeader()
{
    return {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
}

inline Bytes PtsBytes(uint32_t pts)
{
    uint64_t p = pts;
    return {static_cast<uint8_t>(0x21 | ((p >> 29) & 0x0E)), static_cast<uint8_t>(p >> 22),
            static_cast<uint8_t>(((p >> 14) & 0xFE) | 1), static_cast<uint8_t>(p >> 7),
            static_cast<uint8_t>(((p << 1) & 0xFE) | 1)};
}

// A PES packet with an MPEG-2 header; hasPts < 0 leaves the PTS out.
inline Bytes Pes(uint8_t streamId, const Bytes& payload, int64_t pts = -1)
{
    Bytes header = {0x80, static_cast<uint8_t>(pts >= 0 ? 0x80 : 0x00), static_cast<uint8_t>(pts >= 0 ? 5 : 0)};
    if (pts >= 0)
        Append(header, PtsBytes(static_cast<uint32_t>(pts)));
    size_t length = header.size() + payload.size();
    Bytes b = {0x00, 0x00, 0x01, streamId, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    Append(b, header);
    Append(b, payload);
    return b;
}

// A private stream 1 packet of sub-stream sub: the 3 bytes of frame count
// and first access unit for AC-3 (0x80..), 6 header bytes for LPCM (0xA0..).
inline Bytes PrivatePes(uint8_t sub, const Bytes& data, int64_t pts = -1)
{
    Bytes payload = {sub};
    if (sub >= 0xA0 && sub <= 0xA7)
        Append(payload, {0x07, 0x00, 0x04, 0x0C, 0x01, 0x80});
    else
        Append(payload, {0x01, 0x00, 0x01});
    Append(payload, data);
    return Pes(0xBD, payload, pts);
}

// An AC-3 sync frame of 32 kb/s at 48 kHz (128 bytes) as the stand-in
// decoder recognises it.
inline Bytes Ac3Frame()
{
    Bytes f = {0x0B, 0x77, 0x00, 0x00, 0x00};
    f.resize(128, 0x55);
    return f;
}

// A transport packet; the payload is cut or padded with 0xFF to fill 188
// bytes.  control: 1 payload only, 2 adaptation only, 3 both.
inline Bytes TsPacket(uint16_t pid, bool unitStart, const Bytes& payload, int control = 1, int adaptationLength = -1)
{
    Bytes p = {0x47, static_cast<uint8_t>((unitStart ? 0x40 : 0) | (pid >> 8)), static_cast<uint8_t>(pid),
               static_cast<uint8_t>(0x10 * control)};
    if (control & 2) {
        int room = 183 - static_cast<int>((control & 1) ? payload.size() : 0);
        int a = adaptationLength >= 0 ? adaptationLength : (room < 0 ? 0 : room);
        p.push_back(static_cast<uint8_t>(a));
        for (int i = 0; i < a && p.size() < 188; ++i)
            p.push_back(i == 0 ? 0x00 : 0xFF);
    }
    if (control & 1)
        for (size_t i = 0; i < payload.size() && p.size() < 188; ++i)
            p.push_back(payload[i]);
    p.resize(188, 0xFF);
    return p;
}

} // namespace testsupport
