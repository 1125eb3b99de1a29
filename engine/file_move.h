// Moving and copying finished movies into place.  The target is replaced
// only once the new file is whole: a rename, or across file systems a copy
// beside the target renamed over it.
#pragma once

#include <string>

// Moves from to to; false (and nothing changed at to) on failure.
bool MoveFileReplacing(const std::string& from, const std::string& to);
// Moves from to to, a name in the same file system, only when nothing of
// that name exists (no file, folder or link is ever replaced).  False on failure, with the reason in *why
// (from is then where it was).
bool MoveFileNoReplace(const std::string& from, const std::string& to, std::string* why);
// Something (a file, a folder, a link, even a dangling one) has this name.
bool NameTaken(const std::string& path);
// Copies from to to, leaving from as it is.
bool CopyFileReplacing(const std::string& from, const std::string& to);
// The two names denote the same file (also through other spellings).
bool SameFile(const std::string& a, const std::string& b);
