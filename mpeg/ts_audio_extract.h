// Copies the MPEG audio of a transport stream (video PID 0x810, audio PID
// 0x814, no tables read) into an elementary file for the audio front end,
// and measures where the sound starts against the pictures.
//
//   transplit_main(3, {"transplit", source path, "temp.mp2" path})
//
// returns the first video PTS less the first audio PTS in milliseconds
// (truncated toward zero), or TRANSPLIT_NO_AUDIO when the source is not a
// transport stream or no audio PES starts in it.  The output file holds the
// payloads of the audio PES packets from the first one on.  Reports go to
// standard output.
#pragma once

#include <climits>

inline constexpr int TRANSPLIT_NO_AUDIO = INT_MIN;

int transplit_main(int argc, char* argv[]);
