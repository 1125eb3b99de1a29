// The entry through which the MPEG-2 import hands its decoded sound to the
// run: 16-bit stereo PCM of MPEG sound track 0 goes into the output's sound,
// tracks 1 to 7 into their own files.
#pragma once

#include <cstdint>
#include <cstdio>

// Passes n bytes of track `track` (0 to 7) on: track 0 to the run's sound
// output (RunSound()), any other track to `file` (its WAV file, whose header
// the caller writes).  Returns the track's byte total so far, or 0 when the
// bytes could not be written (they are not counted).  n = 0 returns the
// total and starts the next count from 0.  A track outside 0 to 7 or a
// negative n gives 0 and changes nothing.
int64_t WriteSoundBytes(const uint8_t* data, int64_t n, std::FILE* file, int track);
