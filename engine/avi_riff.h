// RIFF building blocks shared by the AVI reader and writer: four-character
// codes and a bounded, position-aware input file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// A code's 32-bit value with its first character in the low byte.
constexpr uint32_t MakeFourcc(const char (&s)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

// The four characters of a code as a text (non-printing bytes kept as is).
std::string FourccText(uint32_t code);
// The code of a text of up to four characters (blanks fill a shorter one).
inline uint32_t FourccFromText(const std::string& s)
{
    uint32_t c = 0;
    for (size_t i = 0; i < 4; i++)
        c |= uint32_t(uint8_t(i < s.size() ? s[i] : ' ')) << (8 * i);
    return c;
}
// Characters 3 and 4 of a chunk code: the chunk kind of a movie chunk.
inline uint32_t FourccKind(uint32_t code) { return code >> 16; }
constexpr uint32_t MakeKind(char a, char b)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8;
}

inline uint32_t LoadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline uint16_t LoadU16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Little-endian reads from a file whose size is known at open, so that every
// length read from it can be checked against what is really there.
class AviInputFile {
public:
    AviInputFile() = default;
    ~AviInputFile() { Close(); }
    AviInputFile(const AviInputFile&) = delete;
    AviInputFile& operator=(const AviInputFile&) = delete;

    // Opens for reading only.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return f_ != nullptr; }

    int64_t Size() const { return size_; }
    int64_t Tell() const { return pos_; }
    bool Seek(int64_t pos);
    // Bytes from the current position to the end of the file.
    int64_t Remaining() const { return size_ - pos_; }

    // Each returns false at the end of the file or on a read error, with the
    // position then undefined.
    bool Read(void* dst, size_t n);
    bool U8(uint32_t& v);
    bool U16(uint32_t& v);
    bool U32(uint32_t& v);
    bool U64(uint64_t& v);
    // Moves forward by n bytes when they lie inside the file.
    bool Skip(int64_t n);

    // Why the last read failed: true at the end of the file, false on an
    // error of the system.
    bool LastFailureWasEnd() const { return lastEnd_; }

private:
    FILE* f_ = nullptr;
    int64_t size_ = 0;
    int64_t pos_ = 0;
    bool lastEnd_ = true;
};
