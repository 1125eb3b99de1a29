// Clip-wrapped P2 MXF files for the tests, made by a small KLV writer of our
// own around raw DIF frames (`ffmpeg ... -f dv`) and raw 16-bit sound: a
// header partition pack and another metadata set (both passed over), the
// descriptor with the items the reader takes and a few it passes over, KLV
// fill up to the essence, then one essence packet.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/test_support.h"
#include "dv_test_media.h"

namespace mxftest {

using Bytes = std::vector<uint8_t>;

inline const uint8_t kPartitionKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x05, 0x01, 0x01,
                                          0x0D, 0x01, 0x02, 0x01, 0x01, 0x02, 0x04, 0x00};
inline const uint8_t kPrefaceKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                        0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x2F, 0x00};
inline const uint8_t kPictureKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                        0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x28, 0x00};
inline const uint8_t kSoundKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x53, 0x01, 0x01,
                                      0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, 0x47, 0x00};
inline const uint8_t kFillKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02,
                                     0x03, 0x01, 0x02, 0x10, 0x01, 0x00, 0x00, 0x00};
inline const uint8_t kDifKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                    0x0D, 0x01, 0x03, 0x01, 0x18, 0x01, 0x02, 0x01};
inline const uint8_t kPcmKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01,
                                    0x0D, 0x01, 0x03, 0x01, 0x16, 0x01, 0x04, 0x01};

inline void Put(Bytes& b, const uint8_t* p, size_t n)
{
    b.insert(b.end(), p, p + n);
}

inline void PutBe(Bytes& b, uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; i--)
        b.push_back(uint8_t(v >> (8 * i)));
}

// A BER length: short form below 128 unless `width` (bytes after the
// 0x80 | width byte) is given.
inline void PutBer(Bytes& b, uint64_t len, int width = 0)
{
    if (width == 0 && len < 128) {
        b.push_back(uint8_t(len));
        return;
    }
    if (width == 0)
        width = 8;
    b.push_back(uint8_t(0x80 | width));
    PutBe(b, len, width);
}

inline void PutKlv(Bytes& b, const uint8_t* key, const Bytes& value, int berWidth = 4)
{
    Put(b, key, 16);
    PutBer(b, value.size(), berWidth);
    b.insert(b.end(), value.begin(), value.end());
}

inline void PutItem(Bytes& b, uint16_t tag, const Bytes& value)
{
    PutBe(b, tag, 2);
    PutBe(b, value.size(), 2);
    b.insert(b.end(), value.begin(), value.end());
}

inline Bytes Be(uint64_t v, int bytes)
{
    Bytes b;
    PutBe(b, v, bytes);
    return b;
}

struct Clip {
    bool sound = false;        // an AES3 sound file
    uint32_t width = 720;      // 3203
    uint32_t height = 240;     // 3202 (stored: field height for SD)
    uint32_t rateNum = 30000;  // 3001
    uint32_t rateDen = 1001;
    int64_t duration = -1;     // 3002 (-1: left out)
    uint32_t bits = 16;        // 3D01 (sound only)
    size_t essenceAt = 32768;  // where the essence key begins
    int berWidth = 7;          // of the essence length
    int64_t declaredLength = -1;   // the essence length written (-1: the data's)
    bool zeroLengthKlv = false;    // an empty packet before the descriptor
};

// The file's bytes around `essence`.
inline Bytes Make(const Clip& c, const Bytes& essence)
{
    Bytes b;
    PutKlv(b, kPartitionKey, Bytes(88, 0x11));
    if (c.zeroLengthKlv) {
        Put(b, kPrefaceKey, 16);
        b.push_back(0);
    }
    PutKlv(b, kPrefaceKey, Bytes(60, 0x22));
    Bytes items;
    PutItem(items, 0x3C0A, Bytes(16, 0x33));   // instance id, passed over
    PutItem(items, 0x3006, Be(2, 4));          // linked track, passed over
    if (c.sound) {
        PutItem(items, 0x3D03, Be(48000ull << 32 | 1, 8));
        PutItem(items, 0x3D07, Be(1, 4));
        PutItem(items, 0x3D01, Be(c.bits, 4));
    } else {
        PutItem(items, 0x3203, Be(c.width, 4));
        PutItem(items, 0x3202, Be(c.height, 4));
        PutItem(items, 0x320E, Be(uint64_t(4) << 32 | 3, 8));
    }
    PutItem(items, 0x3001, Be(uint64_t(c.rateNum) << 32 | c.rateDen, 8));
    if (c.duration >= 0)
        PutItem(items, 0x3002, Be(uint64_t(c.duration), 8));
    PutItem(items, 0x3201, Bytes(16, 0x44));   // picture coding, passed over
    PutKlv(b, c.sound ? kSoundKey : kPictureKey, items);
    // Fill up to the essence: key, 4-byte BER, value.
    const size_t fillHeader = 16 + 5;
    if (c.essenceAt >= b.size() + fillHeader)
        PutKlv(b, kFillKey, Bytes(c.essenceAt - b.size() - fillHeader, 0));
    Put(b, c.sound ? kPcmKey : kDifKey, 16);
    PutBer(b, c.declaredLength >= 0 ? uint64_t(c.declaredLength) : essence.size(), c.berWidth);
    b.insert(b.end(), essence.begin(), essence.end());
    return b;
}

// Raw DIF frames of ffmpeg's DV encoder (made once per build tree).
inline Bytes Dif(const std::string& name, const std::string& args)
{
    const std::string path = testsupport::Fixture(name, args);
    return path.empty() ? Bytes() : testsupport::ReadFile(path);
}

// Mono 16-bit little-endian samples of a tone (left) or noise (right).
inline Bytes Samples(int64_t count, bool tone, unsigned seed = 1)
{
    Bytes b(size_t(count) * 2);
    uint32_t r = seed;
    for (int64_t i = 0; i < count; i++) {
        int16_t v;
        if (tone) {
            v = int16_t((i * 97) % 20000 - 10000);
        } else {
            r = r * 1103515245u + 12345u;
            v = int16_t(r >> 16);
        }
        std::memcpy(&b[size_t(i) * 2], &v, 2);
    }
    return b;
}

} // namespace mxftest
