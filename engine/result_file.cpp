#include "engine/result_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "engine/user_interface.h"

namespace {

// Attempts before giving up on a name that keeps changing under us.
constexpr int kCreateAttempts = 8;

enum class Outcome { Created, Busy, Failed, Again };

// One attempt: the descriptor of a locked plain file with this one name, or
// why not.
Outcome TryCreate(const std::string& path, int* out)
{
    *out = -1;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno != ELOOP)
            return Outcome::Failed;
        // A symbolic link at the name: the link goes, its target stays.
        if (unlink(path.c_str()) != 0 && errno != ENOENT)
            return Outcome::Failed;
        return Outcome::Again;
    }
    struct stat held;
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
        close(fd);
        return Outcome::Failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        close(fd);
        return err == EWOULDBLOCK ? Outcome::Busy : Outcome::Failed;
    }
    // The name must still be this file: another run may have replaced it
    // between the open and the lock.
    struct stat named;
    if (lstat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
        close(fd);
        return Outcome::Again;
    }
    if (held.st_nlink > 1) {
        // Another name shares this file: leave that one alone.
        const bool gone = unlink(path.c_str()) == 0;
        close(fd);
        return gone ? Outcome::Again : Outcome::Failed;
    }
    if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return Outcome::Failed;
    }
    *out = fd;
    return Outcome::Created;
}

} // namespace

std::string ResultFileBusyText(const std::string& path)
{
    return path + " is being written by another conversion";
}

ResultFile::~ResultFile()
{
    Release();
}

ResultFile::ResultFile(ResultFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_))
{
}

ResultFile& ResultFile::operator=(ResultFile&& other) noexcept
{
    if (this != &other) {
        Release();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
    }
    return *this;
}

bool ResultFile::Create(const std::string& path)
{
    if (!Lock(path))
        return false;
    if (!Empty()) {
        Release();
        ShowError(Format("Could not open %s for writing.", path.c_str()));
        return false;
    }
    return true;
}

bool ResultFile::Empty()
{
    return fd_ >= 0 && ftruncate(fd_, 0) == 0 && lseek(fd_, 0, SEEK_SET) == 0;
}

bool ResultFile::Lock(const std::string& path)
{
    Release();
    Outcome outcome = Outcome::Failed;
    int fd = -1;
    if (!path.empty() && path.find('\0') == std::string::npos) {
        for (int i = 0; i < kCreateAttempts; i++) {
            outcome = TryCreate(path, &fd);
            if (outcome != Outcome::Again)
                break;
        }
    }
    if (outcome == Outcome::Created) {
        fd_ = fd;
        path_ = path;
        return true;
    }
    if (outcome == Outcome::Busy)
        ShowError(ResultFileBusyText(path));
    else
        ShowError(Format("Could not open %s for writing.", path.c_str()));
    return false;
}

void ResultFile::Release()
{
    if (fd_ >= 0) {
        // Closing the last descriptor of the open file ends the lock; a
        // stream opened from it has its own and stays usable.
        flock(fd_, LOCK_UN);
        close(fd_);
    }
    fd_ = -1;
    path_.clear();
}

std::string ResultFile::DescriptorPath() const
{
    return fd_ < 0 ? std::string() : "/proc/self/fd/" + std::to_string(fd_);
}

FILE* ResultFile::OpenStream() const
{
    if (fd_ < 0)
        return nullptr;
    int own = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return nullptr;
    FILE* f = fdopen(own, "w+b");
    if (!f) {
        close(own);
        return nullptr;
    }
    return f;
}
