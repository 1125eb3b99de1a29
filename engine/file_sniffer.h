// Tells a QuickTime movie or a JPEG picture from other files by content.
#pragma once

#include <string>

enum SniffResult : int {
    kSniffQuickTime = 0,   // a QuickTime movie or a JPEG (JFIF) picture
    kSniffMpeg = 2,        // anything else: an MPEG-2 stream
    kSniffUnreadable = 4,  // cannot be opened, or ends before the tested bytes
};

int SniffMovieFile(const std::string& path);

// The message for kSniffUnreadable.
std::string SniffErrorText(const std::string& path);
