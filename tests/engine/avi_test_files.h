// Small AVI files built byte by byte for the reader's tests and the fuzzer's
// seeds.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace avitest {

using Bytes = std::vector<uint8_t>;

// Stores v little-endian, low byte first, as RIFF requires: 0x01020304 becomes 04 03 02 01.
inline void PutU32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Writes only the low 16 bits of v, low byte first; any higher bits are dropped.
inline void PutU16(Bytes& b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// Copies exactly four bytes from c with no terminator check, so c must hold at least four bytes;
// embedded zero bytes are copied as they are.
inline void PutCode(Bytes& b, const char* c)
{
    b.insert(b.end(), c, c + 4);
}
inline void Append(Bytes& b, const Bytes& more)
{
    b.insert(b.end(), more.begin(), more.end());
}

// A chunk; odd lengths get their pad byte unless pad is false.
inline Bytes Chunk(const char* code, const Bytes& data, bool pad = true)
{
    Bytes b;
    PutCode(b, code);
    // The size field counts the data only, never the pad byte: 3 bytes of data give a size field
    // of 3 and a 12-byte chunk.
    PutU32(b, static_cast<uint32_t>(data.size()));
    Append(b, data);
    if (pad && (data.size() & 1))
        b.push_back(0);
    return b;
}

inline Bytes List(const char* code, const char* type, const Bytes& body)
{
    Bytes b;
    PutCode(b, code);
    // A list's size counts its four-byte type code plus the body, so an empty body gives a size of
    // 4.
    PutU32(b, static_cast<uint32_t>(body.size() + 4));
    PutCode(b, type);
    Append(b, body);
    return b;
}

struct AviSpec {
    int width = 4;
    int height = 2;          // negative: top-down
    int bits = 24;
    const char* handler = "\0\0\0\0";
    const char* compression = "\0\0\0\0";
    const char* streamType = "vids";
    std::vector<Bytes> frames;
    bool pad = true;
    bool idx1 = true;
    Bytes extraHeaderChunks;  // put into "hdrl" before the stream list
    Bytes videoFormatOverride;// replaces the 40-byte format when not empty
    // 0xFFFFFFFF is the sentinel that MakeAvi replaces with frames.size(); any other value goes
    // into the main header as is, so the header may disagree with the real frame count.
    uint32_t totalFrames = 0xFFFFFFFF;  // default: the number of frames
};

inline Bytes StreamList(const AviSpec& s)
{
    Bytes strh;
    PutCode(strh, s.streamType);
    strh.insert(strh.end(), s.handler, s.handler + 4);
    for (int i = 0; i < 3; i++)
        PutU32(strh, 0);      // flags, priority+language, initial frames
    PutU32(strh, 1);          // scale
    PutU32(strh, 25);         // rate
    PutU32(strh, 0);          // start
    // The stream length lands at offset 32 of strh, after type, handler, three zeros, scale, rate
    // and start; it always counts the frames, whatever totalFrames says.
    PutU32(strh, static_cast<uint32_t>(s.frames.size()));
    // strh is zero-filled to its 56-byte size.
    while (strh.size() < 56)
        strh.push_back(0);
    // A non-empty override is used verbatim as strf, so width, height, bits and compression are
    // then ignored for the stream format.
    Bytes strf = s.videoFormatOverride;
    if (strf.empty()) {
        PutU32(strf, 40);
        PutU32(strf, static_cast<uint32_t>(s.width));
        // height is cast as is, so a negative height lands as its two's complement, the top-down
        // form, while the main header gets its absolute value.
        PutU32(strf, static_cast<uint32_t>(s.height));
        PutU16(strf, 1);
        PutU16(strf, static_cast<uint32_t>(s.bits));
        strf.insert(strf.end(), s.compression, s.compression + 4);
        while (strf.size() < 40)
            strf.push_back(0);
    }
    Bytes body = Chunk("strh", strh);
    Append(body, Chunk("strf", strf));
    return List("LIST", "strl", body);
}

inline Bytes MakeAvi(const AviSpec& s)
{
    Bytes avih;
    // The first avih field is microseconds per frame; 40000 matches the 25/1 rate written to strh.
    PutU32(avih, 40000);
    for (int i = 0; i < 3; i++)
        PutU32(avih, 0);
    PutU32(avih, s.totalFrames == 0xFFFFFFFF ? static_cast<uint32_t>(s.frames.size()) : s.totalFrames);
    PutU32(avih, 0);
    PutU32(avih, 1);          // streams
    PutU32(avih, 0);          // suggested buffer
    PutU32(avih, static_cast<uint32_t>(s.width));
    PutU32(avih, static_cast<uint32_t>(s.height < 0 ? -s.height : s.height));
    while (avih.size() < 56)
        avih.push_back(0);
    Bytes hdrl = Chunk("avih", avih);
    Append(hdrl, s.extraHeaderChunks);
    Append(hdrl, StreamList(s));

    Bytes movi;
    Bytes idx1;
    // idx1 offsets count from the movi type code, so the first chunk, right after that 4-byte
    // code, is at 4 and each later offset adds the previous chunk's full size with pad: two 9-byte
    // frames get 4 and 22 padded, 4 and 21 unpadded.
    uint32_t offset = 4;
    for (const Bytes& f : s.frames) {
        Bytes c = Chunk("00db", f, s.pad);
        PutCode(idx1, "00db");
        // 0x10 marks each frame as a key frame; the recorded length is the unpadded data size.
        PutU32(idx1, 0x10);
        PutU32(idx1, offset);
        PutU32(idx1, static_cast<uint32_t>(f.size()));
        offset += static_cast<uint32_t>(c.size());
        Append(movi, c);
    }
    Bytes body = List("LIST", "hdrl", hdrl);
    Append(body, List("LIST", "movi", movi));
    // With idx1 false the file ends right after the movi list, with no legacy index.
    if (s.idx1)
        Append(body, Chunk("idx1", idx1));
    return List("RIFF", "AVI ", body);
}

inline Bytes Pattern(size_t n, uint8_t seed)
{
    // Byte i is seed + 7 * i modulo 256, so seed 1 gives 1, 8, 15, 22.
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = static_cast<uint8_t>(seed + i * 7);
    return b;
}

} // namespace avitest
