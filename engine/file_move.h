// Moving and copying finished movies into place.  The target is replaced
// only once the new file is whole: a rename, or across file systems a copy
// beside the target renamed over it.
#pragma once

#include <string>

// Moves from to to; false (and nothing changed at to) on failure.
bool MoveFileReplacing(const std::string& from, const std::string& to);
// Copies from to to, leaving from as it is.
bool CopyFileReplacing(const std::string& from, const std::string& to);
// The two names denote the same file (also through other spellings).
bool SameFile(const std::string& a, const std::string& b);
