/*
 * Puts finished files in place by rename, or across file systems by a copy renamed over the
 * target, and compares and checks names.
 */
#include "engine/file_move.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

bool CopyFileReplacing(const std::string& from, const std::string& to)
{
    std::error_code ec;
    // No copy is made when both names are one file; the result only reports whether it exists.
    if (SameFile(from, to))
        return fs::exists(from, ec);
    // The copy is made beside the target and renamed over it, so to never holds a half copy; on
    // any failure the partial file is removed.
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
    // Only a cross-device rename falls back to copying; removing the source afterwards does not
    // change the result.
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
    // equivalent needs both paths to exist; otherwise the weakly canonical forms are compared, and
    // the plain strings when those fail.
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

bool NameTaken(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

bool MoveFileNoReplace(const std::string& from, const std::string& to, std::string* why)
{
    auto fail = [why](int err) {
        if (why)
            *why = std::strerror(err);
        return false;
    };
    // c_str() would cut a name at an embedded NUL, so such names are refused.
    if (to.find('\0') != std::string::npos || from.find('\0') != std::string::npos)
        return fail(EINVAL);
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    int err = errno;
    if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
        // A file system without the no-replace rename: a second name, made
        // only when the name is free, then the first one goes.
        if (link(from.c_str(), to.c_str()) != 0)
            return fail(errno);
        unlink(from.c_str());
        return true;
    }
    // Both names are in one folder, so no copy across file systems is
    // needed.
    return fail(err);
}
