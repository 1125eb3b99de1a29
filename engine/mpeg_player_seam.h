// The entry points of the MPEG-2 source control that the player steers.
// They are empty hooks until the MPEG-2 decode thread is built: an MPEG-2
// source then shows no picture and the player's buttons do nothing.
#pragma once

#include <string>

// Opens the stream and shows its first picture; 1 when it opened.
int MpegOpen(const std::string& path);
void MpegClose();
// Plays from the last picture shown, or pauses and resumes a playing
// stream.  preview: the player's play button (a preview never writes).
void MpegPlayPause(bool preview);
// Shows the picture at percent (0 to 100) of the stream; stops a playing
// stream.
void MpegSeek(int percent);
// The player's ">": one picture forward (the pause and single-step
// requests, and play when the decode thread does not run).
void MpegStepForward();
// Starts the decode thread afresh for a run.
void MpegStartDecodeForRun();
bool MpegIsRunning();
