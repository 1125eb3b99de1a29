// ResultFile: the one way a run creates its result file ("newmovie.avi",
// "newmovie.mov") in a folder that other conversions, other windows and
// other users may share.
//
// - The file is locked from its creation until the run has finished with it
//   (the driver keeps the lock until a batch result has been moved to its
//   final name).  A second conversion that finds it locked stops at once
//   with "<folder>/newmovie.avi is being written by another conversion"
//   and writes nothing.
// - It is never written through a symbolic link: a link planted at the name
//   (or a second name of some other file) is removed and the file created
//   anew; the old content of a plain file of that name is emptied.
// - A path holding a NUL byte, or naming something that is not a plain
//   file, is refused with "Could not open <path> for writing.".
//
// The AVI writer creates "newmovie.avi" through it.  The QuickTime output
// creates "newmovie.mov" through it too: write through Descriptor(), or let
// a library that opens files by name open DescriptorPath(), which names the
// created file itself and follows nothing planted at the result's name;
// then hand the object to CMovieEngine::KeepResultFile.
#pragma once

#include <cstdio>
#include <string>

class ResultFile {
public:
    ResultFile() = default;
    ~ResultFile();
    ResultFile(ResultFile&& other) noexcept;
    ResultFile& operator=(ResultFile&& other) noexcept;
    ResultFile(const ResultFile&) = delete;
    ResultFile& operator=(const ResultFile&) = delete;

    // Creates path empty and locks it.  False after the error box (see
    // above); nothing has then been written or removed.
    bool Create(const std::string& path);
    // Creates and locks path, leaving what a plain file of that name holds
    // until Empty (a run that fails before it writes keeps the previous
    // result whole).  False after the error box.
    bool Lock(const std::string& path);
    // Empties the locked file and goes to its start; false on failure.
    bool Empty();
    // Unlocks and closes (streams opened with OpenStream stay usable).
    void Release();

    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    int Descriptor() const { return fd_; }
    // "/proc/self/fd/N": opening this name opens the created file itself.
    std::string DescriptorPath() const;
    // A read-write stdio stream on the file, at its start, with a
    // descriptor of its own (the lock stays with this object); nullptr when
    // not open or on failure.
    FILE* OpenStream() const;

private:
    int fd_ = -1;
    std::string path_;
};

// The message of a result file that another conversion is writing.
std::string ResultFileBusyText(const std::string& path);
