/*
 * Reads little-endian values from a regular file whose size is recorded once at open. Each Read
 * and Skip checks its length against that size minus the tracked position before it touches the
 * stream, so an oversized length from a damaged chunk fails without a read. The position is kept
 * by hand and moved only by what was really read or sought. lastEnd_ keeps why the last failure
 * happened, end of file or system error.
 */
#include "engine/avi_riff.h"

#include <sys/stat.h>

#include <algorithm>

// The first character comes from the low byte, so the text of MakeFourcc("RIFF") is "RIFF" again.
std::string FourccText(uint32_t code)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++)
        s[i] = static_cast<char>((code >> (8 * i)) & 0xFF);
    return s;
}

bool AviInputFile::Open(const std::string& path)
{
    Close();
    // Nothing is ever written to a source: it converts from a read-only
    // medium too.
    f_ = std::fopen(path.c_str(), "rb");
    if (!f_)
        return false;
    struct stat st;
    // A directory, pipe or device is refused, since only a regular file has the fixed size that
    // every later bound rests on.
    if (fstat(fileno(f_), &st) != 0 || !S_ISREG(st.st_mode)) {
        Close();
        return false;
    }
    size_ = st.st_size;
    pos_ = 0;
    return true;
}

void AviInputFile::Close()
{
    if (f_)
        std::fclose(f_);
    f_ = nullptr;
    size_ = 0;
    pos_ = 0;
}

bool AviInputFile::Seek(int64_t pos)
{
    // A position equal to the size is allowed: it stands at the end, where any further Read of one
    // or more bytes fails as the end.
    if (!f_ || pos < 0 || pos > size_)
        return false;
    if (fseeko(f_, pos, SEEK_SET) != 0) {
        lastEnd_ = false;
        return false;
    }
    pos_ = pos;
    return true;
}

bool AviInputFile::Read(void* dst, size_t n)
{
    if (!f_)
        return false;
    // Asking for more than remains fails as the end at once, without reading, and the position
    // stays where it was.
    if (static_cast<int64_t>(n) > size_ - pos_) {
        lastEnd_ = true;
        return false;
    }
    // Large frames come in pieces: the kernel copies a frame read in one
    // call at several times the cost of the same bytes in pieces.
    constexpr size_t kPiece = size_t(1) << 20;
    auto* bytes = static_cast<uint8_t*>(dst);
    size_t got = 0;
    while (got < n) {
        const size_t k = std::min(n - got, kPiece);
        const size_t r = std::fread(bytes + got, 1, k, f_);
        got += r;
        if (r != k)
            break;
    }
    // The position moves by the bytes really read, even when the read falls short.
    pos_ += static_cast<int64_t>(got);
    if (got != n) {
        lastEnd_ = std::feof(f_) != 0;
        // The stream's end and error flags are cleared so they do not carry into the next seek or
        // read.
        std::clearerr(f_);
        return false;
    }
    return true;
}

bool AviInputFile::U8(uint32_t& v)
{
    uint8_t b;
    if (!Read(&b, 1))
        return false;
    v = b;
    return true;
}

bool AviInputFile::U16(uint32_t& v)
{
    uint8_t b[2];
    if (!Read(b, 2))
        return false;
    v = LoadU16(b);
    return true;
}

bool AviInputFile::U32(uint32_t& v)
{
    uint8_t b[4];
    if (!Read(b, 4))
        return false;
    v = LoadU32(b);
    return true;
}

bool AviInputFile::U64(uint64_t& v)
{
    uint8_t b[8];
    if (!Read(b, 8))
        return false;
    // The low word comes first: bytes 01 00 00 00 02 00 00 00 give 0x0000000200000001.
    v = static_cast<uint64_t>(LoadU32(b)) | static_cast<uint64_t>(LoadU32(b + 4)) << 32;
    return true;
}

bool AviInputFile::Skip(int64_t n)
{
    if (n < 0 || n > size_ - pos_) {
        lastEnd_ = true;
        return false;
    }
    return Seek(pos_ + n);
}
