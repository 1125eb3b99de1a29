/*
 * Classifies a file by content. A known QuickTime atom type at bytes 4 to 7, or JFIF at bytes 6 to
 * 9, counts as QuickTime; any other readable file counts as MPEG.
 */
#include "engine/file_sniffer.h"

#include <cstdio>
#include <cstring>

#include "engine/user_interface.h"

namespace {

bool ReadAt(FILE* f, long pos, char (&out)[4])
{
    return std::fseek(f, pos, SEEK_SET) == 0 && std::fread(out, 1, 4, f) == 4;
}

} // namespace

int SniffMovieFile(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return kSniffUnreadable;
    // The atom type follows the 4-byte atom size.
    static const char* const kAtoms[] = {"free", "skip", "wide", "pnot", "moov", "mdat", "ftyp"};
    char code[4];
    int result = kSniffUnreadable;
    // A file shorter than 8 bytes, or 10 when the JFIF test runs, gives kSniffUnreadable.
    if (ReadAt(f, 4, code)) {
        result = -1;
        for (const char* a : kAtoms)
            if (std::memcmp(code, a, 4) == 0)
                result = kSniffQuickTime;
        if (result < 0) {
            if (!ReadAt(f, 6, code))
                result = kSniffUnreadable;
            else
                result = std::memcmp(code, "JFIF", 4) == 0 ? kSniffQuickTime : kSniffMpeg;
        }
    }
    std::fclose(f);
    return result;
}

std::string SniffErrorText(const std::string& path)
{
    return Format("Could not open or read %s", path.c_str());
}
