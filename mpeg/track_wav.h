// The 44-byte header of the track WAV files: 16-bit stereo PCM at 48000 Hz.
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int kWavHeaderBytes = 44;

// Writes the header at the current position with both lengths 0.
void WavWriteHeader(std::FILE* f);
// Writes the data length n at offset 40 and n + 36 at offset 4.  Lengths
// beyond what the 32-bit fields hold are stored as the largest that fits.
void WavPatchLengths(std::FILE* f, int64_t n);
