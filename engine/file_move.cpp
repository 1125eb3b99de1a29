#include "engine/file_move.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

bool CopyFileReplacing(const std::string& from, const std::string& to)
{
    std::error_code ec;
    if (SameFile(from, to))
        return fs::exists(from, ec);
    std::string tmp = to + ".partial";
    fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
    if (!ec)
        fs::rename(tmp, to, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        return false;
    }
    return true;
}

bool MoveFileReplacing(const std::string& from, const std::string& to)
{
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec)
        return true;
    if (ec != std::errc::cross_device_link)
        return false;
    if (!CopyFileReplacing(from, to))
        return false;
    fs::remove(from, ec);
    return true;
}

bool SameFile(const std::string& a, const std::string& b)
{
    std::error_code ec;
    if (fs::equivalent(a, b, ec))
        return true;
    fs::path ca = fs::weakly_canonical(a, ec);
    if (ec)
        return a == b;
    fs::path cb = fs::weakly_canonical(b, ec);
    if (ec)
        return a == b;
    return ca == cb;
}
